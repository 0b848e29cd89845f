// The player screen's redraw: the menu when one is shown, else the
// conversion progress, a conversion's failure, the conversion set-up, or the
// player view.
#include "app/state.h"
#include "ui/ui.h"

namespace lyrnix {

namespace {

const char MainPicture[] = "0:\\ZBin\\mp3\\main.png";
const char PlayPicture[] = "0:\\ZBin\\mp3\\play.png";
const char PausePicture[] = "0:\\ZBin\\mp3\\pause.png";

// Texts in Windows-1250 bytes (the third channel label is Windows-1251
// Russian, shown through the same conversion).
// clang-format off
const char *const ChannelLabels[3] = {"mono", "stereo", "\xF5\xE7 =]"};
const char StoppedButtons[] = "Hr\xE1t              Menu";
const char PlayingButtons[] = "Stop               Menu";
const char SetupButtons[] = "Storno      P\xF8" "ev\xE9" "st ";
const char ConvertLabel[] = "P\xF8" "eve\xEF" ".";
const char SecondsLabel[] = " sec";
const char CancelLabel[] = "Stop";
const char FailedLabel[] = "Nelze zapsat";
const char FailedButtons[] = "                      OK";
// clang-format on

// Where the player view draws.
const Box NameLine = {3, 6, 130, 48};
const Box TimeLine = {0, 82, 130, 102};
const Box StreamLine = {3, 132, 130, 146};
const s16 STATE_PICTURE_X = 58, STATE_PICTURE_Y = 158;

// The volume staircase along the right edge, top bar first, and the thin
// line of volume 0.
const Box Bars[4] = {
    {112, 47, 131, 50}, {114, 52, 131, 55}, {116, 57, 131, 60}, {118, 62, 131, 65}};
const Box Muted = {118, 64, 131, 65};

// Where the conversion views draw: their line of text, the progress bar
// (filled from its left edge) and the stop label.
const Box ConversionLine = {0, 60, 130, 130};
const Box ProgressBar = {8, 59, 120, 82};
const Box StopLabel = {82, 160, 130, 176};

const char *ChannelLabel(s32 count) {
  return count >= 1 && count <= 3 ? ChannelLabels[count - 1] : "";
}

void DrawVolume(void) {
  s8 volume = Volume;
  if (volume == 0) {
    DrawBox(Muted, 0, PALETTE_RED, PALETTE_RED);
    return;
  }
  if (volume < 1 || volume > 4)
    return;
  for (s32 i = 4 - volume; i < 4; i++)
    DrawBox(Bars[i], 0, PALETTE_WHITE, PALETTE_WHITE);
}

// The file name without its ".mp3"; a name too short to have that
// extension, or without a dot there, is shown whole.
void DrawName(WSHDR *ws) {
  Utf8ToWs(ws, showfilename, StrLength(showfilename));
  u32 length = WsLength(ws);
  if (length >= 4 && ws->wsbody[length - 3] == '.')
    WsCut(ws, length - 4);
  DrawTextIn(ws, NameLine, FONT_LARGE, TEXT_CENTRED, PALETTE_WHITE, PALETTE_BLACK);
}

void DrawPlayerView(WSHDR *ws) {
  SchedLock();
  DrawPicture(0, 0, MainPicture);
  WsFormat(ws, "%d:%02d", PlayTime / 960000, (PlayTime / 16000) % 60);
  DrawTextIn(ws, TimeLine, FONT_SMALL, TEXT_CENTRED, PALETTE_WHITE, PALETTE_BLACK);
  const char *buttons = PlayingButtons;
  if (Playing != 1) {
    buttons = StoppedButtons;
    DrawPicture(STATE_PICTURE_X, STATE_PICTURE_Y, PlayPicture);
  } else if (Paused) {
    DrawPicture(STATE_PICTURE_X, STATE_PICTURE_Y, PlayPicture);
  } else {
    WsFormat(ws, "%ukbs %ukHz %t", mp3FrameInfo.frameBitRate / 1000,
             mp3FrameInfo.frameSampleRate / 1000, ChannelLabel(mp3FrameInfo.frameChannels));
    DrawTextIn(ws, StreamLine, FONT_MEDIUM, TEXT_CENTRED, PALETTE_WHITE, PALETTE_BLACK);
    DrawPicture(STATE_PICTURE_X, STATE_PICTURE_Y, PausePicture);
  }
  DrawSoftKeys(ws, buttons);
  DrawName(ws);
  DrawVolume();
  SchedUnlock();
}

void DrawSetupView(WSHDR *ws) {
  DrawPicture(0, 0, MainPicture);
  WsFormat(ws, "%t%d%t", ConvertLabel, RipLen, SecondsLabel);
  DrawTextIn(ws, ConversionLine, FONT_SMALL, TEXT_ALIGN_CENTRE, PALETTE_WHITE, PALETTE_BLACK);
  DrawSoftKeys(ws, SetupButtons);
}

void DrawProgressView(WSHDR *ws) {
  s32 total = Ripping;
  s32 done = total - RipLen;
  DrawPicture(0, 0, MainPicture);
  // Built field by field: a record copy would call memcpy, which the phone's
  // firmware does not offer.
  s16 reached = (s16)(ProgressBar.x1 + (ProgressBar.x2 - ProgressBar.x1) * done / total);
  Box filled = {ProgressBar.x1, ProgressBar.y1, reached, ProgressBar.y2};
  DrawBox(ProgressBar, 0, PALETTE_ACCENT, PALETTE_TRANSPARENT);
  DrawBox(filled, 0, PALETTE_ACCENT, PALETTE_ACCENT);
  WsFormat(ws, "%t %d %%", ConvertLabel, 100 * done / total);
  DrawTextIn(ws, ConversionLine, FONT_SMALL, TEXT_ALIGN_CENTRE, PALETTE_RED, PALETTE_TRANSPARENT);
  WsFormat(ws, "%t", CancelLabel);
  DrawTextIn(ws, StopLabel, FONT_SMALL, TEXT_ALIGN_CENTRE, PALETTE_WHITE, PALETTE_TRANSPARENT);
}

// A conversion that could not write its file says so where its progress
// showed, until a key is pressed.
void DrawFailedView(WSHDR *ws) {
  DrawPicture(0, 0, MainPicture);
  WsFormat(ws, "%t", FailedLabel);
  DrawTextIn(ws, ConversionLine, FONT_SMALL, TEXT_ALIGN_CENTRE, PALETTE_RED, PALETTE_TRANSPARENT);
  DrawSoftKeys(ws, FailedButtons);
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
  WSHDR *ws = WsAlloc(TEXT_CHARS);
  if (!ws)
    return;
  if (Ripping >= 1)
    DrawProgressView(ws);
  else if (RipFailed)
    DrawFailedView(ws);
  else if (RipLen)
    DrawSetupView(ws);
  else
    DrawPlayerView(ws);
  WsFree(ws);
}

} // namespace lyrnix
