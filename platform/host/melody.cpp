// The firmware's melody player, emulated. It plays IMA ADPCM WAV images from
// memory (mono, 16000 Hz, 256-byte blocks of 505 samples) at 16000 samples per
// second of the kernel's clock. With the player record's mode word at 128 the
// 16384 data bytes after the header loop until another image is handed over;
// otherwise the image plays once. The image is never copied: each block is
// read from the program's memory while it plays (here: once it has played, or
// when another image takes over), so what the program writes into a block
// before then is heard, and an image released while the player may still
// read it is a read of freed memory, as it would be on the phone. The play
// address in the record moves block by block, as on the phone.
// Unlike the phone, the sound can also go to a WAV recording and to tests;
// with none of them and no sound card (a headless run) it is not decoded.
// Every write of the recording is checked: the first that fails ends it,
// and its header then counts what reached the file.
#include "platform/host/melody.h"

#include "platform/firmware.h"
#include "platform/host/drives.h"
#include "platform/host/kernel.h"
#include "platform/host/phone.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

const int kBlockBytes = 256;
const int kBlockSamples = 505;
const int kHeaderBytes = 60;
const int kRingBytes = 16384;
const int kWavHeaderBytes = 44;
// The most samples a WAV file's 32-bit sizes can count.
const uint32_t kMaxRecordedSamples = (0xFFFFFFFFu - 36) / 2;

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

namespace host {

struct MelodyPlayer {
  const uint8_t *data = nullptr; // first data byte of the image
  int blocks = 0;                // blocks in the data area
  bool loop = false;
  int64_t start = 0;  // clock time of the first sample
  int64_t played = 0; // blocks read so far
  int volume = 4;
  MelodyRecord record{};
  int recording = -1; // descriptor of the WAV recording
  uint32_t recordedSamples = 0;
  std::string recordingError; // why the recording ended early, or ""
  std::function<void(const int16_t *, size_t)> sink;
  bool capture = false;
  std::vector<int16_t> samples;
  std::vector<std::vector<uint8_t>> blockLog;
  // What the player last read: a block whose sound nobody takes is still
  // read from the program's memory, as the phone reads it, so that a read of
  // a released image shows.
  uint8_t lastBlock[kBlockBytes];
};

} // namespace host

namespace {

using host::MelodyPlayer;

// The firmware word at the player record's fixed address: it names the
// record of the phone that is on.
void *recordAddress;

// The melody player of the phone that is on.
MelodyPlayer &player() { return *host::thePhone->melody; }

void DecodeBlock(const uint8_t *block, int16_t *out) {
  int predictor = (int16_t)(block[0] | block[1] << 8);
  int index = block[2] > 88 ? 88 : block[2];
  out[0] = (int16_t)predictor;
  for (int n = 1; n < kBlockSamples; n++) {
    int byte = block[4 + (n - 1) / 2];
    int code = (n & 1) ? byte & 15 : byte >> 4;
    int step = kStepTable[index];
    int diff = step >> 3;
    if (code & 4)
      diff += step;
    if (code & 2)
      diff += step >> 1;
    if (code & 1)
      diff += step >> 2;
    predictor += (code & 8) ? -diff : diff;
    predictor = predictor > 32767 ? 32767 : predictor < -32768 ? -32768 : predictor;
    index += kIndexTable[code];
    index = index < 0 ? 0 : index > 88 ? 88 : index;
    out[n] = (int16_t)predictor;
  }
}

void PutLe32(uint8_t *at, uint32_t value) {
  for (int i = 0; i < 4; i++)
    at[i] = (uint8_t)(value >> (8 * i));
}

// Writes all of `bytes` at `offset`; returns how many reached the file (fewer
// on failure, with errno telling why).
size_t WriteAt(int fd, const uint8_t *data, size_t bytes, off_t offset) {
  size_t done = 0;
  while (done < bytes) {
    ssize_t put = pwrite(fd, data + done, bytes - done, offset + (off_t)done);
    if (put < 0 && errno == EINTR)
      continue;
    if (put <= 0) {
      if (put == 0)
        errno = ENOSPC;
      break;
    }
    done += (size_t)put;
  }
  return done;
}

// The 44-byte header of a 16-bit mono 16000 Hz PCM file of `samples` samples.
bool WriteWavHeader(int fd, uint32_t samples) {
  uint8_t header[kWavHeaderBytes] = {'R', 'I', 'F', 'F', 0,    0,    0,   0,   'W', 'A',
                                     'V', 'E', 'f', 'm', 't',  ' ',  16,  0,   0,   0,
                                     1,   0,   1,   0,   0x80, 0x3E, 0,   0,   0,   0x7D,
                                     0,   0,   2,   0,   16,   0,    'd', 'a', 't', 'a'};
  PutLe32(header + 4, 36 + samples * 2);
  PutLe32(header + 40, samples * 2);
  return WriteAt(fd, header, sizeof header, 0) == sizeof header;
}

void FailRecording(const std::string &why) {
  if (player().recordingError.empty())
    player().recordingError = why;
}

// Appends samples to the recording; the first failure ends it, and a sample
// only half written is taken off again.
void Record(const int16_t *pcm, size_t count) {
  if (player().recording < 0 || !player().recordingError.empty())
    return;
  if (count > kMaxRecordedSamples - player().recordedSamples)
    return FailRecording("a WAV file holds at most 4 GB");
  uint8_t bytes[2 * kBlockSamples];
  for (size_t i = 0; i < count; i++)
    bytes[2 * i] = (uint8_t)pcm[i], bytes[2 * i + 1] = (uint8_t)((uint16_t)pcm[i] >> 8);
  off_t end = kWavHeaderBytes + (off_t)player().recordedSamples * 2;
  size_t put = WriteAt(player().recording, bytes, 2 * count, end);
  player().recordedSamples += (uint32_t)(put / 2);
  if (put == 2 * count)
    return;
  FailRecording(std::strerror(errno));
  // A lone byte past the last whole sample would be read as half a sample.
  if (put % 2 && ftruncate(player().recording, end + (off_t)(put - 1)) != 0)
    FailRecording(std::strerror(errno));
}

void Emit(const uint8_t *block) {
  std::memcpy(player().lastBlock, block, kBlockBytes);
  // Sound that goes nowhere (a headless run without a recording) need not be
  // decoded.
  if (!player().capture && player().recording < 0 && !player().sink)
    return;
  int16_t pcm[kBlockSamples];
  DecodeBlock(block, pcm);
  for (auto &sample : pcm)
    sample = (int16_t)(sample * player().volume / 4);
  if (player().capture) {
    player().blockLog.emplace_back(block, block + kBlockBytes);
    player().samples.insert(player().samples.end(), pcm, pcm + kBlockSamples);
  }
  Record(pcm, kBlockSamples);
  if (player().sink)
    player().sink(pcm, kBlockSamples);
}

// Block n of the image in play, counted on around a ring.
const uint8_t *Block(int64_t n) { return player().data + (n % player().blocks) * kBlockBytes; }

bool AcceptedImage(const uint8_t *image, u32 size) {
  auto le16 = [&](int at) { return image[at] | image[at + 1] << 8; };
  auto le32 = [&](int at) { return (uint32_t)(le16(at) | le16(at + 2) << 16); };
  return size >= (u32)(kHeaderBytes + kBlockBytes) && !std::memcmp(image, "RIFF", 4) &&
         !std::memcmp(image + 8, "WAVE", 4) && le16(20) == 0x11 && le16(22) == 1 &&
         le32(24) == 16000 && le16(32) == kBlockBytes && le16(38) == kBlockSamples &&
         !std::memcmp(image + 52, "data", 4);
}

} // namespace

void *const *const PlayerRecordWord = &recordAddress;

s32 MelodyPlayFromMemory(u32 format, const void *image, u32 size, u32 repeat, u32 unused1,
                         u32 unused2) {
  (void)repeat, (void)unused1, (void)unused2;
  const uint8_t *bytes = (const uint8_t *)image;
  if (format != 0x11 || !bytes || !AcceptedImage(bytes, size))
    return -1;
  host::MelodyAdvanceTo(host::Now());
  if (player().data) // the block under way when the new image takes over is heard whole
    Emit(Block(player().played));
  // Only an image that holds a whole ring can loop over it.
  player().loop = player().record.mode == 128 && size >= (u32)(kHeaderBytes + kRingBytes);
  player().data = bytes + kHeaderBytes;
  u32 dataBytes = player().loop ? kRingBytes : size - kHeaderBytes;
  player().blocks = (int)(dataBytes / kBlockBytes);
  player().start = host::Now();
  player().played = 0;
  player().record.playAddress = (char *)player().data;
  player().record.endAddress = (char *)player().data + player().blocks * kBlockBytes;
  return 0;
}

void MelodySetVolume(s32 level) { player().volume = level < 0 ? 0 : level > 4 ? 4 : level; }

namespace host {

Part<MelodyPlayer> MakeMelodyPlayer() {
  Part<MelodyPlayer> part(new MelodyPlayer);
  recordAddress = part->record.origin;
  return part;
}

void PartEnd::operator()(MelodyPlayer *part) const {
  recordAddress = nullptr;
  delete part;
}

void MelodyAdvanceTo(int64_t now) {
  if (!player().data)
    return;
  int64_t current = (now - player().start) * 16000 / kClockRate / kBlockSamples;
  int64_t end = player().loop || current < player().blocks ? current : player().blocks;
  for (; player().played < end; player().played++)
    Emit(Block(player().played));
  if (!player().loop && current >= player().blocks) {
    player().data = nullptr; // played once
    return;
  }
  player().record.playAddress = (char *)Block(current);
}

bool RecordTo(const std::string &wavPath, std::string *error) {
  StopRecording();
  player().recordedSamples = 0;
  player().recordingError.clear();
  player().recording = OpenRegularFile(wavPath, O_RDWR | O_CREAT | O_TRUNC);
  if (player().recording >= 0 && WriteWavHeader(player().recording, 0))
    return true;
  *error = std::strerror(errno);
  if (player().recording >= 0)
    close(player().recording);
  player().recording = -1;
  return false;
}

void StopRecording() {
  if (player().recording < 0)
    return;
  // The header is rewritten in place, so it needs no more room on the disk.
  if (!WriteWavHeader(player().recording, player().recordedSamples))
    FailRecording(std::strerror(errno));
  if (close(player().recording) != 0)
    FailRecording(std::strerror(errno));
  player().recording = -1;
}

const std::string &RecordingError() { return player().recordingError; }

double RecordedSeconds() { return player().recordedSamples / 16000.0; }

void SetSoundSink(std::function<void(const int16_t *, size_t)> sink) {
  player().sink = std::move(sink);
}

void CaptureSound(bool on) { player().capture = on; }

const std::vector<int16_t> &PlayedSamples() { return player().samples; }
const std::vector<std::vector<uint8_t>> &PlayedBlocks() { return player().blockLog; }
bool MelodyPlaying() { return player().data != nullptr; }
int MelodyVolume() { return player().volume; }

} // namespace host
