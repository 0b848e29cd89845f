// Every test MP3, damaged ones included, plays through the command line to
// its end and stops by itself, leaving a clean unload and a valid recording:
// launched, and as a playlist's entry. Launched, a file without any MP3
// frame is refused instead.
#include "support/audio_check.h"
#include "support/files_check.h"
#include "support/test_phone.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <set>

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

// The files that hold no MP3 frame the player finds (random-bytes.mp3 has
// headers in it, but none that another confirms): refused when launched, as
// a conversion refuses them, and played like any entry from a playlist.
const std::set<std::string> kNoFrame = {"empty.mp3", "id3v2-only.mp3", "not-audio.mp3",
                                        "random-bytes.mp3"};

// Plays `what` (the file, or the folder that holds it) headless; the status,
// and the recording in `wav`.
support::CommandResult Play(const support::TempDir &dir, const std::string &what,
                            support::Wav *wav) {
  std::string record = dir / "out.wav";
  fs::remove(record);
  support::CommandResult run =
      support::RunCommand(support::Quoted(support::LyrnixBinary()) +
                          " --headless --quiet --drive 0=" + support::Quoted(dir / "d0") +
                          " --record " + support::Quoted(record) + " " + support::Quoted(what));
  if (run.status == 0) {
    EXPECT_TRUE(support::ReadWav(record, wav)) << what;
  }
  return run;
}

void ExpectPlayedToItsEnd(const support::CommandResult &run, const support::Wav &wav) {
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(wav.rate, 16000);
  EXPECT_EQ(wav.channels, 1);
  // Whatever the file held, the run ended: at most its audio and the silent
  // halves after it (none of the files is longer than 11 s).
  EXPECT_LT(wav.samples.size(), 16000u * 16);
}

class EveryFixture : public testing::TestWithParam<std::string> {};

TEST_P(EveryFixture, PlaysToItsEndAndStops) {
  support::TempDir dir;
  fs::create_directories(dir / "d0");
  fs::create_directories(dir / "folder");
  std::string file = dir / ("folder/" + GetParam());
  fs::copy_file(support::Fixture(GetParam()), file);
  support::Wav wav;
  support::CommandResult run = Play(dir, file, &wav);
  if (kNoFrame.count(GetParam())) {
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_NE(run.err.find(GetParam()), std::string::npos) << run.err;
  } else {
    ExpectPlayedToItsEnd(run, wav);
  }
  // From the playlist (the folder's one entry), whatever the file holds.
  wav = support::Wav();
  ExpectPlayedToItsEnd(Play(dir, dir / "folder", &wav), wav);
}

INSTANTIATE_TEST_SUITE_P(Files, EveryFixture, testing::ValuesIn(FixtureNames()),
                         [](const testing::TestParamInfo<std::string> &info) {
                           std::string name = info.param;
                           for (auto &c : name)
                             c = isalnum((unsigned char)c) ? c : '_';
                           return name;
                         });

} // namespace
