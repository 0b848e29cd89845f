// The IMA ADPCM block encoder and the WAV header template; the blocks are
// checked by decoding them with a decoder written apart from the encoder.
#include "app/state.h"
#include "audio/audio.h"
#include "support/audio_check.h"

#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <utility>
#include <vector>

using namespace lyrnix;

namespace {

// The encoder's input: 506 samples, one more than a block carries, so that a
// read past the 505th would show.
using Input = std::vector<s16>;
using Block = std::vector<u8>;

Block Encode(const Input &samples, s16 stepIndex) {
  ima_step = stepIndex;
  Block block(256, 0xEE);
  ImaCodeBlock(samples.data(), block.data());
  return block;
}

s16 Tone(int n, double amplitude) {
  return (s16)std::lround(amplitude * std::sin(2 * M_PI * 440 * n / 16000.0));
}

TEST(ImaCodeBlock, SilenceFromStepIndexZeroIsAllZero) {
  Block block = Encode(Input(506, 0), 0);
  EXPECT_EQ(block, Block(256, 0));
  EXPECT_EQ(ima_step, 0);
}

TEST(ImaCodeBlock, SilenceWalksTheStepIndexDownFrom88ToZero) {
  Block block = Encode(Input(506, 0), 88);
  EXPECT_EQ(block[0], 0x00);
  EXPECT_EQ(block[1], 0x00);
  EXPECT_EQ(block[2], 0x58);
  EXPECT_EQ(block[3], 0x00);
  // The first code overshoots by step/8; the second corrects downwards.
  EXPECT_EQ(block[4], 0x80);
  EXPECT_EQ(ima_step, 0);
}

TEST(ImaCodeBlock, FirstCodesOfARamp) {
  Input samples(506, 0);
  samples[1] = 100;
  samples[2] = 200;
  // 41 (the predictor after two codes) plus 34, the step of index 16: exactly
  // one step up, code 4, only if the index after two codes is 16.
  samples[3] = 75;
  Block block = Encode(samples, 0);
  EXPECT_EQ(block[4], 0x77);
  EXPECT_EQ(block[5] & 0x0F, 4);
  std::vector<int16_t> decoded = support::DecodeImaBlock(block.data());
  EXPECT_EQ(decoded[1], 11);
  EXPECT_EQ(decoded[2], 41);
  EXPECT_EQ(decoded[3], 41 + 34 + 34 / 8);
}

TEST(ImaCodeBlock, Sample505IsNeverRead) {
  Input samples(506);
  for (int n = 0; n < 506; n++)
    samples[n] = Tone(n, 9000);
  Block expected = Encode(samples, 20);
  s16 stepAfter = ima_step;
  for (s16 last : {(s16)-32768, (s16)0, (s16)32767}) {
    samples[505] = last;
    EXPECT_EQ(Encode(samples, 20), expected);
    EXPECT_EQ(ima_step, stepAfter);
  }
}

TEST(ImaCodeBlock, AlternatingFullScaleDrivesTheStepIndexTo88AndNoFurther) {
  Input samples(506);
  for (int n = 0; n < 506; n++)
    samples[n] = n % 2 ? -32768 : 32767;
  Encode(samples, 0);
  EXPECT_EQ(ima_step, 88);
  Block again = Encode(samples, 88);
  EXPECT_EQ(again[2], 88);
  EXPECT_EQ(ima_step, 88);
}

// A jump to a limit with the largest step overshoots it by vpdiff; the
// predictor must stop at the limit (where the decoder stops too), not wrap
// round to the other sign or run on past it.
TEST(ImaCodeBlock, PredictorStopsAtTheLimits) {
  for (s16 limit : {(s16)32767, (s16)-32768}) {
    Input samples(506, limit);
    samples[0] = 0;
    Block block = Encode(samples, 88);
    // The first code jumps to the limit with the largest step; the second
    // sample is the limit itself, which the predictor then holds: code 0.
    EXPECT_EQ(block[4], limit > 0 ? 0x04 : 0x0C);
    std::vector<int16_t> decoded = support::DecodeImaBlock(block.data());
    for (int n = 1; n < 505; n++)
      ASSERT_EQ(decoded[n] > 0, limit > 0) << "sample " << n << " of limit " << limit;
    // Encoder and decoder agree on the predictor only if both clamped: the
    // decoded end then settles on the limit.
    for (int n = 400; n < 505; n++)
      ASSERT_LE(std::abs(decoded[n] - limit), 8) << "sample " << n << " of limit " << limit;
  }
}

TEST(ImaCodeBlock, NextBlockHeaderCarriesTheIndexTheLastCodeLeft) {
  Input first(506), second(506);
  for (int n = 0; n < 506; n++) {
    first[n] = Tone(n, 3000 + 20 * n);
    second[n] = Tone(n + 506, 3000);
  }
  Block a = Encode(first, 0);
  s16 left = ima_step;
  int decodedIndex = -1;
  support::DecodeImaBlock(a.data(), &decodedIndex);
  EXPECT_EQ(left, decodedIndex);
  EXPECT_GT(left, 0);
  Block b(256);
  ImaCodeBlock(second.data(), b.data());
  EXPECT_EQ(b[2], left);
  EXPECT_EQ(b[3], 0);
}

// Bit for bit the textbook encoder, from every step index, on inputs that
// take every path: silence, small and full-scale noise, full-scale
// alternation, steps and ramps that run into both limits.
TEST(ImaCodeBlock, MatchesTheStepByStepEncoderFromEveryIndex) {
  std::vector<std::pair<const char *, Input>> inputs;
  uint32_t seed = 1;
  auto random = [&seed] { return seed = seed * 1664525u + 1013904223u; };
  Input noise(506), quiet(506), alternating(506), steps(506), ramp(506);
  for (int n = 0; n < 506; n++) {
    noise[n] = (s16)(random() >> 16);
    quiet[n] = (s16)((int)(random() >> 24) - 128);
    alternating[n] = n % 2 ? -32768 : 32767;
    steps[n] = (s16)((n / 50) % 2 ? 30000 : -30000);
    ramp[n] = (s16)(-32768 + n * 130);
  }
  inputs = {{"silence", Input(506, 0)},   {"noise", noise}, {"quiet", quiet},
            {"alternating", alternating}, {"steps", steps}, {"ramp", ramp}};
  for (const auto &input : inputs) {
    for (int start = 0; start <= 88; start++) {
      int index = start;
      std::vector<uint8_t> expected =
          support::EncodeImaBlockStepByStep(input.second.data(), &index);
      ASSERT_EQ(Encode(input.second, (s16)start), expected) << input.first << " from " << start;
      ASSERT_EQ(ima_step, index) << input.first << " from " << start;
    }
  }
}

TEST(ImaCodeBlock, TonesSurviveTheRoundTrip) {
  Input samples(506);
  for (int n = 0; n < 506; n++)
    samples[n] = Tone(n, 12000);
  ima_step = 0;
  Block block(256);
  // The first block starts from index 0 and must climb; the second starts
  // where the first left off.
  ImaCodeBlock(samples.data(), block.data());
  ImaCodeBlock(samples.data(), block.data());
  std::vector<int16_t> decoded = support::DecodeImaBlock(block.data());
  std::vector<int16_t> original(samples.begin(), samples.begin() + 505);
  EXPECT_EQ(decoded[0], samples[0]);
  EXPECT_GT(support::SnrDb(original, decoded, 0, 505), 25);
}

// ---------------------------------------------------------------- WAV header

struct HeaderField {
  int offset;
  int width;
  uint32_t value;   // a little-endian number
  const char *text; // or four characters
};

TEST(WavHdr, EverySixtyBytes) {
  const HeaderField fields[] = {
      {0, 4, 0, "RIFF"},         {4, 4, 4934964, nullptr}, {8, 4, 0, "WAVE"},
      {12, 4, 0, "fmt "},        {16, 4, 20, nullptr},     {20, 2, 0x0011, nullptr},
      {22, 2, 1, nullptr},       {24, 4, 16000, nullptr},  {28, 4, 8110, nullptr},
      {32, 2, 256, nullptr},     {34, 2, 4, nullptr},      {36, 2, 2, nullptr},
      {38, 2, 505, nullptr},     {40, 4, 0, "fact"},       {44, 4, 4, nullptr},
      {48, 4, 9734400, nullptr}, {52, 4, 0, "data"},       {56, 4, 4934912, nullptr},
  };
  const std::vector<uint8_t> header(WavHdr, WavHdr + 60);
  int covered = 0;
  for (const HeaderField &field : fields) {
    ASSERT_EQ(field.offset, covered) << "the fields follow each other";
    if (field.text)
      EXPECT_EQ(std::string((const char *)WavHdr + field.offset, 4), field.text)
          << "offset " << field.offset;
    else
      EXPECT_EQ(field.width == 2 ? support::Le16(header, field.offset)
                                 : support::Le32(header, field.offset),
                field.value)
          << "offset " << field.offset;
    covered += field.width;
  }
  EXPECT_EQ(covered, 60);
}

} // namespace
