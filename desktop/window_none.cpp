// Builds without a window (the ARM cross build has no SDL2): every run is
// headless, as on a PC without a display.
#include "desktop/window.h"

namespace desktop {

bool OpenWindow(int, std::vector<std::string> *, std::string *error) {
  *error = "this build has no window";
  return false;
}

void HookWindow() {}

void WindowTurn(int64_t) {}

void ShowNote(const std::string &) {}

bool WindowCloseRequested() { return false; }

void CloseWindow() {}

std::vector<std::string> TakeDroppedFiles() { return {}; }
bool FilesDropped() { return false; }
bool CanChooseFiles() { return false; }

void RaiseWindow() {}

void ShowScreenMessage(const std::vector<std::string> &) {}

} // namespace desktop
