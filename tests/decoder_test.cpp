// Tests of the decoder kit (platform/host/decoder.cpp) through the four
// operations the firmware header declares: conformance against the MPEG
// reference streams (see their README.md), robustness on damaged and
// nonstandard streams, and the buffer rules the app relies on. Tests that need
// the streams are skipped where they are missing.
#include "platform/firmware.h"
#include "support/test_phone.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

const std::string kVectors = support::VectorsDir();

#define SKIP_WITHOUT_VECTORS()                                                                     \
  if (kVectors.empty())                                                                            \
  GTEST_SKIP() << support::VectorsWhere()

const int kMaxFrameSamples = 1152 * 2;
const s16 kSentinel = 0x5A5A;

// A stream or reference that is missing or unreadable ends the test as
// failed (the exception) rather than letting it index an empty buffer.
std::vector<u8> ReadVectorFile(const std::string &file) {
  const std::string path = kVectors + "/" + file;
  FILE *stream = fopen(path.c_str(), "rb");
  if (stream == nullptr)
    throw std::runtime_error("cannot read " + path);
  std::vector<u8> bytes;
  u8 block[65536];
  size_t got;
  while ((got = fread(block, 1, sizeof block, stream)) > 0)
    bytes.insert(bytes.end(), block, block + got);
  const bool failed = ferror(stream);
  fclose(stream);
  if (failed)
    throw std::runtime_error("cannot read " + path);
  return bytes;
}

std::vector<u8> ReadVector(const std::string &name) {
  std::vector<u8> bytes = ReadVectorFile(name + ".bit");
  if (bytes.empty())
    throw std::runtime_error("empty stream " + name + ".bit");
  return bytes;
}

// A reference: signed 16-bit little-endian samples.
std::vector<s16> ReadReference(const std::string &name) {
  const std::vector<u8> bytes = ReadVectorFile(name + ".pcm");
  std::vector<s16> samples(bytes.size() / 2);
  for (size_t i = 0; i < samples.size(); i++)
    samples[i] = (s16)(u16)(bytes[2 * i] | bytes[2 * i + 1] << 8);
  return samples;
}

// One MP3Decode call that consumed something.
struct Frame {
  s32 result;
  size_t offset; // where the frame started in the stream
  s32 consumed;  // how far the pointer moved
  MP3FrameInfo info;
  std::vector<s16> samples; // info.frameSamples of them
};

bool AllZero(const std::vector<s16> &samples) {
  return std::all_of(samples.begin(), samples.end(), [](s16 s) { return s == 0; });
}

// Decodes stream from offset start the way a real caller does: find a sync
// word, decode, and when the header there is rejected (nothing consumed) go on
// one byte past it. Checks the buffer rules of every call on the way. Unless
// a decoder is given to go on with, one is made ready for a new stream.
std::vector<Frame> DecodeStream(const std::vector<u8> &stream, size_t start = 0,
                                HMP3Decoder decoder = nullptr) {
  std::vector<Frame> frames;
  if (decoder == nullptr)
    decoder = xmp3_AllocateBuffers();
  EXPECT_NE(decoder, nullptr);
  if (decoder == nullptr)
    return frames;
  // An exact copy: whatever the kit reads past the stream's end, ASan sees.
  std::vector<u8> buffer(stream.begin() + (long)std::min(start, stream.size()), stream.end());
  u8 *pointer = buffer.data();
  s32 count = (s32)buffer.size();
  while (count > 0) {
    const s32 sync = MP3FindSyncWord(pointer, count);
    if (sync < 0)
      break;
    EXPECT_LT(sync, count - 1);
    pointer += sync;
    count -= sync;

    s16 out[kMaxFrameSamples + 16];
    std::fill(std::begin(out), std::end(out), kSentinel);
    MP3FrameInfo before;
    MP3GetLastFrameInfo(decoder, &before);
    u8 *const at = pointer;
    const s32 countAt = count;
    const s32 result = MP3Decode(decoder, &pointer, &count, out, 0);
    const s32 consumed = (s32)(pointer - at);
    EXPECT_GE(consumed, 0);
    EXPECT_LE(consumed, countAt);
    EXPECT_EQ(count, countAt - consumed) << "count no longer matches the pointer";
    if (consumed == 0) { // header rejected: nothing happened
      EXPECT_LT(result, 0);
      EXPECT_TRUE(std::all_of(std::begin(out), std::end(out), [](s16 s) { return s == kSentinel; }))
          << "a rejected header wrote output";
      MP3FrameInfo after;
      MP3GetLastFrameInfo(decoder, &after);
      EXPECT_EQ(0, memcmp(&before, &after, sizeof after)) << "a rejected header changed the info";
      pointer++;
      count--;
      continue;
    }
    Frame frame;
    frame.result = result;
    frame.offset = start + (size_t)(at - buffer.data());
    frame.consumed = consumed;
    MP3GetLastFrameInfo(decoder, &frame.info);
    const s32 samples = frame.info.frameSamples;
    EXPECT_TRUE(samples == 576 || samples == 1152 || samples == 2304) << samples;
    if (samples <= 0 || samples > kMaxFrameSamples)
      break;
    EXPECT_TRUE(std::all_of(out + samples, std::end(out), [](s16 s) { return s == kSentinel; }))
        << "output past frameSamples at offset " << frame.offset;
    frame.samples.assign(out, out + samples);
    if (result < 0) {
      EXPECT_TRUE(AllZero(frame.samples)) << "failed frame not silent";
    }
    frames.push_back(frame);
  }
  return frames;
}

std::vector<s16> Concatenate(const std::vector<Frame> &frames, size_t first = 0) {
  std::vector<s16> all;
  for (size_t i = first; i < frames.size(); i++)
    all.insert(all.end(), frames[i].samples.begin(), frames[i].samples.end());
  return all;
}

// Number of samples that differ from the reference by more than 1, and a
// description of the first one.
size_t CountMismatches(const std::vector<s16> &decoded, const std::vector<s16> &reference,
                       std::string *first, const std::vector<bool> *ignore = nullptr) {
  size_t bad = 0;
  for (size_t i = 0; i < reference.size(); i++) {
    if (ignore != nullptr && i < ignore->size() && (*ignore)[i])
      continue;
    const int got = i < decoded.size() ? decoded[i] : 100000;
    if (std::abs(got - reference[i]) <= 1)
      continue;
    if (bad++ == 0)
      *first = "sample " + std::to_string(i) + ": " + std::to_string(got) + " instead of " +
               std::to_string(reference[i]);
  }
  return bad;
}

// The encoder delay a LAME tag records in the info frame at frame, or -1.
int LameEncoderDelay(const u8 *frame, size_t length) {
  const bool mpeg1 = ((frame[1] >> 3) & 3) == 3;
  const bool mono = (frame[3] >> 6) == 3;
  const size_t xing = 4 + (mpeg1 ? (mono ? 17 : 32) : (mono ? 9 : 17));
  const size_t lame = xing + 120; // after "Info", flags, frames, bytes, TOC, quality
  if (lame + 24 > length)
    return -1;
  if (memcmp(frame + xing, "Info", 4) != 0 && memcmp(frame + xing, "Xing", 4) != 0)
    return -1;
  if (memcmp(frame + lame, "LAME", 4) != 0)
    return -1;
  return frame[lame + 21] << 4 | frame[lame + 22] >> 4;
}

// ------------------------------------------------------------ conformance

struct Conformance {
  std::string label;
  std::string bit;   // NAME.bit
  std::string pcm;   // NAME.pcm, the reference
  size_t start;      // where the caller starts in the stream
  int skippedFrames; // leading frames the reference leaves out
  // A damaged frame: the reference has damagedValues samples where we have
  // damagedFrames frames from damagedFrame on (-1: none; see the table).
  int damagedFrame;
  int damagedFrames;
  size_t damagedValues;
  bool lameGapless;   // the reference is trimmed like a gapless player
  bool channelSwitch; // see l3-he_mode in the table
};

Conformance Plain(const std::string &name) {
  return Conformance{name, name, name, 0, 0, -1, 0, 0, false, false};
}

std::vector<Conformance> ConformanceTable() {
  std::vector<Conformance> table;
  for (const char *name :
       {"M2L3_bitrate_16_all", "M2L3_bitrate_22_all", "M2L3_bitrate_24_all", "M2L3_compl24",
        "M2L3_noise", "l3-compl", "l3-he_32khz", "l3-he_44khz", "l3-he_48khz", "l3-he_free",
        "l3-hecommon", "l3-si", "l3-si_block", "l3-si_huff",
        // The reference stops where the stream switches to 48 kHz;
        // FormatChange below checks the rest.
        "l3-nonstandard-he_44_48khz", "l3-nonstandard-apetag", "l3-nonstandard-id3v1",
        "l3-nonstandard-id3v1-apetag", "l3-nonstandard-id3v2", "l3-nonstandard-id3v2-only",
        "l3-nonstandard-sideinfo-size", "l3-nonstandard-small", "l3-nonstandard-vbrtag-corrupted",
        "l3-nonstandard-vbrtag-empty", "l3-nonstandard-vbrtag-noframes",
        "l3-nonstandard-vbrtag-only", "l3-nonstandard-vbrtag-oob-read"})
    table.push_back(Plain(name));

  // Its first two frames need a bit reservoir that is not in the stream.
  Conformance sine = Plain("l3-sin1k0db");
  sine.skippedFrames = 2;
  table.push_back(sine);
  // Not in the README: the reference of a caller that starts at byte 633 (a
  // frame header, as after a seek); again two frames lack their reservoir.
  Conformance seek = sine;
  seek.label = "l3-sin1k0db_ofs633";
  seek.pcm = "l3-sin1k0db_ofs633";
  seek.start = 633;
  table.push_back(seek);

  // LAME's encoding of the same sine with an info frame. Its reference is
  // trimmed the gapless way: no info frame, and the encoder delay of the LAME
  // tag plus the decoder delay of 529 samples left out at the start.
  Conformance lame = Plain("l3-nonstandard-sin1k0db_lame_vbrtag");
  lame.lameGapless = true;
  table.push_back(lame);

  // l3-compl with one byte of side information damaged. Decoders differ on
  // what a damaged frame sounds like: the reference has some output for it
  // and then leaves out the next 4 or 5 frames (its decoder seems to have
  // dropped its bit reservoir), where the kit outputs silence for the damaged
  // frame and decodes the next ones (DamagedSideInfo below checks them against
  // l3-compl). Everything before and after that span must match.
  Conformance bigValues = Plain("l3-nonstandard-compl-sideinfo-bigvalues");
  bigValues.damagedFrame = 190; // big_values > 288
  bigValues.damagedFrames = 5;
  bigValues.damagedValues = 1152;
  table.push_back(bigValues);
  Conformance blockType = Plain("l3-nonstandard-compl-sideinfo-blocktype");
  blockType.damagedFrame = 81; // window switching with block type 0
  blockType.damagedFrames = 5;
  blockType.damagedValues = 1152;
  table.push_back(blockType);
  Conformance size = Plain("l3-nonstandard-compl-sideinfo-size");
  size.damagedFrame = 26; // the header says joint stereo: stereo side info
  size.damagedFrames = 6;
  size.damagedValues = 2304;
  table.push_back(size);

  // The stream switches mono -> stereo -> mono. libmpg123 (1.31) clears its
  // synthesis filterbank whenever the channel count changes (decode_update ->
  // frame_buffers), so the first 512 samples of each channel after a switch
  // lack the history the reference keeps; no API restores it. Those samples
  // are not compared; everything else must match.
  Conformance mode = Plain("l3-he_mode");
  mode.channelSwitch = true;
  table.push_back(mode);

  // Not here: l3-test45 and l3-test46, MPEG-2 intensity stereo, on which
  // decoders disagree (README); libmpg123 differs from their references by up
  // to 10917. IntensityStereo below checks what does not depend on that.
  return table;
}

const char *const kExcludedReferences[] = {"l3-test45", "l3-test46"};

void PrintTo(const Conformance &vector, std::ostream *out) { *out << vector.label; }

class ConformanceTest : public support::PartsTest, public testing::WithParamInterface<Conformance> {
protected:
  void SetUp() override {
    PartsTest::SetUp();
    SKIP_WITHOUT_VECTORS();
  }
};

TEST_P(ConformanceTest, MatchesReferenceWithinOne) {
  const Conformance &vector = GetParam();
  const std::vector<u8> stream = ReadVector(vector.bit);
  std::vector<s16> reference = ReadReference(vector.pcm);
  const std::vector<Frame> frames = DecodeStream(stream, vector.start);

  std::vector<s16> decoded;
  std::vector<bool> ignore;
  size_t skip = 0; // leading decoded samples the reference does not have
  for (size_t i = (size_t)vector.skippedFrames; i < frames.size(); i++) {
    const Frame &frame = frames[i];
    const int index = (int)i;
    if (vector.damagedFrame >= 0 && index >= vector.damagedFrame &&
        index < vector.damagedFrame + vector.damagedFrames) {
      if (index == vector.damagedFrame) {
        ASSERT_LE(decoded.size() + vector.damagedValues, reference.size());
        reference.erase(reference.begin() + (long)decoded.size(),
                        reference.begin() + (long)(decoded.size() + vector.damagedValues));
      }
      continue;
    }
    if (vector.lameGapless && i == 0) {
      EXPECT_EQ(frame.result, 0) << "info frame";
      EXPECT_TRUE(AllZero(frame.samples)) << "info frame";
      const int delay = LameEncoderDelay(stream.data() + frame.offset, (size_t)frame.consumed);
      ASSERT_GE(delay, 0) << "no LAME tag";
      skip = (size_t)(delay + 529) * (size_t)frames[1].info.frameChannels;
      continue;
    }
    const bool switched = i > 0 && frames[i - 1].info.frameChannels != frame.info.frameChannels;
    for (size_t k = 0; k < frame.samples.size(); k++)
      ignore.push_back(vector.channelSwitch && switched &&
                       k < 512 * (size_t)frame.info.frameChannels);
    decoded.insert(decoded.end(), frame.samples.begin(), frame.samples.end());
  }
  decoded.erase(decoded.begin(), decoded.begin() + (long)std::min(skip, decoded.size()));
  ignore.erase(ignore.begin(), ignore.begin() + (long)std::min(skip, ignore.size()));

  ASSERT_GE(decoded.size(), reference.size()) << "decoded less than the reference holds";
  std::string first;
  const size_t bad = CountMismatches(decoded, reference, &first, &ignore);
  EXPECT_EQ(bad, 0u) << bad << " of " << reference.size() << " samples off by more than 1, first "
                     << first;
  if (vector.channelSwitch) { // the exception above must stay a small one
    EXPECT_LT(std::count(ignore.begin(), ignore.end(), true), 4 * 1024);
  }
}

std::string ConformanceName(const ::testing::TestParamInfo<Conformance> &info) {
  std::string name = info.param.label;
  for (char &c : name)
    if (!isalnum((unsigned char)c))
      c = '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Vectors, ConformanceTest, ::testing::ValuesIn(ConformanceTable()),
                         ConformanceName);

// Every NAME.pcm with a NAME.bit is in the table or knowingly left out.
using DecoderVectors = support::PartsTest;

TEST_F(DecoderVectors, EveryReferenceIsCovered) {
  SKIP_WITHOUT_VECTORS();
  std::set<std::string> covered(std::begin(kExcludedReferences), std::end(kExcludedReferences));
  for (const Conformance &vector : ConformanceTable())
    covered.insert(vector.pcm);
  int references = 0;
  for (const auto &entry : std::filesystem::directory_iterator(kVectors)) {
    if (entry.path().extension() != ".pcm")
      continue;
    const std::string name = entry.path().stem().string();
    if (!std::filesystem::exists(kVectors + "/" + name + ".bit"))
      continue;
    references++;
    EXPECT_TRUE(covered.count(name)) << name << ".pcm is tested nowhere";
  }
  EXPECT_GT(references, 20);
}

// The intensity-stereo streams excluded above still decode frame for frame.
TEST_F(DecoderVectors, IntensityStereoDecodesEveryFrame) {
  SKIP_WITHOUT_VECTORS();
  for (const char *name : kExcludedReferences) {
    const std::vector<Frame> frames = DecodeStream(ReadVector(name));
    ASSERT_FALSE(frames.empty()) << name;
    for (size_t i = 0; i < frames.size(); i++) {
      EXPECT_EQ(frames[i].result, 0) << name << " frame " << i;
      EXPECT_EQ(frames[i].info.frameVersion, 1) << name;
    }
    EXPECT_EQ(Concatenate(frames).size(), ReadReference(name).size()) << name;
  }
}

// The damaged streams equal l3-compl except for the damaged frame (silence,
// failed) and the frames whose overlap or reservoir it feeds.
TEST_F(DecoderVectors, DamagedSideInfo) {
  SKIP_WITHOUT_VECTORS();
  struct Damage {
    const char *name;
    int frame;
    int affected; // frames after it that may differ
  } const damages[] = {
      {"l3-nonstandard-compl-sideinfo-bigvalues", 190, 1},
      {"l3-nonstandard-compl-sideinfo-blocktype", 81, 1},
      // Read as stereo, the frame gives its main data 15 bytes less to the
      // reservoir; the next three frames reach back past it.
      {"l3-nonstandard-compl-sideinfo-size", 26, 3},
  };
  const std::vector<s16> reference = ReadReference("l3-compl"); // 1152 mono samples a frame
  for (const Damage &damage : damages) {
    const std::vector<Frame> frames = DecodeStream(ReadVector(damage.name));
    ASSERT_GE(frames.size(), reference.size() / 1152) << damage.name;
    for (size_t i = 0; i < reference.size() / 1152; i++) {
      const Frame &frame = frames[i];
      const int index = (int)i;
      if (index == damage.frame) {
        EXPECT_LT(frame.result, 0) << damage.name;
        EXPECT_TRUE(AllZero(frame.samples)) << damage.name;
        EXPECT_EQ(frame.consumed, 192) << damage.name; // the whole frame
        continue;
      }
      EXPECT_EQ(frame.result, 0) << damage.name << " frame " << i;
      if (index > damage.frame && index <= damage.frame + damage.affected)
        continue;
      ASSERT_EQ(frame.samples.size(), 1152u) << damage.name << " frame " << i;
      const std::vector<s16> want(reference.begin() + (long)(i * 1152),
                                  reference.begin() + (long)((i + 1) * 1152));
      std::string first;
      EXPECT_EQ(CountMismatches(frame.samples, want, &first), 0u)
          << damage.name << " frame " << i << ": " << first;
    }
  }
}

// 44.1 kHz switching to 48 kHz mid-stream: it goes on decoding, and from the
// second 48 kHz frame on it sounds as the 48 kHz stream alone (the first one
// still overlaps with the last 44.1 kHz frame).
TEST_F(DecoderVectors, FormatChange) {
  SKIP_WITHOUT_VECTORS();
  const std::vector<Frame> frames = DecodeStream(ReadVector("l3-nonstandard-he_44_48khz"));
  const std::vector<Frame> first = DecodeStream(ReadVector("l3-he_44khz"));
  ASSERT_EQ(frames.size(), first.size() + DecodeStream(ReadVector("l3-he_48khz")).size());
  for (size_t i = 0; i < frames.size(); i++) {
    EXPECT_EQ(frames[i].result, 0) << "frame " << i;
    EXPECT_EQ(frames[i].info.frameSampleRate, i < first.size() ? 44100 : 48000) << "frame " << i;
  }
  std::vector<Frame> tail(frames.begin() + (long)first.size() + 1, frames.end());
  const std::vector<s16> reference = ReadReference("l3-he_48khz");
  const std::vector<s16> want(reference.begin() + (long)tail[0].samples.size(), reference.end());
  std::string mismatch;
  EXPECT_EQ(CountMismatches(Concatenate(tail), want, &mismatch), 0u) << mismatch;
}

// ------------------------------------------------------------ robustness

// Every nonstandard stream decodes to its end (DecodeStream checks the rules
// of every call; ASan and UBSan builds check the memory).
using DecoderRobustness = support::PartsTest;

TEST_F(DecoderRobustness, NonstandardStreamsDecodeToTheEnd) {
  SKIP_WITHOUT_VECTORS();
  int streams = 0;
  for (const auto &entry : std::filesystem::directory_iterator(kVectors)) {
    const std::string name = entry.path().stem().string();
    if (entry.path().extension() != ".bit" || name.rfind("l3-nonstandard-", 0) != 0)
      continue;
    streams++;
    SCOPED_TRACE(name);
    const std::vector<u8> stream = ReadVector(name);
    const std::vector<Frame> frames = DecodeStream(stream);
    size_t end = 0;
    for (const Frame &frame : frames) {
      EXPECT_GE(frame.offset, end) << "frames overlap";
      end = frame.offset + (size_t)frame.consumed;
    }
    EXPECT_LE(end, stream.size());
    // Starting at every byte of the first frame's neighbourhood works too.
    for (size_t start = 1; start < std::min<size_t>(stream.size(), 64); start += 7)
      DecodeStream(stream, start);
  }
  EXPECT_GE(streams, 15);
}

// Streams with random bytes overwritten, and cut at random places.
TEST_F(DecoderRobustness, DamagedStreams) {
  SKIP_WITHOUT_VECTORS();
  std::mt19937 random(20240613);
  for (const char *name : {"l3-compl", "M2L3_noise", "l3-he_free", "l3-he_mode",
                           "l3-nonstandard-big-iscf", "l3-nonstandard-sin1k0db_lame_vbrtag"}) {
    SCOPED_TRACE(name);
    const std::vector<u8> original = ReadVector(name);
    const size_t length = std::min<size_t>(original.size(), 24000);
    for (int round = 0; round < 12; round++) {
      std::vector<u8> stream(original.begin(), original.begin() + (long)length);
      const int changes = 1 << (round % 6);
      for (int k = 0; k < changes; k++)
        stream[random() % stream.size()] = (u8)random();
      stream.resize(stream.size() - random() % 500);
      DecodeStream(stream);
    }
  }
}

// ------------------------------------------------------------ buffer rules

// The bytes of the first frame of a stream.
std::vector<u8> FirstFrame(const char *name) {
  const std::vector<Frame> frames = DecodeStream(ReadVector(name));
  EXPECT_GE(frames.size(), 2u);
  const std::vector<u8> stream = ReadVector(name);
  return std::vector<u8>(stream.begin() + (long)frames[0].offset,
                         stream.begin() + (long)(frames[0].offset + (size_t)frames[0].consumed));
}

using DecoderBufferRules = support::PartsTest;

TEST_F(DecoderBufferRules, RejectedHeaderConsumesNothing) {
  SKIP_WITHOUT_VECTORS();
  std::vector<u8> good = FirstFrame("l3-hecommon");
  ASSERT_EQ(good.size(), 417u);
  ASSERT_EQ(good[1], 0xFB);
  struct Change {
    const char *what;
    int byte;
    u8 value;
  } const changes[] = {
      {"sync: first byte", 0, 0xFE},
      {"sync: three bits of the second byte", 1, 0xDB},
      {"version 01 (reserved)", 1, 0xEB},
      {"Layer I", 1, 0xFF},
      {"Layer II", 1, 0xFD},
      {"layer 00 (reserved)", 1, 0xF9},
      {"bit-rate index 15", 2, (u8)(0xF0 | (good[2] & 0x0F))},
      {"sample-rate index 3", 2, (u8)(good[2] | 0x0C)},
  };
  HMP3Decoder decoder = xmp3_AllocateBuffers();
  for (int decodedBefore = 0; decodedBefore < 2; decodedBefore++) {
    MP3FrameInfo info;
    if (decodedBefore) { // the info then stays that of the good frame
      std::vector<u8> copy = good;
      u8 *pointer = copy.data();
      s32 count = (s32)copy.size();
      s16 out[kMaxFrameSamples];
      ASSERT_EQ(MP3Decode(decoder, &pointer, &count, out, 0), 0);
    }
    MP3GetLastFrameInfo(decoder, &info);
    for (const Change &change : changes) {
      std::vector<u8> bad = good;
      bad[(size_t)change.byte] = change.value;
      u8 *pointer = bad.data();
      s32 count = (s32)bad.size();
      s16 out[kMaxFrameSamples];
      std::fill(std::begin(out), std::end(out), kSentinel);
      EXPECT_LT(MP3Decode(decoder, &pointer, &count, out, 0), 0) << change.what;
      EXPECT_EQ(pointer, bad.data()) << change.what;
      EXPECT_EQ(count, (s32)bad.size()) << change.what;
      EXPECT_TRUE(std::all_of(std::begin(out), std::end(out), [](s16 s) { return s == kSentinel; }))
          << change.what;
      MP3FrameInfo after;
      MP3GetLastFrameInfo(decoder, &after);
      EXPECT_EQ(0, memcmp(&info, &after, sizeof info)) << change.what;
    }
    // Fewer than four bytes: no header to accept.
    for (s32 short_count = 0; short_count < 4; short_count++) {
      u8 *pointer = good.data();
      s32 count = short_count;
      s16 out[4] = {kSentinel, kSentinel, kSentinel, kSentinel};
      EXPECT_LT(MP3Decode(decoder, &pointer, &count, out, 0), 0);
      EXPECT_EQ(pointer, good.data());
      EXPECT_EQ(count, short_count);
      EXPECT_EQ(out[0], kSentinel);
    }
  }
}

// Header (+ CRC) + side information of a frame, from its header alone.
s32 PrefixBytes(const u8 *header) {
  const bool mpeg1 = ((header[1] >> 3) & 3) == 3;
  const bool mono = (header[3] >> 6) == 3;
  const bool crc = (header[1] & 1) == 0;
  return 4 + (crc ? 2 : 0) + (mpeg1 ? (mono ? 17 : 32) : (mono ? 9 : 17));
}

TEST_F(DecoderBufferRules, TruncatedFrameConsumesHeaderAndSideInfo) {
  SKIP_WITHOUT_VECTORS();
  struct Case {
    const char *name;
    bool crc;   // make the header say a CRC follows
    s32 prefix; // header + CRC + side information
    s32 samples;
  } const cases[] = {
      {"l3-hecommon", false, 4 + 32, 2304},                                         // MPEG-1 stereo
      {"l3-compl", false, 4 + 17, 1152},                                            // MPEG-1 mono
      {"l3-hecommon", true, 4 + 2 + 32, 2304}, {"M2L3_noise", false, 4 + 17, 1152}, // MPEG-2 stereo
      {"M2L3_compl24", false, 4 + 9, 576},                                          // MPEG-2 mono
      {"M2L3_compl24", true, 4 + 2 + 9, 576},
  };
  for (const Case &c : cases) {
    std::vector<u8> frame = FirstFrame(c.name);
    if (c.crc)
      frame[1] &= 0xFE;
    ASSERT_EQ(PrefixBytes(frame.data()), c.prefix);
    // Cut anywhere in the frame after its header; then a few other bytes.
    for (s32 cut = 4; cut < (s32)frame.size(); cut++) {
      std::vector<u8> buffer(frame.begin(), frame.begin() + cut);
      u8 *pointer = buffer.data();
      s32 count = cut;
      s16 out[kMaxFrameSamples];
      std::fill(std::begin(out), std::end(out), kSentinel);
      HMP3Decoder decoder = xmp3_AllocateBuffers();
      EXPECT_LT(MP3Decode(decoder, &pointer, &count, out, 0), 0) << c.name << " cut " << cut;
      const s32 consumed = std::min(c.prefix, cut);
      EXPECT_EQ(pointer - buffer.data(), consumed) << c.name << " cut " << cut;
      EXPECT_EQ(count, cut - consumed) << c.name << " cut " << cut;
      EXPECT_TRUE(std::all_of(out, out + c.samples, [](s16 s) { return s == 0; }));
      EXPECT_TRUE(
          std::all_of(out + c.samples, std::end(out), [](s16 s) { return s == kSentinel; }));
      MP3FrameInfo info;
      MP3GetLastFrameInfo(decoder, &info);
      EXPECT_EQ(info.frameSamples, c.samples);
      EXPECT_EQ(info.frameLayer, 3);
    }
  }
  // The last frame of a stream cut short, reached by a real caller.
  std::vector<u8> stream = ReadVector("l3-si");
  const std::vector<Frame> whole = DecodeStream(stream);
  ASSERT_GT(whole.size(), 3u);
  const Frame &last = whole[whole.size() - 2];
  stream.resize(last.offset + 100);
  const std::vector<Frame> cut = DecodeStream(stream);
  const size_t index = whole.size() - 2;
  ASSERT_GT(cut.size(), index); // (the rest of the cut frame may hold false sync words)
  EXPECT_EQ(cut[index].offset, last.offset);
  EXPECT_LT(cut[index].result, 0);
  EXPECT_EQ(cut[index].consumed, 4 + 17); // l3-si is MPEG-1 mono
  EXPECT_TRUE(AllZero(cut[index].samples));
  for (size_t i = 0; i < index; i++)
    EXPECT_EQ(cut[i].samples, whole[i].samples) << i;
}

// A caller that reached the end of its buffer in the middle of a frame and
// goes on with the next frame: the stream has a gap, and decoding goes on as
// if the stream started there (frames reaching into the reservoir before the
// gap fail silently instead of decoding the wrong bytes).
TEST_F(DecoderBufferRules, DecodingAfterATruncatedFrameStartsAfresh) {
  SKIP_WITHOUT_VECTORS();
  const std::vector<u8> stream = ReadVector("l3-compl");
  const std::vector<Frame> whole = DecodeStream(stream);
  for (size_t gap : {size_t{40}, size_t{120}}) {
    const size_t cut = whole[gap].offset + 100; // the buffer ends in frame gap
    const std::vector<u8> head(stream.begin(), stream.begin() + (long)cut);
    HMP3Decoder decoder = xmp3_AllocateBuffers();
    const std::vector<Frame> before = DecodeStream(head, 0, decoder);
    ASSERT_EQ(before.size(), gap + 1);
    EXPECT_LT(before.back().result, 0);
    const std::vector<Frame> after = DecodeStream(stream, whole[gap + 1].offset, decoder);
    const std::vector<Frame> fresh = DecodeStream(stream, whole[gap + 1].offset);
    ASSERT_EQ(after.size(), fresh.size());
    EXPECT_LT(fresh[0].result, 0) << "the frame after the gap needs its reservoir";
    for (size_t i = 0; i < fresh.size(); i++) {
      EXPECT_EQ(after[i].result, fresh[i].result) << gap << " " << i;
      EXPECT_EQ(after[i].samples, fresh[i].samples) << gap << " " << i;
    }
  }
}

// A frame needs nothing after it: each frame alone in a buffer of exactly
// its length decodes as it does within the stream.
TEST_F(DecoderBufferRules, FrameNeedsNoNextHeader) {
  SKIP_WITHOUT_VECTORS();
  for (const char *name : {"l3-he_mode", "M2L3_noise"}) {
    const std::vector<u8> stream = ReadVector(name);
    const std::vector<Frame> frames = DecodeStream(stream);
    ASSERT_GT(frames.size(), 10u);
    HMP3Decoder decoder = xmp3_AllocateBuffers();
    for (size_t i = 0; i + 1 < frames.size(); i++) {
      std::vector<u8> alone(stream.begin() + (long)frames[i].offset,
                            stream.begin() + (long)(frames[i].offset + (size_t)frames[i].consumed));
      u8 *pointer = alone.data();
      s32 count = (s32)alone.size();
      s16 out[kMaxFrameSamples];
      ASSERT_EQ(MP3Decode(decoder, &pointer, &count, out, 0), frames[i].result) << name << " " << i;
      EXPECT_EQ(count, 0);
      EXPECT_TRUE(std::equal(frames[i].samples.begin(), frames[i].samples.end(), out))
          << name << " frame " << i;
    }
  }
}

TEST_F(DecoderBufferRules, FreeFormatFrameLengths) {
  SKIP_WITHOUT_VECTORS();
  const std::vector<u8> stream = ReadVector("l3-he_free");
  ASSERT_EQ(stream[2] >> 4, 0) << "bit-rate index 0";
  const std::vector<Frame> frames = DecodeStream(stream);
  // 68 frames, each ending where the next header starts: 391 bytes + padding.
  ASSERT_EQ(frames.size(), 68u);
  for (size_t i = 0; i < frames.size(); i++) {
    const Frame &frame = frames[i];
    const int padding = (stream[frame.offset + 2] >> 1) & 1;
    EXPECT_EQ(frame.result, 0) << "frame " << i;
    EXPECT_EQ(frame.offset, i ? frames[i - 1].offset + (size_t)frames[i - 1].consumed : 0);
    EXPECT_EQ(frame.consumed - padding, 391) << "frame " << i;
    // 391 bytes for 1152 samples at 44.1 kHz.
    EXPECT_EQ(frame.info.frameBitRate, 391 * 8 * 44100 / 1152) << "frame " << i;
    EXPECT_EQ(frame.info.frameSampleRate, 44100);
  }
  // The last frame has no next header to measure it by: it is as long as the
  // frames before it, and sounds as it does with a next header after it.
  const Frame &last = frames.back();
  EXPECT_EQ(last.offset + (size_t)last.consumed, stream.size());
  EXPECT_GT(*std::max_element(last.samples.begin(), last.samples.end()), 1000);
  std::vector<u8> followed = stream;
  followed.insert(followed.end(), stream.begin(), stream.begin() + 4);
  const std::vector<Frame> measured = DecodeStream(followed); // (the header alone: cut short)
  ASSERT_EQ(measured.size(), frames.size() + 1);
  EXPECT_EQ(measured[frames.size() - 1].samples, last.samples);
}

// A free-format header says nothing of its frame's length: the next header
// of its stream does. Without one, it is no frame (nothing consumed, nothing
// written, no frame info), unless it continues a free-format stream of its
// kind as that stream's last frame.
TEST_F(DecoderBufferRules, FreeFormatHeaderWithoutANextIsNoFrame) {
  SKIP_WITHOUT_VECTORS();
  const std::vector<u8> stream = ReadVector("l3-he_free");
  const std::vector<Frame> frames = DecodeStream(stream);
  ASSERT_GE(frames.size(), 2u);
  // A frame alone, or a header in junk (the free-format header of a 32 kHz
  // mono stream, then zeros).
  std::vector<u8> alone(stream.begin(), stream.begin() + frames[0].consumed);
  std::vector<u8> stray(600, 0);
  const u8 header[] = {0xFF, 0xFB, 0x08, 0xC0};
  std::copy(std::begin(header), std::end(header), stray.begin());
  for (std::vector<u8> *data : {&alone, &stray}) {
    HMP3Decoder decoder = xmp3_AllocateBuffers();
    u8 *pointer = data->data();
    s32 count = (s32)data->size();
    s16 out[kMaxFrameSamples];
    std::fill(std::begin(out), std::end(out), kSentinel);
    EXPECT_EQ(MP3Decode(decoder, &pointer, &count, out, 0), -6);
    EXPECT_EQ(pointer, data->data());
    EXPECT_EQ(count, (s32)data->size());
    EXPECT_EQ(out[0], kSentinel);
    MP3FrameInfo info;
    MP3GetLastFrameInfo(decoder, &info);
    EXPECT_EQ(info.frameSampleRate, 0);
  }
  // After a frame of the stream, the last frame takes its length, and when
  // the data end before that, it is a frame cut short.
  for (size_t cut : {size_t{0}, size_t{100}}) {
    std::vector<u8> two(stream.begin(),
                        stream.begin() + (long)(frames[0].consumed + frames[1].consumed - cut));
    const std::vector<Frame> got = DecodeStream(two);
    ASSERT_GE(got.size(), 2u) << cut;
    EXPECT_EQ(got[1].result < 0, cut != 0) << cut;
    EXPECT_EQ(got[1].consumed, cut ? 4 + 32 : frames[1].consumed) << cut;
    EXPECT_EQ(got[1].samples, cut ? std::vector<s16>(2304, 0) : frames[1].samples) << cut;
  }
}

// The header of a free-format stream of another format in junk before the
// first frame or between frames takes nothing from the stream: the frames
// around it decode as they do without it.
TEST_F(DecoderBufferRules, StrayFreeFormatHeaderChangesNothing) {
  SKIP_WITHOUT_VECTORS();
  const std::vector<u8> stream = ReadVector("l3-si");
  const std::vector<Frame> clean = DecodeStream(stream);
  ASSERT_GT(clean.size(), 20u);
  std::vector<u8> junk(300, 0x55);
  const u8 header[] = {0xFF, 0xFB, 0x08, 0xC0};
  std::copy(std::begin(header), std::end(header), junk.begin() + 100);
  for (size_t before : {size_t{0}, size_t{10}}) {
    std::vector<u8> damaged = stream;
    damaged.insert(damaged.begin() + (long)clean[before].offset, junk.begin(), junk.end());
    const std::vector<Frame> frames = DecodeStream(damaged);
    ASSERT_EQ(frames.size(), clean.size()) << before;
    for (size_t i = 0; i < frames.size(); i++) {
      EXPECT_EQ(frames[i].info.frameSampleRate, clean[i].info.frameSampleRate) << before;
      EXPECT_EQ(frames[i].samples, clean[i].samples) << before << " frame " << i;
    }
  }
}

TEST_F(DecoderBufferRules, InfoFrameIsSilent) {
  SKIP_WITHOUT_VECTORS();
  for (const char *name :
       {"l3-nonstandard-vbrtag-only", "l3-nonstandard-vbrtag-empty",
        "l3-nonstandard-vbrtag-corrupted", "l3-nonstandard-sin1k0db_lame_vbrtag"}) {
    const std::vector<u8> stream = ReadVector(name);
    const std::vector<Frame> frames = DecodeStream(stream);
    ASSERT_FALSE(frames.empty()) << name;
    EXPECT_EQ(frames[0].offset, 0u) << name;
    EXPECT_EQ(frames[0].result, 0) << name;
    EXPECT_EQ(frames[0].consumed, 417) << name; // the whole frame
    EXPECT_EQ(frames[0].samples.size(), 2304u) << name;
    EXPECT_TRUE(AllZero(frames[0].samples)) << name;
    EXPECT_EQ(frames[0].info.frameBitRate, 128000) << name;
  }
}

// A frame whose bit reservoir is not there fails silently, consumed whole,
// and the frames after it decode (the conformance of l3-sin1k0db checks what).
TEST_F(DecoderBufferRules, MissingReservoir) {
  SKIP_WITHOUT_VECTORS();
  const std::vector<u8> stream = ReadVector("l3-sin1k0db");
  const std::vector<Frame> frames = DecodeStream(stream);
  ASSERT_GT(frames.size(), 3u);
  for (int i = 0; i < 2; i++) {
    EXPECT_LT(frames[i].result, 0) << i;
    EXPECT_TRUE(AllZero(frames[i].samples)) << i;
    EXPECT_EQ(frames[i + 1].offset, frames[i].offset + (size_t)frames[i].consumed) << i;
    EXPECT_GE(frames[i].consumed, 417) << i;
    EXPECT_EQ(frames[i].info.frameSampleRate, 44100) << "info of a failed frame";
  }
  for (size_t i = 2; i < frames.size() - 1; i++)
    EXPECT_EQ(frames[i].result, 0) << i;
  // A caller starting in the middle, as after a seek, gets silence until the
  // reservoir has refilled, then what it would have had from the start
  // (after one more frame, whose overlap and filterbank differ).
  const size_t middle = frames[100].offset;
  const std::vector<Frame> seek = DecodeStream(stream, middle);
  ASSERT_EQ(seek.size(), frames.size() - 100);
  size_t good = 0;
  while (good < seek.size() && seek[good].result < 0)
    good++;
  EXPECT_LT(good, 4u);
  for (size_t i = good + 1; i + 1 < seek.size(); i++)
    EXPECT_EQ(seek[i].samples, frames[100 + i].samples) << "frame " << 100 + i;
}

TEST_F(DecoderBufferRules, ResetGivesIdenticalOutput) {
  SKIP_WITHOUT_VECTORS();
  const std::vector<u8> a = ReadVector("l3-si");
  const std::vector<u8> b = ReadVector("l3-he_mode");
  HMP3Decoder first = xmp3_AllocateBuffers();
  const std::vector<Frame> once = DecodeStream(a);
  const std::vector<Frame> twice = DecodeStream(a);
  ASSERT_EQ(once.size(), twice.size());
  for (size_t i = 0; i < once.size(); i++)
    EXPECT_EQ(once[i].samples, twice[i].samples) << i;
  // Half of another stream in between changes nothing either.
  std::vector<u8> half(b.begin(), b.begin() + (long)b.size() / 2);
  DecodeStream(half);
  const std::vector<Frame> thrice = DecodeStream(a);
  ASSERT_EQ(once.size(), thrice.size());
  for (size_t i = 0; i < once.size(); i++)
    EXPECT_EQ(once[i].samples, thrice[i].samples) << i;
  // One instance, with no info after the reset.
  HMP3Decoder again = xmp3_AllocateBuffers();
  EXPECT_EQ(first, again);
  MP3FrameInfo info;
  memset(&info, 0x55, sizeof info);
  MP3GetLastFrameInfo(again, &info);
  const MP3FrameInfo zero = {0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(0, memcmp(&info, &zero, sizeof info));
}

// With a CRC word after the header, the side information starts 2 bytes
// later: silent frames whose CRC word (unchecked) would read as a
// main_data_begin of 511 decode.
using DecoderCrc = support::PartsTest;

TEST_F(DecoderCrc, WordIsSkipped) {
  std::vector<u8> stream;
  for (int i = 0; i < 3; i++) {
    std::vector<u8> frame(417, 0);
    const u8 header[] = {0xFF, 0xFA, 0x90, 0x00, 0xFF, 0xFF}; // 128 kbit/s, 44.1 kHz, CRC
    std::copy(std::begin(header), std::end(header), frame.begin());
    stream.insert(stream.end(), frame.begin(), frame.end());
  }
  const std::vector<Frame> frames = DecodeStream(stream);
  ASSERT_EQ(frames.size(), 3u);
  for (const Frame &frame : frames) {
    EXPECT_EQ(frame.result, 0);
    EXPECT_EQ(frame.consumed, 417);
    EXPECT_TRUE(AllZero(frame.samples));
  }
}

// A silent MPEG-1 Layer III frame: 128 kbit/s, 44100 Hz, stereo, 417 bytes.
std::vector<u8> SilentFrame() {
  std::vector<u8> frame(417, 0);
  const u8 header[] = {0xFF, 0xFB, 0x90, 0x00};
  std::copy(std::begin(header), std::end(header), frame.begin());
  return frame;
}

// A header is taken only when the stream confirms it: the bytes after the
// frame hold the next header, of the same version, layer and sample rate, or
// the data end there. Anything else leaves the header rejected: nothing
// consumed, no output, no frame info.
struct Confirmation {
  const char *name;
  std::vector<u8> after; // the bytes after the frame
  bool taken;
};

void PrintTo(const Confirmation &c, std::ostream *out) { *out << c.name; }

class DecoderConfirmation : public support::PartsTest,
                            public testing::WithParamInterface<Confirmation> {};

TEST_P(DecoderConfirmation, TakesAHeaderOnlyWhenTheStreamConfirmsIt) {
  std::vector<u8> data = SilentFrame();
  data.insert(data.end(), GetParam().after.begin(), GetParam().after.end());
  HMP3Decoder decoder = xmp3_AllocateBuffers();
  u8 *pointer = data.data();
  s32 count = (s32)data.size();
  s16 out[kMaxFrameSamples];
  std::fill(std::begin(out), std::end(out), kSentinel);
  const s32 result = MP3Decode(decoder, &pointer, &count, out, 0);
  MP3FrameInfo info;
  MP3GetLastFrameInfo(decoder, &info);
  if (GetParam().taken) {
    EXPECT_EQ(result, 0);
    EXPECT_EQ(pointer - data.data(), 417);
    EXPECT_EQ(info.frameSampleRate, 44100);
  } else {
    EXPECT_LT(result, 0);
    EXPECT_EQ(pointer, data.data());
    EXPECT_EQ(count, (s32)data.size());
    EXPECT_EQ(out[0], kSentinel);
    EXPECT_EQ(info.frameSampleRate, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    After, DecoderConfirmation,
    ::testing::Values(Confirmation{"NothingMore", {}, true},
                      Confirmation{"LessThanAHeader", {0x12, 0x34, 0x56}, true},
                      Confirmation{"SameStream", {0xFF, 0xFB, 0x90, 0x00}, true},
                      // Bit rate, padding and mode may change from frame to frame.
                      Confirmation{"OtherBitRateAndMode", {0xFF, 0xFB, 0xA2, 0xC0}, true},
                      Confirmation{"Junk", {0x00, 0x00, 0x00, 0x00, 0x00}, false},
                      Confirmation{"OtherSampleRate", {0xFF, 0xFB, 0x94, 0x00}, false},
                      Confirmation{"OtherVersion", {0xFF, 0xF3, 0x90, 0x00}, false},
                      Confirmation{"OtherLayer", {0xFF, 0xFD, 0x90, 0x00}, false}),
    [](const ::testing::TestParamInfo<Confirmation> &info) { return info.param.name; });

// A frame that starts where a confirmed frame ended has the stream's word for
// it already: the last frame before junk or a tag is not lost. A header found
// anywhere else still needs its own confirmation.
using DecoderConfirmationByTheFrameBefore = support::PartsTest;

TEST_F(DecoderConfirmationByTheFrameBefore, LastFrameBeforeJunkIsTaken) {
  const std::vector<u8> frame = SilentFrame();
  std::vector<u8> data = frame;
  data.insert(data.end(), frame.begin(), frame.end());
  data.insert(data.end(), 100, 0);
  HMP3Decoder decoder = xmp3_AllocateBuffers();
  u8 *pointer = data.data();
  s32 count = (s32)data.size();
  s16 out[kMaxFrameSamples];
  ASSERT_EQ(MP3Decode(decoder, &pointer, &count, out, 0), 0);
  ASSERT_EQ(MP3Decode(decoder, &pointer, &count, out, 0), 0);
  EXPECT_EQ(count, 100);
  // The same frame before the same junk, with nothing before it.
  std::vector<u8> alone(data.begin() + 417, data.end());
  pointer = alone.data();
  count = (s32)alone.size();
  EXPECT_LT(MP3Decode(xmp3_AllocateBuffers(), &pointer, &count, out, 0), 0);
  EXPECT_EQ(pointer, alone.data());
}

TEST(DecoderFindSyncWord, EdgeCases) {
  const u8 sync[] = {0xFF, 0xE0};
  EXPECT_EQ(MP3FindSyncWord(sync, 2), 0) << "0xFF 0xE0 is the smallest sync";
  EXPECT_EQ(MP3FindSyncWord(sync, 1), -1);
  EXPECT_EQ(MP3FindSyncWord(sync, 0), -1);
  EXPECT_EQ(MP3FindSyncWord(sync, -5), -1);
  const u8 one[] = {0xFF};
  EXPECT_EQ(MP3FindSyncWord(one, 1), -1);
  const u8 almost[] = {0xFF, 0xDF, 0xFE, 0xFF, 0x7F, 0x00, 0xFF};
  EXPECT_EQ(MP3FindSyncWord(almost, sizeof almost), -1);
  const u8 last[] = {0x00, 0x12, 0xFF, 0xFF, 0xE3};
  EXPECT_EQ(MP3FindSyncWord(last, 5), 2) << "0xFF 0xFF is a sync word too";
  EXPECT_EQ(MP3FindSyncWord(last + 3, 2), 0);
  const u8 end[] = {0x00, 0x00, 0x00, 0xFF, 0xF3};
  EXPECT_EQ(MP3FindSyncWord(end, 5), 3) << "at count - 2";
  EXPECT_EQ(MP3FindSyncWord(end, 4), -1) << "its second byte is past count";
  std::vector<u8> big(5000, 0x00);
  big[4321] = 0xFF;
  big[4322] = 0xFB;
  big[100] = 0xFF; // no sync: 0x00 follows
  EXPECT_EQ(MP3FindSyncWord(big.data(), (s32)big.size()), 4321);
}

using DecoderFreeFormatEnd = support::PartsTest;

// At a free-format stream's end, the last frame, with no next header to
// measure it by, takes the length of the frames before it; a header after
// it of a free-format stream of another kind (here mono where the stream is
// stereo) is no frame of the stream, though it confirms the last frame: it
// is not decoded as one more, nor does it change the stream's format.
TEST_F(DecoderFreeFormatEnd, AStrayHeaderOfAnotherKindIsNoFrame) {
  const u8 stereo[] = {0xFF, 0xFB, 0x00, 0x00}; // MPEG-1, 44.1 kHz, free format
  const u8 mono[] = {0xFF, 0xFB, 0x00, 0xC0};
  const int kFrameBytes = 400; // silent: side information and main data all zero
  std::vector<u8> stream;
  for (int i = 0; i < 5; i++) {
    stream.insert(stream.end(), std::begin(stereo), std::end(stereo));
    stream.resize(stream.size() + kFrameBytes - 4, 0);
  }
  stream.insert(stream.end(), std::begin(mono), std::end(mono));
  stream.resize(stream.size() + 100, 0);
  const std::vector<Frame> frames = DecodeStream(stream);
  ASSERT_EQ(frames.size(), 5u);
  for (size_t i = 0; i < frames.size(); i++) {
    EXPECT_EQ(frames[i].result, 0) << "frame " << i;
    EXPECT_EQ(frames[i].consumed, kFrameBytes) << "frame " << i;
    EXPECT_EQ(frames[i].info.frameChannels, 2) << "frame " << i;
  }
}

using DecoderFrameInfo = support::PartsTest;

TEST_F(DecoderFrameInfo, Fields) {
  SKIP_WITHOUT_VECTORS();
  struct Case {
    const char *name;
    MP3FrameInfo want;
  } const cases[] = {
      {"l3-compl", {64000, 1, 48000, 16, 1152, 3, 0}},
      {"l3-hecommon", {128000, 2, 44100, 16, 2304, 3, 0}},
      {"M2L3_compl24", {128000, 1, 24000, 16, 576, 3, 1}},
      {"M2L3_noise", {96000, 2, 22050, 16, 1152, 3, 1}},
  };
  for (const Case &c : cases) {
    const std::vector<Frame> frames = DecodeStream(ReadVector(c.name));
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(0, memcmp(&frames[0].info, &c.want, sizeof c.want)) << c.name;
  }
  // MPEG-2.5 (none of the streams has a valid one): 64 kbit/s, 12 kHz, mono,
  // 384 bytes of silence.
  std::vector<u8> frame(384, 0);
  frame[0] = 0xFF;
  frame[1] = 0xE3; // MPEG-2.5, Layer III, no CRC
  frame[2] = 0x84; // 64 kbit/s, 12 kHz
  frame[3] = 0xC0; // mono
  HMP3Decoder decoder = xmp3_AllocateBuffers();
  u8 *pointer = frame.data();
  s32 count = (s32)frame.size();
  s16 out[kMaxFrameSamples];
  std::fill(std::begin(out), std::end(out), kSentinel);
  EXPECT_EQ(MP3Decode(decoder, &pointer, &count, out, 0), 0);
  EXPECT_EQ(count, 0);
  EXPECT_TRUE(std::all_of(out, out + 576, [](s16 s) { return s == 0; }));
  EXPECT_EQ(out[576], kSentinel);
  MP3FrameInfo info;
  MP3GetLastFrameInfo(decoder, &info);
  const MP3FrameInfo want = {64000, 1, 12000, 16, 576, 3, 2};
  EXPECT_EQ(0, memcmp(&info, &want, sizeof want));
}

} // namespace
