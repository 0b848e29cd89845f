/*
 * Decodes mono IMA ADPCM in 256-byte blocks of 505 samples, builds the 16000 Hz stream expected
 * from an MP3's reference decode, and measures signals by SNR, RMS, peak and Goertzel tone power.
 * It reads recordings as 16-bit samples past a 44-byte header. It also holds the settings,
 * screen-text and shell-command helpers, and the ffmpeg check that compares ffmpeg's warnings for
 * a file with those for a file ffmpeg makes itself.
 */
#include "support/wav_check.h"

#include "platform/host/display.h"
#include "support/phone.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <sys/wait.h>

namespace support {

namespace {

// How the step index moves after each 4-bit code: only the low three bits count, so magnitudes 0
// to 3 lower it by one and 4 to 7 raise it by 2, 4, 6 or 8.
const int kIndexTable[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};
// Step sizes for step indexes 0 to 88; the decoder keeps its index within that range.
const int kStepTable[89] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,   21,    23,
    25,    28,    31,    34,    37,    41,    45,    50,    55,    60,    66,   73,    80,
    88,    97,    107,   118,   130,   143,   157,   173,   190,   209,   230,  253,   279,
    307,   337,   371,   408,   449,   494,   544,   598,   658,   724,   796,  876,   963,
    1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,  2272,  2499,  2749, 3024,  3327,
    3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,  9493, 10442, 11487,
    12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

// A block is a 4-byte header (predictor low and high, step index, and a byte the decoder does not
// read) and 252 bytes of codes: 504 codes plus the header sample make 505.
const size_t kBlockBytes = 256;
const size_t kBlockSamples = 505;
const int kOutputRate = 16000;
const double kPi = 3.14159265358979323846;

void DecodeBlock(const uint8_t *block, std::vector<int16_t> *out) {
  // The header's predictor is signed 16-bit and is itself the block's first sample.
  int predictor = (int16_t)(block[0] | block[1] << 8);
  // An index past the table is clamped to 88 instead of being read out of range.
  int index = block[2] > 88 ? 88 : block[2];
  out->push_back((int16_t)predictor);
  for (size_t n = 1; n < kBlockSamples; n++) {
    // Code n lies in byte 4 + (n-1)/2, odd n in the low nibble and even n in the high one: n=1 is
    // byte 4 low, n=2 byte 4 high, n=504 byte 255 high.
    int code = (block[4 + (n - 1) / 2] >> ((n & 1) ? 0 : 4)) & 15;
    int step = kStepTable[index];
    // The difference is rebuilt from the magnitude bits: step/8, plus step for bit 4, step/2 for
    // bit 2 and step/4 for bit 1. With step 16 and code 5: 2 + 16 + 4 = 22, added because bit 8 is
    // clear.
    int diff = step >> 3;
    if (code & 4)
      diff += step;
    if (code & 2)
      diff += step >> 1;
    if (code & 1)
      diff += step >> 2;
    predictor += (code & 8) ? -diff : diff;
    // Predictor and index are clamped after every sample, so no code can leave the 16-bit range or
    // the table.
    predictor = std::max(-32768, std::min(32767, predictor));
    index = std::max(0, std::min(88, index + kIndexTable[code]));
    out->push_back((int16_t)predictor);
  }
}

std::string ReadText(const std::string &path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

} // namespace

uint16_t Le16(const std::vector<uint8_t> &bytes, size_t at) {
  // at() checks the range, so a read past the end throws std::out_of_range.
  return (uint16_t)(bytes.at(at) | bytes.at(at + 1) << 8);
}

uint32_t Le32(const std::vector<uint8_t> &bytes, size_t at) {
  // Two 16-bit halves, low first: bytes 01 02 03 04 give 0x04030201.
  return Le16(bytes, at) | (uint32_t)Le16(bytes, at + 2) << 16;
}

std::vector<int16_t> DecodeImaBlocks(const uint8_t *data, size_t bytes) {
  std::vector<int16_t> out;
  // Only whole blocks are decoded: 600 bytes give two blocks, 1010 samples, and the last 88 bytes
  // are dropped.
  for (size_t at = 0; at + kBlockBytes <= bytes; at += kBlockBytes)
    DecodeBlock(data + at, &out);
  return out;
}

std::vector<int16_t> ReferenceStream(const std::string &mp3, size_t samples) {
  int rate = 0, channels = 0;
  std::istringstream(ReadText(mp3 + ".ref.txt")) >> rate >> channels;
  std::vector<uint8_t> pcm = ReadFile(mp3 + ".ref.pcm");
  // The silence is one MPEG frame long: 1152 samples at 32000 Hz and above, 576 below.
  std::vector<int16_t> source(rate >= 32000 ? 1152 : 576, 0); // the frame of silence ahead
  // Only the first channel is kept, since each step jumps over one 2-byte sample of every channel;
  // with channels 0 the loop does not run.
  for (size_t at = 0; channels > 0 && at + 2 <= pcm.size(); at += 2 * (size_t)channels)
    source.push_back((int16_t)Le16(pcm, at));
  std::vector<int16_t> out(samples, 0);
  // A missing or unreadable .ref.txt leaves rate 0 and gives all silence.
  if (rate <= 0)
    return out;
  // A one-second refill fails when it uses up the last frame, so only the
  // seconds before that are ever heard.
  uint64_t heard = (source.size() - 1) / (uint64_t)rate * (uint64_t)rate;
  // The 16.16 step is rate/16000: 44100 gives 180633 (about 2.756 source samples per output
  // sample), and 16000 gives exactly 65536.
  uint64_t step = ((uint64_t)rate << 16) / kOutputRate;
  for (size_t k = 0; k < samples; k++) {
    // Output k takes the source sample at the integer part of (k+1) steps, so even the first
    // output is one step in: at 32000 Hz, k=0 takes source sample 2.
    uint64_t index = ((k + 1) * step) >> 16;
    out[k] = index < heard ? source[index] : 0;
  }
  return out;
}

std::vector<int16_t> BlockSamples(const std::vector<int16_t> &stream) {
  std::vector<int16_t> out;
  for (size_t i = 0; i < stream.size(); i++)
    if (i % (kBlockSamples + 1) != kBlockSamples)
      out.push_back(stream[i]);
  return out;
}

double SnrDb(const std::vector<int16_t> &reference, const std::vector<int16_t> &actual) {
  double signal = 0, noise = 0;
  // Only the samples both vectors have are compared.
  for (size_t i = 0; i < std::min(reference.size(), actual.size()); i++) {
    double d = (double)actual[i] - reference[i];
    signal += (double)reference[i] * reference[i];
    noise += d * d;
  }
  // Identical signals give 999 in place of infinity; a silent reference against any noise gives
  // log10(0), minus infinity.
  return noise == 0 ? 999 : 10 * std::log10(signal / noise);
}

double Rms(const std::vector<int16_t> &samples, size_t from, size_t to) {
  double sum = 0;
  // to is cut to the sample count, and an empty or reversed range gives 0.
  to = std::min(to, samples.size());
  for (size_t i = from; i < to; i++)
    sum += (double)samples[i] * samples[i];
  return to > from ? std::sqrt(sum / (double)(to - from)) : 0;
}

int MaxAbs(const std::vector<int16_t> &samples, size_t from, size_t to) {
  int peak = 0;
  // Samples are widened to int before abs, so -32768 gives 32768.
  for (size_t i = from; i < std::min(to, samples.size()); i++)
    peak = std::max(peak, std::abs((int)samples[i]));
  return peak;
}

double TonePower(const std::vector<int16_t> &samples, size_t from, size_t to, double hz) {
  to = std::min(to, samples.size());
  // coefficient is 2cos(2πf/16000); after the loop, s1² + s2² − c·s1·s2 is the squared magnitude
  // at hz, divided by n² so it does not grow with the range. A sine of amplitude A at hz over
  // whole cycles gives about A²/4.
  double coefficient = 2 * std::cos(2 * kPi * hz / kOutputRate), s1 = 0, s2 = 0;
  for (size_t i = from; i < to; i++) {
    double s0 = samples[i] + coefficient * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  // An empty range divides by 1, and with both states still zero it gives 0.
  double n = to > from ? (double)(to - from) : 1;
  return (s1 * s1 + s2 * s2 - coefficient * s1 * s2) / (n * n);
}

std::vector<int16_t> ReadRecording(const std::string &wavPath) {
  // Samples are taken from byte 44 to the end, two bytes each, little-endian; a trailing odd byte
  // is left out.
  const size_t header = 44;
  std::vector<uint8_t> bytes = ReadFile(wavPath);
  std::vector<int16_t> samples;
  for (size_t at = header; at + 2 <= bytes.size(); at += 2)
    samples.push_back((int16_t)Le16(bytes, at));
  return samples;
}

std::vector<uint8_t> SettingsFile(const std::vector<std::string> &paths,
                                  const std::vector<uint8_t> &modes) {
  // The count keeps only its low byte; each length counts the path's NUL and is written low byte
  // first.
  std::vector<uint8_t> bytes = {(uint8_t)paths.size()};
  for (const std::string &path : paths) {
    size_t length = path.size() + 1;
    bytes.push_back((uint8_t)length);
    bytes.push_back((uint8_t)(length >> 8));
    bytes.insert(bytes.end(), path.begin(), path.end());
    bytes.push_back(0);
  }
  bytes.insert(bytes.end(), modes.begin(), modes.end());
  return bytes;
}

std::vector<std::string> ScreenTexts() {
  std::vector<std::string> texts;
  for (const host::DrawRecord &record : host::FrameLog())
    if (record.op == "text")
      texts.push_back(record.text);
  return texts;
}

bool ScreenShows(const std::string &text) {
  std::vector<std::string> texts = ScreenTexts();
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

std::string Quoted(const std::string &text) {
  std::string out = "'";
  // Each quote inside becomes '\'' so the shell joins the pieces back into one word.
  for (char c : text)
    out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

CommandResult RunCommand(const std::string &command) {
  TempDir scratch;
  std::string out = scratch / "out", err = scratch / "err";
  // The subshell lets the redirections catch the output of every command in a chain.
  int status = std::system(("(" + command + ") >" + Quoted(out) + " 2>" + Quoted(err)).c_str());
  CommandResult result;
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.out = ReadText(out);
  result.err = ReadText(err);
  return result;
}

namespace {

std::vector<std::string> NormalisedLines(const std::string &text) {
  std::vector<std::string> lines;
  // Addresses and other hex numbers become a bare 0x so lines from different runs match.
  std::istringstream in(std::regex_replace(text, std::regex("0x[0-9a-fA-F]+"), "0x"));
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

CommandResult FfmpegDecode(const std::string &wavPath) {
  return RunCommand("ffmpeg -nostdin -v warning -i " + Quoted(wavPath) + " -f s16le -");
}

const std::set<std::string> &FfmpegAdpcmNotes() {
  // Worked out once per process from a one-second 440 Hz mono tone that ffmpeg itself encodes as
  // IMA ADPCM WAV at 16000 Hz.
  static std::set<std::string> notes = [] {
    TempDir folder;
    std::string own = folder / "own.wav";
    RunCommand("ffmpeg -nostdin -v error -f lavfi -i sine=f=440:d=1:r=16000 -ac 1 -c:a "
               "adpcm_ima_wav " +
               Quoted(own));
    std::vector<std::string> lines = NormalisedLines(FfmpegDecode(own).err);
    return std::set<std::string>(lines.begin(), lines.end());
  }();
  return notes;
}

} // namespace

std::string FfmpegComplaints(const std::string &wavPath, std::vector<int16_t> *samples) {
  CommandResult run = FfmpegDecode(wavPath);
  samples->resize(run.out.size() / 2);
  for (size_t i = 0; i < samples->size(); i++)
    (*samples)[i] = (int16_t)((uint8_t)run.out[2 * i] | (uint8_t)run.out[2 * i + 1] << 8);
  std::string complaints =
      run.status == 0 ? "" : "exit status " + std::to_string(run.status) + "\n";
  for (const std::string &line : NormalisedLines(run.err))
    if (!FfmpegAdpcmNotes().count(line))
      complaints += line + "\n";
  return complaints;
}

std::string MakeMp3(const std::string &folder, const std::string &name, int rate, int channels,
                    double seconds, const std::string &synth, const std::string &lameOptions) {
  std::string mp3 = folder + "/" + name, wav = mp3 + ".source.wav";
  std::ostringstream script;
  // Each tool runs only if the previous one succeeded, so a failure anywhere leaves a nonzero
  // status.
  script << "sox -n -b 16 -r " << rate << " -c " << channels << " " << Quoted(wav) << " synth "
         << seconds << " " << synth << " && lame --quiet " << lameOptions << " " << Quoted(wav)
         << " " << Quoted(mp3) << " && mpg123 --no-gapless --no-infoframe -q -e s16 -s "
         << Quoted(mp3) << " >" << Quoted(mp3 + ".ref.pcm") << " && rm " << Quoted(wav);
  CommandResult made = RunCommand(script.str());
  if (made.status != 0)
    return "";
  // The .ref.txt is written only once the chain has succeeded, giving rate, channels and the PCM
  // byte count.
  std::ofstream(mp3 + ".ref.txt") << rate << " " << channels << " "
                                  << ReadFile(mp3 + ".ref.pcm").size() << "\n";
  return mp3;
}

} // namespace support
