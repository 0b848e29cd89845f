// `lyrnix FILE`: the app launched on FILE, in a window or headless.
#include "app/state.h"
#include "frontend/cli.h"
#include "frontend/script.h"
#include "frontend/session.h"
#include "frontend/window.h"
#include "platform/host/display.h"
#include "platform/host/drives.h"
#include "platform/host/kernel.h"
#include "platform/host/melody.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <unistd.h>

namespace frontend {

namespace {

// What the player screen shows, as one line.
std::string StatusLine(double seconds) {
  using namespace lyrnix;
  char line[512];
  const char *state = Ripping    ? "converting"
                      : RipLen   ? "conversion set-up"
                      : !Playing ? "stopped"
                      : Paused   ? "paused"
                                 : "playing";
  std::snprintf(line, sizeof line, "[%7.1f s] %u:%02u  %s  %dkbs %dkHz %dch  %s", seconds,
                PlayTime / 960000, (PlayTime / 16000) % 60, showfilename ? showfilename : "",
                mp3FrameInfo.frameBitRate / 1000, mp3FrameInfo.frameSampleRate / 1000,
                mp3FrameInfo.frameChannels, state);
  return line;
}

// Runs the clock on, noticing a closed window between short steps.
void RunFor(Session &session, double seconds, bool window) {
  double end = session.Seconds() + seconds;
  while (!session.Unloaded() && session.Seconds() < end) {
    if (window && WindowCloseRequested())
      return;
    session.Wait(std::min(0.1, end - session.Seconds()));
  }
}

bool WindowWanted(const Options &options) {
  if (options.headless)
    return false;
  const char *display = std::getenv("DISPLAY");
  const char *wayland = std::getenv("WAYLAND_DISPLAY");
  return (display && *display) || (wayland && *wayland);
}

} // namespace

int RunPlayer(const Options &options) {
  SessionConfig config;
  config.drives = {{'0', DefaultDrive0()}, {'4', DefaultDrive4()}};
  for (auto &drive : options.drives)
    config.drives[drive.first] = drive.second;
  std::string phonePath, error;
  if (!options.files.empty() &&
      !LaunchPathFor(options.files[0], &config, options.drives.count('4'), &phonePath, &error)) {
    std::fprintf(stderr, "lyrnix: %s\n", error.c_str());
    return 2;
  }
  bool window = WindowWanted(options);
  config.clock = window ? host::ClockMode::RealTime : host::ClockMode::Virtual;
  config.record = options.record;
  Session session;
  if (!session.Boot(config, &error)) {
    std::fprintf(stderr, "lyrnix: %s\n", error.c_str());
    return 2;
  }
  if (window && !OpenWindow(options.scale, &error)) {
    if (!options.quiet)
      std::fprintf(stderr, "lyrnix: %s; running headless\n", error.c_str());
    window = false;
    config.clock = host::ClockMode::Virtual;
    session.Boot(config, &error);
  }
  if (!phonePath.empty() && access(host::ResolvePhonePath(phonePath).c_str(), R_OK) != 0) {
    std::fprintf(stderr, "lyrnix: no such file: %s\n", phonePath.c_str());
    return 2;
  }
  session.Launch(phonePath.empty() ? nullptr : phonePath.c_str());
  if (!options.quiet && (options.verbose || (!window && isatty(1)))) {
    for (auto &name : host::TaskNames())
      std::printf("task: %s\n", name.c_str());
    session.OnEverySecond([&session] {
      std::printf("%s\n", StatusLine(session.Seconds()).c_str());
      std::fflush(stdout);
    });
  }

  bool ok = true;
  if (!options.script.empty()) {
    std::ifstream file;
    std::istream *script = &std::cin;
    if (options.script != "-") {
      file.open(options.script);
      if (!file) {
        std::fprintf(stderr, "lyrnix: cannot read the script %s\n", options.script.c_str());
        return 2;
      }
      script = &file;
    }
    ok = RunScript(*script, session, &error);
    if (!ok)
      std::fprintf(stderr, "lyrnix: %s\n", error.c_str());
  } else if (options.seconds >= 0) {
    RunFor(session, options.seconds, window);
  } else if (window) {
    while (!session.Unloaded() && !WindowCloseRequested())
      RunFor(session, 1, true);
  } else {
    while (!session.Unloaded() &&
           (lyrnix::Playing || host::MelodyPlaying() || lyrnix::Ripping || lyrnix::RipLen))
      RunFor(session, 0.5, false);
  }
  if (!options.screenshot.empty() && !host::SaveScreenshot(options.screenshot)) {
    std::fprintf(stderr, "lyrnix: cannot write the screenshot %s\n", options.screenshot.c_str());
    ok = false;
  }
  session.Quit();
  if (window)
    CloseWindow();
  SessionReport report = session.Finish();
  if (!report.Clean()) {
    std::fprintf(stderr, "lyrnix: %s\n", report.Describe().c_str());
    return 1;
  }
  if (options.verbose)
    std::printf("unloaded cleanly; peak heap %zu bytes\n", report.peakHeapBytes);
  return ok ? 0 : 1;
}

} // namespace frontend
