// The command-line parser on any arguments: the input is the argument list,
// NUL-separated. What it takes is a command line a run can follow (durations
// within bounds, convert's within the phone's lengths, a window scale from 1
// to 10, drives 0 and 4 with a folder each, no option taken for a FILE); what
// it refuses is refused with a message.
#include "desktop/cli.h"
#include "fuzz/fuzz_support.h"
#include "runtime/probe.h"
#include "runtime/script.h"

#include <cmath>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::vector<std::string> words = {"lyrnix"};
  std::string text((const char *)data, size);
  for (size_t start = 0; start <= text.size() && words.size() < 64;) {
    size_t end = text.find('\0', start);
    if (end == std::string::npos)
      end = text.size();
    words.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  std::vector<char *> argv;
  for (std::string &word : words)
    argv.push_back(word.data());
  argv.push_back(nullptr);

  desktop::Options options;
  std::string error;
  if (!desktop::ParseOptions((int)words.size(), argv.data(), &options, &error)) {
    fuzz::Check(!error.empty(), "a refusal without a message");
    return 0;
  }
  fuzz::Check(options.seconds == -1 || (std::isfinite(options.seconds) && options.seconds >= 0 &&
                                        options.seconds <= runtime::kMaxSeconds),
              "--seconds out of bounds");
  fuzz::Check(!options.convert || options.seconds == -1 ||
                  (options.seconds == std::floor(options.seconds) &&
                   options.seconds >= runtime::probe::kShortestConversion &&
                   options.seconds <= runtime::probe::kLongestConversion),
              "convert's --seconds not a whole number of seconds it converts");
  fuzz::Check(options.scale >= 1 && options.scale <= 10, "--scale out of bounds");
  for (auto &drive : options.drives)
    fuzz::Check((drive.first == '0' || drive.first == '4') && !drive.second.empty(),
                "a drive that is not 0 or 4, or without a folder");
  for (auto &file : options.files)
    fuzz::Check(file == "-" || file.empty() || file[0] != '-', "an option taken for a FILE");
  fuzz::Check(!options.convert || options.help || !options.files.empty(), "convert without FILE");
  return 0;
}
