// The MP3 source: reads `filename` through a 1940-byte buffer, decodes one
// Layer III frame at a time, keeps the first channel and hands out 16000 Hz
// samples, resampled with a 16.16 position into a buffer of a second at the
// source rate. Each frame keeps its own channel count and sample rate: a
// stream may change them from one frame to the next.
#include "app/state.h"
#include "audio/audio.h"

namespace lyrnix {

namespace {

const s32 PROBE_BYTES = 16384;
// The largest frame any Layer III stream has: 1152 samples of two channels.
// framebuf always has room for it, so a frame of another format inside the
// stream can never write past the buffer.
const u32 MAX_FRAME_SAMPLES = 2304;
const u32 MAX_RATE = 48000;
const u32 NO_LIMIT = 0xFFFFFFFFu;

// SampleStep is fixed for what Wavebuf holds, which is all of one rate, so
// that a sample costs one addition; a frame of another rate starts the next
// fill. StreamStart lies after any ID3v2 tags, which can hold large pictures
// whose bytes must never reach the decoder. SourceFailed ends the stream
// early, as at the file's end, and only it tells the two apart: a read that
// gives fewer bytes than it asks for and than FileLeft has failed.

// Reads up to count bytes at the read position; the count read.
s32 ReadFromFile(s32 handle, u8 *to, s32 count) {
  s32 got = FileRead(handle, to, count, &err);
  if (got < 0)
    got = 0;
  if (got != (count < FileLeft ? count : FileLeft))
    SourceFailed = 1;
  FileLeft -= got;
  return got;
}

// Moves to offset from the file's start; a seek that fails fails the source.
void SeekTo(s32 handle, long long offset) {
  if (FileSeek(handle, (s32)offset, 0, &err) != offset)
    SourceFailed = 1;
  FileLeft = FileSize - offset;
}

// The offset of the audio: past the ID3v2 tags at the file's start, however
// many follow each other. The sizes are summed in 64 bits and the chain ends
// with the file, so no size a tag claims can wrap the sum or lead the search
// past the end. The headers are read through the input buffer: a run of small
// tags costs one read, a large tag one seek and one read.
s32 SkipTags(s32 handle) {
  long long end = FileSeek(handle, 0, 2, &err);
  if (end < 0)
    SourceFailed = 1;
  FileSize = end;
  long long start = 0; // the first byte after the tags found so far
  long long held = 0;  // the file offset of MP3Buf[0]
  s32 count = 0;       // the bytes MP3Buf holds from there
  while (start + 10 <= end && !SourceFailed) {
    if (start + 10 > held + count) {
      held = start;
      SeekTo(handle, start);
      count = ReadFromFile(handle, MP3Buf, MP3_INPUT_BYTES);
      if (count < 10)
        break;
    }
    s32 size = Id3v2Size(MP3Buf + (start - held));
    if (!size)
      break;
    start += size;
  }
  if (start > end) // the tags claim more than the file holds: there is no audio
    start = end > 0 ? end : 0;
  SeekTo(handle, start);
  return (s32)start;
}

s32 OpenFile(void) { return FileOpen(filename, FILE_READ, FILE_MODE_READ, &err); }

// Reading starts afresh where the file stands: the buffer is filled.
void StartReading(void) {
  MP3Bufpos = MP3Buf;
  bytesLeft = 0;
  endoffile = 0;
  ReadMp3File();
}

// Decodes the next frame the decoder accepts into output. Bytes that hold no
// such frame are stepped over, at most `limit` of them, so the stream always
// advances and junk inside a file is skipped. Returns 0 when there is no frame.
s8 FindFrame(s16 *output, u32 limit) {
  u32 skipped = 0;
  for (;;) {
    s32 offset = MP3FindSyncWord(MP3Bufpos, bytesLeft);
    if (offset < 0 && endoffile)
      return 0;
    // Without a sync word, a 0xFF at the end may still start one.
    s32 skip = offset >= 0 ? offset : bytesLeft - (bytesLeft > 0 ? 1 : 0);
    MP3Bufpos += skip;
    bytesLeft -= skip;
    skipped += (u32)skip;
    if (skipped >= limit)
      return 0;
    // After junk, the whole frame and the header that confirms it must be in
    // the buffer, or the frame would decode cut short.
    if (bytesLeft < MP3_FRAME_ROOM)
      ReadMp3File();
    if (offset < 0)
      continue;
    u8 *header = MP3Bufpos;
    SchedLock();
    MP3Decode(MP3DEC, &MP3Bufpos, &bytesLeft, output, 0);
    SchedUnlock();
    if (MP3Bufpos != header)
      return 1;
    MP3Bufpos++, bytesLeft--, skipped++; // a header the decoder rejects
  }
}

// Whether a frame's format is one the source's buffers take.
s8 FormatFits(const MP3FrameInfo &info) {
  return info.frameSampleRate > 0 && (u32)info.frameSampleRate <= MAX_RATE &&
         info.frameSamples > 0 && (u32)info.frameSamples <= MAX_FRAME_SAMPLES &&
         (info.frameChannels == 1 || info.frameChannels == 2) &&
         info.frameSamples % info.frameChannels == 0;
}

u32 StepFor(s32 rate) { return (u32)rate * 65536 / OUTPUT_RATE; }

// Learns the stream's format from the first frame that the decoder accepts
// and that starts within the stream's first MP3_INPUT_BYTES bytes. Returns 0 when
// there is none.
s8 Probe(void) {
  s16 *scratch = (s16 *)MemAlloc(PROBE_BYTES);
  if (!scratch)
    return SourceFailed = 1, 0;
  MemZero(&mp3FrameInfo, sizeof mp3FrameInfo);
  if (FindFrame(scratch, MP3_INPUT_BYTES))
    MP3GetLastFrameInfo(MP3DEC, &mp3FrameInfo);
  MemFree(scratch);
  return FormatFits(mp3FrameInfo);
}

// Takes the format of the frame just decoded into framebuf: its channel count
// sets the stride to its first channel, its rate the step it is resampled
// with. A frame whose format the buffers cannot take keeps the last format,
// as silence.
void TakeFrameFormat(void) {
  MP3FrameInfo info;
  MP3GetLastFrameInfo(MP3DEC, &info);
  if (!FormatFits(info)) {
    MemZero(framebuf, samplesize * 2);
    return;
  }
  samplesize = (u32)info.frameSamples;
  channels = (s8)info.frameChannels;
  FrameStep = StepFor(info.frameSampleRate);
}

// Decodes the next frame into framebuf. Returns 0 when the stream has none.
s8 DecodeNextFrame(void) {
  if (!FindFrame(framebuf, NO_LIMIT))
    return 0;
  TakeFrameFormat();
  ReadMp3File();
  return 1;
}

// Fills Wavebuf with the next run of samples of one rate, taking each
// frame's first channel, and sets the step for them. A run ends where Wavebuf
// is full (a second at the first frame's rate), where a frame of another rate
// begins (it starts the next run) or where the stream ends (LastSecond). A
// frame not used up carries over into the next run. Returns the samples
// held: at least one unless the stream has ended, as the frame in framebuf
// always has a sample left. A frame's samples are copied in one run, up to
// the end of the frame or of Wavebuf, whichever comes first.
u32 FillWavebuf(void) {
  SampleStep = FrameStep;
  u32 held = 0;
  while (held < samplerate) {
    u32 stride = (u32)channels >> 1; // as a shift: 0 for mono, 1 for stereo
    u32 run = (samplesize - framepos) >> stride;
    if (run > samplerate - held)
      run = samplerate - held;
    const s16 *from = framebuf + framepos;
    s16 *to = Wavebuf + held;
    if (stride)
      for (u32 i = 0; i < run; i++)
        to[i] = from[2 * i];
    else
      MemCopy(to, from, run * 2);
    held += run;
    framepos += run << stride;
    if (framepos >= samplesize) {
      if (!DecodeNextFrame()) {
        LastSecond = 1;
        return held;
      }
      framepos = 0;
      if (FrameStep != SampleStep)
        return held;
    }
  }
  return held;
}

// Ends the source as after a failed open: nothing is read later.
void FailStream(void) {
  MemFree(Wavebuf);
  MemFree(framebuf);
  Wavebuf = 0, framebuf = 0;
  PlayMp3 = 0;
}

} // namespace

s32 Id3v2Size(const u8 *header) {
  if (header[0] != 'I' || header[1] != 'D' || header[2] != '3' || header[3] == 0xFF ||
      header[4] == 0xFF || ((header[6] | header[7] | header[8] | header[9]) & 0x80))
    return 0;
  s32 size = header[6] << 21 | header[7] << 14 | header[8] << 7 | header[9];
  return 10 + size + ((header[5] & 0x10) ? 10 : 0);
}

void Mp3Init(void) {
  MP3Buf = 0, Wavebuf = 0, framebuf = 0;
  PlayMp3 = 0;
  SourceFailed = 1; // until the file is open
  MP3Buf = (u8 *)MemAlloc(MP3_INPUT_BYTES);
  if (!MP3Buf) {
    mp3handle = -1;
    return;
  }
  mp3handle = OpenFile();
  if (mp3handle == -1)
    return;
  SourceFailed = 0;
  StreamStart = SkipTags(mp3handle);
  StartReading();
  MP3DEC = xmp3_AllocateBuffers();
  if (!Probe())
    return FailStream();
  framebuf = (s16 *)MemAlloc(MAX_FRAME_SAMPLES * 2);
  Wavebuf = (s16 *)MemAlloc((u32)mp3FrameInfo.frameSampleRate * 2);
  if (!framebuf || !Wavebuf) {
    SourceFailed = 1;
    return FailStream();
  }
  MemZero(framebuf, MAX_FRAME_SAMPLES * 2); // one frame of silence before the audio
  framepos = 0;
  samplesize = (u32)mp3FrameInfo.frameSamples;
  samplerate = (u32)mp3FrameInfo.frameSampleRate;
  channels = (s8)mp3FrameInfo.frameChannels;
  // Wavebuf counts as a second held and read to its end, so that the first
  // GetSound fills it at once.
  samplepos = samplerate * 65536;
  SamplesHeld = samplerate;
  FrameStep = SampleStep = StepFor(mp3FrameInfo.frameSampleRate);
  LastSecond = 0;
  PlayMp3 = 1;
  // Start again from the first frame, which the probe has used up.
  FileClose(mp3handle, &err);
  mp3handle = OpenFile();
  SeekTo(mp3handle, StreamStart);
  MP3DEC = xmp3_AllocateBuffers();
  StartReading();
}

void ReadMp3File(void) {
  if (endoffile)
    return;
  SchedLock();
  MemCopy(MP3Buf, MP3Bufpos, (u32)bytesLeft);
  s32 got = ReadFromFile(mp3handle, MP3Buf + bytesLeft, MP3_INPUT_BYTES - bytesLeft);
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
  samplepos += SampleStep;
  // Past the samples held, the position goes on into the next ones, with the
  // fraction carried over (into a run of another rate too, so the first step
  // into it is the old rate's). Past the last sample decoded the stream has
  // ended: silence from here on.
  while (samplepos >= SamplesHeld << 16) {
    if (LastSecond) {
      PlayMp3 = 0;
      return 0;
    }
    samplepos -= SamplesHeld << 16;
    SamplesHeld = FillWavebuf();
  }
  return Wavebuf[samplepos >> 16];
}

s8 Mp3Failed(void) { return SourceFailed; }

void GetSounds(s16 *samples, u32 count) {
  u32 i = 0;
  while (i < count) {
    // The samples before the next refill or the stream's end are a step and
    // an indexed read each; a division per pull counts them.
    u32 position = samplepos, step = SampleStep;
    u32 limit = PlayMp3 ? SamplesHeld << 16 : 0;
    u32 run = position < limit ? (limit - 1 - position) / step : 0;
    if (run > count - i)
      run = count - i;
    const s16 *held = Wavebuf;
    s16 *to = samples + i;
    for (u32 k = 0; k < run; k++) {
      position += step;
      to[k] = held[position >> 16];
    }
    samplepos = position;
    i += run;
    if (i < count)
      samples[i++] = GetSound(); // a refill, or the end
  }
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
