// Test support for reading the app's menu and playlist as texts, and for the
// key presses that reach the conversion.
#pragma once

#include "support/test_phone.h"

#include <string>
#include <vector>

namespace support {

// The text of menu item i, and the texts of all items of the menu.
std::string MenuText(int i);
std::vector<std::string> MenuTexts();

// The path in playlist slot i.
std::string PlaylistEntry(int i);

// From the player view: its menu, then the menu's third item, the
// conversion set-up.
void OpenConversionSetUp(Phone &phone);

// Opens the set-up, sets the length to `seconds` with the joystick and
// starts the conversion; returns once the start key is pressed.
void StartConversion(Phone &phone, int seconds);

} // namespace support
