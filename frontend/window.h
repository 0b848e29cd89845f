// Window mode: the phone drawn around its scaled-up screen, with keys the
// mouse presses and a side panel beside it (the keys, the English of what
// the screen shows, notes); the PC keyboard as the keypad; the melody player
// on the sound card.
#pragma once

#include <string>
#include <vector>

namespace frontend {

// Opens the window and the sound card and hooks them to the booted
// firmware. Returns false (with a message) when no display can be used. What
// the user should know (a scale reduced to fit, no sound device) is added to
// `notes`, one line each.
bool OpenWindow(int scale, std::vector<std::string> *notes, std::string *error);
// Shows `text` in the window's side panel for a few seconds; the newest replaces the last. Nothing
// without a window.
void ShowNote(const std::string &text);
// Whether the user has closed the window.
bool WindowCloseRequested();
void CloseWindow();

} // namespace frontend
