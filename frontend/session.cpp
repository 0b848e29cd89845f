/*
 * Sets up and drives one emulated run of the app. Boot resets the heap, drives, clock, melody
 * player and display, maps the configured folders, hooks the clock, installs the skin and loads
 * saved state. Launch, Wait, Press, Hold and Quit then feed keys and clock time into the firmware,
 * and Finish shuts the kernel down and gathers the counts into a report. Boot must come first, and
 * a second Boot finishes the run under way. The clock moves only through host::RunUntil; Wait cuts
 * that time at each due tick and into short steps while a stop condition is set.
 */
#include "frontend/session.h"

#include "app/lifecycle.h"
#include "app/state.h"
#include "frontend/probe.h"
#include "platform/host/display.h"
#include "platform/host/drives.h"
#include "platform/host/melody.h"
#include "platform/host/memory.h"

#include <algorithm>
#include <filesystem>
#include <sstream>

namespace fs = std::filesystem;

namespace frontend {

namespace {

// Longest clock step Wait takes while a stop condition is set, so the condition is checked at
// least every 0.05 s of clock.
const double kStopStepSeconds = 0.05;

const char *const kSkinFiles[] = {"main.png", "play.png", "pause.png", "menu.png"};

// The default skin goes to 0:\ZBin\mp3\ on first run; pictures the user has
// put there are never replaced.
void InstallSkin() {
  // An empty resolved path means the drive is not mapped, and the install is skipped.
  std::string folder = host::ResolvePhonePath("0:\\ZBin");
  if (folder.empty())
    return;
  // Errors from creating folders and copying files are ignored, so a failed copy just leaves that
  // picture missing.
  std::error_code ignored;
  fs::create_directories(folder, ignored);
  std::string mp3 = host::ResolvePhonePath("0:\\ZBin\\mp3");
  if (mp3.empty())
    return;
  fs::create_directories(mp3, ignored);
  for (const char *name : kSkinFiles) {
    std::string target = host::ResolvePhonePath(std::string("0:\\ZBin\\mp3\\") + name);
    if (!target.empty() && !fs::exists(target))
      fs::copy_file(fs::path(LYRNIX_SKIN_DIR) / name, target, ignored);
  }
}

} // namespace

// Names must match exactly; any other name, 'OK' among them, gives -1.
int KeyCode(const std::string &name) {
  static const std::map<std::string, int> codes = {
      {"left-soft", 1}, {"right-soft", 4}, {"red", 12},  {"vol-up", 13}, {"vol-down", 14},
      {"ok", 26},       {"up", 59},        {"down", 60}, {"left", 61},   {"right", 62}};
  auto it = codes.find(name);
  return it == codes.end() ? -1 : it->second;
}

std::string SessionReport::Describe() const {
  std::ostringstream text;
  if (!unloaded)
    text << "the app did not unload itself; ";
  if (heapBlocksLeft)
    text << heapBlocksLeft << " heap blocks left allocated; ";
  if (heapFaults)
    text << heapFaults << " bad frees; ";
  if (openFiles)
    text << openFiles << " files left open; ";
  for (auto &fault : faults)
    text << fault << "; ";
  std::string out = text.str();
  // Cuts the '; ' after the last item, so three open files gives "3 files left open". With nothing
  // to report, the result is "clean".
  return out.empty() ? "clean" : out.substr(0, out.size() - 2);
}

bool Session::Boot(const SessionConfig &config, std::string *error) {
  if (booted_)
    Finish();
  host::HeapReset();
  host::DrivesReset();
  for (auto &drive : config.drives) {
    // A drive missing from readOnly is mapped writable; count is checked first so that at() cannot
    // throw.
    bool readOnly = config.readOnly.count(drive.first) && config.readOnly.at(drive.first);
    if (!host::MapDrive(drive.first, drive.second, readOnly)) {
      *error = "cannot use folder " + drive.second + " as drive " + drive.first + ":";
      return false;
    }
  }
  host::KernelBoot(config.clock);
  host::MelodyReset();
  host::CaptureSound(config.captureSound);
  std::string why;
  if (!config.record.empty() && !host::RecordTo(config.record, &why)) {
    *error = "cannot write the recording " + config.record + ": " + why;
    // The kernel is already booted at this point, so it is shut down before returning.
    host::KernelShutdown();
    return false;
  }
  host::DisplayReset();
  host::SetPictureResolver([](const char *path) { return host::ResolvePhonePath(path); });
  host::SetRedrawHooks([] { host::BeginFrameLog(); }, nullptr);
  // Cleared before the listener goes in, so a watch left from an earlier run is never called.
  watch_ = nullptr;
  // Each clock advance first moves the melody player to the new time, then calls any watch set
  // through OnClock.
  host::SetClockListener([this](int64_t now) {
    host::MelodyAdvanceTo(now);
    if (watch_)
      watch_(now);
  });
  InstallSkin();
  lyrnix::StateLoad();
  booted_ = true;
  return true;
}

void Session::Launch(const char *phonePath) {
  // Static, so the pointer main receives stays valid after this call returns; longer paths are cut
  // to 4095 characters.
  static char path[4096];
  if (!phonePath) {
    lyrnix::main(nullptr, nullptr);
    return;
  }
  std::snprintf(path, sizeof path, "%s", phonePath);
  lyrnix::main(nullptr, path);
}

// Example: Wait(2.5) at time 0 with a tick set runs to 0 (tick), 1 (tick), 2 (tick), then 2.5. If
// the app unloads early, the rest of the time still runs unless the stop condition holds.
void Session::Wait(double seconds) {
  int64_t end = host::Now() + host::Seconds(seconds);
  while (!host::Unloaded() && !Stopped()) {
    int64_t step = end;
    if (tick_ && nextTick_ < step)
      step = nextTick_;
    if (stop_)
      step = std::min(step, host::Now() + host::Seconds(kStopStepSeconds));
    host::RunUntil(step);
    if (tick_ && host::Now() >= nextTick_) {
      // After an unload the tick is skipped, but its time is still counted.
      if (!host::Unloaded())
        tick_();
      nextTick_ += host::kClockRate;
    }
    if (host::Now() >= end)
      return;
  }
  if (!Stopped())
    host::RunUntil(end);
}

void Session::StopWhen(std::function<bool()> stop) { stop_ = std::move(stop); }

bool Session::Stopped() const { return stop_ && stop_(); }

void Session::OnEverySecond(std::function<void()> tick) {
  tick_ = std::move(tick);
  // The first tick is due at once, at the current time.
  nextTick_ = host::Now();
}

void Session::OnClock(std::function<void(int64_t)> watch) { watch_ = std::move(watch); }

// One step to the new time, with no ticks and no stop check.
void Session::RunOn(double seconds) { host::RunUntil(host::Now() + host::Seconds(seconds), false); }

void Session::Press(int code) {
  host::SendKey(code, KEY_DOWN);
  host::SendKey(code, KEY_UP);
}

namespace {

// The repeat due at `at` of a key held until `end`; each repeat arranges the
// next, so a long hold never queues more than one.
void RepeatKey(int code, int64_t at, int64_t end) {
  if (at >= end)
    return;
  host::At(at, [code, at, end] {
    host::SendKey(code, LONG_PRESS);
    RepeatKey(code, at + host::Seconds(0.15), end);
  });
}

} // namespace

void Session::Hold(int code, double seconds) {
  int64_t start = host::Now(), end = start + host::Seconds(seconds);
  host::SendKey(code, KEY_DOWN);
  // The first repeat comes 0.6 s after the press and the next ones every 0.15 s. A 1 s hold
  // repeats at 0.6, 0.75 and 0.9 s, and a hold of 0.6 s or less sends none.
  RepeatKey(code, start + host::Seconds(0.6), end);
  host::At(end, [code] { host::SendKey(code, KEY_UP); });
  // The release is already scheduled at `end`, so this wait runs the clock through it.
  Wait(seconds);
}

bool Session::Quit() {
  // Up to 2400 presses 0.25 s apart, about 600 s of clock, before giving up.
  for (int tries = 0; tries < 2400 && !host::Unloaded(); tries++) {
    Press(KeyCode("red"));
    Wait(0.25);
  }
  return host::Unloaded();
}

void Session::WaitUntilStopped(double limitSeconds) {
  int64_t limit = host::Now() + host::Seconds(limitSeconds);
  while (host::Now() < limit && !host::Unloaded() && probe::Busy())
    Wait(0.1);
}

// The clock counts kClockRate units per second.
double Session::Seconds() const { return (double)host::Now() / host::kClockRate; }

bool Session::Unloaded() const { return host::Unloaded(); }

SessionReport Session::Finish() {
  SessionReport report;
  // Finishing twice, or before Boot, gives an empty report.
  if (!booted_)
    return report;
  booted_ = false;
  tick_ = nullptr;
  watch_ = nullptr;
  stop_ = nullptr;
  // Unload state and faults are read before the kernel shuts down; heap and open-file counts are
  // read after shutdown and after the recording is stopped.
  report.unloaded = host::Unloaded();
  report.faults = host::Faults();
  host::KernelShutdown();
  host::StopRecording();
  auto heap = host::Heap();
  report.heapBlocksLeft = heap.liveBlocks;
  report.heapFaults = heap.faults;
  report.peakHeapBytes = heap.peakBytes;
  report.openFiles = host::OpenFileCount();
  return report;
}

Session::~Session() { Finish(); }

} // namespace frontend
