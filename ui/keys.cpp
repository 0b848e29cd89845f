// Key dispatch: every key press or repeat goes to the menu, the running
// conversion, a failed conversion's note, the conversion set-up or the
// transport controls.
#include "app/lifecycle.h"
#include "app/state.h"
#include "audio/audio.h"
#include "rip/rip.h"
#include "ui/ui.h"

namespace lyrnix {

namespace {

const s8 MAX_VOLUME = 4;

void CancelConversion(void) {
  SchedLock();
  Ripping = (s8)(Ripping - RipLen);
  RipLen = 0;
  SchedUnlock();
}

// From the start key until the conversion ends only a cancel acts. Before
// the helper process has begun it, the cancel keys of both conversion views
// (left soft, right soft, red) withdraw the request: nothing is converted
// and the player view returns. Once it runs, the right soft key cancels it,
// and the conversion redraws after every second it writes.
void ConversionKeys(s32 key) {
  if (key != LEFT_SOFT && key != RIGHT_SOFT && key != RED_BUTTON)
    return;
  if (RipWithdraw())
    RedrawNow();
  else if (key == RIGHT_SOFT)
    CancelConversion();
}

// A held key repeats only the steps it makes: volume and the joystick's
// four directions. Every other key acts once per press.
s8 Repeats(s32 key) {
  return key == VOL_UP_BUTTON || key == VOL_DOWN_BUTTON || key == UP_BUTTON || key == DOWN_BUTTON ||
         key == LEFT_BUTTON || key == RIGHT_BUTTON;
}

// Previous (-1) or next (+1) playlist entry. An index outside the list, as
// deletions can leave it, wraps into it.
void StepEntry(s32 direction) {
  if (numfiles == 0)
    return;
  s32 candidate = randomplay ? RandomOther() : currentfile + direction;
  if (candidate >= numfiles)
    candidate = 0;
  else if (candidate < 0)
    candidate = numfiles - 1;
  currentfile = (s16)candidate;
  MemCopy(filename, PlaylistSlot(currentfile), SLOT_BYTES);
  UpdateShowName();
  newfile = 1;
}

void SetVolume(s8 volume) {
  Volume = volume;
  MelodySetVolume(Volume);
}

} // namespace

s32 OnKey(ScreenRecord *screen, KeyMessage *key) {
  (void)screen;
  s32 message = key->message->msg;
  s32 code = key->message->submess & 0xFF;
  if (message != KEY_DOWN && !(message == LONG_PRESS && Repeats(code)))
    return 0;
  s32 result;
  if (MenuActive) {
    result = MenuOnKey(code);
  } else if (Ripping >= 1 || RipBusy()) {
    ConversionKeys(code);
    return 0;
  } else if (RipFailed) {
    RipFailed = 0; // any key takes the failure's note away, and does no more
    result = 0;
  } else if (RipLen) {
    result = RipKeys(code);
  } else {
    result = ControlKeys(code);
  }
  RedrawNow();
  return result;
}

s32 ControlKeys(s32 key) {
  switch (key) {
  case LEFT_SOFT:
    if (Playing == 0)
      PlayFile();
    else
      Playing = 0;
    break;
  case RIGHT_SOFT:
    ShowMainMenu();
    break;
  case RED_BUTTON:
    Playing = 0;
    return 1;
  case VOL_UP_BUTTON:
  case UP_BUTTON:
    if ((u8)Volume < MAX_VOLUME)
      SetVolume((s8)(Volume + 1));
    break;
  case VOL_DOWN_BUTTON:
  case DOWN_BUTTON:
    if (Volume != 0)
      SetVolume((s8)(Volume - 1));
    break;
  case ENTER_BUTTON:
    if (Playing == 0)
      PlayFile();
    else
      Paused = !Paused;
    break;
  case LEFT_BUTTON:
  case RIGHT_BUTTON:
    if (fromplaylist)
      StepEntry(key == LEFT_BUTTON ? -1 : 1);
    break;
  }
  return 0;
}

s32 RipKeys(s32 key) {
  switch (key) {
  case LEFT_SOFT:
  case RED_BUTTON:
    RipLen = 0;
    break;
  case RIGHT_SOFT:
    RipRequest();
    break;
  case LEFT_BUTTON:
    if (RipLen > RIP_SHORTEST)
      RipLen = (s8)(RipLen - 1);
    break;
  case RIGHT_BUTTON:
    if (RipLen < RIP_LONGEST)
      RipLen = (s8)(RipLen + 1);
    break;
  }
  return 0;
}

} // namespace lyrnix
