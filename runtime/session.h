// One run of the emulated phone with Lyrnix loaded: the front end, the
// converter and the end-to-end tests all drive the app through this.
#pragma once

#include "platform/host/phone.h"
#include "runtime/keypad.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace runtime {

using SessionConfig = host::PhoneConfig;
using SessionReport = host::PhoneReport;

class Session {
public:
  // Powers the phone on: drives mapped, default skin installed (unless
  // drive 0 is read-only), clock at 0.
  // False with a message when a drive's folder or the recording cannot be used.
  bool Boot(const SessionConfig &config, std::string *error);
  // Loads the app as the phone does when a file is opened; null: no file.
  // Once the app has unloaded itself, it can be launched again.
  void Launch(const char *phonePath);
  // Runs the clock on by `seconds` (or until the app unloads, or the stop
  // condition holds).
  void Wait(double seconds);
  // Runs the clock on by `seconds` at most, and ends as soon as `done` holds
  // at a move of the clock, wherever the CPU is (the helper process too):
  // waiting for the app to get somewhere wakes the waiter only then. Status
  // lines and StopWhen do not apply.
  void WaitUntil(double seconds, std::function<bool()> done);
  // Makes waits end early, at the first move of the clock once `stop`
  // returns true; null: waits run their whole time. `stop` is called on the
  // firmware's thread only, never while the helper process works.
  void StopWhen(std::function<bool()> stop);
  // Ends every wait at clock time `seconds` at the latest (negative: no
  // such end), and makes Stopped() hold from then on; Quit still quits.
  void EndAt(double seconds);
  bool Stopped() const;
  // Calls `tick` at every whole second of clock that a wait passes (and at 0).
  void OnEverySecond(std::function<void()> tick);
  // Calls `watch` with the time whenever the clock moves, before anything
  // due at the new time runs.
  void OnClock(std::function<void(int64_t)> watch);
  // Runs the clock on by `seconds` even after the app has unloaded.
  void RunOn(double seconds);
  // The face's own input, on the real-time clock: every wait runs the phone
  // a turn at a time, and between turns `turn` shows what changed, waits for
  // the face's input until the clock reaches `due` at the latest and handles
  // what came (keys to the phone; the rest noted for the face to act on once
  // the wait returns). Null: the phone sleeps between its events.
  void BetweenTurns(std::function<void(int64_t due)> turn);
  void Press(int code);
  // From the player view, as a user does it: the right soft key opens the
  // main menu, the cursor goes down to `row` (probe::kPlaylistRow, ...) and
  // the joystick's press chooses it.
  void ChooseFromMainMenu(int row);
  // Holds a key: pressed now, repeated while held (each repeat is made when
  // the clock reaches it), released after `seconds`.
  void Hold(int code, double seconds);
  // Presses the red key until the app unloads (or gives up after a while).
  bool Quit();
  // Plays until playback has stopped by itself and the sound has ended.
  void WaitUntilStopped(double limitSeconds);
  double Seconds() const;
  bool Unloaded() const;
  // Ends the run: the phone powered off, with its report.
  SessionReport Finish();
  ~Session();

private:
  // Every wait of the session runs the phone through here.
  void RunTo(int64_t until, bool stopAtUnload = true);

  host::Phone phone_;
  Keypad keypad_{[](int) {}, [] { return true; }};
  std::function<void()> tick_;
  std::function<void(int64_t)> watch_;
  std::function<bool()> stop_;
  std::function<bool()> until_;
  std::function<void(int64_t)> turn_;
  int64_t deadline_ = -1;
  int64_t nextTick_ = 0;
  bool launched_ = false;
};

} // namespace runtime
