// `lyrnix [FILE...]`: the app launched on what the command line names, in a
// window or headless; in a window, launched again on whatever is dropped
// onto it or handed over by a later copy.
#include "desktop/cli.h"
#include "desktop/handover.h"
#include "desktop/window.h"
#include "platform/host/display.h"
#include "platform/host/kernel.h"
#include "platform/host/melody.h"
#include "runtime/launch.h"
#include "runtime/open.h"
#include "runtime/probe.h"
#include "runtime/script.h"
#include "runtime/session.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

using namespace runtime;

namespace desktop {

namespace {

// The exit status of a copy that finds drive 0:'s folder in use.
const int kInUse = 3;
// How often a later copy tries to reach the first one, which may be
// starting or ending (for kHandOverSeconds at most).
const auto kHandOverRetry = std::chrono::milliseconds(100);
// How often the hand-over is looked at while the clock runs (real time).
const auto kHandOverPoll = std::chrono::milliseconds(50);

int Fail(const std::string &message, int status) {
  std::fprintf(stderr, "lyrnix: %s\n", message.c_str());
  return status;
}

// What the user must know: a line on standard error, a note in the window.
void Tell(const std::string &text) {
  Fail(text, 0);
  ShowNote(text);
}

// What was dropped or handed over and refused, said once however many files
// there are: one line on standard error, one note in the window.
void SayRefused(const std::vector<Refusal> &refused) {
  if (!refused.empty())
    Tell(RefusalNote(refused));
}

bool WindowWanted(const Options &options) {
  if (options.headless)
    return false;
  const char *display = std::getenv("DISPLAY");
  const char *wayland = std::getenv("WAYLAND_DISPLAY");
  return (display && *display) || (wayland && *wayland);
}

// A later copy hands its files over only when it is what a drop is: a
// window to play them in, with nothing recorded, scripted or timed.
bool HandsOver(const Options &options) {
  return WindowWanted(options) && options.record.empty() && options.script.empty() &&
         options.screenshot.empty() && options.seconds < 0 && !options.once;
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

// A run as the command line asks for it, checked: drives, what it opens,
// its key script.
struct Plan {
  SessionConfig config;
  Opening opening;
  std::vector<ScriptCommand> script;
};

bool MakePlan(const Options &options, Plan *plan, std::string *error) {
  if (!RunDrives(options.drives, &plan->config.drives, error) ||
      !CheckOutput("--record", options.record, error) ||
      !CheckOutput("--screenshot", options.screenshot, error) ||
      !ReadScript(options.script, &plan->script, error))
    return false;
  plan->config.record = options.record;
  return true;
}

// What a later copy says of its hand-over: a line for each file the first
// copy did not open, and one for those it did; the exit status: 0 when it
// took every file, else 2.
int HandedOver(const Options &options, const std::string &folder, size_t given,
               const HandOverAnswer &answer) {
  for (const std::string &line : answer.notOpened)
    Fail(line, 0);
  if (answer.refused > answer.notOpened.size())
    Fail(std::to_string(answer.refused - answer.notOpened.size()) + " more files were not opened",
         0);
  if (given > kMostHandedFiles)
    Fail("only the first " + std::to_string(kMostHandedFiles) + " of the " + std::to_string(given) +
             " files named were handed over; the other " +
             std::to_string(given - kMostHandedFiles) + " were not",
         0);
  std::string window = "the Lyrnix window already open on " + folder;
  if (given && !answer.taken)
    return Fail("none of the files was opened by " + window, 2);
  if (!options.quiet && !given)
    std::printf("brought %s to the front\n", window.c_str());
  else if (!options.quiet)
    std::printf("handed %zu file%s to %s\n", answer.taken, answer.taken == 1 ? "" : "s",
                window.c_str());
  return answer.refused || given > kMostHandedFiles ? 2 : 0;
}

// Takes drive 0:'s folder for this copy, before anything it names is
// looked at. When another copy has it, hands it this copy's files if it
// can, and gives the exit status in `status`.
bool TakeDrive0(const Options &options, const Plan &plan, Drive0Lock &lock, int *status) {
  const std::string &folder = plan.config.drives.at('0');
  if (lock.Take(folder))
    return true;
  HandOverAnswer answer;
  HandOverResult result = HandOverResult::NoAnswer;
  if (HandsOver(options)) {
    std::vector<std::string> files = HostPathsOf(options.files, plan.config.drives);
    size_t given = files.size();
    files.resize(std::min(given, kMostHandedFiles));
    long long until = MonotonicMilliseconds() + kHandOverSeconds * 1000LL;
    while ((result = HandOver(folder, files, until, &answer)) == HandOverResult::NoAnswer) {
      if (lock.Take(folder))
        return true; // the first copy has ended
      if (MonotonicMilliseconds() >= until)
        break;
      std::this_thread::sleep_for(kHandOverRetry);
    }
    if (result == HandOverResult::Taken) {
      *status = HandedOver(options, folder, given, answer);
      return false;
    }
  }
  *status = Fail("the folder of drive 0: " + folder + " is in use by another copy of lyrnix" +
                     (answer.why.empty() ? "" : " (" + answer.why + ")"),
                 kInUse);
  return false;
}

// A run of the phone: the app launched, perhaps again and again.
struct Run {
  const Options &options;
  Plan &plan;
  Session session;
  bool window = false;
  bool loaded = false; // the app launched and not closed by us yet
  SettingsMark mark;
  std::string settingsLost;
  HandOverPoint handOver;
  bool handOverWaits = false; // a request received whole waits for its answer
  std::chrono::steady_clock::time_point nextLook;
  std::vector<Opening> pending; // dropped or handed over, not opened yet
  probe::PlayedOnceWatch watch;
  int launches = 0;

  Run(const Options &o, Plan &p) : options(o), plan(p) {}
};

// Boots the phone, in a window when one is wanted and can be had.
bool Start(Run &run, std::string *error) {
  run.window = WindowWanted(run.options);
  std::vector<std::string> notes;
  if (run.window && !OpenWindow(run.options.scale, &notes, error)) {
    notes.push_back(*error + "; running headless");
    run.window = false;
  }
  run.plan.config.clock = run.window ? host::ClockMode::RealTime : host::ClockMode::Virtual;
  if (!run.session.Boot(run.plan.config, error)) {
    CloseWindow();
    return false;
  }
  if (run.window) {
    HookWindow();
    run.session.BetweenTurns(WindowTurn);
  }
  std::string why;
  if (!run.handOver.Open(run.plan.config.drives.at('0'), &why))
    notes.push_back("later copies cannot hand files to this one: " + why);
  if (!run.options.quiet)
    for (auto &note : notes)
      std::fprintf(stderr, "lyrnix: %s\n", note.c_str());
  return true;
}

// What a later copy hands over is opened as a drop would be, and the
// answer says what of it opens.
HandOverAnswer TakeHandOver(Run &run, const std::vector<std::string> &files) {
  HandOverAnswer answer;
  if (!run.window)
    answer.why = "it runs without a window";
  else if (run.loaded && probe::ConversionRunning())
    answer.why = "it is converting a file";
  if (!answer.why.empty())
    return answer;
  Opening opening = PlanOpening(files, run.plan.config.drives);
  answer.taken = !opening.launch.empty() ? 1 : opening.entries.size();
  answer.refused = opening.refused.size();
  for (auto &refusal : opening.refused)
    answer.notOpened.push_back(refusal.line);
  run.pending.push_back(std::move(opening));
  RaiseWindow();
  return answer;
}

// The stop condition's look at what came in: only noted, for the face to act
// on once the wait has returned. True when something has. A copy without a
// window answers a hand-over at once (it takes nothing), since nothing ends
// its wait for it.
bool NewsCame(Run &run) {
  auto now = std::chrono::steady_clock::now();
  if (now >= run.nextLook) {
    run.nextLook = now + kHandOverPoll;
    run.handOverWaits = run.handOver.Poll();
  }
  if (!run.window && run.handOverWaits) {
    run.handOver.Answer(
        [&run](const std::vector<std::string> &files) { return TakeHandOver(run, files); });
    run.handOverWaits = false;
  }
  return run.window && (run.handOverWaits || FilesDropped());
}

// Acts on what was noted, after the wait: hand-overs answered and planned,
// drops planned (or refused during a conversion). True when anything came.
bool TakeNews(Run &run) {
  bool came = run.handOverWaits || FilesDropped();
  if (run.handOverWaits)
    run.handOver.Answer(
        [&run](const std::vector<std::string> &files) { return TakeHandOver(run, files); });
  run.handOverWaits = false;
  std::vector<std::string> dropped = TakeDroppedFiles();
  if (!dropped.empty() && run.loaded && probe::ConversionRunning())
    Tell("a conversion is under way: drop the files again once it has ended");
  else if (!dropped.empty())
    run.pending.push_back(PlanOpening(dropped, run.plan.config.drives));
  return came;
}

// The screen of a window where nothing plays: what was refused, then where
// to drop files and how to open them.
void ShowNothingPlays(const std::vector<Refusal> &refused) {
  std::vector<std::string> lines;
  if (!refused.empty())
    lines = {refused.front().name, refused.front().words, ""};
  lines.push_back("Drop MP3 files");
  lines.push_back("or a folder here");
  if (CanChooseFiles())
    lines.insert(lines.end(), {"", "OK: open files", "Right soft key:", "open a folder"});
  else
    lines.insert(lines.end(), {"or name them on", "the command line"});
  ShowScreenMessage(lines);
}

// Launches the app as `opening` asks; false when there was nothing to launch.
bool Launch(Run &run, const Opening &opening) {
  std::vector<std::string> notes;
  run.loaded = LaunchOpening(run.session, opening, &notes, &run.mark);
  for (auto &note : notes)
    Tell(note);
  if (run.loaded) {
    ShowScreenMessage({});
    run.launches++;
  }
  run.watch = probe::PlayedOnceWatch(run.window);
  return run.loaded;
}

// Closes the app with the red key, and says so when its settings could not
// be saved; what a later run must not meet leaves the playlist. False when
// the app would not close.
bool Close(Run &run) {
  if (!run.loaded)
    return true;
  if (!run.session.Quit())
    return false;
  run.loaded = false;
  std::string lost = SettingsNotSaved(run.mark);
  if (!lost.empty()) {
    run.settingsLost = lost;
    ShowNote(lost);
  }
  ForgetDrive1Entries();
  return true;
}

// Opens what was dropped or handed over, each in turn: the app closed as
// the red key closes it and launched again on the files. When none of them
// can play, the phone goes on as it was.
void OpenPending(Run &run) {
  std::vector<Opening> openings;
  openings.swap(run.pending);
  for (const Opening &opening : openings) {
    SayRefused(opening.refused);
    if (opening.Empty() && !run.loaded && !opening.refused.empty())
      ShowNothingPlays(opening.refused);
    if (!opening.Empty() && Close(run))
      Launch(run, opening);
  }
}

// Runs the clock until the script, the time or the watch says this part of
// the run is over, the app unloads, the window closes, the recording fails,
// or files are dropped or handed over. --seconds bounds the whole run (Play
// sets its end); the watch of --once starts once the script has run to its
// end, and a script without --once ends the run when it has.
bool Wait(Run &run, bool first) {
  const Options &options = run.options;
  run.session.OnClock(nullptr);
  run.session.StopWhen([&run] {
    return (run.loaded && run.watch.Done()) || !host::RecordingError().empty() ||
           (run.window && WindowCloseRequested()) || NewsCame(run);
  });
  bool ok = true;
  std::string error;
  if (first && !options.script.empty()) {
    ok = RunScript(run.plan.script, run.session, &error);
    if (!ok)
      Fail(error, 1);
  }
  // Without a script or a time, a headless run ends when the file has played.
  bool scripted = first && !options.script.empty();
  bool untilPlayed = options.once || (!run.window && options.script.empty() && options.seconds < 0);
  if (ok && (!scripted || options.once)) {
    if (untilPlayed && run.loaded)
      run.session.OnClock([&run](int64_t now) { run.watch.Observe(now); });
    run.session.Wait(kMaxSeconds);
  }
  run.session.StopWhen(nullptr);
  return ok;
}

// Launches what the command line names and plays until the run is over; in
// a window, opens whatever comes meanwhile. A headless run with nothing to
// play ends at once.
bool Play(Run &run) {
  const Options &options = run.options;
  bool statusLines = !options.quiet && (options.verbose || (!run.window && isatty(1)));
  if (statusLines) {
    run.session.OnEverySecond([&run] {
      if (!run.loaded)
        return; // a window with nothing launched
      std::printf("%s\n", probe::StatusLine(run.session.Seconds()).c_str());
      std::fflush(stdout);
    });
  }
  if (!run.plan.opening.refused.empty())
    ShowNote(RefusalNote(run.plan.opening.refused));
  // Files named and all refused: nothing plays, not even the saved playlist.
  const Opening &opening = run.plan.opening;
  bool refused = opening.Empty() && !opening.refused.empty();
  if ((refused || !Launch(run, opening)) && !run.window)
    return false;
  if (!run.loaded)
    ShowNothingPlays(run.plan.opening.refused);
  else if (statusLines)
    for (auto &name : host::TaskNames())
      std::printf("task: %s\n", name.c_str());
  if (options.seconds >= 0)
    run.session.EndAt(run.session.Seconds() + options.seconds);
  bool ok = Wait(run, true);
  while (run.window && !WindowCloseRequested() && !(run.loaded && run.watch.Done()) &&
         host::RecordingError().empty() && TakeNews(run)) {
    OpenPending(run);
    ok = Wait(run, false) && ok;
  }
  run.session.EndAt(-1);
  if (run.watch.Done() && statusLines)
    std::printf("%s\n", probe::StatusLine(run.session.Seconds(), run.watch.Why().c_str()).c_str());
  return ok;
}

// Works out what the command line opens, and says what of it is refused;
// the exit status that calls for (2 when a file was refused).
int CheckFiles(const Options &options, Plan *plan) {
  plan->opening = PlanOpening(options.files, plan->config.drives);
  for (auto &refusal : plan->opening.refused)
    Fail(refusal.line, 2);
  return plan->opening.refused.empty() ? 0 : 2;
}

} // namespace

int RunPlayer(const Options &options) {
  Plan plan;
  std::string error;
  if (!MakePlan(options, &plan, &error))
    return Fail(error, 2);
  // A copy that may hand its files over asks the copy already running
  // before it looks at them, so that what it says is what that copy took; a
  // headless run refuses a bad file before it makes anything, even drive
  // 0:'s folder.
  bool handsOver = HandsOver(options);
  int refusedStatus = handsOver ? 0 : CheckFiles(options, &plan);
  if (refusedStatus && !WindowWanted(options)) // headless: nothing starts
    return refusedStatus;
  if (!MakeDrive0(plan.config.drives, &error))
    return Fail(error, 2);
  Drive0Lock lock;
  int status;
  if (!TakeDrive0(options, plan, lock, &status))
    return status;
  if (handsOver)
    refusedStatus = CheckFiles(options, &plan);
  Run run(options, plan);
  if (!Start(run, &error))
    return Fail(error, 2);
  bool ok = Play(run);
  if (!run.window && !run.launches) {
    run.session.Finish();
    return Fail("nothing to play: the playlist is empty; start with lyrnix FILE.mp3", 2);
  }
  if (!options.screenshot.empty() && !host::SaveScreenshot(options.screenshot)) {
    Fail("cannot write the screenshot " + options.screenshot, 1);
    ok = false;
  }
  Close(run);
  if (run.window) {
    run.session.BetweenTurns(nullptr);
    CloseWindow();
  }
  SessionReport report = run.session.Finish();
  if (!run.settingsLost.empty())
    Fail(run.settingsLost, 0);
  if (!report.recordingError.empty()) {
    char held[32];
    std::snprintf(held, sizeof held, "%.1f", report.recordedSeconds);
    return Fail("cannot write the recording " + options.record + ": " + report.recordingError +
                    "; it holds the first " + held + " s",
                1);
  }
  report.unloaded = report.unloaded || !run.launches; // nothing loaded, nothing to unload
  if (!report.Clean())
    return Fail(report.Describe(), 1);
  if (run.watch.Why() == probe::PlayedOnceWatch::kOverdue)
    return Fail("the file playing " + run.watch.Why() + "; closed it", 1);
  if (options.verbose && run.launches)
    std::printf("unloaded cleanly; peak heap %zu bytes\n", report.peakHeapBytes);
  if (refusedStatus)
    return refusedStatus;
  return ok ? 0 : 1;
}

} // namespace desktop
