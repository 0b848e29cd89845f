// Conversion to WAV: the current file from its start, through the source and
// the block encoder, in chunks of 32 blocks (one second) to a file beside it.
// The file is written under a temporary name and takes its own name only
// when complete, so a failed conversion leaves nothing behind and an older
// file of that name is replaced whole.
#include "rip/rip.h"

#include "app/state.h"
#include "audio/audio.h"

namespace lyrnix {

s8 RipOk;
s8 RipRunning;

namespace {

const u32 CHUNK_BYTES = 8192;
const u32 BLOCKS_PER_CHUNK = CHUNK_BYTES / BLOCK_BYTES;
const u32 NAME_BYTES = 256;

s8 RipQueued;

void PutLe32(u8 *at, u32 value) {
  at[0] = (u8)value;
  at[1] = (u8)(value >> 8);
  at[2] = (u8)(value >> 16);
  at[3] = (u8)(value >> 24);
}

s8 WriteAll(s32 handle, const void *data, u32 bytes) {
  return FileWrite(handle, data, (s32)bytes, &err) == (s32)bytes;
}

void EncodeChunk(u8 *chunk) {
  WB = 0;
  for (u32 block = 0; block < BLOCKS_PER_CHUNK; block++) {
    for (u32 i = 0; i < BLOCK_SAMPLES; i++)
      wave[i] = GetSound();
    ImaCodeBlock(wave, chunk + WB);
    WB += BLOCK_BYTES;
  }
}

// Counts one second done; the cancel key writes the same counters, so the
// two never interleave.
s8 SecondsLeft(void) {
  SchedLock();
  RipLen = (s8)(RipLen - 1);
  s8 left = RipLen;
  SchedUnlock();
  return left;
}

// Writes the chunks and returns how many were written, or -1 on a failed write.
s32 WriteChunks(s32 handle, u8 *chunk) {
  s32 written = 0;
  if (RipLen < 1)
    return 0;
  do {
    EncodeChunk(chunk);
    if (!WriteAll(handle, chunk, CHUNK_BYTES))
      return -1;
    written++;
    RedrawNow();
  } while (SecondsLeft() >= 1);
  return written;
}

// The header of a finished file: every size tells what the file holds.
s8 WriteHeader(s32 handle, u32 chunks) {
  u8 *header = (u8 *)MemAlloc(HEADER_BYTES);
  if (!header)
    return 0;
  MemCopy(header, WavHdr, HEADER_BYTES);
  u32 data = chunks * CHUNK_BYTES;
  PutLe32(header + 4, data + HEADER_BYTES - 8);
  PutLe32(header + 48, chunks * BLOCKS_PER_CHUNK * BLOCK_SAMPLES);
  PutLe32(header + 56, data);
  s8 ok = FileSeek(handle, 0, 0, &err) == 0 && WriteAll(handle, header, HEADER_BYTES);
  MemFree(header);
  return ok;
}

// Converts into the open file; returns whether the file is complete.
s8 Convert(s32 handle, u8 *chunk) {
  Mp3Init();
  s8 ok = WriteAll(handle, WavHdr, HEADER_BYTES);
  s32 chunks = ok ? WriteChunks(handle, chunk) : -1;
  ok = chunks >= 0 && WriteHeader(handle, (u32)chunks);
  FreeMp3();
  return ok;
}

s8 ConvertTo(const char *name, char *temporary, u8 *chunk) {
  FileDelete(temporary, &err);
  s32 handle = FileOpen(temporary, FILE_CREATE_RW, FILE_MODE_RW, &err);
  if (handle == -1)
    return 0;
  s8 ok = Convert(handle, chunk);
  ok = FileClose(handle, &err) == 0 && ok;
  ok = ok && FileRename(temporary, name, &err) == 0;
  if (!ok)
    FileDelete(temporary, &err);
  return ok;
}

} // namespace

void RipToFile(void) {
  RipQueued = 0;
  RipRunning = 1;
  Ripping = RipLen;
  RipOk = 0;
  u8 *chunk = (u8 *)MemAlloc(CHUNK_BYTES);
  char *names = (char *)MemAlloc(2 * NAME_BYTES);
  if (chunk && names && wave) {
    char *name = names, *temporary = names + NAME_BYTES;
    u32 length = (u32)StrFormat(name, NAME_BYTES, "%s.wav", filename);
    if (length < NAME_BYTES) { // a name that does not fit is not written at all
      MemCopy(temporary, name, NAME_BYTES);
      temporary[length - 1] = '~';
      RipOk = ConvertTo(name, temporary, chunk);
    }
  }
  MemFree(names);
  MemFree(chunk);
  Ripping = 0;
  RipLen = 0;
  RipRunning = 0;
  RedrawNow();
}

void RipRequest(void) {
  if (RipQueued)
    return;
  RipQueued = 1;
  RunInHelperProcess(RipToFile);
}

} // namespace lyrnix
