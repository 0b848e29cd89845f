// `lyrnix FILE`: the app launched on FILE, in a window or headless.
#include "frontend/cli.h"
#include "frontend/launch.h"
#include "frontend/probe.h"
#include "frontend/script.h"
#include "frontend/session.h"
#include "frontend/window.h"
#include "platform/host/display.h"
#include "platform/host/kernel.h"
#include "platform/host/melody.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace frontend {

namespace {

int Fail(const std::string &message, int status) {
  std::fprintf(stderr, "lyrnix: %s\n", message.c_str());
  return status;
}

bool WindowWanted(const Options &options) {
  if (options.headless)
    return false;
  const char *display = std::getenv("DISPLAY");
  const char *wayland = std::getenv("WAYLAND_DISPLAY");
  return (display && *display) || (wayland && *wayland);
}

// A file the run will write (a recording, a screenshot): it may exist as a
// regular file, and its folder must exist, for nothing is made on the way.
bool CheckOutput(const std::string &option, const std::string &path, std::string *error) {
  struct stat info;
  if (path.empty())
    return true;
  if (stat(path.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode))
      *error = option + " " + path + " is a folder";
    else if (!S_ISREG(info.st_mode))
      *error = option + " " + path + " is not a regular file";
    return error->empty();
  }
  fs::path folder = fs::absolute(path).parent_path();
  std::error_code ignored;
  if (!fs::is_directory(folder, ignored))
    *error = option + " " + path + ": no such folder " + folder.string();
  return error->empty();
}

// Reads the whole script before the app starts, so that a bad line stops
// the run before anything happens.
bool ReadScript(const std::string &name, std::vector<ScriptCommand> *commands, std::string *error) {
  if (name.empty())
    return true;
  if (name == "-")
    return ParseScript(std::cin, commands, error);
  struct stat info;
  if (stat(name.c_str(), &info) != 0)
    return *error = "--script " + name + ": no such file", false;
  if (S_ISDIR(info.st_mode))
    return *error = "--script " + name + " is a folder", false;
  std::ifstream file(name);
  if (!file)
    return *error = "cannot read the script " + name, false;
  return ParseScript(file, commands, error);
}

// The first entry of the saved playlist, for a start without FILE: a run of
// its own reads it (without a recording, so that a run with nothing to play
// makes no file).
bool SavedLaunchPath(SessionConfig config, std::string *phonePath, std::string *error) {
  config.record.clear();
  Session session;
  if (!session.Boot(config, error))
    return false;
  *phonePath = probe::SavedFirstEntry();
  session.Finish();
  if (phonePath->empty())
    return *error = "nothing to play: the playlist is empty; start with lyrnix FILE.mp3", false;
  if (!CheckLaunchPath(config.drives, *phonePath, error))
    return *error = "the playlist's first entry: " + *error, false;
  return true;
}

// A run as the command line asks for it, checked: drives, what it launches,
// its key script.
struct Plan {
  SessionConfig config;
  std::string phonePath;
  std::vector<ScriptCommand> script;
};

// Everything the command line names is checked before anything is made;
// then drive 0:'s folder is made on a first run.
bool MakePlan(const Options &options, Plan *plan, std::string *error) {
  DriveMap drives;
  if (!RunDrives(options.drives, &drives, error) ||
      !CheckOutput("--record", options.record, error) ||
      !CheckOutput("--screenshot", options.screenshot, error) ||
      !ReadScript(options.script, &plan->script, error) ||
      (!options.files.empty() &&
       !LaunchPathFor(options.files[0], &drives, &plan->phonePath, error)) ||
      !MakeDrive0(drives, error))
    return false;
  plan->config.drives = drives;
  plan->config.record = options.record;
  return !plan->phonePath.empty() || SavedLaunchPath(plan->config, &plan->phonePath, error);
}

// Boots the phone, in a window when one is wanted and can be had.
bool Start(const Options &options, Plan &plan, Session &session, bool *window, std::string *error) {
  *window = WindowWanted(options);
  plan.config.clock = *window ? host::ClockMode::RealTime : host::ClockMode::Virtual;
  if (!session.Boot(plan.config, error))
    return false;
  std::vector<std::string> notes;
  if (*window && !OpenWindow(options.scale, &notes, error)) {
    notes.push_back(*error + "; running headless");
    *window = false;
    plan.config.clock = host::ClockMode::Virtual;
    if (!session.Boot(plan.config, error))
      return false;
  }
  if (!options.quiet)
    for (auto &note : notes)
      std::fprintf(stderr, "lyrnix: %s\n", note.c_str());
  return true;
}

// Launches the app and runs until the script, the time or the watch says the
// run is over (or the app unloads, the window closes, the recording fails).
// --seconds bounds the whole run; the watch of --once starts once the script
// has run to its end.
bool Play(const Options &options, const Plan &plan, Session &session, bool window,
          probe::PlayedOnceWatch &watch) {
  session.Launch(plan.phonePath.c_str());
  bool statusLines = !options.quiet && (options.verbose || (!window && isatty(1)));
  if (statusLines) {
    for (auto &name : host::TaskNames())
      std::printf("task: %s\n", name.c_str());
    session.OnEverySecond([&session] {
      std::printf("%s\n", probe::StatusLine(session.Seconds()).c_str());
      std::fflush(stdout);
    });
  }
  if (options.seconds >= 0)
    session.EndAt(session.Seconds() + options.seconds);
  session.StopWhen([&watch, window] {
    return watch.Done() || !host::RecordingError().empty() || (window && WindowCloseRequested());
  });
  bool ok = true;
  std::string error;
  if (!options.script.empty()) {
    ok = RunScript(plan.script, session, &error);
    if (!ok)
      Fail(error, 1);
  }
  // Without a script or a time, a headless run ends when the file has played.
  bool untilPlayed = options.once || (!window && options.script.empty() && options.seconds < 0);
  if (ok && (options.script.empty() || options.once)) {
    if (untilPlayed)
      session.OnClock([&watch](int64_t now) { watch.Observe(now); });
    session.Wait(kMaxSeconds);
  }
  session.StopWhen(nullptr);
  session.EndAt(-1);
  if (watch.Done() && statusLines)
    std::printf("%s\n", probe::StatusLine(session.Seconds(), watch.Why().c_str()).c_str());
  return ok;
}

} // namespace

int RunPlayer(const Options &options) {
  Plan plan;
  Session session;
  bool window = false;
  std::string error;
  if (!MakePlan(options, &plan, &error) || !Start(options, plan, session, &window, &error))
    return Fail(error, 2);
  probe::PlayedOnceWatch watch(window);
  bool ok = Play(options, plan, session, window, watch);
  if (!options.screenshot.empty() && !host::SaveScreenshot(options.screenshot)) {
    Fail("cannot write the screenshot " + options.screenshot, 1);
    ok = false;
  }
  session.Quit();
  if (window)
    CloseWindow();
  SessionReport report = session.Finish();
  if (!report.recordingError.empty()) {
    char held[32];
    std::snprintf(held, sizeof held, "%.1f", report.recordedSeconds);
    return Fail("cannot write the recording " + options.record + ": " + report.recordingError +
                    "; it holds the first " + held + " s",
                1);
  }
  if (!report.Clean())
    return Fail(report.Describe(), 1);
  if (watch.Why() == probe::PlayedOnceWatch::kOverdue)
    return Fail(plan.phonePath + " " + watch.Why() + "; closed it", 1);
  if (options.verbose)
    std::printf("unloaded cleanly; peak heap %zu bytes\n", report.peakHeapBytes);
  return ok ? 0 : 1;
}

} // namespace frontend
