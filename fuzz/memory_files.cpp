/*
 * Stands in for the firmware's file calls with files held in a map keyed by the lower-cased phone
 * path, so names match whatever their case. Each open handle points at a stored string and keeps
 * its own position. Handles count up from 1 and are never reused. A std::map keeps its nodes in
 * place, so these pointers stay valid while the entry exists, and delete and rename refuse any
 * file that is open. The fuzz-namespace functions let a target seed a file, read back what was
 * saved and count the handles still open.
 */
#include "fuzz/memory_files.h"

#include "platform/firmware.h"

#include <cerrno>
#include <cstring>
#include <map>

namespace {

// bytes points into stored; position may lie past the end after a seek.
struct Open {
  std::string *bytes;
  long position;
};

std::map<std::string, std::string> stored; // by the lower-case phone path
std::map<s32, Open> opened;                // by handle

// An open file stays where it is: its bytes are not deleted or renamed away.
bool IsOpen(const std::string &bytes) {
  for (auto &file : opened)
    if (file.second.bytes == &bytes)
      return true;
  return false;
}
s32 nextHandle = 1;

std::string Key(const char *path) {
  std::string key = path;
  // The cast keeps bytes above 0x7F from reaching tolower as negative values.
  for (char &c : key)
    c = (char)std::tolower((unsigned char)c);
  return key;
}

Open *Find(s32 handle, s32 *error) {
  auto it = opened.find(handle);
  if (it != opened.end())
    return &it->second;
  *error = EBADF;
  return nullptr;
}

} // namespace

namespace fuzz {

void PutFile(const std::string &phonePath, const std::string &bytes) {
  stored[Key(phonePath.c_str())] = bytes;
}

bool GetFile(const std::string &phonePath, std::string *bytes) {
  auto it = stored.find(Key(phonePath.c_str()));
  if (it == stored.end())
    return false;
  *bytes = it->second;
  return true;
}

int OpenMemoryFiles() { return (int)opened.size(); }

} // namespace fuzz

s32 FileOpen(const char *path, u32 access, u32 permission, s32 *error) {
  (void)permission;
  std::string key = Key(path);
  auto it = stored.find(key);
  if (it == stored.end()) {
    // Without that bit in access, a missing file fails with ENOENT.
    if (!(access & 0x100))
      return *error = ENOENT, -1;
    it = stored.emplace(key, std::string()).first;
  }
  // Opening an existing file keeps its bytes and starts reading at 0.
  opened[nextHandle] = Open{&it->second, 0};
  *error = 0;
  return nextHandle++;
}

s32 FileRead(s32 handle, void *buffer, s32 count, s32 *error) {
  Open *file = Find(handle, error);
  if (!file || count < 0)
    return 0;
  long size = (long)file->bytes->size();
  // Example: with size 10, position 7 and count 16, got is 3; a position at or past the end reads
  // 0 bytes.
  long got = file->position >= size ? 0 : std::min<long>(count, size - file->position);
  std::memcpy(buffer, file->bytes->data() + file->position, (size_t)got);
  file->position += got;
  *error = 0;
  return (s32)got;
}

s32 FileWrite(s32 handle, const void *buffer, s32 count, s32 *error) {
  Open *file = Find(handle, error);
  if (!file || count < 0)
    return -1;
  // Writing after a seek past the end grows the file, and resize zero-fills the gap: with size 3,
  // position 5 and count 2, the file becomes 7 bytes and bytes 3 and 4 are zero.
  if ((long)file->bytes->size() < file->position + count)
    file->bytes->resize((size_t)(file->position + count));
  std::memcpy(&(*file->bytes)[(size_t)file->position], buffer, (size_t)count);
  file->position += count;
  *error = 0;
  return count;
}

s32 FileSeek(s32 handle, s32 offset, s32 origin, s32 *error) {
  Open *file = Find(handle, error);
  if (!file)
    return -1;
  // origin 1 counts from the position, 2 from the end, and any other value from the start.
  long base = origin == 1 ? file->position : origin == 2 ? (long)file->bytes->size() : 0;
  if (base + offset < 0 || base + offset > 0x7FFFFFFF)
    return *error = EINVAL, -1;
  file->position = base + offset;
  *error = 0;
  return (s32)file->position;
}

s32 FileClose(s32 handle, s32 *error) {
  if (!Find(handle, error))
    return -1;
  // Only the handle goes; the bytes stay in stored.
  opened.erase(handle);
  *error = 0;
  return 0;
}

s32 FileDelete(const char *path, s32 *error) {
  auto it = stored.find(Key(path));
  if (it == stored.end() || IsOpen(it->second))
    return *error = ENOENT, -1;
  stored.erase(it);
  *error = 0;
  return 0;
}

s32 FileRename(const char *from, const char *to, s32 *error) {
  // A rename onto an existing, closed file replaces that file.
  auto it = stored.find(Key(from)), old = stored.find(Key(to));
  if (it == stored.end() || IsOpen(it->second) || (old != stored.end() && IsOpen(old->second)))
    return *error = EACCES, -1;
  std::string bytes = std::move(it->second);
  stored.erase(it);
  // Looked up again after the erase, since a rename to the same name under another case has the
  // same key.
  stored[Key(to)] = std::move(bytes);
  *error = 0;
  return 0;
}

// A search finds the one file its mask names: the app looks for a file by
// its name this way (masks with wildcards find nothing here).
s32 DirFindFirst(DIR_ENTRY *entry, const char *mask, s32 *error) {
  std::memset(entry, 0, sizeof *entry);
  const char *name = std::strrchr(mask, '\\');
  // A mask without a backslash finds nothing, even when a file is stored under it.
  if (!stored.count(Key(mask)) || !name)
    return *error = ENOENT, 0;
  // The memset above leaves the last byte zero, so a name that is cut short still ends in a NUL.
  std::strncpy(entry->file_name, name + 1, sizeof entry->file_name - 1);
  *error = 0;
  return 1;
}

s32 DirFindNext(DIR_ENTRY *entry, s32 *error) {
  (void)entry;
  *error = ENOENT;
  return 0;
}

s32 DirFindClose(DIR_ENTRY *entry, s32 *error) {
  (void)entry;
  *error = 0;
  return 1;
}
