// Damaged MP3 files: junk between frames is skipped, so a file with junk in
// it plays to its end and converts, headless and with `lyrnix convert`; and
// playing and converting refuse the same files, since both ask one check
// that looks for the first frame where and as the player's source does.
#include "app/state.h"
#include "audio/audio.h"
#include "runtime/mp3length.h"
#include "support/audio_check.h"
#include "support/files_check.h"
#include "support/test_phone.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <gtest/gtest.h>
#include <random>

namespace fs = std::filesystem;
using support::Fixture;

namespace {

using Bytes = std::vector<uint8_t>;

// Random bytes from a seed of their own, the same on every machine.
Bytes RandomBytes(size_t count, uint32_t seed) {
  std::mt19937 random(seed);
  Bytes bytes(count);
  for (uint8_t &byte : bytes)
    byte = (uint8_t)(random() >> 24);
  return bytes;
}

// `file` with `junk` put in at its middle byte (inside a frame, as a copy
// or a download that went wrong puts it).
Bytes JunkInTheMiddle(const std::string &file, const Bytes &junk) {
  Bytes bytes = support::ReadFile(Fixture(file));
  bytes.insert(bytes.begin() + (long)bytes.size() / 2, junk.begin(), junk.end());
  return bytes;
}

// The header of a 128 kbit/s 44.1 kHz stereo frame and of a free-format
// 32 kHz mono one, as they turn up in junk.
const Bytes kStrayHeader = {0xFF, 0xFB, 0x90, 0x64};
const Bytes kStrayFreeHeader = {0xFF, 0xFB, 0x08, 0xC0};

Bytes JunkWithStrayHeaders() {
  Bytes junk = RandomBytes(3000, 7);
  std::copy(kStrayHeader.begin(), kStrayHeader.end(), junk.begin() + 700);
  std::copy(kStrayFreeHeader.begin(), kStrayFreeHeader.end(), junk.begin() + 1900);
  return junk;
}

struct DamagedCase {
  const char *name;
  Bytes (*make)(); // the damaged file, made of a fixture of kSeconds
};

void PrintTo(const DamagedCase &c, std::ostream *out) { *out << c.name; }

const char kBase[] = "m1-44k-stereo-cbr128.mp3";
const double kSeconds = 3; // of each fixture the cases are made of

// Until the last of its frames is played, with at most the junk's frames
// lost; then the pump's silent refills, about 3 s.
const double kLostSeconds = 0.2, kTailSeconds = 4;
// A converted second: 32 blocks of 505 samples.
const size_t kChunkSamples = 32 * 505;

class DamagedFile : public testing::TestWithParam<DamagedCase> {
protected:
  void SetUp() override {
    fs::create_directories(dir / "d0");
    mp3 = dir / "song.mp3";
    support::WriteFile(mp3, GetParam().make());
  }
  support::TempDir dir;
  std::string mp3;
};

// Where the sound stops, in seconds.
double SoundEnd(const std::vector<int16_t> &samples) {
  return (double)support::SignalEnd(samples, 300) / 16000;
}

TEST_P(DamagedFile, PlaysHeadlessToItsEnd) {
  std::string record = dir / "out.wav";
  support::CommandResult run =
      support::RunCommand("timeout 120 " + support::Quoted(support::LyrnixBinary()) +
                          " --headless --verbose --drive 0=" + support::Quoted(dir / "d0") +
                          " --record " + support::Quoted(record) + " " + support::Quoted(mp3));
  ASSERT_EQ(run.status, 0) << run.err << run.out;
  EXPECT_NE(run.out.find("played once"), std::string::npos) << run.out;
  support::Wav wav;
  ASSERT_TRUE(support::ReadWav(record, &wav));
  // A frame of silence, the audio, and the silent tail.
  EXPECT_NEAR(SoundEnd(wav.samples), kSeconds, kLostSeconds + 0.1);
  EXPECT_LT(wav.samples.size(), 16000 * (kSeconds + kTailSeconds));
}

TEST_P(DamagedFile, ConvertsToItsEnd) {
  support::CommandResult run = support::RunCommand(
      "env -u XDG_DATA_HOME -u XDG_MUSIC_DIR -u XDG_CONFIG_HOME HOME=" + support::Quoted(dir.path) +
      " timeout 120 " + support::Quoted(support::LyrnixBinary()) + " convert --quiet " +
      support::Quoted(mp3));
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  std::vector<int16_t> decoded;
  EXPECT_EQ(support::FfmpegComplaints(mp3 + ".wav", &decoded), "");
  // The file's own length, the shortest the phone converts (5 s) at least.
  EXPECT_EQ(decoded.size(), (size_t)std::max(5.0, std::ceil(kSeconds)) * kChunkSamples);
  EXPECT_NEAR(SoundEnd(decoded), kSeconds, kLostSeconds + 0.1);
}

INSTANTIATE_TEST_SUITE_P(
    Junk, DamagedFile,
    testing::Values(
        DamagedCase{"Zeros1100", [] { return JunkInTheMiddle(kBase, Bytes(1100)); }},
        DamagedCase{"Zeros3K", [] { return JunkInTheMiddle(kBase, Bytes(3072)); }},
        DamagedCase{"Zeros64K", [] { return JunkInTheMiddle(kBase, Bytes(65536)); }},
        DamagedCase{"Random1K", [] { return JunkInTheMiddle(kBase, RandomBytes(1024, 1)); }},
        DamagedCase{"Random3K", [] { return JunkInTheMiddle(kBase, RandomBytes(3072, 2)); }},
        DamagedCase{"Random64K", [] { return JunkInTheMiddle(kBase, RandomBytes(65536, 3)); }},
        DamagedCase{"StrayHeadersInJunk",
                    [] { return JunkInTheMiddle(kBase, JunkWithStrayHeaders()); }},
        DamagedCase{"LastFrameCut",
                    [] { return support::ReadFile(Fixture("truncated-last-frame.mp3")); }},
        DamagedCase{"At48kHzRandom3000",
                    [] { return JunkInTheMiddle("m1-48k-stereo-crc.mp3", RandomBytes(3000, 4)); }}),
    [](const testing::TestParamInfo<DamagedCase> &info) { return std::string(info.param.name); });

// ------------------------------------------------------- the end of a run

// A free-format stream (MPEG-2.5, 8 kHz, mono, silent) whose first 20 frames
// are 144 bytes long and the next 1000 72 bytes, 1000 bytes a second: the
// player measures each frame by the next header, but the length scan takes
// the first frames' length for all, and finds half the 73 s.
Bytes FramesChangingTheirLength() {
  const Bytes header = {0xFF, 0xE3, 0x08, 0xC0};
  Bytes bytes;
  for (int i = 0; i < 1020; i++) {
    bytes.insert(bytes.end(), header.begin(), header.end());
    bytes.resize(bytes.size() + (i < 20 ? 144 : 72) - 4, 0);
  }
  return bytes;
}

class RunBound : public testing::TestWithParam<const char *> {};

// A headless run, or one with --once after its script, ends when the file
// has played to its end even where the scan found less than the player
// plays: the file's size bounds it too.
TEST_P(RunBound, HoldsTheFileSizeWhereTheScanFallsShort) {
  support::TempDir dir;
  fs::create_directories(dir / "d0");
  std::string mp3 = dir / "free.mp3", record = dir / "out.wav", script = dir / "script.txt";
  support::WriteFile(mp3, FramesChangingTheirLength());
  support::WriteFile(script, {'w', 'a', 'i', 't', ' ', '1', '\n'});
  std::string options = GetParam();
  size_t at = options.find("{script}");
  if (at != std::string::npos)
    options.replace(at, 8, support::Quoted(script));
  double seconds = 0;
  std::string why;
  ASSERT_TRUE(runtime::Mp3Seconds(mp3, &seconds, &why)) << why;
  ASSERT_LT(seconds + 30, 73) << "the scan no longer falls short: the case shows nothing";
  support::CommandResult run = support::RunCommand(
      "timeout 120 " + support::Quoted(support::LyrnixBinary()) + " --headless --verbose " +
      options + " --drive 0=" + support::Quoted(dir / "d0") + " --record " +
      support::Quoted(record) + " " + support::Quoted(mp3));
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("played once"), std::string::npos) << run.out;
  support::Wav wav;
  ASSERT_TRUE(support::ReadWav(record, &wav));
  EXPECT_GT(wav.samples.size(), 16000u * 73) << "ended before the file's end";
}

INSTANTIATE_TEST_SUITE_P(Runs, RunBound, testing::Values("", "--once --script {script}"),
                         [](const testing::TestParamInfo<const char *> &info) {
                           return std::string(info.index ? "Once" : "Headless");
                         });

// ---------------------------------------------------------------- mutations

// Mutations of a small file, as damage on a disk, a network or by hand
// makes them: bits flipped, the end cut, runs inserted (zeros, 0xFF or
// random) or deleted, frame headers spliced in, junk put in front about as
// long as the stretch the player looks for the stream's start in, and two
// of these at once.
class Mutator {
public:
  explicit Mutator(const Bytes &clean) : clean_(clean), random_(0x26A) {}

  Bytes Next(int kind) {
    Bytes bytes = clean_;
    Apply(kind % 7 == 6 ? (int)Below(6) : kind % 7, &bytes);
    if (kind % 7 == 6)
      Apply((int)Below(6), &bytes);
    return bytes;
  }

private:
  uint32_t Below(size_t n) { return n ? (uint32_t)(random_() % n) : 0; }

  // Where damage goes: as often as anywhere else, within the file's first
  // bytes, where the player looks for the stream's start.
  size_t Where(size_t size) { return Below(Below(2) ? std::min(size, kStartBytes) : size); }

  void Apply(int kind, Bytes *bytes) {
    size_t at = Where(bytes->size());
    switch (kind) {
    case 0: // bit flips
      for (uint32_t i = 0, n = 1 + Below(64); i < n && !bytes->empty(); i++)
        (*bytes)[Where(bytes->size())] ^= (uint8_t)(1u << Below(8));
      break;
    case 1: // the end cut
      bytes->resize(1 + at);
      break;
    case 2: // a run inserted
      Insert(at, 1 + Below(Below(2) ? 256 : 8000), bytes);
      break;
    case 5: // junk in front, or after the first few bytes
      Insert(Below(2) ? 0 : Below(64), lyrnix::MP3_INPUT_BYTES - 300 + Below(600), bytes);
      break;
    case 3: // a run deleted
      bytes->erase(bytes->begin() + (long)at,
                   bytes->begin() + (long)std::min(bytes->size(), at + 1 + Below(4000)));
      break;
    default: { // a header spliced in, over the bytes there or between them
      const Bytes &header = Below(2) ? kStrayHeader : kStrayFreeHeader;
      if (Below(2))
        bytes->insert(bytes->begin() + (long)at, header.begin(), header.end());
      else
        std::copy_n(header.begin(), std::min(header.size(), bytes->size() - at),
                    bytes->begin() + (long)at);
    }
    }
  }

  // Zeros, 0xFF or random bytes.
  void Insert(size_t at, size_t length, Bytes *bytes) {
    uint32_t fill = Below(3);
    Bytes run = fill == 2 ? RandomBytes(length, random_()) : Bytes(length, fill ? 0xFF : 0);
    bytes->insert(bytes->begin() + (long)at, run.begin(), run.end());
  }

  static constexpr size_t kStartBytes = 2500;
  Bytes clean_;
  std::mt19937 random_;
};

const char kSmall[] = "short-1s.mp3";
const int kMutations = 360;

// Whether the app's own MP3 source, opening `phonePath`, finds a stream.
bool SourceOpens(const std::string &phonePath) {
  char path[256];
  std::snprintf(path, sizeof path, "%s", phonePath.c_str());
  lyrnix::filename = path;
  lyrnix::Mp3Init();
  bool opened = lyrnix::PlayMp3 != 0;
  lyrnix::FreeMp3();
  lyrnix::filename = nullptr;
  return opened;
}

// The check that playing and converting make before a launch takes a file
// exactly when the player's source, opening it, finds a stream: never a
// file that would play as silence, never a refusal of one that would play.
TEST(DamagedFileMutations, TheCheckIsWhatTheSourceFinds) {
  support::Phone phone;
  std::string phonePath = phone.Put(Fixture(kSmall), "m.mp3");
  std::string host = phone.HostPath(phonePath);
  Mutator mutator(support::ReadFile(Fixture(kSmall)));
  int plays = 0;
  for (int i = 0; i < kMutations; i++) {
    support::WriteFile(host, mutator.Next(i));
    double seconds = 0;
    std::string why;
    bool checked = runtime::Mp3Seconds(host, &seconds, &why);
    ASSERT_EQ(checked, SourceOpens(phonePath)) << "mutation " << i << ": " << why;
    if (checked) {
      plays++;
      EXPECT_GT(seconds, 0) << "mutation " << i;
      EXPECT_LT(seconds, 60) << "mutation " << i;
    } else {
      EXPECT_FALSE(why.empty()) << "mutation " << i;
    }
  }
  std::printf("%d mutations of %s: %d play, %d are refused\n", kMutations, kSmall, plays,
              kMutations - plays);
}

// Run as a user runs them, `lyrnix --headless` and `lyrnix convert` take or
// refuse each of a sample of the mutations alike (taken files played to
// their end, refused ones with one line), as many of each kind.
TEST(DamagedFileMutations, PlayAndConvertAgree) {
  support::TempDir dir;
  fs::create_directories(dir / "d0");
  Mutator mutator(support::ReadFile(Fixture(kSmall)));
  const int kEach = 4;
  int taken = 0, refused = 0;
  for (int i = 0; i < kMutations && (taken < kEach || refused < kEach); i++) {
    Bytes bytes = mutator.Next(i);
    std::string mp3 = dir / ("m" + std::to_string(i) + ".mp3");
    support::WriteFile(mp3, bytes);
    double seconds;
    std::string why;
    bool checked = runtime::Mp3Seconds(mp3, &seconds, &why);
    int &sampled = checked ? taken : refused;
    if (sampled == kEach)
      continue;
    sampled++;
    support::CommandResult play =
        support::RunCommand("timeout 120 " + support::Quoted(support::LyrnixBinary()) +
                            " --headless --quiet --drive 0=" + support::Quoted(dir / "d0") + " " +
                            support::Quoted(mp3));
    support::CommandResult convert = support::RunCommand(
        "env -u XDG_DATA_HOME -u XDG_MUSIC_DIR -u XDG_CONFIG_HOME HOME=" +
        support::Quoted(dir.path) + " timeout 120 " + support::Quoted(support::LyrnixBinary()) +
        " convert --quiet " + support::Quoted(mp3));
    EXPECT_EQ(play.status, checked ? 0 : 2) << "mutation " << i << ": " << play.err;
    EXPECT_EQ(convert.status, checked ? 0 : 1) << "mutation " << i << ": " << convert.err;
    EXPECT_EQ(fs::exists(mp3 + ".wav"), checked) << "mutation " << i;
    if (!checked) {
      EXPECT_NE(play.err.find("is not an MP3 file"), std::string::npos) << play.err;
      EXPECT_EQ(convert.err, "lyrnix: " + mp3 + " is not an MP3 file: it " + why + "\n");
    }
  }
  EXPECT_EQ(taken, kEach);
  EXPECT_EQ(refused, kEach);
}

} // namespace
