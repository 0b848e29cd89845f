// The XDG desktop portal's file chooser, where the desktop runs a portal:
// asked over the window's session bus without waiting, its answer handled
// as the window's loop serves the bus.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace desktop {

// Whether a portal runs on the session bus the window has joined.
bool PortalRuns();
// Asks the portal for MP3 files, or a folder, starting in `start`, over the X
// window `parent` (0: none); `done` gets the paths chosen (none when cancelled) once the
// user has answered. False with why when the request cannot be sent.
bool AskPortal(bool folder, const std::string &start, unsigned long parent,
               std::function<void(const std::vector<std::string> &chosen)> done, std::string *why);

// Forgets a request under way: its answer, should it come, goes nowhere.
void ForgetPortal();

} // namespace desktop
