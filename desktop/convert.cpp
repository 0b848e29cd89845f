// `lyrnix convert FILE.mp3... [--seconds N]`: each file is checked first,
// then launched in the headless emulator and converted through the app's
// own keys: menu, the conversion item, the length set with left/right, then
// start. A file that cannot be converted is refused before anything is
// written.
#include "desktop/cli.h"
#include "platform/host/drives.h"
#include "runtime/conversion_note.h"
#include "runtime/launch.h"
#include "runtime/mp3length.h"
#include "runtime/probe.h"
#include "runtime/session.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

using namespace runtime;

namespace desktop {

namespace {

const size_t kNameColumns = 30;
const int kBarColumns = 30;
// Clock time a conversion may take beyond its seconds before it counts as stuck.
const double kConversionMarginSeconds = 600;

// A file checked and ready: what to launch, on which drives, for how long.
struct Job {
  std::string file; // as the command line names it
  std::string name; // the file's own name, as shown
  std::string phonePath;
  DriveMap drives;
  int seconds = 0;
  double length = 0; // the file's own length in seconds
};

// Characters, not bytes, make up the columns: an accented name is cut and
// padded so that the bars after it stay aligned.
std::string Columns(const std::string &text, size_t width) {
  std::string out;
  size_t count = 0;
  for (size_t i = 0; i < text.size(); i++) {
    bool starts = ((unsigned char)text[i] & 0xC0) != 0x80;
    if (starts && count++ == width) {
      count = width;
      break;
    }
    out += text[i];
  }
  return out + std::string(width - std::min(count, width), ' ');
}

std::string MinutesAndSeconds(double seconds) {
  long whole = std::lround(seconds);
  return std::to_string(whole / 60) + ":" + (whole % 60 < 10 ? "0" : "") +
         std::to_string(whole % 60);
}

void ShowBar(const std::string &name, int percent) {
  int filled = percent * kBarColumns / 100;
  std::printf("\r%s [%s%s] %3d %%", Columns(name, kNameColumns).c_str(),
              std::string(filled, '#').c_str(), std::string(kBarColumns - filled, '.').c_str(),
              percent);
  std::fflush(stdout);
}

// How much of the conversion under way is done, or -1 before it begins.
int Percent() {
  probe::Conversion state = probe::ConversionState();
  return state.total > 0 ? 100 * (state.total - state.left) / state.total : -1;
}

// Checks a file before anything is written: it must be a readable regular
// MP3 file whose launch path the phone takes whole. Works out the length.
bool Prepare(const std::string &file, const DriveMap &drives, double seconds, Job *job,
             std::string *error) {
  job->file = file;
  job->drives = drives;
  if (!LaunchPathFor(file, &job->drives, &job->phonePath, error) ||
      !OffDrive0(&job->drives, &job->phonePath, error))
    return false;
  std::string hostPath = HostPathOf(job->drives, job->phonePath);
  struct stat info;
  if (stat(hostPath.c_str(), &info) == 0 && info.st_size == 0)
    return *error = file + " is empty", false;
  std::string why;
  if (!Mp3Seconds(hostPath, &job->length, &why))
    return *error = file + " is not an MP3 file: it " + why, false;
  // The name the WAV's name is made of: a link's own, not its target's.
  job->name = job->phonePath.substr(job->phonePath.rfind('\\') + 1);
  long own = std::lround(std::ceil(job->length));
  job->seconds = seconds >= 0 ? (int)seconds
                              : (int)std::clamp<long>(own, probe::kShortestConversion,
                                                      probe::kLongestConversion);
  return true;
}

// Sets the conversion length in the set-up view, one key press a second.
void SetLength(Session &session, int seconds) {
  while (probe::ConversionLength() > seconds &&
         probe::ConversionLength() > probe::kShortestConversion)
    session.Press(KeyCode("left"));
  while (probe::ConversionLength() < seconds &&
         probe::ConversionLength() < probe::kLongestConversion)
    session.Press(KeyCode("right"));
}

bool Convert(const Job &job, bool quiet, std::string *error) {
  SessionConfig config;
  config.drives = job.drives;
  // Drive 0: may be a running player's: the conversion reads the settings
  // there but never writes them (a save at its exit would undo the
  // player's), so it needs no lock on the folder.
  config.readOnly['0'] = true;
  Session session;
  if (!session.Boot(config, error))
    return false;
  session.Launch(job.phonePath.c_str());
  if (!probe::StreamFound()) {
    // The check before found the frame the app looks for where it looks:
    // the file has changed since.
    session.Quit();
    session.Finish();
    *error = job.file + " is not an MP3 file: the player finds no frame it can play";
    return false;
  }
  session.ChooseFromMainMenu(probe::kConvertRow);
  SetLength(session, job.seconds);
  probe::ForgetConversionOutcome();
  session.Press(KeyCode("right-soft"));
  bool bar = !quiet && isatty(1);
  int shown = -1, seen = Percent();
  double limit = session.Seconds() + probe::kLongestConversion + kConversionMarginSeconds;
  while (probe::ConversionState().underWay && session.Seconds() < limit) {
    if (bar && seen > shown && seen < 100)
      ShowBar(job.name, shown = seen);
    // The conversion runs undisturbed until the bar has news or it ends.
    session.WaitUntil(limit - session.Seconds(), [&] {
      return !probe::ConversionState().underWay || (bar && Percent() != seen);
    });
    seen = Percent();
  }
  bool ok = !probe::ConversionState().underWay && probe::ConversionComplete();
  int writeError = host::LastWriteError();
  if (bar) {
    if (ok)
      ShowBar(job.name, 100);
    std::printf("\n");
  }
  session.Quit();
  SessionReport report = session.Finish();
  if (!ok) {
    *error = WhyNotWritten(HostPathOf(job.drives, job.phonePath) + ".wav", writeError) +
             ": nothing was converted";
    return false;
  }
  if (!report.Clean()) {
    *error = report.Describe();
    return false;
  }
  return true;
}

// What was made, and a word when the file is longer than the phone
// converts: on a terminal the line the window's panel gives, after the bar;
// otherwise one line a program can read.
void Report(const Job &job, bool quiet) {
  if (quiet)
    return;
  std::string cut = "the first " + std::to_string(job.seconds) + " s of " +
                    MinutesAndSeconds(job.length) + " were converted, the phone's longest";
  bool longer = job.length > probe::kLongestConversion && job.seconds == probe::kLongestConversion;
  if (isatty(1)) {
    if (longer)
      std::printf("%s: %s\n", job.name.c_str(), cut.c_str());
    std::printf("%s\n",
                ConversionNote(HostPathOf(job.drives, job.phonePath) + ".wav", true).c_str());
  } else {
    std::printf("%s \u2192 %s.wav, %d s%s\n", job.name.c_str(), job.name.c_str(), job.seconds,
                longer ? ("; " + cut).c_str() : "");
  }
  std::fflush(stdout);
}

} // namespace

int RunConvert(const Options &options) {
  double seconds = options.seconds; // whole, within the phone's lengths (ParseOptions)
  DriveMap drives;
  std::string error;
  if (!RunDrives(options.drives, &drives, &error) || !MakeDrive0(drives, &error)) {
    std::fprintf(stderr, "lyrnix: %s\n", error.c_str());
    return 2;
  }
  int status = 0;
  for (auto &file : options.files) {
    Job job;
    if (!Prepare(file, drives, seconds, &job, &error) || !Convert(job, options.quiet, &error)) {
      std::fprintf(stderr, "lyrnix: %s\n", error.c_str());
      status = 1;
      continue;
    }
    Report(job, options.quiet);
  }
  return status;
}

} // namespace desktop
