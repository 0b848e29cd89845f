/*
 * Turns desktop transport requests and volume levels into phone key presses. Each call reads a
 * fresh snapshot of the probe's transport state and presses only the keys that would do the wanted
 * thing now. DoMediaAction and SetVolumeByKeys press nothing unless the player view is showing.
 */
#include "desktop/media_keys.h"

#include "platform/firmware.h"
#include "runtime/probe.h"

#include <cmath>

using namespace runtime;

namespace desktop {

void DoMediaAction(MediaAction action, const std::function<void(int key)> &press) {
  probe::Transport now = probe::TransportState();
  if (!now.playerView)
    return;
  bool sounding = now.playing && !now.paused;
  switch (action) {
  case MediaAction::PlayPause: // the joystick: start, pause or resume
    press(ENTER_BUTTON);
    break;
  case MediaAction::Play:
    if (!sounding)
      press(ENTER_BUTTON);
    break;
  case MediaAction::Pause:
    if (sounding)
      press(ENTER_BUTTON);
    break;
  case MediaAction::Stop: // the left soft key stops what plays
    if (now.playing)
      press(LEFT_SOFT);
    break;
  case MediaAction::Next:
    if (now.fromPlaylist)
      press(RIGHT_BUTTON);
    break;
  case MediaAction::Previous:
    if (now.fromPlaylist)
      press(LEFT_BUTTON);
    break;
  }
}

void SetVolumeByKeys(double level, const std::function<void(int key)> &press) {
  probe::Transport now = probe::TransportState();
  // level == level is false only for NaN, so a NaN level presses nothing.
  if (!now.playerView || !(level == level))
    return;
  // The level is clamped to 0..1 and rounded to a step. Were kLoudest 10, a level of 0.46 gives 5,
  // and from volume 3 that is two VOL_UP presses; at most one of the two loops runs.
  int wanted = (int)std::lround(std::fmin(1.0, std::fmax(0.0, level)) * probe::kLoudest);
  for (int step = now.volume; step < wanted; step++)
    press(VOL_UP_BUTTON);
  for (int step = now.volume; step > wanted; step--)
    press(VOL_DOWN_BUTTON);
}

MediaAbilities CurrentAbilities() {
  probe::Transport now = probe::TransportState();
  MediaAbilities can;
  can.play = can.pause = now.playerView;
  can.next = can.previous = now.playerView && now.fromPlaylist;
  return can;
}

} // namespace desktop
