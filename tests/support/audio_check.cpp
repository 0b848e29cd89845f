/*
 * Helpers that let tests check the app's audio output against fixtures. They load reference PCM
 * runs and predict the 16 kHz stream the app should produce by stepping through the source in
 * 16.16 fixed point. They also decode and re-encode 256-byte single-channel IMA ADPCM blocks.
 * Alignment, SNR, RMS, peak, Goertzel tone power and zero-crossing frequency compare or measure
 * samples over half-open index ranges. ReadWav and FrameOffsets parse 16-bit PCM WAV files and
 * walk MP3 frame headers.
 */
#include "support/audio_check.h"

#include "support/test_phone.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>

namespace support {

namespace {

const int kOutputRate = 16000;
// A block is a 4-byte header (first sample, step index, one spare byte) plus 252 bytes of 4-bit
// codes, so it holds 1 + 504 = 505 samples.
const size_t kBlockBytes = 256;
const int kBlockSamples = 505;
const double kPi = 3.14159265358979323846;

// The IMA ADPCM (DVI) tables, as every decoder of the format has them.
const int kIndexTable[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};
const int kStepTable[89] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,   21,    23,
    25,    28,    31,    34,    37,    41,    45,    50,    55,    60,    66,   73,    80,
    88,    97,    107,   118,   130,   143,   157,   173,   190,   209,   230,  253,   279,
    307,   337,   371,   408,   449,   494,   544,   598,   658,   724,   796,  876,   963,
    1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,  2272,  2499,  2749, 3024,  3327,
    3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,  9493, 10442, 11487,
    12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

} // namespace

// Reads little-endian values; at() throws std::out_of_range instead of reading past the end.
uint16_t Le16(const std::vector<uint8_t> &bytes, size_t at) {
  return (uint16_t)(bytes.at(at) | bytes.at(at + 1) << 8);
}

uint32_t Le32(const std::vector<uint8_t> &bytes, size_t at) {
  return Le16(bytes, at) | (uint32_t)Le16(bytes, at + 2) << 16;
}

Reference LoadReference(const std::string &fixture, int run) {
  Reference ref;
  std::ifstream text(fixture + ".ref.txt");
  size_t start = 0, bytes = 0;
  // The text file holds one "rate channels bytes" triple per run, and run r's PCM follows the
  // bytes of runs 0..r-1 in the .pcm file, so start sums the earlier byte counts.
  for (int i = 0; i <= run; i++) {
    start += bytes;
    text >> ref.rate >> ref.channels >> bytes;
  }
  std::vector<uint8_t> pcm = ReadFile(fixture + ".ref.pcm");
  // A missing run, zero channels or a short .pcm file gives a default Reference; LoadReferences
  // keeps loading only while the returned rate is positive.
  if (!text || ref.channels == 0 || pcm.size() < start + bytes)
    return Reference();
  // Keeps only the first channel: each step skips one whole interleaved frame of 2 * channels
  // bytes.
  for (size_t at = start; at + 1 < start + bytes; at += 2 * (size_t)ref.channels)
    ref.first.push_back((int16_t)Le16(pcm, at));
  return ref;
}

std::vector<Reference> LoadReferences(const std::string &fixture) {
  std::vector<Reference> runs;
  for (Reference run; (run = LoadReference(fixture, (int)runs.size())).rate > 0;)
    runs.push_back(run);
  return runs;
}

// Source samples advanced per output sample in 16.16 fixed point: 8000 Hz gives 32768 (half a
// sample), 16000 Hz gives 65536.
uint32_t SourceStep(int rate) { return (uint32_t)((uint64_t)rate * 65536 / kOutputRate); }

std::vector<int16_t> ExpectedStream(const Reference &ref, size_t extra) {
  return ExpectedStream(std::vector<Reference>{ref}, extra);
}

std::vector<int16_t> ExpectedStream(const std::vector<Reference> &runs, size_t extra) {
  if (runs.empty() ||
      std::any_of(runs.begin(), runs.end(), [](const Reference &run) { return run.rate <= 0; }))
    return {};
  // The stream starts with the first run's FrameLength() zero samples.
  std::vector<int16_t> source((size_t)runs[0].FrameLength(), 0);
  std::vector<size_t> ends; // where each run ends in source
  for (const Reference &run : runs) {
    source.insert(source.end(), run.first.begin(), run.first.end());
    ends.push_back(source.size());
  }
  // The extra zeros count as part of the last run, so its end moves to cover them.
  source.resize(source.size() + extra, 0);
  ends.back() = source.size();
  // Every sample decoded is delivered, the last partial second too; the
  // stream ends where the position passes the last source sample.
  uint64_t end = (uint64_t)source.size() * 65536;
  std::vector<int16_t> stream;
  size_t run = 0;
  // Each output takes the source sample under position, without interpolation, and the first
  // output is already one step in; past a run's end the step switches to the next run's rate.
  // Example: one 8000 Hz run of 4 samples gives end 262144 and positions 32768 up to 229376,
  // picking indices 0,1,1,2,2,3,3, so seven samples.
  for (uint64_t position = SourceStep(runs[0].rate); position < end;) {
    stream.push_back(source[position >> 16]);
    while (ends[run] <= position >> 16)
      run++;
    position += SourceStep(runs[run].rate);
  }
  return stream;
}

// Pads with zeros, or truncates, to the length DecodeImaBlocks yields for that many blocks.
std::vector<int16_t> BlockSamples(const std::vector<int16_t> &stream, size_t blocks) {
  std::vector<int16_t> out(blocks * kBlockSamples, 0);
  std::copy_n(stream.begin(), std::min(stream.size(), out.size()), out.begin());
  return out;
}

// The header holds the first sample as little-endian bytes 0-1 and the step index in byte 2,
// capped at 88.
std::vector<int16_t> DecodeImaBlock(const uint8_t *block, int *lastIndex) {
  std::vector<int16_t> out(kBlockSamples);
  int predictor = (int16_t)(block[0] | block[1] << 8);
  int index = std::min<int>(block[2], 88);
  out[0] = (int16_t)predictor;
  for (int n = 1; n < kBlockSamples; n++) {
    // Sample n lives in byte 4 + (n-1)/2, with odd n in the low nibble, so samples 1 and 2 share
    // byte 4.
    int byte = block[4 + (n - 1) / 2];
    int code = n % 2 ? byte & 15 : byte >> 4;
    int step = kStepTable[index];
    // The magnitude is rebuilt from step/8 plus the three low code bits; bit 8 is the sign.
    int difference = step >> 3;
    if (code & 4)
      difference += step;
    if (code & 2)
      difference += step >> 1;
    if (code & 1)
      difference += step >> 2;
    predictor += code & 8 ? -difference : difference;
    predictor = std::clamp(predictor, -32768, 32767);
    index = std::clamp(index + kIndexTable[code], 0, 88);
    out[n] = (int16_t)predictor;
  }
  // When given, lastIndex receives the step index after the final sample.
  if (lastIndex)
    *lastIndex = index;
  return out;
}

// *index is both the starting step index stored in the header and the index after the block on
// return, so consecutive calls chain blocks.
std::vector<uint8_t> EncodeImaBlockStepByStep(const int16_t *samples, int *index) {
  // Zero-filled so that codes can be OR-ed in nibble by nibble; byte 3 stays zero.
  std::vector<uint8_t> block(kBlockBytes, 0);
  int predictor = samples[0];
  block[0] = (uint8_t)samples[0];
  block[1] = (uint8_t)((uint16_t)samples[0] >> 8);
  block[2] = (uint8_t)*index;
  for (int n = 1; n < kBlockSamples; n++) {
    int step = kStepTable[*index];
    int difference = samples[n] - predictor;
    int code = 0;
    if (difference < 0) {
      code = 8;
      difference = -difference;
    }
    // The bits are chosen greedily against step, step/2 and step/4, and change adds exactly what
    // the decoder adds, so predictor follows the decoded output rather than the input. Example:
    // step 16, difference 21 sets bit 4 (leaving 5), skips bit 2, then sets bit 1 (leaving 1),
    // giving code 5 and change 2+16+4=22.
    int change = step >> 3;
    for (int bit = 4; bit; bit >>= 1, step >>= 1) {
      if (difference >= step) {
        code |= bit;
        difference -= step;
        change += step;
      }
    }
    predictor = std::clamp(predictor + (code & 8 ? -change : change), -32768, 32767);
    *index = std::clamp(*index + kIndexTable[code], 0, 88);
    block[4 + (n - 1) / 2] |= (uint8_t)(n % 2 ? code : code << 4);
  }
  return block;
}

std::vector<int16_t> DecodeImaBlocks(const uint8_t *data, size_t bytes) {
  std::vector<int16_t> out;
  // A trailing partial block is dropped.
  for (size_t at = 0; at + kBlockBytes <= bytes; at += kBlockBytes) {
    std::vector<int16_t> pcm = DecodeImaBlock(data + at);
    out.insert(out.end(), pcm.begin(), pcm.end());
  }
  return out;
}

double SnrDb(const std::vector<int16_t> &reference, const std::vector<int16_t> &test, size_t begin,
             size_t end) {
  double signal = 0, noise = 0;
  // The range [begin, end) is clipped to both lengths; an empty range or identical samples give
  // infinity.
  for (size_t i = begin; i < end && i < reference.size() && i < test.size(); i++) {
    double difference = (double)test[i] - reference[i];
    signal += (double)reference[i] * reference[i];
    noise += difference * difference;
  }
  if (noise == 0)
    return std::numeric_limits<double>::infinity();
  return 10 * std::log10(signal / noise);
}

int BestLag(const std::vector<int16_t> &reference, const std::vector<int16_t> &test, size_t begin,
            size_t end, int maxLag) {
  int best = 0;
  double bestError = std::numeric_limits<double>::max();
  // Compares test[i + lag] with reference[i], counting out-of-range samples as zero; the strict <
  // keeps the most negative of equally good lags.
  for (int lag = -maxLag; lag <= maxLag; lag++) {
    double error = 0;
    for (size_t i = begin; i < end; i++) {
      long at = (long)i + lag;
      double other = at >= 0 && (size_t)at < test.size() ? test[(size_t)at] : 0;
      double value = i < reference.size() ? reference[i] : 0;
      error += (other - value) * (other - value);
    }
    if (error < bestError)
      bestError = error, best = lag;
  }
  return best;
}

// Sets out[i] = samples[i + lag], with zeros outside, so shifting test by BestLag's result lines
// it up with the reference.
std::vector<int16_t> Shifted(const std::vector<int16_t> &samples, int lag) {
  std::vector<int16_t> out(samples.size(), 0);
  for (size_t i = 0; i < out.size(); i++) {
    long at = (long)i + lag;
    if (at >= 0 && (size_t)at < samples.size())
      out[i] = samples[(size_t)at];
  }
  return out;
}

// Returns one past the last sample louder than level, or 0 when there is none.
size_t SignalEnd(const std::vector<int16_t> &samples, int level) {
  size_t end = samples.size();
  while (end > 0 && std::abs((int)samples[end - 1]) <= level)
    end--;
  return end;
}

double Rms(const std::vector<int16_t> &samples, size_t from, size_t to) {
  double sum = 0;
  to = std::min(to, samples.size());
  for (size_t i = from; i < to; i++)
    sum += (double)samples[i] * samples[i];
  // An empty or inverted range gives 0 instead of dividing by zero.
  return to > from ? std::sqrt(sum / (double)(to - from)) : 0;
}

int MaxAbs(const std::vector<int16_t> &samples, size_t from, size_t to) {
  int peak = 0;
  for (size_t i = from; i < std::min(to, samples.size()); i++)
    peak = std::max(peak, std::abs((int)samples[i]));
  return peak;
}

// Goertzel filter at hz for the 16 kHz rate; dividing by the squared length keeps ranges of
// different lengths comparable, and an empty range gives 0.
double TonePower(const std::vector<int16_t> &samples, size_t from, size_t to, double hz) {
  to = std::min(to, samples.size());
  double coefficient = 2 * std::cos(2 * kPi * hz / kOutputRate), s1 = 0, s2 = 0;
  for (size_t i = from; i < to; i++) {
    double s0 = samples[i] + coefficient * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  double n = to > from ? (double)(to - from) : 1;
  return (s1 * s1 + s2 * s2 - coefficient * s1 * s2) / (n * n);
}

// Places each rising crossing (a negative sample followed by a non-negative one) by linear
// interpolation and divides the cycles between the first and last crossing by their distance.
// Example: a 1000 Hz tone repeats every 16 samples; crossings at 0.5, 16.5 and 32.5 give 2 / 32 *
// 16000 = 1000. Fewer than two crossings give 0.
double ToneFrequency(const std::vector<int16_t> &samples, size_t from, size_t to) {
  to = std::min(to, samples.size());
  double first = 0, last = 0;
  size_t crossings = 0;
  for (size_t i = from + 1; i < to; i++) {
    if (samples[i - 1] >= 0 || samples[i] < 0)
      continue;
    double at = (double)(i - 1) + (double)-samples[i - 1] / (samples[i] - samples[i - 1]);
    if (crossings++ == 0)
      first = at;
    last = at;
  }
  return crossings < 2 ? 0 : (double)(crossings - 1) / (last - first) * kOutputRate;
}

bool ReadWav(const std::string &path, Wav *wav) {
  std::vector<uint8_t> bytes = ReadFile(path);
  // Walks the RIFF chunks after the 12-byte header; chunk bodies are padded to even length.
  if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) ||
      std::memcmp(&bytes[8], "WAVE", 4))
    return false;
  bool format = false;
  for (size_t at = 12; at + 8 <= bytes.size();) {
    uint32_t size = Le32(bytes, at + 4);
    size_t body = at + 8;
    // A chunk that claims more bytes than remain fails the read.
    if (body + size > bytes.size())
      return false;
    // The format must be PCM (tag 1) and come before the data chunk, which is accepted only at 16
    // bits; the first such chunk ends the walk.
    if (!std::memcmp(&bytes[at], "fmt ", 4) && size >= 16 && Le16(bytes, body) == 1) {
      wav->channels = Le16(bytes, body + 2);
      wav->rate = (int)Le32(bytes, body + 4);
      wav->bits = Le16(bytes, body + 14);
      format = true;
    } else if (!std::memcmp(&bytes[at], "data", 4) && format && wav->bits == 16) {
      wav->samples.resize(size / 2);
      for (size_t i = 0; i < wav->samples.size(); i++)
        wav->samples[i] = (int16_t)Le16(bytes, body + 2 * i);
      return true;
    }
    at += 8 + size + (size & 1);
  }
  return false;
}

std::vector<size_t> FrameOffsets(const std::vector<uint8_t> &mp3) {
  static const int kBitRates[2][16] = {
      {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},
      {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}};
  static const int kRates[3][3] = {
      {44100, 48000, 32000}, {22050, 24000, 16000}, {11025, 12000, 8000}};
  std::vector<size_t> offsets;
  // Walks consecutive MPEG audio frames from offset 0 and stops at the first bytes that are not a
  // valid header, so anything in front of the first frame yields no offsets.
  for (size_t at = 0; at + 4 <= mp3.size();) {
    const uint8_t *h = &mp3[at];
    int versionBits = h[1] >> 3 & 3;
    int rateIndex = h[2] >> 2 & 3;
    if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0 || versionBits == 1 || rateIndex == 3)
      break;
    // Version bits 3, 2 and 0 select MPEG-1, MPEG-2 and MPEG-2.5; a bit rate index of 0 or 15 ends
    // the walk.
    int version = versionBits == 3 ? 0 : versionBits == 2 ? 1 : 2;
    int bitRate = kBitRates[version ? 1 : 0][h[2] >> 4];
    if (bitRate == 0)
      break;
    // Frame length is 144000 * kbps / rate for MPEG-1 and 72000 * kbps / rate for the others, plus
    // the padding bit. Example: 128 kbps at 44100 Hz gives 417 bytes, or 418 when padded.
    size_t length = (size_t)((version ? 72000 : 144000) * bitRate / kRates[version][rateIndex] +
                             (h[2] >> 1 & 1));
    offsets.push_back(at);
    at += length;
  }
  return offsets;
}

std::string TestName(const std::string &fixture) {
  // Drops the last extension and turns every non-alphanumeric character into '_', so "a-b.c.mp3"
  // gives "a_b_c"; a name without a dot is kept whole.
  std::string name = fixture.substr(0, fixture.rfind('.'));
  for (auto &c : name)
    c = std::isalnum((unsigned char)c) ? c : '_';
  return name;
}

} // namespace support
