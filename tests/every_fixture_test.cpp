// Every test MP3, damaged ones included, plays through the command line to
// its end and stops by itself, leaving a clean unload and a valid recording.
#include "support/audio_check.h"
#include "support/files_check.h"
#include "support/phone.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

std::vector<std::string> FixtureNames() {
  std::vector<std::string> names;
  std::error_code missing;
  for (auto &entry : fs::directory_iterator(LYRNIX_FIXTURES, missing)) {
    std::string name = entry.path().filename().string();
    if (entry.path().extension() == ".mp3" && name.rfind("bench", 0) != 0)
      names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

class EveryFixture : public testing::TestWithParam<std::string> {};

TEST_P(EveryFixture, PlaysToItsEndAndStops) {
  support::TempDir dir;
  fs::create_directories(dir / "d0");
  fs::copy_file(support::Fixture(GetParam()), dir / GetParam());
  std::string record = dir / "out.wav";
  support::CommandResult run = support::RunCommand(
      support::Quoted(support::LyrnixBinary()) +
      " --headless --quiet --drive 0=" + support::Quoted(dir / "d0") + " --record " +
      support::Quoted(record) + " " + support::Quoted(dir / GetParam()));
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  support::Wav wav;
  ASSERT_TRUE(support::ReadWav(record, &wav));
  EXPECT_EQ(wav.rate, 16000);
  EXPECT_EQ(wav.channels, 1);
  // Whatever the file held, the run ended: at most its audio and the silent
  // halves after it (none of the files is longer than 11 s).
  EXPECT_LT(wav.samples.size(), 16000u * 16);
}

INSTANTIATE_TEST_SUITE_P(Files, EveryFixture, testing::ValuesIn(FixtureNames()),
                         [](const testing::TestParamInfo<std::string> &info) {
                           std::string name = info.param;
                           for (auto &c : name)
                             c = isalnum((unsigned char)c) ? c : '_';
                           return name;
                         });

} // namespace
