// The settings file "0:\Zbin\mp3\Lyrnix.dat": a count byte, the playlist
// entries (16-bit length, little-endian, then the path and its NUL), then loop,
// SoftVol, randomplay and Volume, one byte each.
#include "app/settings.h"

#include "app/state.h"

namespace lyrnix {

namespace {

const char SettingsPath[] = "0:\\Zbin\\mp3\\Lyrnix.dat";
const char TempPath[] = "0:\\Zbin\\mp3\\Lyrnix.new";

char *Slot(u32 i) { return files + i * SLOT_BYTES; }

// Reads the entries; returns how many were read whole. A length that cannot
// be a path (0, or more than a slot holds) ends the list: nothing after it
// can be trusted, so reading stops there.
u32 ReadEntries(s32 handle, u32 count, s8 *intact) {
  for (u32 i = 0; i < count; i++) {
    u8 length[2];
    if (FileRead(handle, length, 2, &err) != 2)
      return *intact = 0, i;
    u32 bytes = length[0] | length[1] << 8;
    if (bytes == 0 || bytes > SLOT_BYTES)
      return *intact = 0, i;
    if ((u32)FileRead(handle, Slot(i), (s32)bytes, &err) != bytes) {
      MemZero(Slot(i), SLOT_BYTES); // a cut-off path is no entry
      return *intact = 0, i;
    }
    Slot(i)[bytes - 1] = 0;
  }
  return count;
}

void ReadMode(s32 handle, s8 *mode) {
  s8 value;
  if (FileRead(handle, &value, 1, &err) == 1)
    *mode = value;
}

s8 WriteAll(s32 handle, const void *data, u32 bytes) {
  return FileWrite(handle, data, (s32)bytes, &err) == (s32)bytes;
}

} // namespace

void LoadParams(void) {
  s32 handle = FileOpen(SettingsPath, FILE_READ, 0, &err);
  if (handle == -1)
    return;
  u8 count = 0;
  s8 intact = FileRead(handle, &count, 1, &err) == 1;
  if (count > PLAYLIST_SLOTS)
    count = PLAYLIST_SLOTS;
  numfiles = (u8)ReadEntries(handle, count, &intact);
  if (intact) {
    ReadMode(handle, &loop);
    ReadMode(handle, &SoftVol);
    ReadMode(handle, &randomplay);
    ReadMode(handle, &Volume);
  }
  if (Volume < 0 || Volume > 4)
    Volume = 2;
  FileClose(handle, &err);
}

void SaveParams(void) {
  FileDelete(TempPath, &err);
  s32 handle = FileOpen(TempPath, FILE_CREATE_RW, FILE_MODE_RW, &err);
  if (handle == -1)
    return;
  u8 count = numfiles > PLAYLIST_SLOTS ? (u8)PLAYLIST_SLOTS : numfiles;
  s8 ok = WriteAll(handle, &count, 1);
  for (u32 i = 0; ok && i < count; i++) {
    u32 bytes = StrLength(Slot(i)) + 1;
    u8 length[2] = {(u8)bytes, (u8)(bytes >> 8)};
    ok = WriteAll(handle, length, 2) && WriteAll(handle, Slot(i), bytes);
  }
  s8 modes[4] = {loop, SoftVol, randomplay, Volume};
  ok = ok && WriteAll(handle, modes, 4);
  FileClose(handle, &err);
  // Only a complete new file replaces the old one.
  if (!ok || FileRename(TempPath, SettingsPath, &err) != 0)
    FileDelete(TempPath, &err);
}

} // namespace lyrnix
