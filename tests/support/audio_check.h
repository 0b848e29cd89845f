// Test support for the audio pipeline: the reference decodes of the test
// MP3s, the stream the player should make of them, an IMA ADPCM decoder
// written apart from the player's encoder, WAV files read back, and measures
// of likeness and level.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace support {

// Little-endian numbers in a byte string, at byte offset `at`.
uint16_t Le16(const std::vector<uint8_t> &bytes, size_t at);
uint32_t Le32(const std::vector<uint8_t> &bytes, size_t at);

// A fixture's reference decode (NAME.ref.pcm by the mpg123 command): the
// format of one run of one format (the first unless told) and that run's
// first channel.
struct Reference {
  int rate = 0;
  int channels = 0;
  std::vector<int16_t> first;
  // Samples of one channel in one frame: 1152 for MPEG-1, 576 for MPEG-2/2.5.
  int FrameLength() const { return rate >= 32000 ? 1152 : 576; }
};
Reference LoadReference(const std::string &fixture, int run = 0);
// Every run of one format of a fixture's reference decode, in order.
std::vector<Reference> LoadReferences(const std::string &fixture);

// The 16000 Hz stream the player's source should deliver for `ref`: one frame
// of silence (the zeroed frame buffer) then the first channel, picked with the
// 16.16 step by the integer part of the running position, up to its last
// sample. `extra` source samples of silence may follow the reference's audio
// (frames the source decodes but the reference lacks). Empty when `ref` holds
// no reference.
std::vector<int16_t> ExpectedStream(const Reference &ref, size_t extra = 0);
// The same for a stream whose rate changes: runs of one rate each, one after
// the other (the silent frame is at the first run's rate). The position moves
// on by the step of the rate of the sample it stands at, so at a change of
// rate the first step into the new run is still the old rate's.
std::vector<int16_t> ExpectedStream(const std::vector<Reference> &runs, size_t extra = 0);
// The 16.16 step of the source for its rate.
uint32_t SourceStep(int rate);

// The samples `blocks` 256-byte blocks carry of a stream pulled 505 per
// block, as many as each carries: the stream cut or padded with silence.
std::vector<int16_t> BlockSamples(const std::vector<int16_t> &stream, size_t blocks);

// The 505 samples of one IMA ADPCM block; `lastIndex` gets the step index
// that its last code leaves.
std::vector<int16_t> DecodeImaBlock(const uint8_t *block, int *lastIndex = nullptr);
// One IMA ADPCM block of samples[0..504] encoded the textbook way, one
// decision after another, from step index `*index`, which it moves on.
std::vector<uint8_t> EncodeImaBlockStepByStep(const int16_t *samples, int *index);
// The samples of 256-byte blocks one after another (as a converted file's
// data follows its 60-byte header); a partial block at the end is left out.
std::vector<int16_t> DecodeImaBlocks(const uint8_t *data, size_t bytes);

// Signal-to-noise ratio in dB of `test` against `reference` over [begin, end)
// and within both; infinite where they are the same.
double SnrDb(const std::vector<int16_t> &reference, const std::vector<int16_t> &test, size_t begin,
             size_t end);
// The shift of `test` against `reference` (within ±maxLag) that fits best,
// by the least squared difference over [begin, end).
int BestLag(const std::vector<int16_t> &reference, const std::vector<int16_t> &test, size_t begin,
            size_t end, int maxLag);

// `samples` moved by `lag`: element i is samples[i + lag], silence outside.
std::vector<int16_t> Shifted(const std::vector<int16_t> &samples, int lag);

// Where a signal ends: just past its last sample louder than `level`.
size_t SignalEnd(const std::vector<int16_t> &samples, int level);

// Root mean square and peak of samples [from, to), within the samples.
double Rms(const std::vector<int16_t> &samples, size_t from, size_t to);
int MaxAbs(const std::vector<int16_t> &samples, size_t from, size_t to);
// Power of one frequency (Goertzel) in samples [from, to) at 16000 Hz.
double TonePower(const std::vector<int16_t> &samples, size_t from, size_t to, double hz);
// The frequency in Hz of a tone in samples [from, to) at 16000 Hz, from the
// first and last of its rising zero crossings, each placed between two
// samples by linear interpolation; 0 without two crossings.
double ToneFrequency(const std::vector<int16_t> &samples, size_t from, size_t to);

// A 16-bit PCM WAV file, such as a recording made with --record.
struct Wav {
  int rate = 0;
  int channels = 0;
  int bits = 0;
  std::vector<int16_t> samples;
};
bool ReadWav(const std::string &path, Wav *wav);

// Byte offsets of the MPEG audio frames of a file that starts with a frame
// and holds nothing else (the first is 0).
std::vector<size_t> FrameOffsets(const std::vector<uint8_t> &mp3);

// A test name for a fixture: "m1-44k-stereo-cbr128.mp3" gives
// "m1_44k_stereo_cbr128".
std::string TestName(const std::string &fixture);

} // namespace support
