// The `lyrnix` executable: boots the emulated phone and loads the app.
#include "desktop/cli.h"

#include <cstdio>

// Parses the options, then exits 2 with a hint on a bad one, prints usage or the version and exits
// 0, or returns whatever the convert or player run returns.
int main(int argc, char **argv) {
  desktop::Options options;
  std::string error;
  if (!desktop::ParseOptions(argc, argv, &options, &error)) {
    std::fprintf(stderr, "lyrnix: %s (lyrnix --help lists the options)\n", error.c_str());
    return 2;
  }
  if (options.help) {
    std::printf("%s", desktop::UsageText().c_str());
    return 0;
  }
  if (options.version) {
    std::printf("lyrnix %s\n", LYRNIX_VERSION);
    return 0;
  }
  return options.convert ? desktop::RunConvert(options) : desktop::RunPlayer(options);
}
