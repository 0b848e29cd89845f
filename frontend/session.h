// One run of the emulated phone with Lyrnix loaded: the front end, the
// converter and the end-to-end tests all drive the app through this.
#pragma once

#include "platform/host/kernel.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace frontend {

// The phone's key codes by the names scripts use.
int KeyCode(const std::string &name);

struct SessionConfig {
  host::ClockMode clock = host::ClockMode::Virtual;
  std::map<char, std::string> drives; // drive -> host folder
  std::map<char, bool> readOnly;
  std::string record;        // WAV file of what is played, or ""
  bool captureSound = false; // keep what is played in memory
};

struct SessionReport {
  bool unloaded = false;
  size_t heapBlocksLeft = 0;
  size_t heapFaults = 0;
  size_t peakHeapBytes = 0;
  int openFiles = 0;
  std::vector<std::string> faults;
  // Whether the run ended as a phone program must: unloaded, nothing left.
  bool Clean() const {
    return unloaded && heapBlocksLeft == 0 && heapFaults == 0 && openFiles == 0 && faults.empty();
  }
  std::string Describe() const;
};

class Session {
public:
  // Boots the firmware: drives mapped, default skin installed, clock at 0.
  bool Boot(const SessionConfig &config, std::string *error);
  // Loads the app as the phone does when a file is opened; null: no file.
  void Launch(const char *phonePath);
  // Runs the clock on by `seconds` (or until the app unloads).
  void Wait(double seconds);
  // Calls `tick` at every whole second of clock that a wait passes (and at 0).
  void OnEverySecond(std::function<void()> tick);
  // Runs the clock on by `seconds` even after the app has unloaded.
  void RunOn(double seconds);
  void Press(int code);
  // Holds a key: pressed now, repeated while held, released after `seconds`.
  void Hold(int code, double seconds);
  // Presses the red key until the app unloads (or gives up after a while).
  bool Quit();
  // Plays until playback has stopped by itself and the sound has ended.
  void WaitUntilStopped(double limitSeconds);
  double Seconds() const;
  bool Unloaded() const;
  // Ends the run: helper work finished, recording closed, heap checked.
  SessionReport Finish();
  ~Session();

private:
  bool booted_ = false;
  std::function<void()> tick_;
  int64_t nextTick_ = 0;
};

// The phone path to launch for a command-line FILE: a phone path stays as it
// is; a host file inside a mapped drive gets that drive's path; any other
// host file has its folder mapped as drive "4:" (unless `keep4`).
bool LaunchPathFor(const std::string &file, SessionConfig *config, bool keep4,
                   std::string *phonePath, std::string *error);

// Default folders of the drives when the command line does not name them.
std::string DefaultDrive0();
std::string DefaultDrive4();

} // namespace frontend
