// The MP3 source: what GetSound delivers for each kind of file, measured
// against an independent decode of the same file by the mpg123 command.
#include "app/state.h"
#include "audio/audio.h"
#include "platform/host/drives.h"
#include "platform/host/kernel.h"
#include "platform/host/memory.h"
#include "support/audio_check.h"
#include "support/files_check.h"
#include "support/test_phone.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>

using namespace lyrnix;
using support::Fixture;

namespace {

// More than any fixture lasts: a source that stalls is caught here.
const size_t kPullLimit = 20 * 16000;

class SourceTest : public ::testing::Test {
protected:
  SourceTest() : heapBefore(host::Heap().liveBlocks) {}

  ~SourceTest() override {
    if (MP3Buf)
      FreeMp3();
    filename = nullptr;
  }

  // Copies the host file onto drive 4: and opens it as the source.
  void Open(const std::string &hostFile, const std::string &name = "song.mp3") {
    Use(phone.Put(hostFile, "Music\\" + name));
    Mp3Init();
  }

  void Use(const std::string &phonePath) {
    std::snprintf(path, sizeof path, "%s", phonePath.c_str());
    filename = path;
  }

  // Every sample the source delivers before it reports its end; the call
  // that reports it returns `ending`.
  std::vector<int16_t> PullAll() {
    std::vector<int16_t> out;
    while (PlayMp3 && out.size() < kPullLimit) {
      int16_t sample = GetSound();
      if (PlayMp3)
        out.push_back(sample);
      else
        ending = sample;
    }
    return out;
  }

  void ExpectNothingHeldAfterFree() {
    FreeMp3();
    EXPECT_EQ(host::Heap().liveBlocks, heapBefore);
    EXPECT_EQ(host::Heap().faults, 0u);
    EXPECT_EQ(host::OpenFileCount(), 0);
  }

  support::Phone phone;
  size_t heapBefore;
  char path[PATH_BYTES] = {};
  int16_t ending = -1;
};

// Samples of `actual` further than one step of rounding from `expected`
// (the reference decoder may round differently), or a length difference.
::testing::AssertionResult SameStream(const std::vector<int16_t> &expected,
                                      const std::vector<int16_t> &actual) {
  if (expected.size() != actual.size())
    return ::testing::AssertionFailure()
           << actual.size() << " samples delivered, " << expected.size() << " expected";
  for (size_t i = 0; i < expected.size(); i++)
    if (std::abs(expected[i] - actual[i]) > 1)
      return ::testing::AssertionFailure()
             << "sample " << i << " is " << actual[i] << ", " << expected[i] << " expected";
  return ::testing::AssertionSuccess();
}

// ---------------------------------------------------------------- whole files

struct WholeFile {
  const char *fixture;
  // Frames the source decodes (as silence) that the reference decode lacks.
  size_t extraFrames;
};

class SourceMatchesReference : public SourceTest,
                               public ::testing::WithParamInterface<WholeFile> {};

TEST_P(SourceMatchesReference, DeliversTheFirstChannelResampledToItsLastSample) {
  const WholeFile &c = GetParam();
  support::Reference ref = support::LoadReference(Fixture(c.fixture));
  ASSERT_GT(ref.rate, 0);
  Open(Fixture(c.fixture));
  ASSERT_EQ(PlayMp3, 1);
  EXPECT_EQ(samplerate, (u32)ref.rate);
  EXPECT_EQ(channels, ref.channels);
  std::vector<int16_t> stream = PullAll();
  size_t extra = c.extraFrames * (size_t)ref.FrameLength();
  EXPECT_TRUE(SameStream(support::ExpectedStream(ref, extra), stream));
  EXPECT_EQ(PlayMp3, 0);
  ExpectNothingHeldAfterFree();
}

// Every version and channel mode, VBR, CRC, other encoders, tags at either
// end (two ID3v2 tags one after the other, one with a large picture), a
// long file, a last frame cut short (that frame decodes as silence, which
// mpg123 leaves out) and a lone free-format header of another format in junk
// before the first frame or between frames (it is no frame: the file sounds
// as it does without the junk).
INSTANTIATE_TEST_SUITE_P(
    Fixtures, SourceMatchesReference,
    ::testing::Values(
        WholeFile{"m1-32k-mono-cbr64.mp3", 0}, WholeFile{"m1-44k-stereo-cbr128.mp3", 0},
        WholeFile{"m1-44k-joint-vbr.mp3", 0}, WholeFile{"m1-48k-stereo-crc.mp3", 0},
        WholeFile{"m2-16k-mono-cbr32.mp3", 0}, WholeFile{"m2-22k-stereo-cbr64.mp3", 0},
        WholeFile{"m2-24k-joint-vbr.mp3", 0}, WholeFile{"m25-8k-mono-cbr16.mp3", 0},
        WholeFile{"m25-11k-stereo-cbr32.mp3", 0}, WholeFile{"m25-12k-joint-vbr.mp3", 0},
        WholeFile{"shine-44k-stereo-cbr128.mp3", 0}, WholeFile{"id3v2-big-picture.mp3", 0},
        WholeFile{"id3v2-twice.mp3", 0}, WholeFile{"id3v1-ape.mp3", 0},
        WholeFile{"len-10.5s-44k-cbr128.mp3", 0}, WholeFile{"truncated-last-frame.mp3", 1},
        WholeFile{"stray-free-lead.mp3", 0}, WholeFile{"stray-free-middle.mp3", 0}),
    [](const auto &info) { return support::TestName(info.param.fixture); });

// ---------------------------------------------------------------- resampler

struct StepCase {
  const char *fixture;
  u32 rate;
  u32 step;
};

class ResamplerStep : public SourceTest, public ::testing::WithParamInterface<StepCase> {};

TEST_P(ResamplerStep, TakesTheSampleAtTheIntegerPartOfTheRunningPosition) {
  const StepCase &c = GetParam();
  Open(Fixture(c.fixture));
  ASSERT_EQ(samplerate, c.rate);
  // Mp3Init leaves the position at the end of the second, so the first call
  // refills at once.
  EXPECT_EQ(samplepos, c.rate * 65536);
  uint64_t second = (uint64_t)c.rate * 65536;
  // Past one refill, to see the fraction carried over into the next second.
  for (uint64_t k = 0; k < 20000; k++) {
    int16_t sample = GetSound();
    uint64_t position = (k + 1) * c.step;
    ASSERT_EQ(samplepos, position < second ? position : position - second) << k;
    ASSERT_EQ(sample, Wavebuf[samplepos >> 16]) << k;
  }
}

INSTANTIATE_TEST_SUITE_P(Rates, ResamplerStep,
                         ::testing::Values(StepCase{"m2-16k-mono-cbr32.mp3", 16000, 65536},
                                           StepCase{"m1-32k-mono-cbr64.mp3", 32000, 131072},
                                           StepCase{"m25-8k-mono-cbr16.mp3", 8000, 32768},
                                           StepCase{"m1-44k-stereo-cbr128.mp3", 44100, 180633}));

// Pulls of a block at a time, of any size, give exactly what as many single
// pulls give: across refills, frames, the stream's last second and its end.
class BlockPulls : public SourceTest, public ::testing::WithParamInterface<const char *> {};

TEST_P(BlockPulls, GiveWhatSinglePullsGive) {
  const size_t total = 13 * 16000 + 777;
  Open(Fixture(GetParam()), "one.mp3");
  std::vector<int16_t> single(total);
  for (auto &sample : single)
    sample = GetSound();
  u32 position = samplepos;
  FreeMp3();
  Open(Fixture(GetParam()), "two.mp3");
  std::vector<int16_t> blocks(total);
  const size_t sizes[] = {505, 1, 7, 16000, 3333, 505, 2};
  for (size_t at = 0, i = 0; at < total; i++) {
    size_t count = std::min(sizes[i % 7], total - at);
    GetSounds(blocks.data() + at, (u32)count);
    at += count;
  }
  EXPECT_EQ(blocks, single);
  EXPECT_EQ(samplepos, position);
  EXPECT_EQ(PlayMp3, 0) << "every file here ends within the pulls";
}

INSTANTIATE_TEST_SUITE_P(Files, BlockPulls,
                         ::testing::Values("m1-44k-stereo-cbr128.mp3", "m25-8k-mono-cbr16.mp3",
                                           "m2-16k-mono-cbr32.mp3", "len-10.5s-44k-cbr128.mp3",
                                           "short-1s.mp3"),
                         [](const auto &info) { return support::TestName(info.param); });

TEST_F(SourceTest, FirstSampleIsWavebufTwoAt44100) {
  Open(Fixture("m1-44k-stereo-cbr128.mp3"));
  ASSERT_EQ(PlayMp3, 1); // a stream that did not open has no Wavebuf
  int16_t first = GetSound();
  EXPECT_EQ(samplepos >> 16, 2u);
  EXPECT_EQ(first, Wavebuf[2]);
}

// ---------------------------------------------------------------- the end

TEST_F(SourceTest, AfterTheEndEveryCallReturnsZeroAndChangesNothing) {
  std::string fixture = Fixture("len-10.5s-44k-cbr128.mp3");
  Open(fixture);
  std::vector<int16_t> stream = PullAll();
  EXPECT_EQ(stream.size(), support::ExpectedStream(support::LoadReference(fixture)).size());
  EXPECT_GT(stream.size(), 10u * 16000 + 8000) << "the half second after the last whole one";
  ASSERT_EQ(PlayMp3, 0);
  EXPECT_EQ(ending, 0) << "the call after the last sample reports the end";
  u32 position = samplepos, frame = framepos;
  s32 left = bytesLeft;
  u8 *unread = MP3Bufpos;
  for (int i = 0; i < 1000; i++)
    ASSERT_EQ(GetSound(), 0);
  EXPECT_EQ(PlayMp3, 0);
  EXPECT_EQ(samplepos, position);
  EXPECT_EQ(framepos, frame);
  EXPECT_EQ(bytesLeft, left);
  EXPECT_EQ(MP3Bufpos, unread);
  ExpectNothingHeldAfterFree();
}

// A clip shorter than the one second the source decodes at a time.
TEST_F(SourceTest, SubSecondClipIsDeliveredToItsLastSample) {
  support::TempDir dir;
  std::string clip =
      support::MakeMp3(dir.path, "clip.mp3", 16000, 1, 0.4, "sine 1000 gain -6", "-b 64");
  ASSERT_FALSE(clip.empty()) << "sox or lame failed";
  Open(clip);
  ASSERT_EQ(PlayMp3, 1);
  std::vector<int16_t> stream = PullAll();
  EXPECT_TRUE(SameStream(support::ExpectedStream(support::LoadReference(clip)), stream));
  EXPECT_GT(support::Rms(stream, 0, stream.size()), 1000) << "the clip is heard";
  ExpectNothingHeldAfterFree();
}

// ---------------------------------------------------------------- no stream

TEST_F(SourceTest, FailedOpenKeepsTheFormatAndFreesOnlyTheInputBuffer) {
  Open(Fixture("m2-22k-stereo-cbr64.mp3"));
  MP3FrameInfo before = mp3FrameInfo;
  FreeMp3();
  Use("4:\\Music\\missing.mp3");
  Mp3Init();
  EXPECT_EQ(PlayMp3, 0);
  EXPECT_NE(MP3Buf, nullptr);
  EXPECT_EQ(Wavebuf, nullptr);
  EXPECT_EQ(framebuf, nullptr);
  EXPECT_EQ(host::Heap().liveBlocks, heapBefore + 1);
  EXPECT_EQ(0, std::memcmp(&before, &mp3FrameInfo, sizeof before));
  for (int i = 0; i < 100; i++)
    ASSERT_EQ(GetSound(), 0);
  ExpectNothingHeldAfterFree();
}

class NoStream : public SourceTest, public ::testing::WithParamInterface<const char *> {};

TEST_P(NoStream, LeavesTheSourceIdleAndHoldsNothingAfterFree) {
  Open(Fixture(GetParam()));
  EXPECT_EQ(PlayMp3, 0);
  EXPECT_EQ(Wavebuf, nullptr);
  EXPECT_EQ(framebuf, nullptr);
  for (int i = 0; i < 100; i++)
    ASSERT_EQ(GetSound(), 0);
  ExpectNothingHeldAfterFree();
}

INSTANTIATE_TEST_SUITE_P(Files, NoStream,
                         ::testing::Values("empty.mp3", "not-audio.mp3", "id3v2-only.mp3",
                                           "random-bytes.mp3"),
                         [](const auto &info) { return support::TestName(info.param); });

// ---------------------------------------------------------------- tags

// The 10 bytes of an ID3v2.4 tag header for a body of `size` bytes (28 bits),
// with the footer flag, which adds 10 bytes after the body.
std::vector<uint8_t> TagHeader(uint32_t size, bool footer) {
  return {'I',
          'D',
          '3',
          4,
          0,
          (uint8_t)(footer ? 0x10 : 0),
          (uint8_t)(size >> 21 & 0x7F),
          (uint8_t)(size >> 14 & 0x7F),
          (uint8_t)(size >> 7 & 0x7F),
          (uint8_t)(size & 0x7F)};
}

// What an open in the helper process gave: there every firmware call the
// source makes outside the scheduler lock costs a tick of the phone's clock,
// so the clock measures the work of the open.
struct HelperOpen {
  bool done = false;
  int64_t ticks = 0;
  s8 playing = 0;
  u32 rate = 0;
};
HelperOpen helperOpen;

HelperOpen OpenInHelper(support::Phone &phone) {
  helperOpen = HelperOpen();
  RunInHelperProcess([] {
    int64_t start = host::Now();
    Mp3Init();
    helperOpen.ticks = (host::Now() - start) / host::kTick;
    helperOpen.playing = PlayMp3;
    helperOpen.rate = samplerate;
    helperOpen.done = true;
  });
  for (int i = 0; i < 1000 && !helperOpen.done; i++)
    phone.Wait(0.1);
  EXPECT_TRUE(helperOpen.done);
  return helperOpen;
}

// A run of 50000 empty tags (500 KB) before the audio: the headers are read
// a buffer at a time, not each with a seek and a read of its own.
TEST_F(SourceTest, ManyEmptyTagsAreSkippedWithFewReads) {
  std::string clean = Fixture("m1-44k-stereo-cbr128.mp3");
  std::vector<uint8_t> bytes;
  for (int i = 0; i < 50000; i++) {
    std::vector<uint8_t> tag = TagHeader(0, false);
    bytes.insert(bytes.end(), tag.begin(), tag.end());
  }
  std::vector<uint8_t> audio = support::ReadFile(clean);
  bytes.insert(bytes.end(), audio.begin(), audio.end());
  support::TempDir dir;
  support::WriteFile(dir / "tags.mp3", bytes);
  Use(phone.Put(dir / "tags.mp3", "Music\\tags.mp3"));
  HelperOpen open = OpenInHelper(phone);
  EXPECT_EQ(open.playing, 1);
  EXPECT_EQ(open.rate, 44100u);
  EXPECT_LT(open.ticks, 2 * 500000 / 1940 + 40) << "a seek and a read for each buffer";
  EXPECT_TRUE(SameStream(support::ExpectedStream(support::LoadReference(clean)), PullAll()));
  ExpectNothingHeldAfterFree();
}

// Tags whose sizes add up past what 32 signed bits hold (1.9 GB of a sparse
// file, then one more tag): the chain ends at the end of the file, in a time
// set by the number of tags, not their sizes, and there is no audio.
TEST_F(SourceTest, TagSizesAddingUpPastTheFileEndTheChain) {
  const uint32_t body = 0x0FFFFFFF;
  const uint64_t tag = 10 + (uint64_t)body + 10;
  std::string file = phone.root / "drive4/huge.mp3";
  {
    std::ofstream out(file, std::ios::binary);
    for (uint64_t i = 0; i < 8; i++) {
      std::vector<uint8_t> header = TagHeader(body, true);
      out.seekp((std::streamoff)(i * tag));
      out.write((const char *)header.data(), (std::streamsize)header.size());
    }
  }
  ASSERT_GT(8 * tag, (uint64_t)INT32_MAX);
  Use("4:\\huge.mp3");
  HelperOpen open = OpenInHelper(phone);
  EXPECT_EQ(open.playing, 0);
  EXPECT_LT(open.ticks, 8 * 2 + 20);
  ExpectNothingHeldAfterFree();
}

// ---------------------------------------------------------------- damage

// Bytes put into the clean file, in front of its frame `beforeFrame`.
struct DamageCase {
  const char *name;
  size_t beforeFrame;
  std::vector<uint8_t> (*junk)();
};

// An ID3v2 tag of the given version around `body`.
std::vector<uint8_t> Id3v2Tag(uint8_t version, const std::vector<uint8_t> &body) {
  size_t size = body.size();
  const uint8_t header[10] = {'I',
                              'D',
                              '3',
                              version,
                              0,
                              0,
                              (uint8_t)(size >> 21 & 0x7F),
                              (uint8_t)(size >> 14 & 0x7F),
                              (uint8_t)(size >> 7 & 0x7F),
                              (uint8_t)(size & 0x7F)};
  std::vector<uint8_t> tag(sizeof header + size);
  std::copy(header, header + sizeof header, tag.begin());
  std::copy(body.begin(), body.end(), tag.begin() + sizeof header);
  return tag;
}

// A small tag, then one that holds a whole frame of another stream (22050
// Hz): taken for the first frame, it would set the wrong rate.
std::vector<uint8_t> TwoTagsTheSecondHoldingAFrame() {
  std::vector<uint8_t> other = support::ReadFile(Fixture("m2-22k-stereo-cbr64.mp3"));
  std::vector<size_t> frames = support::FrameOffsets(other);
  std::vector<uint8_t> body(100, 0);
  body.insert(body.end(), other.begin() + (long)frames[1], other.begin() + (long)frames[2]);
  body.resize(body.size() + 100, 0);
  std::vector<uint8_t> tags = Id3v2Tag(4, std::vector<uint8_t>(20, 0));
  std::vector<uint8_t> second = Id3v2Tag(3, body);
  tags.insert(tags.end(), second.begin(), second.end());
  return tags;
}

// An ID3v2.4 tag with the footer flag (ten bytes, "3DI", after its body),
// then a tag larger than the input buffer: the audio starts right after both.
std::vector<uint8_t> FooterTagThenLargeTag() {
  std::vector<uint8_t> tags = TagHeader(20, true);
  tags.resize(tags.size() + 20, 0);
  std::vector<uint8_t> footer = TagHeader(20, true);
  footer[0] = '3', footer[1] = 'D', footer[2] = 'I';
  tags.insert(tags.end(), footer.begin(), footer.end());
  std::vector<uint8_t> large = Id3v2Tag(4, std::vector<uint8_t>(3000, 0));
  tags.insert(tags.end(), large.begin(), large.end());
  return tags;
}

class Damage : public SourceTest, public ::testing::WithParamInterface<DamageCase> {};

// The decoder keeps the bit reservoir across bytes that are no frame, so the
// damaged file decodes to exactly what the clean one gives.
TEST_P(Damage, PlaysOnAfterBytesThatAreNoFrame) {
  const DamageCase &c = GetParam();
  std::string clean = Fixture("m1-44k-stereo-cbr128.mp3");
  std::vector<uint8_t> bytes = support::ReadFile(clean);
  std::vector<size_t> frames = support::FrameOffsets(bytes);
  ASSERT_GT(frames.size(), c.beforeFrame);
  std::vector<uint8_t> junk = c.junk();
  bytes.insert(bytes.begin() + (long)frames[c.beforeFrame], junk.begin(), junk.end());
  support::TempDir dir;
  support::WriteFile(dir / "damaged.mp3", bytes);
  Open(dir / "damaged.mp3");
  ASSERT_EQ(PlayMp3, 1);
  EXPECT_EQ(samplerate, 44100u);
  EXPECT_TRUE(SameStream(support::ExpectedStream(support::LoadReference(clean)), PullAll()));
  ExpectNothingHeldAfterFree();
}

INSTANTIATE_TEST_SUITE_P(
    Junk, Damage,
    ::testing::Values(
        // Found by the probe and skipped again by the first refill.
        DamageCase{"LeadingZeros", 0, [] { return std::vector<uint8_t>(1000, 0); }},
        // Tags at the start are skipped by their sizes, one after the other.
        DamageCase{"TwoTagsTheSecondHoldingAFrame", 0, TwoTagsTheSecondHoldingAFrame},
        DamageCase{"FooterTagThenLargeTag", 0, FooterTagThenLargeTag},
        // Every byte a sync word of a header the decoder rejects (Layer I,
        // bad bit rate): each is stepped over by one byte.
        DamageCase{"RejectedHeaders", 60, [] { return std::vector<uint8_t>(300, 0xFF); }},
        // More than the input buffer holds without any sync word.
        DamageCase{"NoSyncWordForLong", 60, [] { return std::vector<uint8_t>(5000, 0); }}),
    [](const ::testing::TestParamInfo<DamageCase> &info) { return info.param.name; });

// A 48 kHz stream of 576-byte frames (192 kbit/s): after junk of 1365 to
// 1938 bytes the next frame's sync word lies so far into the input buffer
// that the rest of the buffer cannot hold the frame.
std::string Frames576(const support::TempDir &dir) {
  return support::MakeMp3(dir.path, "clean.mp3", 48000, 2, 2, "sine 300-3000 sine 1000 gain -6",
                          "-b 192");
}

class JunkBetweenFrames : public SourceTest, public ::testing::WithParamInterface<size_t> {};

TEST_P(JunkBetweenFrames, GivesTheSamplesOfTheCleanFile) {
  support::TempDir dir;
  std::string clean = Frames576(dir);
  ASSERT_FALSE(clean.empty()) << "sox or lame failed";
  std::vector<uint8_t> bytes = support::ReadFile(clean);
  std::vector<size_t> frames = support::FrameOffsets(bytes);
  ASSERT_GT(frames.size(), 40u);
  ASSERT_EQ(frames[31] - frames[30], 576u);
  bytes.insert(bytes.begin() + (long)frames[31], GetParam(), 0);
  support::WriteFile(dir / "junk.mp3", bytes);
  Open(clean, "clean.mp3");
  std::vector<int16_t> expected = PullAll();
  EXPECT_TRUE(SameStream(support::ExpectedStream(support::LoadReference(clean)), expected));
  FreeMp3();
  Open(dir / "junk.mp3", "junk.mp3");
  EXPECT_EQ(PullAll(), expected);
  ExpectNothingHeldAfterFree();
}

INSTANTIATE_TEST_SUITE_P(Bytes, JunkBetweenFrames, ::testing::Values(1364, 1365, 1700, 1938, 1939));

// One header that the decoder would take, for an 8000 Hz mono stream, in
// junk before the first frame: it is not followed by another of its kind, so
// it is no frame, and the file's own format and audio are found behind it.
struct LeadingJunkCase {
  const char *name;
  const char *fixture;
  u32 rate;
  size_t at;  // where the header lies in the 1000 bytes of junk
  u8 bitRate; // its bit-rate index: 1 gives 72-byte frames, 14 1440-byte ones
};

void PrintTo(const LeadingJunkCase &c, std::ostream *out) { *out << c.name; }

class LeadingJunk : public SourceTest, public ::testing::WithParamInterface<LeadingJunkCase> {};

TEST_P(LeadingJunk, HoldingOneAcceptableHeaderGivesTheStreamsFormatAndAudio) {
  const LeadingJunkCase &c = GetParam();
  std::string clean = Fixture(c.fixture);
  std::vector<uint8_t> bytes = support::ReadFile(clean);
  std::vector<uint8_t> junk(1000, 0);
  const uint8_t header[4] = {0xFF, 0xE3, (uint8_t)(c.bitRate << 4 | 2 << 2), 0xC0};
  std::copy(header, header + 4, junk.begin() + (long)c.at);
  bytes.insert(bytes.begin(), junk.begin(), junk.end());
  support::TempDir dir;
  support::WriteFile(dir / "junk.mp3", bytes);
  Open(dir / "junk.mp3");
  ASSERT_EQ(PlayMp3, 1);
  EXPECT_EQ(samplerate, c.rate);
  EXPECT_EQ(mp3FrameInfo.frameSampleRate, (s32)c.rate);
  EXPECT_TRUE(SameStream(support::ExpectedStream(support::LoadReference(clean)), PullAll()));
  ExpectNothingHeldAfterFree();
}

INSTANTIATE_TEST_SUITE_P(
    Streams, LeadingJunk,
    ::testing::Values(
        LeadingJunkCase{"Rate48000", "m1-48k-stereo-crc.mp3", 48000, 100, 1},
        LeadingJunkCase{"Rate22050", "m2-22k-stereo-cbr64.mp3", 22050, 100, 1},
        // Its frame would reach past the probe's first 1940 bytes.
        LeadingJunkCase{"Rate48000LongFrame", "m1-48k-stereo-crc.mp3", 48000, 600, 14},
        LeadingJunkCase{"Rate22050LongFrame", "m2-22k-stereo-cbr64.mp3", 22050, 600, 14}),
    [](const ::testing::TestParamInfo<LeadingJunkCase> &info) { return info.param.name; });

// 3000 bytes of junk salted with headers, some of the stream's own kind: none
// is followed by another header where its frame would end, so none is taken
// for a frame, and the file plays as the clean one does.
TEST_F(SourceTest, GarbageWithFakeSyncWordsInTheMiddleIsSkipped) {
  support::Reference ref = support::LoadReference(Fixture("garbage-middle.mp3"));
  Open(Fixture("garbage-middle.mp3"));
  EXPECT_TRUE(SameStream(support::ExpectedStream(ref), PullAll()));
  ExpectNothingHeldAfterFree();
}

// format-change.mp3 is 117 frames of 44100 Hz stereo, then 117 frames of
// 22050 Hz mono. Each frame is heard at its own rate, from its own first
// channel; with the larger format second, a frame buffer sized for the first
// would overflow (AddressSanitizer).
struct FormatCase {
  const char *name;
  bool swapped; // the mono half first
};

class FormatChange : public SourceTest, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(FormatChange, EachFormatIsHeardAtItsOwnRate) {
  std::string fixture = Fixture("format-change.mp3");
  std::vector<uint8_t> bytes = support::ReadFile(fixture);
  std::vector<size_t> frames = support::FrameOffsets(bytes);
  ASSERT_EQ(frames.size(), 2u * 117);
  std::vector<support::Reference> runs = support::LoadReferences(fixture);
  ASSERT_EQ(runs.size(), 2u);
  if (GetParam().swapped) {
    std::rotate(bytes.begin(), bytes.begin() + (long)frames[117], bytes.end());
    std::swap(runs[0], runs[1]);
  }
  support::TempDir dir;
  support::WriteFile(dir / "change.mp3", bytes);
  Open(dir / "change.mp3");
  ASSERT_EQ(samplerate, (u32)runs[0].rate);
  std::vector<int16_t> stream = PullAll();
  ASSERT_TRUE(SameStream(support::ExpectedStream(runs), stream));
  // Both halves last about their three seconds.
  EXPECT_NEAR((double)stream.size() / 16000, 6.1, 0.1);
  ExpectNothingHeldAfterFree();
}

INSTANTIATE_TEST_SUITE_P(Orders, FormatChange,
                         ::testing::Values(FormatCase{"LargerFirst", false},
                                           FormatCase{"SmallerFirst", true}),
                         [](const ::testing::TestParamInfo<FormatCase> &info) {
                           return info.param.name;
                         });

// What the decoder kit makes of a stream, its frames found and decoded one
// after another as the source finds them: each frame's first channel at its
// own rate, and whether every frame decoded.
struct KitDecode {
  std::vector<support::Reference> frames;
  bool everyFrameDecoded = true;
};

KitDecode DecodeWithTheKit(std::vector<uint8_t> bytes) {
  KitDecode decode;
  HMP3Decoder decoder = xmp3_AllocateBuffers();
  u8 *pointer = bytes.data();
  s32 count = (s32)bytes.size();
  std::vector<s16> out(2304);
  for (s32 sync; (sync = MP3FindSyncWord(pointer, count)) >= 0;) {
    pointer += sync;
    count -= sync;
    u8 *header = pointer;
    s32 result = MP3Decode(decoder, &pointer, &count, out.data(), 0);
    if (pointer == header) {
      pointer++, count--;
      continue;
    }
    MP3FrameInfo info;
    MP3GetLastFrameInfo(decoder, &info);
    if (info.frameChannels < 1 || info.frameSamples > (s32)out.size()) {
      ADD_FAILURE() << "frame info out of bounds at byte " << header - bytes.data();
      break;
    }
    support::Reference frame;
    frame.rate = info.frameSampleRate;
    frame.channels = info.frameChannels;
    for (s32 i = 0; i < info.frameSamples; i += info.frameChannels)
      frame.first.push_back(out[(size_t)i]);
    decode.frames.push_back(frame);
    decode.everyFrameDecoded = decode.everyFrameDecoded && result == 0;
  }
  return decode;
}

// Conformance streams that change their channel mode (mono, stereo, mono),
// their rate (44100 Hz, then 48000 Hz) or are free format, whose last frame
// has no next header to measure it by: every frame decodes, and each is
// heard, from its first channel at its own rate.
struct VectorCase {
  const char *name;
  size_t frames;
};

void PrintTo(const VectorCase &c, std::ostream *out) { *out << c.name; }

class ConformanceStream : public SourceTest, public ::testing::WithParamInterface<VectorCase> {};

TEST_P(ConformanceStream, EveryFrameIsHeardAtItsOwnRate) {
  const std::string vectors = support::VectorsDir();
  if (vectors.empty())
    GTEST_SKIP() << support::VectorsWhere();
  const std::string stream = vectors + "/" + GetParam().name + ".bit";
  KitDecode kit = DecodeWithTheKit(support::ReadFile(stream));
  EXPECT_EQ(kit.frames.size(), GetParam().frames);
  EXPECT_TRUE(kit.everyFrameDecoded);
  Open(stream);
  ASSERT_EQ(PlayMp3, 1);
  EXPECT_TRUE(SameStream(support::ExpectedStream(kit.frames), PullAll()));
  ExpectNothingHeldAfterFree();
}

INSTANTIATE_TEST_SUITE_P(Vectors, ConformanceStream,
                         ::testing::Values(VectorCase{"l3-he_mode", 128},
                                           VectorCase{"l3-nonstandard-he_44_48khz", 560},
                                           VectorCase{"l3-he_free", 68}),
                         [](const ::testing::TestParamInfo<VectorCase> &info) {
                           return support::TestName(info.param.name + std::string(".bit"));
                         });

// Runs of two to seven frames of one format after the other, the rate and
// channel count changing 60 times: a 48000 Hz stereo run after 8000 Hz mono
// ones (whose Wavebuf holds a sixth of a second at 48000 Hz), after 44100 Hz
// ones, and the other way. Each frame is heard from its first channel at its
// own rate, pulled in blocks of any size, and no buffer is overrun
// (AddressSanitizer).
class ManyChanges : public SourceTest, public ::testing::WithParamInterface<const char *> {};

TEST_P(ManyChanges, EachFrameIsHeardAtItsOwnRate) {
  std::vector<std::string> fixtures = {"m25-8k-mono-cbr16.mp3",    "m1-48k-stereo-crc.mp3",
                                       "m1-44k-stereo-cbr128.mp3", "m2-22k-stereo-cbr64.mp3",
                                       "m25-11k-stereo-cbr32.mp3", "m1-32k-mono-cbr64.mp3"};
  std::rotate(fixtures.begin(), std::find(fixtures.begin(), fixtures.end(), GetParam()),
              fixtures.end());
  std::vector<std::vector<uint8_t>> files;
  std::vector<std::vector<size_t>> offsets;
  for (const std::string &fixture : fixtures) {
    files.push_back(support::ReadFile(Fixture(fixture)));
    offsets.push_back(support::FrameOffsets(files.back()));
    offsets.back().push_back(files.back().size());
  }
  std::vector<uint8_t> bytes;
  size_t frames = 0;
  for (size_t k = 0; k <= 60; k++) {
    size_t file = k % files.size(), run = 2 + k * 5 % 6;
    size_t first = 1 + k / files.size() * 3; // past the Info frame
    ASSERT_LT(first + run, offsets[file].size());
    bytes.insert(bytes.end(), files[file].begin() + (long)offsets[file][first],
                 files[file].begin() + (long)offsets[file][first + run]);
    frames += run;
  }
  support::TempDir dir;
  support::WriteFile(dir / "changes.mp3", bytes);
  KitDecode kit = DecodeWithTheKit(bytes);
  ASSERT_EQ(kit.frames.size(), frames);
  Open(dir / "changes.mp3");
  ASSERT_EQ(PlayMp3, 1);
  std::vector<int16_t> expected = support::ExpectedStream(kit.frames);
  std::vector<int16_t> stream(expected.size() + 1);
  const size_t sizes[] = {505, 1, 7, 16000, 3333, 2};
  for (size_t at = 0, i = 0; at < stream.size(); i++) {
    size_t count = std::min(sizes[i % 6], stream.size() - at);
    GetSounds(stream.data() + at, (u32)count);
    at += count;
  }
  EXPECT_EQ(PlayMp3, 0);
  EXPECT_EQ(stream.back(), 0) << "the stream goes on past its last frame";
  stream.pop_back();
  EXPECT_TRUE(SameStream(expected, stream));
  ExpectNothingHeldAfterFree();
}

INSTANTIATE_TEST_SUITE_P(First, ManyChanges,
                         ::testing::Values("m25-8k-mono-cbr16.mp3", "m1-48k-stereo-crc.mp3"),
                         [](const auto &info) { return support::TestName(info.param); });

} // namespace
