// Window mode: the phone's screen scaled up with a key legend, the PC
// keyboard as the keypad, and the melody player on the sound card.
#pragma once

#include <string>
#include <vector>

namespace frontend {

// Opens the window and the sound card and hooks them to the booted
// firmware. Returns false (with a message) when no display can be used. What
// the user should know (a scale reduced to fit, no sound device) is added to
// `notes`, one line each.
bool OpenWindow(int scale, std::vector<std::string> *notes, std::string *error);
// Whether the user has closed the window.
bool WindowCloseRequested();
void CloseWindow();

} // namespace frontend
