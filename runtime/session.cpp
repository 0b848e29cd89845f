#include "runtime/session.h"

#include "app/lifecycle.h"
#include "app/state.h"
#include "platform/host/drives.h"
#include "runtime/embedded.h"
#include "runtime/probe.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace runtime {

namespace {

// What mkostemp makes unique in a picture's name while it is written.
const char kTempSuffix[] = ".XXXXXX";

// Writes a default picture whole or not at all: a full or read-only drive
// leaves no half picture behind that later runs would take for one of the
// user's, and a power cut no empty one. The file is written under a name of
// its own first ("main.png.XXXXXX"), which holds the drives' writing lock
// until it has taken the picture's name, so that another copy starting
// meanwhile leaves it alone.
void WritePicture(const std::string &target, const EmbeddedFile &picture) {
  std::string temp = target + kTempSuffix;
  int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0)
    return;
  if (!host::LockForWriting(fd, temp)) {
    close(fd); // another copy took it for one left behind: it is gone
    return;
  }
  bool written = fchmod(fd, 0644) == 0 &&
                 write(fd, picture.data, picture.size) == (ssize_t)picture.size &&
                 host::SyncedRename(fd, temp, target);
  if (!written)
    unlink(temp.c_str());
  close(fd);
}

// Whether name is a default picture's name with the suffix WritePicture's
// names have: one left by a copy killed while writing it, unless a copy
// starting now is writing it still.
bool PictureUnderWay(const std::string &name) {
  const size_t letters = sizeof kTempSuffix - 2; // after the "."
  for (size_t i = 0; i < kDefaultSkinCount; i++) {
    std::string picture = std::string(kDefaultSkin[i].name) + ".";
    if (name.size() == picture.size() + letters && name.compare(0, picture.size(), picture) == 0)
      return std::all_of(name.begin() + (long)picture.size(), name.end(),
                         [](unsigned char c) { return std::isalnum(c); });
  }
  return false;
}

// Deletes the pictures under way that no copy is writing: left by a copy
// that was killed while installing the skin.
void RemoveLeftPictures(const std::string &folder) {
  std::error_code ignored;
  for (auto &entry : fs::directory_iterator(folder, ignored))
    if (PictureUnderWay(entry.path().filename().string()))
      host::DeleteUnlessHeld(entry.path().string());
}

// The default skin, built into the program, goes to 0:\ZBin\mp3\ on first
// run; whatever the user has put there under a picture's name is kept.
void InstallSkin() {
  std::string folder = host::ResolvePhonePath("0:\\ZBin");
  if (folder.empty())
    return;
  host::MakeFolder(folder);
  std::string mp3 = host::ResolvePhonePath("0:\\ZBin\\mp3");
  if (mp3.empty() || !host::MakeFolder(mp3))
    return;
  RemoveLeftPictures(mp3);
  std::error_code ignored;
  for (size_t i = 0; i < kDefaultSkinCount; i++) {
    std::string target =
        host::ResolvePhonePath(std::string("0:\\ZBin\\mp3\\") + kDefaultSkin[i].name);
    if (!target.empty() && fs::symlink_status(target, ignored).type() == fs::file_type::not_found)
      WritePicture(target, kDefaultSkin[i]);
  }
}

} // namespace

bool Session::Boot(const SessionConfig &config, std::string *error) {
  if (phone_.On())
    Finish();
  keypad_.Forget();
  if (!phone_.PowerOn(config, error))
    return false;
  phone_.WatchClock([this](int64_t now) {
    if (watch_)
      watch_(now);
    // The stop condition is the face's: it is looked at on the firmware's
    // thread only, where the face may act on what it finds.
    if ((until_ && until_()) || (!host::InHelperProcess() && Stopped()))
      host::EndRun();
  });
  watch_ = nullptr;
  launched_ = false;
  // A drive 0 given read-only (a conversion's) is left as it is.
  if (!config.readOnly.count('0') || !config.readOnly.at('0'))
    InstallSkin();
  lyrnix::StateLoad();
  return true;
}

void Session::Launch(const char *phonePath) {
  static char path[4096];
  if (launched_) { // the image loaded afresh
    lyrnix::StateLoad();
    host::LoadProgramAgain();
  }
  launched_ = true;
  if (!phonePath) {
    lyrnix::main(nullptr, nullptr);
    return;
  }
  std::snprintf(path, sizeof path, "%s", phonePath);
  lyrnix::main(nullptr, path);
}

void Session::Wait(double seconds) {
  int64_t end = host::Now() + host::Seconds(seconds);
  if (deadline_ >= 0)
    end = std::min(end, deadline_);
  while (!host::Unloaded() && !Stopped()) {
    int64_t step = end;
    if (tick_ && nextTick_ < step)
      step = nextTick_;
    RunTo(step);
    if (tick_ && host::Now() >= nextTick_) {
      if (!host::Unloaded())
        tick_();
      nextTick_ += host::kClockRate;
    }
    if (host::Now() >= end)
      return;
  }
  if (!Stopped())
    RunTo(end);
}

void Session::WaitUntil(double seconds, std::function<bool()> done) {
  if (host::Unloaded() || done())
    return;
  until_ = std::move(done);
  RunTo(host::Now() + host::Seconds(seconds));
  until_ = nullptr;
}

void Session::StopWhen(std::function<bool()> stop) { stop_ = std::move(stop); }

void Session::EndAt(double seconds) { deadline_ = seconds < 0 ? -1 : host::Seconds(seconds); }

bool Session::Stopped() const {
  return (stop_ && stop_()) || (deadline_ >= 0 && host::Now() >= deadline_);
}

void Session::OnEverySecond(std::function<void()> tick) {
  tick_ = std::move(tick);
  nextTick_ = host::Now();
}

void Session::OnClock(std::function<void(int64_t)> watch) { watch_ = std::move(watch); }

void Session::RunOn(double seconds) { RunTo(host::Now() + host::Seconds(seconds), false); }

void Session::BetweenTurns(std::function<void(int64_t)> turn) { turn_ = std::move(turn); }

// The face's loop: the phone to its next due time, then the face's input.
void Session::RunTo(int64_t until, bool stopAtUnload) {
  if (!turn_) {
    host::RunUntil(until, stopAtUnload);
    return;
  }
  int64_t due;
  while (host::RunTurn(until, stopAtUnload, &due))
    turn_(due);
}

void Session::Press(int code) {
  host::SendKey(code, KEY_DOWN);
  host::SendKey(code, KEY_UP);
}

void Session::ChooseFromMainMenu(int row) {
  Press(KeyCode("right-soft"));
  for (int i = 0; i < row; i++)
    Press(KeyCode("down"));
  Press(KeyCode("ok"));
}

void Session::Hold(int code, double seconds) {
  keypad_.Hold(code);
  host::At(host::Now() + host::Seconds(seconds), [this, code] { keypad_.Release(code); });
  Wait(seconds);
}

bool Session::Quit() {
  int64_t deadline = deadline_;
  deadline_ = -1; // quitting takes the clock it takes
  for (int tries = 0; tries < 2400 && !host::Unloaded(); tries++) {
    Press(KeyCode("red"));
    Wait(0.25);
  }
  deadline_ = deadline;
  return host::Unloaded();
}

void Session::WaitUntilStopped(double limitSeconds) {
  int64_t limit = host::Now() + host::Seconds(limitSeconds);
  while (host::Now() < limit && !host::Unloaded() && probe::Busy())
    Wait(0.1);
}

double Session::Seconds() const { return (double)host::Now() / host::kClockRate; }

bool Session::Unloaded() const { return host::Unloaded(); }

SessionReport Session::Finish() {
  deadline_ = -1;
  tick_ = nullptr;
  watch_ = nullptr;
  stop_ = nullptr;
  until_ = nullptr;
  turn_ = nullptr;
  return phone_.PowerOff();
}

Session::~Session() { Finish(); }

} // namespace runtime
