#include "frontend/session.h"

#include "app/lifecycle.h"
#include "app/state.h"
#include "platform/host/display.h"
#include "platform/host/drives.h"
#include "platform/host/melody.h"
#include "platform/host/memory.h"

#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace fs = std::filesystem;

namespace frontend {

namespace {

const char *const kSkinFiles[] = {"main.png", "play.png", "pause.png", "menu.png"};

// The default skin goes to 0:\ZBin\mp3\ on first run; pictures the user has
// put there are never replaced.
void InstallSkin() {
  std::string folder = host::ResolvePhonePath("0:\\ZBin");
  if (folder.empty())
    return;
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
  return out.empty() ? "clean" : out.substr(0, out.size() - 2);
}

bool Session::Boot(const SessionConfig &config, std::string *error) {
  if (booted_)
    Finish();
  host::HeapReset();
  host::DrivesReset();
  for (auto &drive : config.drives) {
    std::error_code ignored;
    fs::create_directories(drive.second, ignored);
    bool readOnly = config.readOnly.count(drive.first) && config.readOnly.at(drive.first);
    if (!host::MapDrive(drive.first, drive.second, readOnly)) {
      *error = "cannot use folder " + drive.second + " as drive " + drive.first + ":";
      return false;
    }
  }
  host::KernelBoot(config.clock);
  host::MelodyReset();
  host::CaptureSound(config.captureSound);
  if (!config.record.empty() && !host::RecordTo(config.record)) {
    *error = "cannot write the recording " + config.record;
    host::KernelShutdown();
    return false;
  }
  host::DisplayReset();
  host::SetPictureResolver([](const char *path) { return host::ResolvePhonePath(path); });
  host::SetRedrawHooks([] { host::BeginFrameLog(); }, nullptr);
  host::SetClockListener([](int64_t now) { host::MelodyAdvanceTo(now); });
  InstallSkin();
  lyrnix::StateLoad();
  booted_ = true;
  return true;
}

void Session::Launch(const char *phonePath) {
  static char path[4096];
  if (!phonePath) {
    lyrnix::main(nullptr, nullptr);
    return;
  }
  std::snprintf(path, sizeof path, "%s", phonePath);
  lyrnix::main(nullptr, path);
}

void Session::Wait(double seconds) {
  int64_t end = host::Now() + host::Seconds(seconds);
  while (tick_ && nextTick_ <= end && !host::Unloaded()) {
    host::RunUntil(nextTick_);
    if (host::Now() >= nextTick_ && !host::Unloaded())
      tick_();
    nextTick_ += host::kClockRate;
  }
  host::RunUntil(end);
}

void Session::OnEverySecond(std::function<void()> tick) {
  tick_ = std::move(tick);
  nextTick_ = host::Now();
}

void Session::RunOn(double seconds) { host::RunUntil(host::Now() + host::Seconds(seconds), false); }

void Session::Press(int code) {
  host::SendKey(code, KEY_DOWN);
  host::SendKey(code, KEY_UP);
}

void Session::Hold(int code, double seconds) {
  int64_t start = host::Now(), end = start + host::Seconds(seconds);
  host::SendKey(code, KEY_DOWN);
  for (int64_t at = start + host::Seconds(0.6); at < end; at += host::Seconds(0.15))
    host::At(at, [code] { host::SendKey(code, LONG_PRESS); });
  host::At(end, [code] { host::SendKey(code, KEY_UP); });
  host::RunUntil(end);
}

bool Session::Quit() {
  for (int tries = 0; tries < 2400 && !host::Unloaded(); tries++) {
    Press(KeyCode("red"));
    Wait(0.25);
  }
  return host::Unloaded();
}

void Session::WaitUntilStopped(double limitSeconds) {
  int64_t limit = host::Now() + host::Seconds(limitSeconds);
  while (host::Now() < limit && !host::Unloaded() &&
         (lyrnix::Playing || host::MelodyPlaying() || lyrnix::Ripping))
    Wait(0.1);
}

double Session::Seconds() const { return (double)host::Now() / host::kClockRate; }

bool Session::Unloaded() const { return host::Unloaded(); }

SessionReport Session::Finish() {
  SessionReport report;
  if (!booted_)
    return report;
  booted_ = false;
  tick_ = nullptr;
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

std::string DefaultDrive0() {
  const char *data = std::getenv("XDG_DATA_HOME");
  const char *home = std::getenv("HOME");
  fs::path base = data && *data ? fs::path(data) : fs::path(home ? home : ".") / ".local/share";
  return (base / "lyrnix" / "0").string();
}

std::string DefaultDrive4() {
  const char *home = std::getenv("HOME");
  fs::path music = fs::path(home ? home : ".") / "Music";
  std::error_code ignored;
  return fs::is_directory(music, ignored) ? music.string() : fs::current_path(ignored).string();
}

bool LaunchPathFor(const std::string &file, SessionConfig *config, bool keep4,
                   std::string *phonePath, std::string *error) {
  bool phone =
      file.size() >= 3 && (file[0] == '0' || file[0] == '4') && file[1] == ':' && file[2] == '\\';
  if (phone) {
    *phonePath = file;
    return true;
  }
  std::error_code failed;
  fs::path absolute = fs::absolute(file, failed);
  if (failed || !fs::is_regular_file(absolute, failed)) {
    *error = "no such file: " + file;
    return false;
  }
  // The drives' own rules (case, links, names) decide whether the file lies on one.
  host::DrivesReset();
  for (auto &drive : config->drives) {
    fs::create_directories(drive.second, failed);
    host::MapDrive(drive.first, drive.second);
  }
  *phonePath = host::PhonePathOf(absolute.string());
  host::DrivesReset();
  if (!phonePath->empty())
    return true;
  if (keep4) {
    *error = file + " lies outside the drives given with --drive";
    return false;
  }
  config->drives['4'] = absolute.parent_path().string();
  *phonePath = "4:\\" + absolute.filename().string();
  return true;
}

} // namespace frontend
