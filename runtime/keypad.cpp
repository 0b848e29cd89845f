/*
 * Maps the phone's key codes to their script names, spoken names and PC keyboard names through one
 * table, and turns holds and releases from any face into phone key messages. Keypad counts the
 * holders of each key, so the first Hold sends KEY_DOWN and the last Release sends KEY_UP. Each
 * holding gets a fresh number from holds_, which lets a scheduled repeat tell whether its own
 * holding is still going. look_ is told of every change so the face can redraw, while listening_
 * decides whether the phone hears anything.
 */
#include "runtime/keypad.h"

#include "platform/firmware.h"
#include "platform/host/kernel.h"

#include <vector>

namespace runtime {

const double kRepeatFirstSeconds = 0.6, kRepeatNextSeconds = 0.15;

namespace {

// Each phone key: its name in scripts, what people call it, and the PC
// keyboard's keys for it under the names browsers and SDL give them.
const struct {
  int code;
  const char *name;
  const char *called;
  std::vector<const char *> keyboard;
} kKeys[] = {
    {LEFT_SOFT, "left-soft", "left soft key", {"F1", "["}},
    {RIGHT_SOFT, "right-soft", "right soft key", {"F2", "]"}},
    {RED_BUTTON, "red", "red key", {"Escape", "Backspace"}},
    {VOL_UP_BUTTON, "vol-up", "volume up", {"+", "=", "Keypad +", "PageUp"}},
    {VOL_DOWN_BUTTON, "vol-down", "volume down", {"-", "Keypad -", "PageDown"}},
    {ENTER_BUTTON, "ok", "joystick press", {"Enter", "Return", "Keypad Enter"}},
    {UP_BUTTON, "up", "joystick up", {"ArrowUp", "Up"}},
    {DOWN_BUTTON, "down", "joystick down", {"ArrowDown", "Down"}},
    {LEFT_BUTTON, "left", "joystick left", {"ArrowLeft", "Left"}},
    {RIGHT_BUTTON, "right", "joystick right", {"ArrowRight", "Right"}},
};

} // namespace

// The first table row whose name matches wins; -1 means no phone key, unlike KeyOfKeyboard's 0.
int KeyCode(const std::string &name) {
  for (auto &key : kKeys)
    if (name == key.name)
      return key.code;
  return -1;
}

const char *KeyCalled(int code) {
  for (auto &key : kKeys)
    if (code == key.code)
      return key.called;
  return "key";
}

const char *KeyName(int code) {
  for (auto &key : kKeys)
    if (code == key.code)
      return key.name;
  return "";
}

// Searches rows in table order, so a keyboard name listed under two keys would press the first.
int KeyOfKeyboard(const std::string &name) {
  for (auto &key : kKeys)
    for (const char *keyboard : key.keyboard)
      if (name == keyboard)
        return key.code;
  return 0;
}

std::vector<std::string> KeyboardNames() {
  std::vector<std::string> names;
  for (auto &key : kKeys)
    names.insert(names.end(), key.keyboard.begin(), key.keyboard.end());
  return names;
}

Keypad::Keypad(std::function<void(int code)> look, std::function<bool()> listening)
    : look_(std::move(look)), listening_(std::move(listening)) {}

void Keypad::Hold(int code) {
  Held &key = held_[code];
  if (key.holders++ > 0)
    return;
  key.hold = ++holds_;
  // The key is redrawn before listening is asked, so it lights even when no app hears it.
  look_(code);
  if (!listening_())
    return;
  host::SendKey(code, KEY_DOWN);
  // Repeats are scheduled only when the phone was listening at the press; a hold that begins
  // unheard never repeats.
  Repeat(code, key.hold, host::Now() + host::Seconds(kRepeatFirstSeconds));
}

void Keypad::Release(int code) {
  auto it = held_.find(code);
  // A release of a key that is not held, or not by its last holder, changes nothing.
  if (it == held_.end() || --it->second.holders > 0)
    return;
  held_.erase(it);
  look_(code);
  if (listening_())
    host::SendKey(code, KEY_UP);
}

void Keypad::Hover(int code) {
  if (code == hover_)
    return;
  int old = hover_;
  hover_ = code;
  // With no earlier hover this redraws code 0.
  look_(old);
  look_(code);
}

KeyLook Keypad::LookOf(int code) const {
  if (held_.count(code))
    return KeyLook::Pressed;
  return code == hover_ ? KeyLook::Hover : KeyLook::Plain;
}

// Each repeat arranges the next, so a long hold never queues more than one,
// and a key let go and pressed again starts a holding of its own.
void Keypad::Repeat(int code, int hold, int64_t at) {
  host::At(at, [this, code, hold, at] {
    auto it = held_.find(code);
    // A key let go and held again gets a new number: pressed as holding 1, released, pressed as
    // holding 2, the pending repeat of holding 1 finds 2 here and stops.
    if (it == held_.end() || it->second.hold != hold)
      return;
    host::SendKey(code, LONG_PRESS);
    // The next time counts from the planned time rather than from now, so repeats stay 150 ms
    // apart without drifting.
    Repeat(code, hold, at + host::Seconds(kRepeatNextSeconds));
  });
}

} // namespace runtime
