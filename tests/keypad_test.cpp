// The keypad every face holds the phone's keys through: the keyboard's map,
// one press for several holders, the repeat on the phone's clock, the looks.
#include "app/state.h"
#include "runtime/keypad.h"
#include "support/app_check.h"
#include "support/test_phone.h"

#include <gtest/gtest.h>
#include <vector>

using runtime::KeyLook;
using runtime::Keypad;
using namespace lyrnix;

namespace {

struct KeyboardCase {
  const char *name;
  int code;
};

void PrintTo(const KeyboardCase &c, std::ostream *out) { *out << '"' << c.name << '"'; }

class Keyboard : public testing::TestWithParam<KeyboardCase> {};

// A browser and SDL name some keys apart; both reach the same phone key.
TEST_P(Keyboard, MapsTheNamesBrowsersAndSdlGive) {
  EXPECT_EQ(runtime::KeyOfKeyboard(GetParam().name), GetParam().code);
}

INSTANTIATE_TEST_SUITE_P(
    Names, Keyboard,
    testing::Values(KeyboardCase{"F1", LEFT_SOFT}, KeyboardCase{"[", LEFT_SOFT},
                    KeyboardCase{"]", RIGHT_SOFT}, KeyboardCase{"Backspace", RED_BUTTON},
                    KeyboardCase{"Enter", ENTER_BUTTON}, KeyboardCase{"Return", ENTER_BUTTON},
                    KeyboardCase{"Keypad Enter", ENTER_BUTTON}, KeyboardCase{"ArrowUp", UP_BUTTON},
                    KeyboardCase{"Up", UP_BUTTON}, KeyboardCase{"Keypad -", VOL_DOWN_BUTTON},
                    KeyboardCase{"=", VOL_UP_BUTTON}, KeyboardCase{"q", 0}, KeyboardCase{"", 0},
                    KeyboardCase{"up", 0}));

// In the conversion set-up each press and each repeat of the right key adds
// a second: held for 1 s, the key acts at 0, 0.6, 0.75 and 0.9 s.
TEST(Keypad, TwoHoldersPressOnceAndTheKeyRepeatsOnThePhonesClock) {
  support::Phone phone;
  phone.Launch(phone.Put(support::Fixture("short-1s.mp3"), "a.mp3"));
  support::OpenConversionSetUp(phone);
  int before = RipLen;
  std::vector<int> looked;
  Keypad keypad([&](int code) { looked.push_back(code); }, [] { return true; });
  keypad.Hold(RIGHT_BUTTON); // the keyboard
  keypad.Hold(RIGHT_BUTTON); // and the mouse on the drawn key
  EXPECT_EQ(keypad.LookOf(RIGHT_BUTTON), KeyLook::Pressed);
  phone.Wait(0.5);
  keypad.Release(RIGHT_BUTTON); // the mouse lets go; the keyboard still holds
  phone.Wait(0.5);
  keypad.Release(RIGHT_BUTTON);
  EXPECT_EQ(keypad.LookOf(RIGHT_BUTTON), KeyLook::Plain);
  phone.Wait(1);
  EXPECT_EQ(RipLen, before + 4);
  EXPECT_EQ(looked, (std::vector<int>{RIGHT_BUTTON, RIGHT_BUTTON}));
  phone.Press(LEFT_SOFT);
  support::ExpectQuitClean(phone);
}

// A page with no app running lights its keys but sends the phone nothing.
TEST(Keypad, LightsKeysWithoutSendingWhileThePhoneDoesNotListen) {
  support::Phone phone;
  phone.Launch(phone.Put(support::Fixture("short-1s.mp3"), "a.mp3"));
  support::OpenConversionSetUp(phone);
  int before = RipLen;
  Keypad keypad([](int) {}, [] { return false; });
  keypad.Hold(RIGHT_BUTTON);
  keypad.Hover(UP_BUTTON);
  EXPECT_EQ(keypad.LookOf(RIGHT_BUTTON), KeyLook::Pressed);
  EXPECT_EQ(keypad.LookOf(UP_BUTTON), KeyLook::Hover);
  phone.Wait(1);
  keypad.Release(RIGHT_BUTTON);
  EXPECT_EQ(RipLen, before);
  phone.Press(LEFT_SOFT);
  support::ExpectQuitClean(phone);
}

} // namespace
