// Window mode: the phone drawn around its scaled-up screen, with keys the
// mouse presses and a side panel beside it (the keys, the English of what
// the screen shows, notes); the PC keyboard as the keypad; the melody player
// on the sound card.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace desktop {

// Opens the window and the sound card, before the phone is on (whether the
// window opens decides the phone's clock). Returns false (with a message)
// when no display can be used. What the user should know (a scale reduced
// to fit, no sound device) is added to `notes`, one line each.
bool OpenWindow(int scale, std::vector<std::string> *notes, std::string *error);
// Hooks the open window to the phone that is on: its sound and its
// redraws, which only note what changed.
void HookWindow();
// The window's turn between the phone's (Session::BetweenTurns): shows what
// changed, then waits for input until the phone's clock reaches `due` and
// handles it: keys go to the phone, drops and a close are noted.
void WindowTurn(int64_t due);
// Shows `text` in the window's side panel for a few seconds; the newest replaces the last. Nothing
// without a window.
void ShowNote(const std::string &text);
// Whether the user has closed the window.
bool WindowCloseRequested();
void CloseWindow();

// Files and folders dropped onto the window since the last call, by their
// host paths; the files of one drop come together.
std::vector<std::string> TakeDroppedFiles();
// Whether a drop is waiting to be taken.
bool FilesDropped();
// Brings the window to the front (another copy has handed it files).
void RaiseWindow();
// Whether the window can open the desktop's file chooser: then, while its
// own message shows on the phone's screen, OK (Enter) or a click on the
// screen chooses MP3 files and the right soft key (F2) a folder; what is
// chosen comes as a drop.
bool CanChooseFiles();
// While `lines` are given, the phone's screen shows them, drawn by the
// window rather than the phone (for a window where nothing is launched);
// no lines: the phone's screen again.
void ShowScreenMessage(const std::vector<std::string> &lines);

} // namespace desktop
