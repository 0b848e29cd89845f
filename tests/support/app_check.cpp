/*
 * Reads the app's menu item and playlist slot texts straight from its global buffers at fixed
 * strides, each read up to its terminating nul, and presses phone keys to reach the conversion
 * set-up, where StartConversion then adjusts the length.
 */
#include "support/app_check.h"

#include "app/state.h"
#include "ui/ui.h"

namespace support {

std::string MenuText(int i) { return lyrnix::MenuItems + i * lyrnix::MENU_TEXT_BYTES; }

std::vector<std::string> MenuTexts() {
  std::vector<std::string> items;
  for (int i = 0; i < lyrnix::NumOfItems; i++)
    items.push_back(MenuText(i));
  return items;
}

std::string PlaylistEntry(int i) { return std::string(lyrnix::files + i * lyrnix::SLOT_BYTES); }

void OpenConversionSetUp(Phone &phone) {
  phone.Press(RIGHT_SOFT);
  phone.Press(DOWN_BUTTON);
  phone.Press(DOWN_BUTTON);
  phone.Press(ENTER_BUTTON);
}

void StartConversion(Phone &phone, int seconds) {
  OpenConversionSetUp(phone);
  phone.Wait(0.1);
  // The joystick changes RipLen one step per press, so pressing repeats until it equals seconds.
  while (lyrnix::RipLen > seconds)
    phone.Press(LEFT_BUTTON);
  while (lyrnix::RipLen < seconds)
    phone.Press(RIGHT_BUTTON);
  phone.Press(RIGHT_SOFT);
}

} // namespace support
