// `lyrnix convert FILE.mp3... [--seconds N]`: each file is launched in the
// headless emulator and converted through the app's own keys: menu, the
// conversion item, the length set with left/right, then start.
#include "app/state.h"
#include "frontend/cli.h"
#include "frontend/session.h"
#include "platform/host/drives.h"
#include "rip/rip.h"

#include <cstdio>
#include <filesystem>
#include <unistd.h>

namespace frontend {

namespace {

// Used when options.seconds is negative.
const int kDefaultSeconds = 30;
const int kConvertItem = 2; // third item of the main menu

// On a terminal, the same line is rewritten through '\r' with a 30-cell bar. For example, 50 %
// fills 15 cells with '#'. Otherwise each call prints its own line.
void ShowProgress(const std::string &name, int percent, bool terminal) {
  if (terminal) {
    int filled = percent * 30 / 100;
    std::printf("\r%-30.30s [%s%s] %3d %%", name.c_str(), std::string(filled, '#').c_str(),
                std::string(30 - filled, '.').c_str(), percent);
  } else {
    std::printf("%s: %d %%\n", name.c_str(), percent);
  }
  std::fflush(stdout);
}

// Sets the conversion length in the set-up view, one key press a second.
void SetLength(Session &session, int seconds) {
  // The 5 and 127 bounds stop each loop at the limits of the length.
  while (lyrnix::RipLen > seconds && lyrnix::RipLen > 5)
    session.Press(KeyCode("left"));
  while (lyrnix::RipLen < seconds && lyrnix::RipLen < 127)
    session.Press(KeyCode("right"));
}

bool ConvertOne(const std::string &file, int seconds, bool quiet, std::string *error) {
  SessionConfig config;
  config.drives = {{'0', DefaultDrive0()}};
  std::string phonePath;
  // Builds the phone path and drive 0 for `file` in `config`. On failure, `error` already holds
  // the reason.
  if (!LaunchPathFor(file, &config, false, &phonePath, error))
    return false;
  Session session;
  if (!session.Boot(config, error))
    return false;
  session.Launch(phonePath.c_str());
  // The right soft key opens the menu, two presses of down reach item 2, and ok opens the set-up
  // view.
  session.Press(KeyCode("right-soft"));
  for (int i = 0; i < kConvertItem; i++)
    session.Press(KeyCode("down"));
  session.Press(KeyCode("ok"));
  SetLength(session, seconds);
  // Cleared before the start press, so that at 359 RipOk reflects only this conversion.
  lyrnix::RipOk = 0;
  session.Press(KeyCode("right-soft"));
  bool terminal = isatty(1);
  std::string name = std::filesystem::path(file).filename().string();
  int shown = -1;
  do {
    session.Wait(0.05);
    int total = lyrnix::Ripping;
    // Ripping holds the total length and RipLen the seconds still to go. For example, a total of
    // 30 with 12 left gives 100 × 18 / 30 = 60 %. A line is printed only when the percentage
    // changes.
    int percent = total > 0 ? 100 * (total - lyrnix::RipLen) / total : 0;
    if (!quiet && percent != shown && total > 0)
      ShowProgress(name, shown = percent, terminal);
  } while (lyrnix::Ripping || lyrnix::RipLen);
  bool ok = lyrnix::RipOk;
  if (!quiet && ok)
    ShowProgress(name, 100, terminal);
  if (!quiet && terminal)
    std::printf("\n");
  // The report is taken after Quit. A failed write is reported before any problem the report
  // shows.
  session.Quit();
  SessionReport report = session.Finish();
  if (!ok) {
    *error = "could not write " + file + ".wav (is the folder writable, the name short enough?)";
    return false;
  }
  if (!report.Clean()) {
    *error = report.Describe();
    return false;
  }
  return true;
}

} // namespace

int RunConvert(const Options &options) {
  // A fraction is cut down, so 30.7 becomes 30 and 4.9 becomes 4. The range is checked after the
  // cut, so 4.9 is rejected.
  int seconds = options.seconds < 0 ? kDefaultSeconds : (int)options.seconds;
  if (seconds < 5 || seconds > 127) {
    std::fprintf(stderr, "lyrnix: convert takes 5 to 127 seconds\n");
    return 2;
  }
  int status = 0;
  // A failed file does not stop the others. The status is 1 if any file failed, and 2 only for a
  // bad length.
  for (auto &file : options.files) {
    std::string error;
    if (!ConvertOne(file, seconds, options.quiet, &error)) {
      std::fprintf(stderr, "lyrnix: %s\n", error.c_str());
      status = 1;
    }
  }
  return status;
}

} // namespace frontend
