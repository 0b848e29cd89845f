/*
 * Turns the command line into Options and gives the usage text. ParseOptions walks the arguments
 * once: a leading `convert` switches to conversion and forces headless; each later argument is a
 * flag, a flag that takes the next argument as its value, or a file. The first bad value or
 * unknown option stops parsing with a message in `error`. After the loop, the file count is
 * checked against the mode.
 */
#include "frontend/cli.h"

#include <cstdlib>

namespace frontend {

namespace {

// The whole text must be read and the value must not be negative. "3x" fails because `end` stops
// at 'x', and an empty text fails. Fractions such as "2.5" pass.
bool Number(const std::string &text, double *value) {
  char *end = nullptr;
  *value = std::strtod(text.c_str(), &end);
  return !text.empty() && end && *end == 0 && *value >= 0;
}

} // namespace

std::string UsageText() {
  return "Usage: lyrnix [OPTIONS] FILE\n"
         "       lyrnix convert FILE.mp3... [--seconds N]\n"
         "Plays FILE (a host path or a phone path such as 4:\\Music\\a.mp3) as the phone\n"
         "does when the file is opened.\n"
         "\n"
         "  --headless         no window and no sound card; runs on a virtual clock\n"
         "  --record FILE.wav  write what the loudspeaker plays (16-bit, 16 kHz, mono)\n"
         "  --script FILE      key script ('-' reads standard input): wait SECONDS,\n"
         "                     press KEY, hold KEY SECONDS, shot FILE.png, quit\n"
         "  --screenshot FILE  save the screen as PNG when the run ends\n"
         "  --seconds N        end the run after N seconds of clock with the red key\n"
         "                     (convert: the seconds to convert, 5..127, default 30)\n"
         "  --drive N=DIR      map phone drive N (0 or 4) to the host folder DIR\n"
         "  --scale K          window scale (default 3)\n"
         "  --verbose          print what the player screen shows, once a second\n"
         "  --quiet            print only errors\n"
         "  --help, --version\n"
         "\n"
         "Keys: left-soft right-soft red vol-up vol-down ok up down left right\n";
}

bool ParseOptions(int argc, char **argv, Options *options, std::string *error) {
  int first = 1;
  // `convert` counts only as the first argument. Anywhere else it is taken as a file name.
  if (argc > 1 && std::string(argv[1]) == "convert") {
    options->convert = true;
    options->headless = true;
    first = 2;
  }
  for (int i = first; i < argc; i++) {
    std::string arg = argv[i];
    // Takes the argument after the option by advancing `i`, so the loop does not also read that
    // value as an argument. When the option is the last argument, the error names it.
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
      // Fractions pass here, so --seconds 2.5 is stored as 2.5.
      if (!Number(text, &options->seconds)) {
        *error = "--seconds needs a number of seconds, not '" + text + "'";
        return false;
      }
    } else if (arg == "--scale") {
      double scale;
      if (!value(&text))
        return false;
      // The range is checked before the cast, and `scale != (int)scale` rejects fractions. For
      // example, 2.5 and 11 both fail, while 3 passes.
      if (!Number(text, &scale) || scale < 1 || scale > 10 || scale != (int)scale) {
        *error = "--scale needs a whole number from 1 to 10";
        return false;
      }
      options->scale = (int)scale;
    } else if (arg == "--drive") {
      if (!value(&text))
        return false;
      // The shortest accepted text is "4=x", so DIR cannot be empty. Giving the same drive twice
      // keeps the later folder.
      if (text.size() < 3 || (text[0] != '0' && text[0] != '4') || text[1] != '=') {
        *error = "--drive needs N=DIR with N 0 or 4, not '" + text + "'";
        return false;
      }
      options->drives[text[0]] = text.substr(2);
    } else if (arg.size() > 1 && arg[0] == '-' && arg != "-") {
      *error = "unknown option " + arg;
      return false;
    } else {
      // Anything else is a file, including a lone "-".
      options->files.push_back(arg);
    }
  }
  // Playing allows zero files here, so --help and --version without a FILE pass.
  if (!options->convert && options->files.size() > 1) {
    *error = "give one FILE to play";
    return false;
  }
  // `convert --help` with no files passes, so the usage can still be shown.
  if (options->convert && options->files.empty() && !options->help) {
    *error = "convert needs at least one FILE.mp3";
    return false;
  }
  return true;
}

} // namespace frontend
