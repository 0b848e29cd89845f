// Conversion to WAV: the current file from its start, through the source and
// the block encoder, in chunks of 32 blocks (one second) to a file beside it.
// The file is written under a temporary name and takes its own name only
// when complete, so a failed conversion, or one that converted nothing,
// leaves nothing behind and an older file of that name is replaced whole.
#include "rip/rip.h"

#include "app/files.h"
#include "app/state.h"
#include "audio/audio.h"

namespace lyrnix {

namespace {

const u32 CHUNK_BYTES = 8192;
const u32 BLOCKS_PER_CHUNK = CHUNK_BYTES / BLOCK_BYTES;
const u32 NAME_BYTES = 256;

// The temporary file's name (RIP_TEMP_NAME), in the folder of the converted
// file; its last character counts the names tried.
const char TempName[] = RIP_TEMP_NAME;
const u32 TEMP_NAMES = RIP_TEMP_NAMES;

// Where the conversion stands (RipState). A withdrawn request still has its
// call in the helper process's queue; that call does nothing, or serves the
// next request.
enum { RIP_IDLE, RIP_QUEUED, RIP_WITHDRAWN, RIP_RUNNING };

void PutLe32(u8 *at, u32 value) {
  at[0] = (u8)value;
  at[1] = (u8)(value >> 8);
  at[2] = (u8)(value >> 16);
  at[3] = (u8)(value >> 24);
}

void EncodeChunk(u8 *chunk) {
  WB = 0;
  for (u32 block = 0; block < BLOCKS_PER_CHUNK; block++) {
    GetSounds(wave, BLOCK_SAMPLES);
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

// Converts into the open file: 1 when the file is complete, 0 when there was
// nothing to convert (cancelled before the first second began), -1 when it
// failed.
s8 Convert(s32 handle, u8 *chunk) {
  Mp3Init();
  s32 chunks = WriteAll(handle, WavHdr, HEADER_BYTES) ? WriteChunks(handle, chunk) : -1;
  // A source that could not be read would leave silence where its audio is.
  s8 done = chunks == 0                                                      ? 0
            : chunks > 0 && !Mp3Failed() && WriteHeader(handle, (u32)chunks) ? 1
                                                                             : -1;
  FreeMp3();
  return done;
}

// Opens `path` as a new, empty file; -1 when it cannot, or when a file is
// there already (one the drive would not delete).
s32 CreateEmpty(const char *path) {
  s32 handle = FileOpen(path, FILE_CREATE_RW, FILE_MODE_RW, &err);
  if (handle != -1 && FileSeek(handle, 0, 2, &err) != 0) {
    FileClose(handle, &err);
    return -1;
  }
  return handle;
}

// Opens the file for the conversion under way beside `name` (so that it can
// take that name at the end), under the first of "~Lyrnix0" to "~Lyrnix9"
// it can create anew, and puts that name into `temporary`. These names are
// the program's own: a file under one that no running copy has open was left
// by a conversion that never ended, and all such files are deleted here (the
// firmware refuses to delete a file open for writing, so another copy's file
// under way stays). A name taken by anything else (a folder, a file that
// cannot be opened or changed) is passed over. The browser does not list
// these names. The handle, or -1 when no name is free or none fits.
s32 OpenTemporary(const char *name, char *temporary) {
  const char *slash = StrFindLast(name, '\\');
  u32 folder = slash ? (u32)(slash - name) + 1 : 0;
  if (folder + sizeof TempName > NAME_BYTES)
    return -1;
  MemCopy(temporary, name, folder);
  MemCopy(temporary + folder, TempName, sizeof TempName);
  char *counter = temporary + folder + sizeof TempName - 2;
  s32 handle = -1;
  char chosen = 0;
  for (u32 i = 0; i < TEMP_NAMES; i++) {
    *counter = (char)('0' + i);
    FileDelete(temporary, &err);
    if (handle == -1 && (handle = CreateEmpty(temporary)) != -1)
      chosen = *counter;
  }
  if (handle != -1)
    *counter = chosen;
  return handle;
}

// 1, 0 or -1 as Convert; -1 too when no file could be made. The file takes
// its name while still open, so no other copy can take it for one left
// behind in between.
s8 ConvertTo(const char *name, char *temporary, u8 *chunk) {
  s32 handle = OpenTemporary(name, temporary);
  if (handle == -1)
    return -1;
  s8 done = Convert(handle, chunk);
  if (done == 1 && FileRename(temporary, name, &err) != 0)
    done = -1;
  FileClose(handle, &err);
  if (done != 1)
    FileDelete(temporary, &err); // the file this conversion created, no other
  return done;
}

// The conversion of RipLen (at least 1) seconds into "<filename>.wav": 1, 0
// or -1 as Convert. A name that does not fit is not written at all.
s8 Rip(void) {
  u8 *chunk = (u8 *)MemAlloc(CHUNK_BYTES);
  char *names = (char *)MemAlloc(2 * NAME_BYTES);
  s8 done = -1;
  if (chunk && names && wave) {
    char *name = names, *temporary = names + NAME_BYTES;
    u32 length = (u32)StrFormat(name, NAME_BYTES, "%s.wav", filename);
    if (length < NAME_BYTES)
      done = ConvertTo(name, temporary, chunk);
  }
  MemFree(names);
  MemFree(chunk);
  return done;
}

// Takes up the queued request; 0 when it was withdrawn meanwhile. The key
// task withdraws under the same lock, so the two never interleave.
s8 TakeRequest(void) {
  SchedLock();
  s8 taken = RipState == RIP_QUEUED;
  RipState = taken ? RIP_RUNNING : RIP_IDLE;
  SchedUnlock();
  return taken;
}

} // namespace

void RipToFile(void) {
  if (!TakeRequest())
    return; // withdrawn before it began: nothing at all to do
  Ripping = RipLen;
  RipOk = 0;
  s8 done = RipLen >= 1 ? Rip() : 0;
  RipOk = done == 1;
  RipFailed = done == -1; // the player screen says so until a key is pressed
  Ripping = 0;
  RipLen = 0;
  RipState = RIP_IDLE;
  RedrawNow();
}

void RipRequest(void) {
  if (RipBusy())
    return;
  // A withdrawn request's call is still queued: it serves this one.
  s8 pending = RipState == RIP_WITHDRAWN;
  Ripping = RipLen; // the progress view, at 0 %, until the first second is written
  RipState = RIP_QUEUED;
  if (!pending)
    RunInHelperProcess(RipToFile);
}

s8 RipWithdraw(void) {
  SchedLock();
  s8 queued = RipState == RIP_QUEUED;
  if (queued) {
    RipState = RIP_WITHDRAWN;
    Ripping = 0;
    RipLen = 0;
  }
  SchedUnlock();
  return queued;
}

s8 RipBusy(void) { return RipState == RIP_QUEUED || RipState == RIP_RUNNING; }

} // namespace lyrnix
