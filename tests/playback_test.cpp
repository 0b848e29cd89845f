// Playback from end to end: what the emulated loudspeaker plays for a file,
// in what order the ring's blocks are heard, and what plays after a track.
#include "app/state.h"
#include "audio/audio.h"
#include "platform/host/melody.h"
#include "support/audio_check.h"
#include "support/files_check.h"
#include "support/test_phone.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace lyrnix;
using support::Fixture;
using support::Phone;

namespace {

using Block = std::vector<uint8_t>;

const int kBlockSamples = 505;
const int kHalfBlocks = 32;
// One period of the pump, 8 ticks of 60/13 ms.
const double kPumpPeriod = 8 * 60 / 13000.0;

struct Modes {
  s8 loop = 0;
  s8 softVol = 1;
  s8 randomplay = 0;
  s8 volume = 4; // full scale: what is played is what the blocks decode to
};

// The settings file the app reads at start: the playlist, then the modes.
void WriteSettings(Phone &phone, const Modes &modes, const std::vector<std::string> &playlist) {
  std::vector<uint8_t> bytes{(uint8_t)playlist.size()};
  for (const std::string &entry : playlist) {
    bytes.push_back((uint8_t)(entry.size() + 1));
    bytes.push_back(0);
    bytes.insert(bytes.end(), entry.begin(), entry.end());
    bytes.push_back(0);
  }
  for (s8 mode : {modes.loop, modes.softVol, modes.randomplay, modes.volume})
    bytes.push_back((uint8_t)mode);
  support::WriteFile(phone.root / "drive0/ZBin/mp3/Lyrnix.dat", bytes);
}

bool Silent(const Block &block) { return block == Block(256, 0); }

// The index of the first block of the all-silent tail of `blocks`.
size_t SilentTailStart(const std::vector<Block> &blocks) {
  size_t start = blocks.size();
  while (start > 0 && Silent(blocks[start - 1]))
    start--;
  return start;
}

// ---------------------------------------------------------------- the sound

// Launches a host MP3 on a fresh phone, plays it until the output stops by
// itself, closes the app and returns what the loudspeaker played.
std::vector<int16_t> PlayedToTheEnd(const std::string &mp3) {
  Phone phone;
  WriteSettings(phone, Modes(), {});
  phone.Launch(phone.Put(mp3, "Music\\song.mp3"));
  phone.session.WaitUntilStopped(30);
  EXPECT_EQ(Playing, 0);
  std::vector<int16_t> played = host::PlayedSamples();
  EXPECT_TRUE(phone.Quit());
  EXPECT_TRUE(phone.Finish().Clean());
  return played;
}

class RecordingMatchesReference : public ::testing::TestWithParam<const char *> {};

// What is heard is the reference decode's first channel, resampled as the
// source does it, every sample of it, through 4-bit ADPCM; where the format
// changes, each part at its own rate.
TEST_P(RecordingMatchesReference, ByLevelAndAlignment) {
  std::vector<int16_t> played = PlayedToTheEnd(Fixture(GetParam()));
  ASSERT_EQ(played.size() % kBlockSamples, 0u);

  std::vector<int16_t> stream =
      support::ExpectedStream(support::LoadReferences(Fixture(GetParam())));
  std::vector<int16_t> expected = support::BlockSamples(stream, played.size() / kBlockSamples);
  size_t end = stream.size();
  ASSERT_GT(end, 0u);
  EXPECT_GT(support::SnrDb(expected, played, 0, end), 20);
  EXPECT_EQ(support::BestLag(expected, played, 0, end, 40), 0);
  // One block after the audio decodes the step index down to 0; from then on
  // silence is exactly 0.
  for (size_t i = end + 2 * kBlockSamples; i < played.size(); i++)
    ASSERT_EQ(played[i], 0) << "sample " << i << " of " << played.size();
}

INSTANTIATE_TEST_SUITE_P(Fixtures, RecordingMatchesReference,
                         ::testing::Values("m1-32k-mono-cbr64.mp3", "m1-44k-joint-vbr.mp3",
                                           "m1-48k-stereo-crc.mp3", "m2-16k-mono-cbr32.mp3",
                                           "m2-22k-stereo-cbr64.mp3", "m2-24k-joint-vbr.mp3",
                                           "m25-8k-mono-cbr16.mp3", "m25-11k-stereo-cbr32.mp3",
                                           "m25-12k-joint-vbr.mp3", "format-change.mp3"),
                         [](const auto &info) { return support::TestName(info.param); });

// A lone free-format header of another format in junk before the first
// frame or between two frames is no frame: what is heard is, sample for
// sample, what the file without the junk gives.
TEST(Recording, StrayFreeFormatHeaderChangesNothing) {
  std::vector<int16_t> clean = PlayedToTheEnd(Fixture("m1-44k-stereo-cbr128.mp3"));
  ASSERT_GT(support::Rms(clean, 0, clean.size()), 1000);
  EXPECT_EQ(PlayedToTheEnd(Fixture("stray-free-lead.mp3")), clean);
  EXPECT_EQ(PlayedToTheEnd(Fixture("stray-free-middle.mp3")), clean);
}

struct TailCase {
  const char *name;
  double seconds;
  const char *synth;
};

void PrintTo(const TailCase &c, std::ostream *out) { *out << c.name; }

class TrackTail : public ::testing::TestWithParam<TailCase> {};

// A track's last partial second is heard: the recording follows the stream
// to its last sample, and the signal's last 50 ms are there at their level.
TEST_P(TrackTail, IsHeardToItsLast50Ms) {
  const TailCase &c = GetParam();
  support::TempDir dir;
  std::string mp3 = support::MakeMp3(dir.path, "tail.mp3", 44100, 2, c.seconds, c.synth);
  ASSERT_FALSE(mp3.empty()) << "sox or lame failed";
  std::vector<int16_t> played = PlayedToTheEnd(mp3);
  std::vector<int16_t> stream = support::ExpectedStream(support::LoadReference(mp3));
  std::vector<int16_t> expected = support::BlockSamples(stream, played.size() / kBlockSamples);
  EXPECT_GT(support::SnrDb(expected, played, 0, stream.size()), 20);
  size_t end = support::SignalEnd(stream, 1000);
  ASSERT_GT(end, 16000 * c.seconds);
  size_t from = end - 800;
  EXPECT_GT(support::SnrDb(expected, played, from, end), 20);
  EXPECT_NEAR(support::Rms(played, from, end) / support::Rms(expected, from, end), 1.0, 0.1);
}

INSTANTIATE_TEST_SUITE_P(Signals, TrackTail,
                         ::testing::Values(TailCase{"RisingSweep", 3.6, "sine 200-2000 gain -3"},
                                           // Shorter than the second the source decodes at a time.
                                           TailCase{"SubSecondClip", 0.4, "sine 440 gain -3"}),
                         [](const ::testing::TestParamInfo<TailCase> &info) {
                           return info.param.name;
                         });

// No sample is left out between blocks: a 1 kHz tone keeps its pitch.
TEST(Pitch, ToneIsRecordedAtItsOwnFrequency) {
  support::TempDir dir;
  std::string mp3 =
      support::MakeMp3(dir.path, "tone.mp3", 16000, 1, 4, "sine 1000 gain -6", "-b 64");
  ASSERT_FALSE(mp3.empty()) << "sox or lame failed";
  std::vector<int16_t> played = PlayedToTheEnd(mp3);
  ASSERT_GT(played.size(), 4u * 16000);
  EXPECT_NEAR(support::ToneFrequency(played, 8000, 56000), 1000, 0.2) << "within 0.02 %";
}

// The saved level holds from the first block, before the pump's first tick.
TEST(Volume, SavedLevelZeroIsSilentFromTheStart) {
  Phone phone;
  Modes modes;
  modes.volume = 0;
  WriteSettings(phone, modes, {});
  phone.Launch(phone.Put(Fixture("m1-44k-stereo-cbr128.mp3"), "Music\\song.mp3"));
  EXPECT_EQ(host::MelodyVolume(), 0) << "when the ring is handed over";
  phone.session.WaitUntilStopped(30);
  std::vector<int16_t> played = host::PlayedSamples();
  ASSERT_GT(played.size(), 3u * 16000);
  EXPECT_EQ(support::MaxAbs(played, 0, played.size()), 0);
  EXPECT_TRUE(phone.Quit());
  EXPECT_TRUE(phone.Finish().Clean());
}

// ---------------------------------------------------------------- block order

// The blocks the player should hear, made again offline from a fresh open of
// the same file: 505 samples from GetSound per block, divided as the fills
// divide, encoded with the step index carried from block to block.
class OfflineEncoder {
public:
  OfflineEncoder(Phone &phone, const std::string &file, int divisor, s16 step = 0)
      : divisor_(divisor) {
    std::snprintf(path_, sizeof path_, "%s", phone.Put(file, "Music\\song.mp3").c_str());
    filename = path_;
    ima_step = step;
    Mp3Init();
  }
  ~OfflineEncoder() {
    FreeMp3();
    filename = nullptr;
  }

  Block Live() {
    for (auto &sample : samples_)
      sample = (s16)(GetSound() / divisor_);
    return Encode();
  }
  // A block of a paused refill: silence, and nothing taken from the source.
  Block Paused() {
    std::fill(samples_.begin(), samples_.end(), 0);
    return Encode();
  }

private:
  Block Encode() {
    Block block(256);
    ImaCodeBlock(samples_.data(), block.data());
    return block;
  }

  int divisor_;
  char path_[PATH_BYTES];
  std::vector<s16> samples_ = std::vector<s16>(kBlockSamples);
};

struct OrderCase {
  const char *name;
  s8 softVol;
  int divisor;
  // Paused from 0.5 s to 2.5 s, while the source still has audio to give
  // (it runs about a second ahead of what is heard).
  bool pause;
};

class BlockOrder : public ::testing::TestWithParam<OrderCase> {};

// No half is overwritten before it is played and none is played twice: the
// blocks heard are exactly the blocks encoded, in their order.
TEST_P(BlockOrder, HeardAsEncoded) {
  const OrderCase &c = GetParam();
  const char *fixture = "m1-44k-stereo-cbr128.mp3";
  std::vector<Block> played;
  {
    Phone phone;
    Modes modes;
    modes.softVol = c.softVol;
    WriteSettings(phone, modes, {});
    phone.Launch(phone.Put(Fixture(fixture), "Music\\song.mp3"));
    if (c.pause) {
      phone.Wait(0.5);
      phone.Press(ENTER_BUTTON);
      phone.Wait(2);
      phone.Press(ENTER_BUTTON);
    }
    phone.session.WaitUntilStopped(30);
    ASSERT_EQ(Playing, 0);
    played = host::PlayedBlocks();
    EXPECT_TRUE(phone.Quit());
    EXPECT_TRUE(phone.Finish().Clean());
  }
  ASSERT_GT(played.size(), 3u * kHalfBlocks);
  Phone phone;
  OfflineEncoder offline(phone, Fixture(fixture), c.divisor);
  size_t pausedBlocks = 0;
  for (size_t i = 0; i < played.size(); i++) {
    // A refill (never the first fill) made while paused is silence; a block
    // taken from a running source never is.
    if (c.pause && i >= kHalfBlocks && PlayMp3) {
      s16 step = ima_step;
      if (offline.Paused() == played[i]) {
        pausedBlocks++;
        continue;
      }
      ima_step = step;
    }
    ASSERT_EQ(offline.Live(), played[i]) << "block " << i << " of " << played.size();
  }
  EXPECT_EQ(pausedBlocks % kHalfBlocks, 0u);
  EXPECT_EQ(pausedBlocks > 0, c.pause);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, BlockOrder,
    ::testing::Values(OrderCase{"Loud", 1, 1, false}, OrderCase{"Quiet", 16, 16, false},
                      // A damaged settings file: 0 acts as 1.
                      OrderCase{"DivisorZero", 0, 1, false}, OrderCase{"Paused", 1, 1, true}),
    [](const ::testing::TestParamInfo<OrderCase> &info) { return info.param.name; });

// ---------------------------------------------------------------- end of a track

// The block that carries the last sample of a fixture's stream.
size_t LastAudioBlock(const char *fixture) {
  return (support::ExpectedStream(support::LoadReference(Fixture(fixture))).size() - 1) /
         kBlockSamples;
}

TEST(TrackEnd, LaunchedFileWithoutRepeatStopsAfterItsLastHalf) {
  const size_t lastAudioBlock = LastAudioBlock("m1-44k-stereo-cbr128.mp3");
  Phone phone;
  WriteSettings(phone, Modes(), {});
  phone.Launch(phone.Put(Fixture("m1-44k-stereo-cbr128.mp3"), "Music\\song.mp3"));
  phone.session.WaitUntilStopped(30);
  EXPECT_EQ(Playing, 0);
  EXPECT_EQ(PlayTime, 0u);
  EXPECT_FALSE(host::MelodyPlaying());
  std::vector<Block> played = host::PlayedBlocks();
  // Silence follows the audio at once, or after the block in which the step
  // index comes down to 0.
  EXPECT_GE(SilentTailStart(played), lastAudioBlock + 1);
  EXPECT_LE(SilentTailStart(played), lastAudioBlock + 2);
  // The half holding the end plays out; the stop comes early in the next
  // half, and the stop image plays its one block.
  size_t halvesEnd = (lastAudioBlock / kHalfBlocks + 1) * kHalfBlocks;
  EXPECT_GE(played.size(), halvesEnd + 2);
  EXPECT_LE(played.size(), halvesEnd + 4);
  phone.session.RunOn(3);
  EXPECT_EQ(host::PlayedBlocks().size(), played.size()) << "nothing plays after the stop";
  EXPECT_TRUE(phone.Quit());
  EXPECT_TRUE(phone.Finish().Clean());
}

struct StopCase {
  const char *name;
  bool exit; // the red key closes the app; otherwise the stop key
};

void PrintTo(const StopCase &c, std::ostream *out) { *out << c.name; }

class StopImage : public ::testing::TestWithParam<StopCase> {};

// In the middle of a track the ring is full of audio; what the player gets in
// its place, at a stop and at exit, is one block of silence.
TEST_P(StopImage, IsSilent) {
  Phone phone;
  WriteSettings(phone, Modes(), {});
  phone.Launch(phone.Put(Fixture("len-10.5s-44k-cbr128.mp3"), "Music\\song.mp3"));
  phone.Wait(2.5);
  size_t before = host::PlayedBlocks().size();
  if (GetParam().exit) {
    EXPECT_TRUE(phone.Quit());
  } else {
    phone.Press(LEFT_SOFT);
    phone.Wait(1);
    EXPECT_EQ(Playing, 0);
  }
  phone.session.RunOn(1);
  EXPECT_FALSE(host::MelodyPlaying());
  std::vector<Block> played = host::PlayedBlocks();
  ASSERT_GT(played.size(), before);
  EXPECT_FALSE(Silent(played[played.size() - 2])) << "the ring's block under way at the stop";
  EXPECT_TRUE(Silent(played.back())) << "the stop image";
  if (!GetParam().exit) {
    EXPECT_TRUE(phone.Quit());
  }
  EXPECT_TRUE(phone.Finish().Clean());
}

INSTANTIATE_TEST_SUITE_P(Ways, StopImage,
                         ::testing::Values(StopCase{"StopKey", false}, StopCase{"Exit", true}),
                         [](const ::testing::TestParamInfo<StopCase> &info) {
                           return info.param.name;
                         });

// The player reads the program's image while it plays, not when it is handed
// over: what is written into a block before its time is what is heard, and
// an image released too early is read after its release (AddressSanitizer).
TEST(MelodyPlayer, ReadsTheImageWhileItPlays) {
  Phone phone;
  std::vector<uint8_t> image(WavHdr, WavHdr + HEADER_BYTES);
  image.resize(image.size() + 2 * 256, 0x77);
  ASSERT_EQ(MelodyPlayFromMemory(0x11, image.data(), (u32)image.size(), 0xFFFF, 0, 0), 0);
  std::fill(image.begin() + HEADER_BYTES, image.end(), 0);
  phone.Wait(0.1);
  EXPECT_EQ(host::PlayedBlocks(), std::vector<Block>(2, Block(256, 0)));
  EXPECT_FALSE(host::MelodyPlaying()) << "a one-shot image plays once";
}

// A file switch the pump made: the file then opened.
struct Switch {
  std::string file;
  s16 index;
  u32 rate;
  u32 playTime;
};

// Runs the phone one pump period at a time, so that one tick falls in each
// step, noting each file switch: a request that the next tick carried out.
std::vector<Switch> RunNotingSwitches(Phone &phone, double seconds, size_t until = 1000) {
  std::vector<Switch> switches;
  s16 requested = newfile;
  for (double t = 0; t < seconds && switches.size() < until && !phone.session.Unloaded();
       t += kPumpPeriod) {
    phone.Wait(kPumpPeriod);
    if (requested && !newfile)
      switches.push_back(Switch{filename, currentfile, PlayMp3 ? samplerate : 0, PlayTime});
    requested = newfile;
  }
  return switches;
}

TEST(TrackEnd, RepeatPlaysTheSameFileAgainAfterTwoSilentHalves) {
  const size_t lastAudioBlock = LastAudioBlock("m1-44k-stereo-cbr128.mp3");
  // The halves up to the one holding the end, and two silent ones.
  const size_t runHalves = lastAudioBlock / kHalfBlocks + 3;
  Phone phone;
  Modes modes;
  modes.loop = 1;
  WriteSettings(phone, modes, {});
  std::string path = phone.Put(Fixture("m1-44k-stereo-cbr128.mp3"), "Music\\song.mp3");
  phone.Launch(path);
  std::vector<Switch> switches = RunNotingSwitches(phone, (2 * runHalves + 1) * 1.01);
  ASSERT_EQ(switches.size(), 2u) << "one a run, without end";
  for (const Switch &s : switches) {
    EXPECT_EQ(s.file, path);
    EXPECT_EQ(s.rate, 44100u);
    EXPECT_EQ(s.playTime, 0u);
  }
  EXPECT_EQ(Playing, 1);
  // The silent rest of the last half and two silent halves, then the file
  // from its start: with the step index back at 0 after the silence, block
  // for block what the first run encoded.
  std::vector<Block> played = host::PlayedBlocks();
  size_t again = runHalves * kHalfBlocks;
  ASSERT_GE(played.size(), again + lastAudioBlock + 1);
  for (size_t i = lastAudioBlock + 2; i < again; i++)
    ASSERT_TRUE(Silent(played[i])) << "block " << i;
  for (size_t i = 0; i <= lastAudioBlock; i++)
    ASSERT_EQ(played[again + i], played[i]) << "block " << i << " of the second run";
  EXPECT_TRUE(phone.Quit());
  EXPECT_TRUE(phone.Finish().Clean());
}

// ---------------------------------------------------------------- playlists

// Three entries that can be told apart by their sample rate.
struct Playlist {
  explicit Playlist(Phone &phone)
      : paths{phone.Put(Fixture("short-1s.mp3"), "Music\\a.mp3"),
              phone.Put(Fixture("m2-16k-mono-cbr32.mp3"), "Music\\b.mp3"),
              phone.Put(Fixture("m25-8k-mono-cbr16.mp3"), "Music\\c.mp3")} {}
  std::vector<std::string> paths;
  const u32 rates[3] = {44100, 16000, 8000};
};

// Starts entry 0 of the playlist as if it had been chosen in the list.
void LaunchFromPlaylist(Phone &phone, const std::string &path) {
  phone.Launch(path);
  fromplaylist = 1;
  currentfile = 0;
}

TEST(PlaybackPlaylist, InOrderStopsAfterTheLastWithTheFirstLoaded) {
  Phone phone;
  Playlist list(phone);
  WriteSettings(phone, Modes(), list.paths);
  LaunchFromPlaylist(phone, list.paths[0]);
  std::vector<Switch> switches = RunNotingSwitches(phone, 25);
  ASSERT_EQ(switches.size(), 2u);
  for (int i = 0; i < 2; i++) {
    EXPECT_EQ(switches[i].index, i + 1);
    EXPECT_EQ(switches[i].file, list.paths[i + 1]);
    EXPECT_EQ(switches[i].rate, list.rates[i + 1]);
  }
  EXPECT_EQ(Playing, 0);
  EXPECT_FALSE(host::MelodyPlaying());
  EXPECT_EQ(currentfile, 0);
  EXPECT_EQ(std::string(filename), list.paths[0]);
  EXPECT_EQ(newfile, 1) << "the next play key starts the list from its first entry";
  EXPECT_TRUE(phone.Quit());
  EXPECT_TRUE(phone.Finish().Clean());
}

class SwitchInTheEndCount : public ::testing::TestWithParam<int> {};

// A switch onto the last entry (repeat off) made while the end of the old
// file is being counted: the new file is counted from its own start, so it
// plays to its last block before the stop.
TEST_P(SwitchInTheEndCount, PlaysEveryBlockOfTheNewFile) {
  const char *last = "m2-16k-mono-cbr32.mp3";
  std::vector<Block> played;
  s16 step = 0;
  {
    Phone phone;
    std::vector<std::string> paths = {phone.Put(Fixture("short-1s.mp3"), "Music\\a.mp3"),
                                      phone.Put(Fixture(last), "Music\\b.mp3")};
    WriteSettings(phone, Modes(), paths);
    LaunchFromPlaylist(phone, paths[0]);
    for (int i = 0; i < 200 && offcount != GetParam(); i++)
      phone.Wait(kPumpPeriod);
    ASSERT_EQ(offcount, GetParam());
    step = ima_step; // the new file's first block starts from it
    phone.Press(RIGHT_BUTTON);
    ASSERT_EQ(currentfile, 1);
    phone.session.WaitUntilStopped(30);
    ASSERT_EQ(Playing, 0);
    played = host::PlayedBlocks();
    EXPECT_TRUE(phone.Quit());
    EXPECT_TRUE(phone.Finish().Clean());
  }
  Phone phone;
  OfflineEncoder offline(phone, Fixture(last), 1, step);
  std::vector<Block> expected;
  while (PlayMp3)
    expected.push_back(offline.Live());
  ASSERT_GT(expected.size(), 3u * kHalfBlocks);
  EXPECT_NE(std::search(played.begin(), played.end(), expected.begin(), expected.end()),
            played.end())
      << "the new file's " << expected.size() << " blocks are not all heard in order";
}

INSTANTIATE_TEST_SUITE_P(Offcount, SwitchInTheEndCount, ::testing::Values(1, 2));

TEST(PlaybackPlaylist, InOrderWithRepeatWrapsToTheFirst) {
  Phone phone;
  Playlist list(phone);
  Modes modes;
  modes.loop = 1;
  WriteSettings(phone, modes, list.paths);
  LaunchFromPlaylist(phone, list.paths[0]);
  std::vector<Switch> switches = RunNotingSwitches(phone, 40, 4);
  ASSERT_EQ(switches.size(), 4u);
  for (int i = 0; i < 4; i++) {
    int entry = (i + 1) % 3;
    EXPECT_EQ(switches[i].index, entry);
    EXPECT_EQ(switches[i].rate, list.rates[entry]);
  }
  EXPECT_EQ(Playing, 1);
  EXPECT_TRUE(phone.Quit());
  EXPECT_TRUE(phone.Finish().Clean());
}

TEST(PlaybackPlaylist, RandomOrderNeverRepeatsTheCurrentEntry) {
  Phone phone;
  std::vector<std::string> paths;
  for (const char *name : {"a", "b", "c"})
    paths.push_back(phone.Put(Fixture("short-1s.mp3"), std::string("Music\\") + name + ".mp3"));
  Modes modes;
  modes.randomplay = 1;
  WriteSettings(phone, modes, paths);
  LaunchFromPlaylist(phone, paths[0]);
  std::vector<Switch> switches = RunNotingSwitches(phone, 60, 8);
  ASSERT_EQ(switches.size(), 8u) << "random order never stops by itself";
  s16 current = 0;
  for (const Switch &s : switches) {
    EXPECT_NE(s.index, current);
    ASSERT_LT(s.index, 3);
    EXPECT_EQ(s.file, paths[(size_t)s.index]);
    EXPECT_EQ(s.rate, 44100u);
    current = s.index;
  }
  EXPECT_TRUE(phone.Quit());
  EXPECT_TRUE(phone.Finish().Clean());
}

TEST(PlaybackPlaylist, RandomOrderWithOneEntryPlaysItAgain) {
  Phone phone;
  std::string path = phone.Put(Fixture("short-1s.mp3"), "Music\\a.mp3");
  Modes modes;
  modes.randomplay = 1;
  WriteSettings(phone, modes, {path});
  LaunchFromPlaylist(phone, path);
  std::vector<Switch> switches = RunNotingSwitches(phone, 20, 2);
  ASSERT_EQ(switches.size(), 2u);
  for (const Switch &s : switches) {
    EXPECT_EQ(s.index, 0);
    EXPECT_EQ(s.file, path);
    EXPECT_EQ(s.rate, 44100u);
    EXPECT_EQ(s.playTime, 0u);
  }
  EXPECT_TRUE(phone.Quit());
  EXPECT_TRUE(phone.Finish().Clean());
}

TEST(PlaybackPlaylist, EmptyPlaylistStopsEvenWithRepeat) {
  Phone phone;
  Modes modes;
  modes.loop = 1;
  WriteSettings(phone, modes, {});
  LaunchFromPlaylist(phone, phone.Put(Fixture("short-1s.mp3"), "Music\\a.mp3"));
  EXPECT_TRUE(RunNotingSwitches(phone, 10).empty());
  EXPECT_EQ(Playing, 0);
  EXPECT_FALSE(host::MelodyPlaying());
  EXPECT_TRUE(phone.Quit());
  EXPECT_TRUE(phone.Finish().Clean());
}

TEST(PlaybackPlaylist, EntryChosenOnThePlaylistScreenPlaysThenTheListGoesOn) {
  Phone phone;
  Playlist list(phone);
  WriteSettings(phone, Modes(), list.paths);
  phone.Launch(list.paths[0]);
  phone.Wait(0.5);
  phone.Press(RIGHT_SOFT); // main menu, on "Playlist"
  phone.Press(ENTER_BUTTON);
  phone.Press(DOWN_BUTTON);
  phone.Press(ENTER_BUTTON); // plays the second entry
  EXPECT_EQ(fromplaylist, 1);
  EXPECT_EQ(MenuActive, 0);
  std::vector<Switch> switches = RunNotingSwitches(phone, 20);
  ASSERT_EQ(switches.size(), 2u);
  EXPECT_EQ(switches[0].file, list.paths[1]);
  EXPECT_EQ(switches[0].rate, 16000u);
  EXPECT_EQ(switches[1].file, list.paths[2]);
  EXPECT_EQ(Playing, 0);
  EXPECT_EQ(currentfile, 0);
  EXPECT_TRUE(phone.Quit());
  EXPECT_TRUE(phone.Finish().Clean());
}

// ---------------------------------------------------------------- command line

TEST(PlaybackCommandLine, RecordingOfAHeadlessRunIsTheFileHeard) {
  support::TempDir dir;
  const char *fixture = "m2-22k-stereo-cbr64.mp3";
  std::string song = dir / "music/song.mp3";
  support::WriteFile(song, support::ReadFile(Fixture(fixture)));
  // Full volume, so that the recording is what the blocks decode to.
  support::WriteFile(dir / "drive0/ZBin/mp3/Lyrnix.dat", {0, 0, 1, 0, 4});
  support::CommandResult run =
      support::RunCommand(support::Quoted(support::LyrnixBinary()) +
                          " --headless --quiet --drive 0=" + support::Quoted(dir / "drive0") +
                          " --drive 4=" + support::Quoted(dir / "music") + " --record " +
                          support::Quoted(dir / "rec.wav") + " " + support::Quoted(song));
  ASSERT_NE(run.status, -1) << "lyrnix did not exit normally";
  EXPECT_EQ(run.status, 0) << run.err;
  support::Wav wav;
  ASSERT_TRUE(support::ReadWav(dir / "rec.wav", &wav));
  EXPECT_EQ(wav.rate, 16000);
  EXPECT_EQ(wav.channels, 1);
  ASSERT_EQ(wav.samples.size() % kBlockSamples, 0u);
  std::vector<int16_t> stream = support::ExpectedStream(support::LoadReference(Fixture(fixture)));
  std::vector<int16_t> expected = support::BlockSamples(stream, wav.samples.size() / kBlockSamples);
  size_t end = stream.size();
  EXPECT_GT(support::SnrDb(expected, wav.samples, 0, end), 20);
  EXPECT_EQ(support::BestLag(expected, wav.samples, 0, end, 40), 0);
}

} // namespace
