// The `lyrnix` command line.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace desktop {

struct Options {
  bool headless = false;
  bool verbose = false;
  bool quiet = false;
  bool help = false;
  bool version = false;
  bool convert = false;               // `lyrnix convert FILE...`
  bool once = false;                  // --once
  std::string record;                 // --record FILE.wav
  std::string script;                 // --script FILE, "-" for standard input
  std::string screenshot;             // --screenshot FILE.png
  double seconds = -1;                // --seconds N
  int scale = 3;                      // --scale K
  std::map<char, std::string> drives; // --drive N=DIR
  std::vector<std::string> files;
};

// What convert's --seconds must be, for messages.
std::string ConvertSecondsRule();

// Parses argv; returns false with a message on a bad argument.
bool ParseOptions(int argc, char **argv, Options *options, std::string *error);
std::string UsageText();

// Runs the app as the command line asks; the process's exit status.
int RunPlayer(const Options &options);
// `lyrnix convert`: converts each file; the process's exit status.
int RunConvert(const Options &options);

} // namespace desktop
