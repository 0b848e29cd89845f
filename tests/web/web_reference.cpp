// The native side of the web page's tests: the same deterministic runs the
// page makes, made by the PC's build, to compare with the page's.
//
//   web_reference replay DRIVE0 DRIVE4 PHONE_PATH SCRIPT [RECORD.wav]
//       a headless run of the script (a screenshot's draw log beside it);
//   web_reference decode FILE.mp3 OUT.pcm
//       the file through the decoder kit, interleaved 16-bit samples; prints
//       "RATE CHANNELS".
#include "platform/host/phone.h"
#include "runtime/replay.h"

#include <cstdio>
#include <fstream>
#include <iterator>

namespace {

int Replay(char **argv, int argc) {
  runtime::SessionConfig config;
  config.drives = {{'0', argv[2]}, {'4', argv[3]}};
  if (argc > 6)
    config.record = argv[6];
  std::ifstream file(argv[5]);
  std::vector<runtime::ScriptCommand> script;
  std::string error;
  if (!file || !runtime::ParseScript(file, &script, &error)) {
    std::fprintf(stderr, "web_reference: script %s: %s\n", argv[5], error.c_str());
    return 2;
  }
  runtime::SessionReport report;
  if (!runtime::Replay(config, argv[4], script, &report, &error)) {
    std::fprintf(stderr, "web_reference: %s\n", error.c_str());
    return 1;
  }
  if (!report.Clean()) {
    std::fprintf(stderr, "web_reference: %s\n", report.Describe().c_str());
    return 1;
  }
  return 0;
}

int Decode(char **argv) {
  std::ifstream in(argv[2], std::ios::binary);
  std::vector<uint8_t> mp3((std::istreambuf_iterator<char>(in)), {});
  host::Phone phone;
  std::string error;
  if (!in || !phone.PowerOn(host::PhoneConfig(), &error)) {
    std::fprintf(stderr, "web_reference: cannot decode %s %s\n", argv[2], error.c_str());
    return 1;
  }
  runtime::KitDecode decoded = runtime::DecodeWithKit(mp3);
  std::ofstream out(argv[3], std::ios::binary);
  out.write((const char *)decoded.samples.data(), (std::streamsize)(decoded.samples.size() * 2));
  std::printf("%d %d\n", decoded.rate, decoded.channels);
  return out ? 0 : 1;
}

} // namespace

int main(int argc, char **argv) {
  std::string command = argc > 1 ? argv[1] : "";
  if (command == "replay" && (argc == 6 || argc == 7))
    return Replay(argv, argc);
  if (command == "decode" && argc == 4)
    return Decode(argv);
  std::fprintf(stderr, "usage: web_reference replay DRIVE0 DRIVE4 PHONE_PATH SCRIPT [RECORD.wav]\n"
                       "       web_reference decode FILE.mp3 OUT.pcm\n");
  return 2;
}
