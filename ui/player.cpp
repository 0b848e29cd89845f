// The player screen's redraw: the menu when one is shown, else the
// conversion progress, the conversion set-up, or the player view.
#include "app/state.h"
#include "ui/ui.h"

namespace lyrnix {

namespace {

const char MainPicture[] = "0:\\ZBin\\mp3\\main.png";
const char PlayPicture[] = "0:\\ZBin\\mp3\\play.png";
const char PausePicture[] = "0:\\ZBin\\mp3\\pause.png";

// Texts in Windows-1250 bytes (the channel label and the stop label are
// Windows-1251 Russian, shown through the same conversion).
// clang-format off
const char *const ChannelLabels[3] = {"mono", "stereo", "\xF5\xE7 =]"};
const char StoppedButtons[] = "Hr\xE1t              Menu";
const char PlayingButtons[] = "Stop               Menu";
const char SetupButtons[] = "Storno      P\xF8" "ev\xE9" "st ";
const char ConvertLabel[] = "P\xF8" "eve\xEF" ".";
const char SecondsLabel[] = " sec";
const char CancelLabel[] = "\xD1\xF2\xEE\xEF";
// clang-format on

// Volume staircase: left, top, bottom of each bar, top bar first.
struct Bar {
  s16 left, top, bottom;
};
const Bar Bars[4] = {{112, 47, 50}, {114, 52, 55}, {116, 57, 60}, {118, 62, 65}};

const char *ChannelLabel(s32 count) {
  return count >= 1 && count <= 3 ? ChannelLabels[count - 1] : "";
}

void DrawVolume(void) {
  s8 volume = Volume;
  if (volume == 0) {
    DrawRoundFrame(118, 64, 131, 65, 0, 0, 0, PaletteColour(2), PaletteColour(2));
    return;
  }
  if (volume < 1 || volume > 4)
    return;
  for (s32 i = 4 - volume; i < 4; i++)
    DrawRoundFrame(Bars[i].left, Bars[i].top, 131, Bars[i].bottom, 0, 0, 0, PaletteColour(0),
                   PaletteColour(0));
}

// The file name without its ".mp3"; a name too short to have that
// extension, or without a dot there, is shown whole.
void DrawName(WSHDR *ws) {
  Utf8ToWs(ws, showfilename, StrLength(showfilename));
  u32 length = WsLength(ws);
  if (length >= 4 && ws->wsbody[length - 3] == '.')
    WsCut(ws, length - 4);
  DrawText(ws, 3, 6, 130, 48, 8, 34, PaletteColour(0), PaletteColour(1));
}

void DrawPlayerView(WSHDR *ws) {
  SchedLock();
  DrawPicture(0, 0, MainPicture);
  WsFormat(ws, "%d:%02d", PlayTime / 960000, (PlayTime / 16000) % 60);
  DrawText(ws, 0, 82, 130, 102, 3, 34, PaletteColour(0), PaletteColour(1));
  const char *buttons = PlayingButtons;
  if (Playing != 1) {
    buttons = StoppedButtons;
    DrawPicture(58, 158, PlayPicture);
  } else if (Paused) {
    DrawPicture(58, 158, PlayPicture);
  } else {
    WsFormat(ws, "%ukbs %ukHz %t", mp3FrameInfo.frameBitRate / 1000,
             mp3FrameInfo.frameSampleRate / 1000, ChannelLabel(mp3FrameInfo.frameChannels));
    DrawText(ws, 3, 132, 130, 146, 7, 34, PaletteColour(0), PaletteColour(1));
    DrawPicture(58, 158, PausePicture);
  }
  WsFormat(ws, "%t", buttons);
  DrawText(ws, 4, 160, 132, 176, 3, 33, PaletteColour(0), PaletteColour(1));
  DrawName(ws);
  DrawVolume();
  SchedUnlock();
}

void DrawSetupView(WSHDR *ws) {
  DrawPicture(0, 0, MainPicture);
  WsFormat(ws, "%t%d%t", ConvertLabel, RipLen, SecondsLabel);
  DrawText(ws, 0, 60, 130, 130, 3, 2, PaletteColour(0), PaletteColour(1));
  WsFormat(ws, "%t", SetupButtons);
  DrawText(ws, 4, 160, 132, 176, 3, 33, PaletteColour(0), PaletteColour(1));
}

void DrawProgressView(WSHDR *ws) {
  s32 total = Ripping;
  s32 done = total - RipLen;
  DrawPicture(0, 0, MainPicture);
  DrawRoundFrame(8, 59, 120, 82, 0, 0, 0, PaletteColour(4), PaletteColour(32));
  DrawRoundFrame(8, 59, 8 + 112 * done / total, 82, 0, 0, 0, PaletteColour(4), PaletteColour(4));
  WsFormat(ws, "%t %d %%", ConvertLabel, 100 * done / total);
  DrawText(ws, 0, 60, 130, 130, 3, 2, PaletteColour(2), PaletteColour(32));
  WsFormat(ws, "%t", CancelLabel);
  DrawText(ws, 82, 160, 130, 176, 3, 2, PaletteColour(0), PaletteColour(32));
}

} // namespace

void OnRedraw(ScreenRecord *screen) {
  (void)screen;
  if (!showfilename || !MenuItems) // a start that failed shows nothing while it closes
    return;
  if (MenuActive) {
    DrawMenu();
    return;
  }
  WSHDR *ws = WsAlloc(256);
  if (!ws)
    return;
  if (Ripping >= 1)
    DrawProgressView(ws);
  else if (RipLen)
    DrawSetupView(ws);
  else
    DrawPlayerView(ws);
  WsFree(ws);
}

} // namespace lyrnix
