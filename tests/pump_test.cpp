// The playback pump and the ring fills, driven tick by tick through a player
// record the test owns, so that the play position is whatever the test says.
#include "app/state.h"
#include "audio/audio.h"
#include "platform/host/melody.h"
#include "platform/host/memory.h"
#include "support/audio_check.h"
#include "support/test_phone.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <set>
#include <vector>

using namespace lyrnix;

namespace {

const u8 kUntouched = 0xAA;

// Where a 16000 Hz source stands after `pulls` samples from its start.
u32 PositionAfter(u32 pulls) { return pulls % 16000 * 65536; }

TEST(Randint, SequenceFromAFreshLoad) {
  StateLoad();
  std::vector<s32> drawn;
  for (int i = 0; i < 8; i++)
    drawn.push_back(randint(10));
  EXPECT_EQ(drawn, (std::vector<s32>{0, 0, 8, 2, 2, 6, 3, 1}));
}

TEST(Randint, ZeroGivesZeroAndStillAdvances) {
  StateLoad();
  for (int i = 0; i < 3; i++)
    EXPECT_EQ(randint(0), 0);
  EXPECT_NE(randseed, 0u);
  EXPECT_EQ(randint(10), 2) << "the fourth draw of the sequence";
}

// A stopped phone with the ring prepared (AudioInit) and the pump's view of
// the player redirected to `record` and a ring of the test's own.
class PumpTest : public ::testing::Test {
protected:
  PumpTest() : ring(16384, kUntouched) {
    AudioInit();
    WaveParams = &record;
    record.endAddress = (char *)ring.data() + ring.size();
    buffer = ring.data();
    At(0);
    std::snprintf(slots, sizeof slots, "4:\\a.mp3");
    std::snprintf(slots + SLOT_BYTES, sizeof slots - SLOT_BYTES, "4:\\b.mp3");
    std::snprintf(slots + 2 * SLOT_BYTES, sizeof slots - 2 * SLOT_BYTES, "4:\\c.mp3");
    files = slots;
    filename = name;
    showfilename = shown;
    Playing = 1;
  }

  ~PumpTest() override {
    AudioTerminate();
    files = filename = showfilename = nullptr;
    EXPECT_EQ(host::Heap().liveBlocks, 0u) << "the ring and any source are released";
  }

  void At(s32 pos) { record.playAddress = (char *)ring.data() + pos; }

  bool Untouched(size_t from, size_t to) const {
    for (size_t i = from; i < to; i++)
      if (ring[i] != kUntouched)
        return false;
    return true;
  }

  // Opens a fixture as the source, as the file-switch step does.
  void OpenSource(const char *fixture) {
    std::snprintf(name, sizeof name, "%s", phone.Put(support::Fixture(fixture), "a.mp3").c_str());
    if (MP3Buf)
      FreeMp3();
    Mp3Init();
  }

  support::Phone phone;
  MelodyRecord record{};
  std::vector<u8> ring;
  char slots[3 * SLOT_BYTES] = {};
  char name[PATH_BYTES] = {};
  char shown[SHOWNAME_BYTES] = {};
};

// ---------------------------------------------------------------- ticks

TEST_F(PumpTest, FirstTickLearnsTheRingAppliesTheVolumeOnceAndFillsTheSecondHalf) {
  buffer = nullptr;
  currbuf = 2;
  Volume = 3;
  ASSERT_EQ(host::MelodyVolume(), 4);
  PB();
  EXPECT_EQ(buffer, ring.data()) << "the end address less 16384";
  EXPECT_EQ(host::MelodyVolume(), 3);
  EXPECT_EQ(currbuf, 0);
  EXPECT_EQ(WB, 16384u);
  EXPECT_TRUE(Untouched(0, 8192));
  EXPECT_FALSE(Untouched(8192, 16384));
  Volume = 1;
  PB();
  EXPECT_EQ(host::MelodyVolume(), 3) << "applied on the first tick only";
}

struct Threshold {
  s8 state;
  s32 pos;
  int refilled; // 0 none, 1 the first half, 2 the second
};

class PumpThreshold : public PumpTest, public ::testing::WithParamInterface<Threshold> {};

TEST_P(PumpThreshold, RefillsAtMostTheHalfThePlayerHasLeft) {
  const Threshold &c = GetParam();
  currbuf = c.state;
  At(c.pos);
  WB = 12345;
  record.refillMark = 77;
  PB();
  EXPECT_EQ(Untouched(0, 8192), c.refilled != 1);
  EXPECT_EQ(Untouched(8192, 16384), c.refilled != 2);
  EXPECT_EQ(currbuf, c.refilled == 1 ? 1 : c.refilled == 2 ? 0 : c.state);
  EXPECT_EQ(WB, c.refilled == 1 ? 8192u : c.refilled == 2 ? 16384u : 12345u);
  EXPECT_EQ(record.refillMark, c.refilled == 1 ? 0 : 77);
  // The first-half refill draws one random number to vary later draws.
  EXPECT_EQ(randseed, c.refilled == 1 ? 1u : 0u);
  EXPECT_EQ(offcount, c.refilled ? 1 : 0) << "the source is idle";
}

INSTANTIATE_TEST_SUITE_P(Positions, PumpThreshold,
                         ::testing::Values(Threshold{0, 8192, 0}, Threshold{1, 8192, 0},
                                           Threshold{0, 8193, 1}, Threshold{0, 16383, 1},
                                           Threshold{0, 0, 0}, Threshold{1, 8191, 2},
                                           Threshold{1, 0, 2}, Threshold{1, 8448, 0},
                                           // Not checked for plausibility: compared as is.
                                           Threshold{1, -256, 2}, Threshold{0, 20000, 1}));

TEST_F(PumpTest, EachTickArmsTheNextUntilPlayingIsCleared) {
  currbuf = 1;
  At(8192);
  PB();
  At(0);
  phone.session.RunOn(8 * 60 / 13000.0);
  EXPECT_EQ(currbuf, 0) << "the re-armed tick refilled the second half";
  Playing = 0;
  phone.session.RunOn(8 * 60 / 13000.0);
  EXPECT_EQ(record.mode, 0);
  EXPECT_EQ(PlayTime, 0u);
  EXPECT_TRUE(host::MelodyPlaying()) << "the stop image";
  // No tick after the stop: none would leave the mode word alone.
  record.mode = 55;
  phone.session.RunOn(1);
  EXPECT_EQ(record.mode, 55);
  EXPECT_FALSE(host::MelodyPlaying()) << "the stop image plays once";
}

// ---------------------------------------------------------------- end of track

struct EndCase {
  const char *name;
  s8 loop, fromplaylist;
  u8 numfiles;
  s8 randomplay;
  s16 currentfile;
  // After the tick:
  s8 playing;
  s16 newfile;
  s16 nextfile;
  const char *filename; // "" when unchanged
};

class EndOfTrack : public PumpTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(EndOfTrack, ThirdIdleRefillPicksWhatPlaysNextInTheSameTick) {
  const EndCase &c = GetParam();
  loop = c.loop, fromplaylist = c.fromplaylist, numfiles = c.numfiles;
  randomplay = c.randomplay, currentfile = c.currentfile;
  offcount = 2;
  currbuf = 1;
  At(0);
  PB();
  EXPECT_EQ(offcount, 0);
  EXPECT_EQ(Playing, c.playing);
  EXPECT_EQ(newfile, c.newfile);
  EXPECT_EQ(currentfile, c.nextfile);
  EXPECT_STREQ(filename, c.filename);
  if (*c.filename) {
    EXPECT_STREQ(showfilename, c.filename + 3);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rules, EndOfTrack,
    ::testing::Values(EndCase{"LaunchedRepeats", 1, 0, 3, 0, 0, 1, 1, 0, ""},
                      EndCase{"LaunchedStops", 0, 0, 3, 0, 0, 0, 0, 0, ""},
                      EndCase{"EmptyPlaylistStops", 1, 1, 0, 0, 0, 0, 0, 0, ""},
                      EndCase{"NextInOrder", 0, 1, 3, 0, 0, 1, 1, 1, "4:\\b.mp3"},
                      EndCase{"LastStopsWithTheFirstLoaded", 0, 1, 3, 0, 2, 0, 1, 0, "4:\\a.mp3"},
                      EndCase{"LastWrapsWithRepeat", 1, 1, 3, 0, 2, 1, 1, 0, "4:\\a.mp3"},
                      EndCase{"PastAShortenedListWraps", 0, 1, 2, 0, 5, 0, 1, 0, "4:\\a.mp3"},
                      EndCase{"RandomWithOneEntryPlaysItAgain", 0, 1, 1, 1, 0, 1, 1, 0,
                              "4:\\a.mp3"}),
    [](const ::testing::TestParamInfo<EndCase> &info) { return info.param.name; });

TEST_F(PumpTest, RandomOrderNeverPicksTheCurrentEntry) {
  for (u8 count : {2, 3}) {
    fromplaylist = 1, randomplay = 1, numfiles = count, currentfile = 0;
    std::set<s16> seen;
    for (int track = 0; track < 60; track++) {
      s16 before = currentfile;
      newfile = 0; // the entry the last tick picked is not opened (none exists)
      offcount = 2;
      currbuf = 1;
      At(0);
      PB();
      ASSERT_EQ(Playing, 1);
      ASSERT_NE(currentfile, before);
      ASSERT_LT(currentfile, count);
      ASSERT_STREQ(filename, slots + currentfile * SLOT_BYTES);
      seen.insert(currentfile);
    }
    EXPECT_EQ(seen.size(), count) << "every other entry comes up";
  }
}

// A switch made in the silence after a track starts the new file's end count
// at zero: a count carried over would end the new file early.
// Random order draws until the index differs from the current one, so the
// generator's later choices depend on how many draws a pick took. Only where
// no draw can ever differ (the current index 0 and at most one entry) is
// there no draw at all.
struct DrawCase {
  const char *name;
  u8 numfiles;
  s16 currentfile;
  s16 picked;
  int draws;
};

class RandomDraw : public ::testing::TestWithParam<DrawCase> {};

TEST_P(RandomDraw, DrawsUntilTheIndexDiffers) {
  // The generator's state after 0, 1, 2 and 3 draws from a fresh load.
  const uint32_t seeds[] = {0, 1, 134775814, 3698175007u};
  const DrawCase &c = GetParam();
  StateLoad();
  numfiles = c.numfiles, currentfile = c.currentfile;
  EXPECT_EQ(RandomOther(), c.picked);
  EXPECT_EQ(randseed, seeds[c.draws]);
  EXPECT_EQ(currentfile, c.currentfile);
}

INSTANTIATE_TEST_SUITE_P(
    Lists, RandomDraw,
    ::testing::Values(
        // The one entry while the current index lies past it (a shortened list).
        DrawCase{"OneEntryCurrentPastIt", 1, 2, 0, 1}, DrawCase{"OneEntryCurrent", 1, 0, 0, 0},
        DrawCase{"Empty", 0, 0, 0, 0},
        // The draws give 0, 0, then 1 of 2 and 2 of 3.
        DrawCase{"TwoEntries", 2, 0, 1, 3}, DrawCase{"ThreeEntries", 3, 0, 2, 3}),
    [](const ::testing::TestParamInfo<DrawCase> &info) { return info.param.name; });

TEST_F(PumpTest, FileSwitchReopensTheSourceAndRestartsTheTimeAndTheEndCount) {
  OpenSource("m2-16k-mono-cbr32.mp3");
  FreeMp3();
  PlayTime = 99999;
  offcount = 2;
  newfile = 1;
  currbuf = 1;
  At(8192);
  PB();
  EXPECT_EQ(newfile, 0);
  EXPECT_EQ(PlayTime, 0u);
  EXPECT_EQ(PlayMp3, 1);
  EXPECT_EQ(samplerate, 16000u);
  EXPECT_EQ(offcount, 0);
}

// ---------------------------------------------------------------- fills

// The second half as FillBuffer2 should write it for the fixture from its
// start: 32 blocks of 505 samples, each divided by `divisor`, encoded from
// step index 0.
std::vector<u8> ExpectedHalf(int divisor) {
  ima_step = 0;
  std::vector<u8> half(8192);
  std::vector<s16> samples(505);
  for (int b = 0; b < 32; b++) {
    for (auto &sample : samples)
      sample = (s16)(GetSound() / divisor);
    ImaCodeBlock(samples.data(), &half[256 * b]);
  }
  return half;
}

struct QuietCase {
  s8 softVol;
  int divisor;
};

class QuietFill : public PumpTest, public ::testing::WithParamInterface<QuietCase> {};

// Division truncates toward zero (20, -20, 15, -15 by 16 give 1, -1, 0, 0):
// a shift or a rounding division would encode other blocks. A divisor of 0,
// which only a damaged settings file can hold, acts as 1.
TEST_P(QuietFill, EachSampleIsDividedBySoftVol) {
  OpenSource("m1-44k-stereo-cbr128.mp3");
  for (int i = 0; i < 16000; i++)
    GetSound(); // past the silence at the start
  u32 position = samplepos;
  std::vector<u8> expected = ExpectedHalf(GetParam().divisor);
  OpenSource("m1-44k-stereo-cbr128.mp3");
  for (int i = 0; i < 16000; i++)
    GetSound();
  ASSERT_EQ(samplepos, position);
  ima_step = 0;
  SoftVol = GetParam().softVol;
  FillBuffer2();
  EXPECT_EQ(std::vector<u8>(ring.begin() + 8192, ring.end()), expected);
}

INSTANTIATE_TEST_SUITE_P(Divisors, QuietFill,
                         ::testing::Values(QuietCase{1, 1}, QuietCase{16, 16}, QuietCase{0, 1}));

TEST_F(PumpTest, QuietModeIsASixteenthOfTheLevel) {
  OpenSource("m1-44k-stereo-cbr128.mp3");
  std::vector<u8> loud = ExpectedHalf(1);
  OpenSource("m1-44k-stereo-cbr128.mp3");
  std::vector<u8> quiet = ExpectedHalf(16);
  auto level = [](const std::vector<u8> &half) {
    double sum = 0;
    for (int16_t sample : support::DecodeImaBlocks(half.data(), half.size()))
      sum += (double)sample * sample;
    return std::sqrt(sum);
  };
  EXPECT_NEAR(level(quiet) / level(loud), 1.0 / 16, 0.01);
}

TEST_F(PumpTest, PausedRefillsAreSilentAndLeaveSourceAndTimeAlone) {
  OpenSource("m2-16k-mono-cbr32.mp3");
  SoftVol = 1;
  Paused = 1;
  ima_step = 40;
  FillBuffer1();
  EXPECT_EQ(samplepos, 16000u * 65536) << "nothing taken from the source";
  EXPECT_EQ(PlayTime, 0u);
  std::vector<u8> silence(256);
  std::vector<s16> zeros(505, 0);
  ima_step = 40;
  for (int b = 0; b < 32; b++) {
    ImaCodeBlock(zeros.data(), silence.data());
    ASSERT_TRUE(std::equal(silence.begin(), silence.end(), ring.begin() + 256 * b)) << b;
  }
  Paused = 0;
  FillBuffer2();
  EXPECT_EQ(PlayTime, 32u * 505) << "the samples the half plays";
  EXPECT_EQ(samplepos, PositionAfter(32 * 505));
}

TEST_F(PumpTest, FirstFillIsLiveAndLeavesTheTimeAtZero) {
  OpenSource("m2-16k-mono-cbr32.mp3");
  SoftVol = 1;
  Paused = 1;
  std::vector<u8> header(ima1, ima1 + 60);
  FillBuffer();
  EXPECT_EQ(WB, 60u + 8192);
  EXPECT_EQ(PlayTime, 0u);
  EXPECT_EQ(samplepos, PositionAfter(32 * 505));
  EXPECT_EQ(std::vector<u8>(ima1, ima1 + 60), header);
  EXPECT_EQ(0, std::memcmp(ima1, WavHdr, 60));
}

// Playing is looked at once the samples of a block are gathered: a stop
// then writes nothing more, though that block's samples are used up.
TEST_F(PumpTest, StoppedFillWritesNoBlock) {
  OpenSource("m2-16k-mono-cbr32.mp3");
  SoftVol = 1;
  Playing = 0;
  std::vector<u8> image(ima1, ima1 + 60 + 16384);
  FillBuffer();
  EXPECT_EQ(std::vector<u8>(ima1, ima1 + 60 + 16384), image);
  FillBuffer1();
  FillBuffer2();
  EXPECT_TRUE(Untouched(0, 16384));
  EXPECT_EQ(WB, 8192u) << "FillBuffer2 wrote nothing after setting out";
  EXPECT_EQ(samplepos, PositionAfter(3 * 505)) << "one block's samples per fill";
}

} // namespace
