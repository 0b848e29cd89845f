// The MP3 source: what GetSound delivers for each kind of file, measured
// against an independent decode of the same file by the mpg123 command.
#include "app/state.h"
#include "audio/audio.h"
#include "platform/host/drives.h"
#include "platform/host/memory.h"
#include "support/audio_check.h"
#include "support/phone.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

class SourceMatchesReference : public SourceTest,
                               public ::testing::WithParamInterface<const char *> {};

TEST_P(SourceMatchesReference, DeliversTheFirstChannelResampledInWholeSeconds) {
  support::Reference ref = support::LoadReference(Fixture(GetParam()));
  ASSERT_GT(ref.rate, 0);
  Open(Fixture(GetParam()));
  ASSERT_EQ(PlayMp3, 1);
  EXPECT_EQ(samplerate, (u32)ref.rate);
  EXPECT_EQ(channels, ref.channels);
  std::vector<int16_t> stream = PullAll();
  EXPECT_TRUE(SameStream(support::ExpectedStream(ref), stream));
  EXPECT_EQ(PlayMp3, 0);
  ExpectNothingHeldAfterFree();
}

// Every version and channel mode, VBR, CRC, other encoders, tags at either
// end (two ID3v2 tags one after the other, one with a large picture), a
// long file and a last frame cut short.
INSTANTIATE_TEST_SUITE_P(Fixtures, SourceMatchesReference,
                         ::testing::Values("m1-32k-mono-cbr64.mp3", "m1-44k-stereo-cbr128.mp3",
                                           "m1-44k-joint-vbr.mp3", "m1-48k-stereo-crc.mp3",
                                           "m2-16k-mono-cbr32.mp3", "m2-22k-stereo-cbr64.mp3",
                                           "m2-24k-joint-vbr.mp3", "m25-8k-mono-cbr16.mp3",
                                           "m25-11k-stereo-cbr32.mp3", "m25-12k-joint-vbr.mp3",
                                           "shine-44k-stereo-cbr128.mp3", "id3v2-big-picture.mp3",
                                           "id3v2-twice.mp3", "id3v1-ape.mp3",
                                           "len-10.5s-44k-cbr128.mp3", "truncated-last-frame.mp3"),
                         [](const auto &info) { return support::TestName(info.param); });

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

TEST_F(SourceTest, FirstSampleIsWavebufTwoAt44100) {
  Open(Fixture("m1-44k-stereo-cbr128.mp3"));
  ASSERT_EQ(PlayMp3, 1); // a stream that did not open has no Wavebuf
  int16_t first = GetSound();
  EXPECT_EQ(samplepos >> 16, 2u);
  EXPECT_EQ(first, Wavebuf[2]);
}

// ---------------------------------------------------------------- the end

TEST_F(SourceTest, AfterTheEndEveryCallReturnsZeroAndChangesNothing) {
  Open(Fixture("len-10.5s-44k-cbr128.mp3"));
  EXPECT_EQ(PullAll().size(), 10u * 16000) << "10 of the 10.5 seconds";
  ASSERT_EQ(PlayMp3, 0);
  EXPECT_EQ(ending, 0) << "the half-filled last second is not heard";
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

TEST_F(SourceTest, FileShorterThanASecondDeliversNothing) {
  Open(Fixture("silence-0.5s.mp3"));
  ASSERT_EQ(PlayMp3, 1);
  EXPECT_EQ(GetSound(), 0);
  EXPECT_EQ(PlayMp3, 0);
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
                         ::testing::Values("empty.mp3", "not-audio.mp3", "id3v2-only.mp3"),
                         [](const auto &info) { return support::TestName(info.param); });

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
        // Every byte a sync word of a header the decoder rejects (Layer I,
        // bad bit rate): each is stepped over by one byte.
        DamageCase{"RejectedHeaders", 60, [] { return std::vector<uint8_t>(300, 0xFF); }},
        // More than the input buffer holds without any sync word.
        DamageCase{"NoSyncWordForLong", 60, [] { return std::vector<uint8_t>(5000, 0); }}),
    [](const ::testing::TestParamInfo<DamageCase> &info) { return info.param.name; });

TEST_F(SourceTest, GarbageWithFakeSyncWordsInTheMiddleIsPlayedThrough) {
  support::Reference ref = support::LoadReference(Fixture("garbage-middle.mp3"));
  std::vector<int16_t> expected = support::ExpectedStream(ref);
  Open(Fixture("garbage-middle.mp3"));
  std::vector<int16_t> stream = PullAll();
  // Frames next to the junk may be lost, and headers in it taken for frames
  // that then decode as silence; but the audio after it plays on: the end
  // matches the clean file's, shifted by a few frames at most. A shift of
  // whole frames at the source rate falls between two output samples, hence
  // a bound below what an exact match gives.
  ASSERT_GE(stream.size(), 2u * 16000);
  size_t end = stream.size() - 2000, begin = end - 4000;
  int lag = support::BestLag(stream, expected, begin, end, 4000);
  EXPECT_GT(support::SnrDb(support::Shifted(expected, lag), stream, begin, end), 25);
  ExpectNothingHeldAfterFree();
}

// format-change.mp3 is 117 frames of 44100 Hz stereo, then 117 frames of
// 22050 Hz mono. Frames whose format differs from the first frame's are
// heard as silence of their own length at the stream's rate; with the larger
// format second, a frame buffer sized for the first would overflow
// (AddressSanitizer).
struct FormatCase {
  const char *name;
  bool swapped; // the mono half first
};

class FormatChange : public SourceTest, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(FormatChange, LaterFormatIsSilenceAndOverrunsNothing) {
  std::string fixture = Fixture("format-change.mp3");
  std::vector<uint8_t> bytes = support::ReadFile(fixture);
  std::vector<size_t> frames = support::FrameOffsets(bytes);
  ASSERT_EQ(frames.size(), 2u * 117);
  if (GetParam().swapped)
    std::rotate(bytes.begin(), bytes.begin() + (long)frames[117], bytes.end());
  support::TempDir dir;
  support::WriteFile(dir / "change.mp3", bytes);
  support::Reference first = support::LoadReference(fixture, GetParam().swapped ? 1 : 0);
  ASSERT_GT(first.rate, 0);
  Open(dir / "change.mp3");
  ASSERT_EQ(samplerate, (u32)first.rate);
  std::vector<int16_t> stream = PullAll();
  std::vector<int16_t> expected = support::ExpectedStream(first, 117 * (size_t)first.FrameLength());
  ASSERT_TRUE(SameStream(expected, stream));
  size_t change = (first.FrameLength() + first.first.size()) * 16000 / (size_t)first.rate;
  for (size_t i = change + 1; i < stream.size(); i++)
    ASSERT_EQ(stream[i], 0) << i;
  ExpectNothingHeldAfterFree();
}

INSTANTIATE_TEST_SUITE_P(Orders, FormatChange,
                         ::testing::Values(FormatCase{"LargerFirst", false},
                                           FormatCase{"SmallerFirst", true}),
                         [](const ::testing::TestParamInfo<FormatCase> &info) {
                           return info.param.name;
                         });

} // namespace
