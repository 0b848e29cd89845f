// The `lyrnix` executable: boots the emulated phone and loads the app.
#include "desktop/cli.h"

#include <cstdio>

int main(int argc, char **argv) {
  frontend::Options options;
  std::string error;
  if (!frontend::ParseOptions(argc, argv, &options, &error)) {
    std::fprintf(stderr, "lyrnix: %s (lyrnix --help lists the options)\n", error.c_str());
    return 2;
  }
  if (options.help) {
    std::printf("%s", frontend::UsageText().c_str());
    return 0;
  }
  if (options.version) {
    std::printf("lyrnix %s\n", LYRNIX_VERSION);
    return 0;
  }
  return options.convert ? frontend::RunConvert(options) : frontend::RunPlayer(options);
}
