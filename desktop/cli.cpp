/*
 * Turns the command line into an Options record and supplies the texts that describe it.
 * ParseOptions reads argv once, left to right. A leading "convert" word turns on convert and
 * headless before any option is read, so the later --seconds check already knows which range
 * applies. Options that take a value consume the next argument, and the first bad argument stops
 * parsing with a message in *error. Arguments that are not options, a lone "-" among them, collect
 * as files in their given order.
 */
#include "desktop/cli.h"

#include "runtime/probe.h"
#include "runtime/script.h"

#include <cmath>
#include <cstdlib>

using namespace runtime;

namespace desktop {

namespace {

// A whole number from 1 to 10, leading zeros allowed.
bool IsScale(const std::string &text) {
  // Leading zeros are dropped first, so "007" is judged as "7" and "010" as "10". Text made only
  // of zeros, or with any non-digit such as "1a", passes neither test.
  size_t at = text.find_first_not_of('0');
  std::string rest = at == std::string::npos ? "" : text.substr(at);
  return rest == "10" || (rest.size() == 1 && rest[0] >= '1' && rest[0] <= '9');
}

} // namespace

// The bounds come from probe's constants, so this message and the check in ParseOptions use the
// same range.
std::string ConvertSecondsRule() {
  return "a whole number of seconds from " + std::to_string(probe::kShortestConversion) + " to " +
         std::to_string(probe::kLongestConversion) + " to convert";
}

std::string UsageText() {
  return "Usage: lyrnix [OPTIONS] [FILE|FOLDER]...\n"
         "       lyrnix convert FILE.mp3... [--seconds N]\n"
         "Plays FILE (a host path or a phone path such as 4:\\Music\\a.mp3) as the phone\n"
         "does when the file is opened. Several files, or a folder, go to the end of\n"
         "the saved playlist and play from the first of them; without FILE the saved\n"
         "playlist plays.\n"
         "\n"
         "  --headless         no window and no sound card; runs on a virtual clock\n"
         "  --record FILE.wav  write what the loudspeaker plays (16-bit, 16 kHz, mono)\n"
         "  --script FILE      key script ('-' reads standard input): wait SECONDS,\n"
         "                     press KEY, hold KEY SECONDS, shot FILE.png, quit\n"
         "  --screenshot FILE  save the screen as PNG when the run ends\n"
         "  --seconds N        end the run after N seconds of clock with the red key\n"
         "                     (convert: the seconds to convert, 5..127; by default\n"
         "                     the file's own length)\n"
         "  --once             end when the file has played once, after the script if\n"
         "                     any (a headless run without --script or --seconds\n"
         "                     does so anyway)\n"
         "  --drive N=DIR      map phone drive N (0 or 4) to the existing folder DIR\n"
         "  --scale K          window scale (default 3)\n"
         "  --verbose          print what the player screen shows, once a second\n"
         "  --quiet            print only errors\n"
         "  --help, --version\n"
         "\n"
         "Keys: left-soft right-soft red vol-up vol-down ok up down left right\n";
}

bool ParseOptions(int argc, char **argv, Options *options, std::string *error) {
  int first = 1;
  // "convert" counts only as the very first argument; anywhere else it is taken as a file name.
  if (argc > 1 && std::string(argv[1]) == "convert") {
    options->convert = true;
    options->headless = true;
    first = 2;
  }
  for (int i = first; i < argc; i++) {
    std::string arg = argv[i];
    // The helper advances i past the argument it takes, so the loop's own i++ then moves beyond
    // it. At the end of argv it names the option in *error instead.
    auto value = [&](std::string *out) {
      if (i + 1 >= argc) {
        *error = arg + " needs a value";
        return false;
      }
      *out = argv[++i];
      return true;
    };
    std::string text;
    if (arg == "--headless") {
      options->headless = true;
    } else if (arg == "--verbose") {
      options->verbose = true;
    } else if (arg == "--quiet") {
      options->quiet = true;
    } else if (arg == "--help" || arg == "-h") {
      options->help = true;
    } else if (arg == "--version") {
      options->version = true;
    } else if (arg == "--once") {
      options->once = true;
    } else if (arg == "--record") {
      if (!value(&options->record))
        return false;
    } else if (arg == "--script") {
      if (!value(&options->script))
        return false;
    } else if (arg == "--screenshot") {
      if (!value(&options->screenshot))
        return false;
    } else if (arg == "--seconds") {
      if (!value(&text))
        return false;
      bool valid = ParseDuration(text, &options->seconds);
      // In convert mode the value must also be whole and within probe's conversion bounds: 2.5
      // fails because its floor is 2.
      if (options->convert)
        valid = valid && options->seconds == std::floor(options->seconds) &&
                options->seconds >= probe::kShortestConversion &&
                options->seconds <= probe::kLongestConversion;
      if (!valid) {
        *error = "--seconds needs " + (options->convert ? ConvertSecondsRule() : DurationRule()) +
                 ", not '" + text + "'";
        return false;
      }
    } else if (arg == "--scale") {
      if (!value(&text))
        return false;
      // IsScale admits only digits, so atoi below cannot meet stray characters.
      if (!IsScale(text)) {
        *error = "--scale needs a whole number from 1 to 10, not '" + text + "'";
        return false;
      }
      options->scale = std::atoi(text.c_str());
    } else if (arg == "--drive") {
      if (!value(&text))
        return false;
      // At least one character must follow "=", so "4=" is refused. Whether DIR exists is not
      // checked here.
      if (text.size() < 3 || (text[0] != '0' && text[0] != '4') || text[1] != '=') {
        *error = "--drive needs N=DIR with N 0 or 4, not '" + text + "'";
        return false;
      }
      // A second --drive for the same N replaces the earlier folder.
      options->drives[text[0]] = text.substr(2);
    } else if (arg.size() > 1 && arg[0] == '-' && arg != "-") {
      *error = "unknown option " + arg;
      return false;
    } else {
      options->files.push_back(arg);
    }
  }
  // --help is exempt, so "lyrnix convert --help" succeeds with no files.
  if (options->convert && options->files.empty() && !options->help) {
    *error = "convert needs at least one FILE.mp3";
    return false;
  }
  return true;
}

} // namespace desktop
