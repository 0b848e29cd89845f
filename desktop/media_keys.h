// The desktop's transport controls (media keys, MPRIS clients) done with the
// phone's own keys, as a user would press them, so that the app's state and
// screens stay its own. They act only while the player view takes the keys.
#pragma once

#include <functional>

namespace desktop {

enum class MediaAction { PlayPause, Play, Pause, Stop, Next, Previous };

// Presses the phone's keys that do `action` now, each through `press`
// (down and up); nothing where they would do something else or nothing.
void DoMediaAction(MediaAction action, const std::function<void(int key)> &press);

// Sets the phone's volume step nearest `level` (0 to 1) with its volume keys.
void SetVolumeByKeys(double level, const std::function<void(int key)> &press);

// What the controls can do now.
struct MediaAbilities {
  bool play = false, pause = false, next = false, previous = false;
};
MediaAbilities CurrentAbilities();

} // namespace desktop
