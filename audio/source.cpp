// The MP3 source: reads `filename` through a 1940-byte buffer, decodes one
// Layer III frame at a time, keeps the first channel and hands out 16000 Hz
// samples, resampled with a 16.16 position into one second at the source rate.
#include "app/state.h"
#include "audio/audio.h"

namespace lyrnix {

namespace {

const s32 INPUT_BYTES = 1940;
const s32 PROBE_BYTES = 16384;
// The largest frame any Layer III stream has: 1152 samples of two channels.
// framebuf always has room for it, so a frame of another format inside the
// stream can never write past the buffer.
const u32 MAX_FRAME_SAMPLES = 2304;
const u32 MAX_RATE = 48000;

// The 16.16 step through the source per output sample, fixed per stream so
// that a sample costs one addition.
u32 SampleStep;

// Where the audio starts: after any ID3v2 tags, which can hold large pictures
// whose bytes must never reach the decoder.
s32 StreamStart;

// The size of the ID3v2 tag in the 10 bytes of a tag header, or 0.
s32 Id3v2Size(const u8 *header) {
  if (header[0] != 'I' || header[1] != 'D' || header[2] != '3' || header[3] == 0xFF ||
      header[4] == 0xFF || ((header[6] | header[7] | header[8] | header[9]) & 0x80))
    return 0;
  s32 size = header[6] << 21 | header[7] << 14 | header[8] << 7 | header[9];
  return 10 + size + ((header[5] & 0x10) ? 10 : 0);
}

// Moves the file past its leading ID3v2 tags, however many follow each other.
s32 SkipTags(s32 handle) {
  s32 start = 0;
  for (;;) {
    u8 header[10];
    FileSeek(handle, start, 0, &err);
    s32 size = FileRead(handle, header, 10, &err) == 10 ? Id3v2Size(header) : 0;
    if (!size)
      break;
    start += size;
  }
  FileSeek(handle, start, 0, &err);
  return start;
}

s32 OpenStream(void) {
  s32 handle = FileOpen(filename, FILE_READ, FILE_MODE_READ, &err);
  if (handle != -1)
    StreamStart = SkipTags(handle);
  return handle;
}

// Learns the stream's format from its first frame that the decoder accepts
// within the input buffer. Returns 0 when there is none.
s8 Probe(void) {
  s16 *scratch = (s16 *)MemAlloc(PROBE_BYTES);
  if (!scratch)
    return 0;
  MemZero(&mp3FrameInfo, sizeof mp3FrameInfo);
  MP3Bufpos = MP3Buf;
  for (;;) {
    s32 offset = MP3FindSyncWord(MP3Bufpos, bytesLeft);
    if (offset < 0)
      break;
    MP3Bufpos += offset;
    bytesLeft -= offset;
    u8 *header = MP3Bufpos;
    SchedLock();
    MP3Decode(MP3DEC, &MP3Bufpos, &bytesLeft, scratch, 0);
    SchedUnlock();
    MP3GetLastFrameInfo(MP3DEC, &mp3FrameInfo);
    if (MP3Bufpos != header)
      break;
    MP3Bufpos++, bytesLeft--; // a header the decoder rejects: search on behind it
  }
  MemFree(scratch);
  const MP3FrameInfo &info = mp3FrameInfo;
  return info.frameSampleRate > 0 && (u32)info.frameSampleRate <= MAX_RATE &&
         info.frameSamples > 0 && (u32)info.frameSamples <= MAX_FRAME_SAMPLES &&
         (info.frameChannels == 1 || info.frameChannels == 2);
}

// A frame whose rate or channel count differs from the stream's first frame
// would play at the wrong speed or with its channels mixed up: it is silence.
void KeepStreamFormat(void) {
  MP3FrameInfo info;
  MP3GetLastFrameInfo(MP3DEC, &info);
  if ((u32)info.frameSampleRate != samplerate || info.frameChannels != channels)
    MemZero(framebuf, samplesize * 2);
}

// Decodes the next frame into framebuf. Returns 0 when the stream has none.
// Bytes that hold no frame the decoder accepts are stepped over, so the
// stream always advances and garbage inside a file is skipped.
s8 DecodeNextFrame(void) {
  for (;;) {
    s32 offset = MP3FindSyncWord(MP3Bufpos, bytesLeft);
    if (offset < 0) {
      if (endoffile)
        return 0;
      s32 keep = bytesLeft > 0 ? 1 : 0; // a 0xFF at the end may start a sync word
      MP3Bufpos += bytesLeft - keep;
      bytesLeft = keep;
      ReadMp3File();
      continue;
    }
    MP3Bufpos += offset;
    bytesLeft -= offset;
    u8 *header = MP3Bufpos;
    SchedLock();
    MP3Decode(MP3DEC, &MP3Bufpos, &bytesLeft, framebuf, 0);
    SchedUnlock();
    if (MP3Bufpos == header) {
      MP3Bufpos++, bytesLeft--;
      continue;
    }
    KeepStreamFormat();
    ReadMp3File();
    return 1;
  }
}

// Ends the source as after a failed open: nothing is read later.
void FailStream(void) {
  MemFree(Wavebuf);
  MemFree(framebuf);
  Wavebuf = 0, framebuf = 0;
  PlayMp3 = 0;
}

} // namespace

void Mp3Init(void) {
  MP3Buf = 0, Wavebuf = 0, framebuf = 0;
  PlayMp3 = 0;
  MP3Buf = (u8 *)MemAlloc(INPUT_BYTES);
  if (!MP3Buf) {
    mp3handle = -1;
    return;
  }
  mp3handle = OpenStream();
  if (mp3handle == -1)
    return;
  bytesLeft = FileRead(mp3handle, MP3Buf, INPUT_BYTES, &err);
  MP3DEC = xmp3_AllocateBuffers();
  if (!Probe())
    return FailStream();
  framebuf = (s16 *)MemAlloc(MAX_FRAME_SAMPLES * 2);
  Wavebuf = (s16 *)MemAlloc((u32)mp3FrameInfo.frameSampleRate * 2);
  if (!framebuf || !Wavebuf)
    return FailStream();
  MemZero(framebuf, MAX_FRAME_SAMPLES * 2); // one frame of silence before the audio
  framepos = 0;
  samplesize = (u32)mp3FrameInfo.frameSamples;
  endoffile = 0;
  samplerate = (u32)mp3FrameInfo.frameSampleRate;
  bytesLeft = 0;
  channels = (s8)mp3FrameInfo.frameChannels;
  samplepos = samplerate * 65536;
  SampleStep = samplepos / OUTPUT_RATE;
  PlayMp3 = 1;
  MP3Bufpos = MP3Buf;
  // Start again from the first frame, which the probe has used up.
  FileClose(mp3handle, &err);
  mp3handle = OpenStream();
  MP3DEC = xmp3_AllocateBuffers();
  ReadMp3File();
}

void ReadMp3File(void) {
  if (endoffile)
    return;
  SchedLock();
  MemCopy(MP3Buf, MP3Bufpos, (u32)bytesLeft);
  s32 got = FileRead(mp3handle, MP3Buf + bytesLeft, INPUT_BYTES - bytesLeft, &err);
  SchedUnlock();
  if (got <= 0) {
    got = 0;
    endoffile = 1;
  }
  bytesLeft += got;
  MP3Bufpos = MP3Buf;
}

s16 GetSound(void) {
  if (!PlayMp3)
    return 0;
  u32 end = samplerate << 16;
  samplepos += SampleStep;
  if (samplepos < end)
    return Wavebuf[samplepos >> 16];
  samplepos -= end;
  for (u32 i = 0; i < samplerate; i++) {
    Wavebuf[i] = framebuf[framepos];
    framepos += (u32)channels;
    if (framepos >= samplesize) {
      if (!DecodeNextFrame()) {
        PlayMp3 = 0;
        return 0;
      }
      framepos = 0;
    }
  }
  return Wavebuf[samplepos >> 16];
}

void FreeMp3(void) {
  FileClose(mp3handle, &err);
  mp3handle = -1;
  MemFree(MP3Buf);
  MemFree(Wavebuf);
  MemFree(framebuf);
  MP3Buf = 0, Wavebuf = 0, framebuf = 0;
}

} // namespace lyrnix
