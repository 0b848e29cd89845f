// The phone's keypad as every face works it: the keys' names, the PC
// keyboard's map onto them, and the keys held down. A face only turns its
// own events (SDL's, the page's DOM events, a script's lines) into holds and
// releases here, and draws each key as LookOf says.
#pragma once

#include "runtime/phone_front.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace runtime {

// The phone's key codes by the names scripts use ("left-soft", "ok", ...), or -1.
int KeyCode(const std::string &name);

// What people call a phone key ("left soft key", "joystick up"), or "key".
const char *KeyCalled(int code);
// A phone key's name in scripts ("left-soft"), or "".
const char *KeyName(int code);

// The phone key of a PC keyboard key, or 0. The key goes by its name as a
// browser's KeyboardEvent.key or SDL_GetKeyName gives it ("F1", "[",
// "Escape", "ArrowUp" or "Up", "Enter" or "Return", "Keypad +").
int KeyOfKeyboard(const std::string &name);
// Every keyboard key name KeyOfKeyboard knows.
std::vector<std::string> KeyboardNames();

// Held keys repeat on the phone's clock as the phone's own keypad repeats:
// the first repeat 600 ms after the press, then every 150 ms.
extern const double kRepeatFirstSeconds, kRepeatNextSeconds;

class Keypad {
public:
  // `look` is told of every key whose look may have changed, so that the
  // face draws it again; the phone gets the keys' messages only while
  // `listening` holds (a page with no app running still lights its keys).
  Keypad(std::function<void(int code)> look, std::function<bool()> listening);

  // A holder (a keyboard key, the pointer, a script) takes or lets go of a
  // phone key: the key goes down with its first holder, repeating while
  // held, and up with its last, so the keyboard and the mouse on one key
  // press it once.
  void Hold(int code);
  void Release(int code);
  // Forgets every held key without a message: the phone they were held on
  // has been powered off.
  void Forget() { held_.clear(); }
  // The drawn key under the pointer, or 0.
  void Hover(int code);

  KeyLook LookOf(int code) const;
  bool AnyHeld() const { return !held_.empty(); }

private:
  struct Held {
    int holders = 0;
    int hold = 0; // which holding this is: a repeat belongs to one
  };
  void Repeat(int code, int hold, int64_t at);

  std::function<void(int)> look_;
  std::function<bool()> listening_;
  std::map<int, Held> held_;
  int holds_ = 0;
  int hover_ = 0;
};

} // namespace runtime
