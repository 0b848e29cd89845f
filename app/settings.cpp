// The settings file "0:\Zbin\mp3\Lyrnix.dat": a count byte, the playlist
// entries (16-bit length, little-endian, then the path and its NUL), then loop,
// SoftVol, randomplay and Volume, one byte each.
#include "app/settings.h"

#include "app/files.h"
#include "app/state.h"

namespace lyrnix {

const char SettingsPath[] = "0:\\Zbin\\mp3\\Lyrnix.dat";

namespace {

const char TempPath[] = "0:\\Zbin\\mp3\\Lyrnix.new";

enum { ENTRY_KEPT, ENTRY_PASSED, FILE_ENDED };

// A read gives fewer bytes than it asks for at the end of the file, and so
// does one that fails: Unread, the bytes not read yet, tells the two apart.

// Reads up to count bytes; the count read.
s32 ReadSome(s32 handle, void *to, s32 count) {
  s32 got = FileRead(handle, to, count, &err);
  if (got != (count < Unread ? count : Unread))
    ReadFailed = 1;
  if (got > 0)
    Unread -= got;
  return got;
}

// Reads one entry record into `slot`, or, with no slot (the playlist is
// full), only passes over it. A path stored without its NUL keeps all its
// bytes when they fit a slot. A record that holds no path a slot can take
// (length 0, an empty path, a path longer than a slot) is passed over by its
// length and takes no slot, so that what follows it is still read. A path
// the file cuts off is no entry, and nothing after it is there to read.
s32 ReadEntry(s32 handle, char *slot) {
  u8 length[2];
  if (ReadSome(handle, length, 2) != 2)
    return FILE_ENDED;
  u32 bytes = length[0] | length[1] << 8;
  if (!slot || bytes > SLOT_BYTES) {
    if ((s32)bytes > Unread)
      return FILE_ENDED;
    if (FileSeek(handle, (s32)bytes, 1, &err) == -1) {
      ReadFailed = 1;
      return FILE_ENDED;
    }
    Unread -= (s32)bytes;
    return ENTRY_PASSED;
  }
  if ((u32)ReadSome(handle, slot, (s32)bytes) != bytes) {
    MemZero(slot, SLOT_BYTES);
    return FILE_ENDED;
  }
  u32 path = 0;
  while (path < bytes && slot[path])
    path++;
  if (path == 0 || path == SLOT_BYTES) {
    MemZero(slot, SLOT_BYTES);
    return ENTRY_PASSED;
  }
  MemZero(slot + path, SLOT_BYTES - path); // the path ends at its first NUL
  return ENTRY_KEPT;
}

void ReadMode(s32 handle, s8 *mode) {
  s8 value;
  if (ReadSome(handle, &value, 1) == 1)
    *mode = value;
}

// Mode bytes from a damaged or foreign file become modes the player has.
// The flags are on or off. A quiet divisor that played at full level (0 was
// taken as 1, -1 only turned the samples over) is loud mode; any other
// divisor played quieter and is quiet mode, as the menu showed it.
void MakeModesValid(void) {
  loop = (s8)(loop != 0);
  randomplay = (s8)(randomplay != 0);
  SoftVol = (s8)(SoftVol >= -1 && SoftVol <= 1 ? 1 : 16);
  if (Volume < 0 || Volume > 4)
    Volume = 2;
}

// Whether the settings file is there (when it does not open).
s8 SettingsFileFound(void) {
  DIR_ENTRY *entry = (DIR_ENTRY *)MemAlloc(sizeof(DIR_ENTRY));
  if (!entry)
    return 1; // cannot tell: taken as there, so that it is kept
  s8 found = (s8)DirFindFirst(entry, SettingsPath, &err);
  DirFindClose(entry, &err);
  MemFree(entry);
  return found;
}

} // namespace

s8 LoadParams(void) {
  s32 handle = FileOpen(SettingsPath, FILE_READ, 0, &err);
  if (handle == -1)
    return !SettingsFileFound();
  Unread = FileSeek(handle, 0, 2, &err);
  ReadFailed = Unread < 0 || FileSeek(handle, 0, 0, &err) != 0;
  u8 count = 0;
  if (!ReadFailed)
    ReadSome(handle, &count, 1);
  u32 kept = 0;
  s32 read = ENTRY_KEPT;
  for (u32 i = 0; i < count && read != FILE_ENDED; i++) {
    read = ReadEntry(handle, kept < PLAYLIST_SLOTS ? PlaylistSlot(kept) : 0);
    if (read == ENTRY_KEPT)
      kept++;
  }
  numfiles = (u8)kept;
  if (read != FILE_ENDED) {
    ReadMode(handle, &loop);
    ReadMode(handle, &SoftVol);
    ReadMode(handle, &randomplay);
    ReadMode(handle, &Volume);
  }
  MakeModesValid();
  FileClose(handle, &err);
  return !ReadFailed;
}

void SaveParams(void) {
  FileDelete(TempPath, &err);
  s32 handle = FileOpen(TempPath, FILE_CREATE_RW, FILE_MODE_RW, &err);
  if (handle == -1)
    return;
  u8 count = numfiles > PLAYLIST_SLOTS ? (u8)PLAYLIST_SLOTS : numfiles;
  s8 ok = WriteAll(handle, &count, 1);
  for (u32 i = 0; ok && i < count; i++) {
    u32 bytes = StrLength(PlaylistSlot(i)) + 1;
    u8 length[2] = {(u8)bytes, (u8)(bytes >> 8)};
    ok = WriteAll(handle, length, 2) && WriteAll(handle, PlaylistSlot(i), bytes);
  }
  s8 modes[4] = {loop, SoftVol, randomplay, Volume};
  ok = ok && WriteAll(handle, modes, 4);
  FileClose(handle, &err);
  // Only a complete new file replaces the old one.
  if (!ok || FileRename(TempPath, SettingsPath, &err) != 0)
    FileDelete(TempPath, &err);
}

} // namespace lyrnix
