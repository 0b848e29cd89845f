// Test support for what Lyrnix writes, plays and shows: IMA ADPCM WAV files
// and recordings read back, the 16 kHz stream the player should make of an
// MP3 (built from an independent decode), tone MP3s made at test time,
// settings files, the texts on screen, and outside commands.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace support {

uint16_t Le16(const std::vector<uint8_t> &bytes, size_t at);
uint32_t Le32(const std::vector<uint8_t> &bytes, size_t at);

// Samples of the standard IMA ADPCM decode of 256-byte mono blocks of 505
// samples (the blocks that follow a converted file's 60-byte header).
std::vector<int16_t> DecodeImaBlocks(const uint8_t *data, size_t bytes);

// The 16000 Hz stream the player makes of mp3, from its reference decode
// (mp3 + ".ref.pcm" / ".ref.txt", as mpg123 made them): the first channel,
// one frame of silence ahead of it, each output sample the source sample at
// the integer part of a 16.16 position, and zeros once the source has no
// whole second left. `samples` long.
std::vector<int16_t> ReferenceStream(const std::string &mp3, size_t samples);
// What ADPCM blocks carry of a stream: 505 of every 506 samples.
std::vector<int16_t> BlockSamples(const std::vector<int16_t> &stream);

// Signal-to-noise ratio of actual against reference, over the shorter length.
double SnrDb(const std::vector<int16_t> &reference, const std::vector<int16_t> &actual);
double Rms(const std::vector<int16_t> &samples, size_t from, size_t to);
int MaxAbs(const std::vector<int16_t> &samples, size_t from, size_t to);
// Power of one frequency (Goertzel) in samples [from, to) at 16000 Hz.
double TonePower(const std::vector<int16_t> &samples, size_t from, size_t to, double hz);

// The 16-bit samples of a recording made with --record.
std::vector<int16_t> ReadRecording(const std::string &wavPath);

// The bytes of a settings file: the count, each path with its length and
// NUL, then the mode bytes given (loop, SoftVol, randomplay, Volume).
std::vector<uint8_t> SettingsFile(const std::vector<std::string> &paths,
                                  const std::vector<uint8_t> &modes);

// The texts the last redraw drew, as UTF-8.
std::vector<std::string> ScreenTexts();
bool ScreenShows(const std::string &text);

struct CommandResult {
  int status = -1; // exit status, or -1 when it did not exit normally
  std::string out, err;
};
// Runs a shell command line; stdout and stderr are kept apart.
CommandResult RunCommand(const std::string &command);
// Single-quoted for the shell.
std::string Quoted(const std::string &text);

// Decodes a WAV file with ffmpeg (-v warning) into 16-bit samples. Returns
// what ffmpeg said beyond what it says of every mono IMA ADPCM WAV file, its
// own included (this ffmpeg always notes the channel layout it guessed and
// the several blocks in a packet); "" when it had nothing to say.
std::string FfmpegComplaints(const std::string &wavPath, std::vector<int16_t> *samples);

// Makes folder/name (an MP3 made by lame from a sox signal) and its reference
// decode beside it, as the fixtures have theirs. `synth` is what follows
// "sox -n -r RATE -c CHANNELS out.wav synth SECONDS".
std::string MakeMp3(const std::string &folder, const std::string &name, int rate, int channels,
                    double seconds, const std::string &synth,
                    const std::string &lameOptions = "-b 128");

} // namespace support
