// The streaming ring: a WAV image of a 60-byte header and a 16384-byte IMA
// ADPCM ring that the firmware's melody player loops, refilled half by half,
// always the half the player has just left.
#include "app/state.h"
#include "audio/audio.h"

namespace lyrnix {

namespace {

const u32 IMAGE_BYTES = HEADER_BYTES + RING_BYTES;
const u32 WAVE_BYTES = 1014;

// StopImage, what the player gets in place of the ring at a stop, is not
// part of the ring, so it holds no stale audio, and it is static, so it
// stays valid for as long as the player may read it, after the ring is
// released too.

// Quiet mode: every sample divided by 16, truncated toward zero as a
// division is, so a negative sample is raised by 15 before the shift.
void Quieten(s16 *samples, u32 count) {
  for (u32 i = 0; i < count; i++) {
    s32 sample = samples[i];
    samples[i] = (s16)((sample + ((sample >> 31) & 15)) >> 4);
  }
}

// Gathers one block's samples (live: from the source, quietened in quiet
// mode; otherwise silence) and, while playback runs, encodes them at
// destination. Returns 0 when playback has stopped and the fill must end.
s8 BuildBlock(u8 *destination, s8 live) {
  if (live) {
    GetSounds(wave, BLOCK_SAMPLES);
    // The divisor is 1 or 16 (the settings loader and the menu see to it);
    // 0, before the settings are read, leaves the samples as they are too.
    if (SoftVol == 16)
      Quieten(wave, BLOCK_SAMPLES);
  } else {
    MemZero(wave, BLOCK_SAMPLES * 2);
  }
  if (!Playing)
    return 0;
  ImaCodeBlock(wave, destination);
  WB += BLOCK_BYTES;
  return 1;
}

void Refill(u32 bound) {
  do {
    s8 live = !Paused;
    if (live)
      PlayTime += BLOCK_SAMPLES;
    if (!BuildBlock(buffer + WB, live))
      return;
  } while (WB < bound);
}

void PlayImage(const u8 *image, u32 size) { MelodyPlayFromMemory(0x11, image, size, 0xFFFF, 0, 0); }

// The stop image plays once: with the mode word still at 128 the player
// would loop.
void PlayStopImage(void) {
  WaveParams->mode = 0;
  PlayImage(StopImage, STOP_IMAGE_BYTES);
}

} // namespace

void AudioInit(void) {
  WaveParams = (MelodyRecord *)((char *)*PlayerRecordWord - (s32)offsetof(MelodyRecord, origin));
  newfile = 0;
  MemCopy(StopImage, WavHdr, HEADER_BYTES);
  ima1 = (u8 *)MemAlloc(IMAGE_BYTES);
  wave = (s16 *)MemAlloc(WAVE_BYTES);
  if (!ima1 || !wave) { // without both there is no output; playback stays stopped
    MemFree(ima1);
    MemFree(wave);
    ima1 = 0, wave = 0;
  } else {
    MemCopy(ima1, WavHdr, HEADER_BYTES);
  }
  Ripping = 0;
  RipLen = 0;
}

void AudioStart(void) {
  if (!ima1) { // no ring to play into: the source opened for it is let go
    FreeMp3();
    return;
  }
  newfile = 0;
  offcount = 0;
  Playing = 1;
  PlayTime = 0;
  Paused = 0;
  currbuf = 2;
  FillBuffer();
  WaveParams->mode = 128;
  // The saved level holds from the first block on.
  MelodySetVolume(Volume);
  PlayImage(ima1, IMAGE_BYTES);
  TimerStart(&timer, 8, PB);
}

void AudioStop(void) {
  Playing = 0;
  FreeMp3();
  PlayStopImage();
  PlayTime = 0;
  RedrawNow();
}

void AudioTerminate(void) {
  // The pump may still be armed and the source open: neither may outlive the
  // ring, and no tick may run once the program is gone.
  TimerStop(&timer);
  if (MP3Buf)
    FreeMp3();
  if (!ima1)
    return;
  // The ring may go only once the player has let go of it.
  PlayStopImage();
  MemFree(ima1);
  MemFree(wave);
  ima1 = 0, wave = 0;
}

void FillBuffer(void) {
  WB = HEADER_BYTES;
  do {
    if (!BuildBlock(ima1 + WB, 1))
      return;
  } while (WB < HEADER_BYTES + HALF_BYTES);
}

void FillBuffer1(void) {
  WaveParams->refillMark = 0;
  WB = 0;
  Refill(HALF_BYTES);
}

void FillBuffer2(void) {
  WB = HALF_BYTES;
  Refill(RING_BYTES);
}

void PlayFile(void) {
  if (MP3Buf)
    FreeMp3();
  Mp3Init();
  AudioStart();
}

void OutputHalt(void) {
  TimerStop(&timer);
  if (Playing || MP3Buf)
    AudioStop();
}

s32 BuffPos(void) { return (s32)(WaveParams->playAddress - (char *)buffer); }

} // namespace lyrnix
