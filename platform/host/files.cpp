// The firmware's file operations and folder searches, emulated over the
// drives of drives.cpp. Only regular files open: a FIFO, device or socket on
// the host fails as a missing file would, and never blocks; nor is anything
// but a regular file deleted or renamed. As on the phone, a file open for
// writing is not deleted, renamed or opened for writing again, here by any
// other copy of the program either; the copy that holds it open may rename
// it. A rename is synced, so that after a power cut the new name holds the
// whole file. Unlike the phone, any one file operation can be made to fail,
// so that tests can meet a failing call. Reads are served from a host buffer
// of 64 KB per open file, so the small reads the program makes (1940 bytes
// for an MP3) cost few system calls.
#include "platform/firmware.h"
#include "platform/host/drives.h"
#include "platform/host/drives_part.h"
#include "platform/host/kernel.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using host::Drive;
using host::OpenFile;
using host::ReadAhead;
using host::Search;
using host::TheDrives;

const size_t kReadAheadBytes = 65536;

// A folder or file without any write permission bit is locked, as a
// write-protected card is on the phone, even for a user the host lets write.
bool Locked(const std::string &hostPath) {
  struct stat info;
  if (stat(hostPath.c_str(), &info) != 0)
    return false;
  return (info.st_mode & 0222) == 0;
}

bool Changeable(const Drive *drive, const std::string &hostPath) {
  std::string folder = hostPath.substr(0, hostPath.rfind('/'));
  return !drive->readOnly && !Locked(folder) && !Locked(hostPath);
}

const Drive *DriveOf(const std::string &phonePath) {
  if (phonePath.size() < 2 || phonePath[1] != ':')
    return nullptr;
  auto &mapped = TheDrives().mapped;
  auto it = mapped.find(phonePath[0]);
  return it == mapped.end() ? nullptr : &it->second;
}

void Fail(s32 *error, s32 code) {
  if (error)
    *error = code;
}

void Succeed(s32 *error) {
  if (error)
    *error = 0;
}

// Counts a file operation; true when it is the one a test asked to fail.
bool FailInjected(s32 *error) {
  host::Drives &drives = TheDrives();
  drives.fileOperations++;
  if (drives.fileFailCountdown < 0 || drives.fileFailCountdown-- > 0)
    return false;
  Fail(error, EIO);
  return true;
}

// A descriptor on the regular file at hostPath, holding the file's lock so
// that no other copy deletes or renames it meanwhile: a second one on a
// file this phone has open for writing, else one of its own; -1 with errno
// set when another copy holds the file or it is no regular file.
int HoldFile(const std::string &hostPath) {
  struct stat named, held;
  if (lstat(hostPath.c_str(), &named) == 0 && S_ISREG(named.st_mode))
    for (auto &file : TheDrives().files)
      if (file.second.writer && fstat(file.second.fd, &held) == 0 && held.st_dev == named.st_dev &&
          held.st_ino == named.st_ino)
        return dup(file.second.fd); // the lock stays while the original is open
  return host::HoldForChange(hostPath);
}

OpenFile *Handle(s32 handle) {
  auto &files = TheDrives().files;
  auto it = files.find(handle);
  return it == files.end() ? nullptr : &it->second;
}

// Reads count bytes at the file's position, from the read-ahead as far as it
// holds them; larger reads go straight to the host. Returns the bytes read,
// or -1 with errno set when the host read failed before any byte came.
ssize_t ReadThrough(OpenFile &file, void *buffer, size_t count) {
  ReadAhead &ahead = file.ahead;
  size_t done = 0;
  while (done < count) {
    if (ahead.Held() == 0) {
      if (count - done >= kReadAheadBytes) {
        ssize_t got = read(file.fd, (uint8_t *)buffer + done, count - done);
        if (got <= 0)
          return done > 0 ? (ssize_t)done : got;
        done += (size_t)got;
        continue;
      }
      ahead.data.resize(kReadAheadBytes);
      ssize_t got = read(file.fd, ahead.data.data(), kReadAheadBytes);
      if (got <= 0)
        return done > 0 ? (ssize_t)done : got;
      ahead.at = 0, ahead.end = (size_t)got;
    }
    size_t part = std::min(count - done, ahead.Held());
    std::memcpy((uint8_t *)buffer + done, ahead.data.data() + ahead.at, part);
    ahead.at += part;
    done += part;
  }
  return (ssize_t)done;
}

// Puts the host's position back where the program is and forgets the
// read-ahead, before anything that uses the host's position. False (with
// errno set) when the host refuses.
bool DropReadAhead(OpenFile &file) {
  if (file.ahead.Held() > 0 && lseek(file.fd, -(off_t)file.ahead.Held(), SEEK_CUR) < 0)
    return false;
  file.ahead.at = file.ahead.end = 0;
  return true;
}

// write() and lseek() at the program's position.
ssize_t WriteThrough(OpenFile &file, const void *buffer, size_t count) {
  return DropReadAhead(file) ? write(file.fd, buffer, count) : -1;
}

off_t SeekThrough(OpenFile &file, off_t offset, int whence) {
  return DropReadAhead(file) ? lseek(file.fd, offset, whence) : -1;
}

} // namespace

s32 FileOpen(const char *path, u32 access, u32 permission, s32 *error) {
  if (FailInjected(error))
    return -1;
  host::HelperYield();
  const Drive *drive = DriveOf(path);
  bool create = access & 0x100;
  bool write = access & 0x3;
  std::string hostPath = write ? host::ResolvePathToChange(path) : host::ResolvePhonePath(path);
  if (hostPath.empty() || (write && !Changeable(drive, hostPath))) {
    Fail(error, ENOENT);
    return -1;
  }
  struct stat info;
  if (stat(hostPath.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
    Fail(error, EISDIR);
    return -1;
  }
  int flags = (write ? O_RDWR : O_RDONLY) | (create ? O_CREAT : 0) | O_NOFOLLOW;
  int fd = host::OpenRegularFile(hostPath, flags, (permission & 0x100) ? 0644 : 0444);
  if (fd >= 0 && write && !host::LockForWriting(fd, hostPath)) {
    int why = errno;
    close(fd);
    fd = -1;
    errno = why;
  }
  if (fd < 0) {
    if (write)
      TheDrives().writeError = errno;
    Fail(error, errno);
    return -1;
  }
  Succeed(error);
  if (write)
    TheDrives().writeError = 0;
  s32 handle = TheDrives().nextHandle++;
  TheDrives().files[handle] = OpenFile{fd, path[0], write};
  return handle;
}

s32 FileRead(s32 handle, void *buffer, s32 count, s32 *error) {
  if (FailInjected(error))
    return 0;
  host::HelperYield();
  OpenFile *file = Handle(handle);
  if (!file || count < 0) {
    Fail(error, EBADF);
    return 0;
  }
  ssize_t got = ReadThrough(*file, buffer, (size_t)count);
  if (got < 0) {
    Fail(error, errno);
    return 0;
  }
  Succeed(error);
  return (s32)got;
}

s32 FileWrite(s32 handle, const void *buffer, s32 count, s32 *error) {
  if (FailInjected(error))
    return -1;
  host::HelperYield();
  OpenFile *file = Handle(handle);
  if (!file || count < 0) {
    Fail(error, EBADF);
    return -1;
  }
  Drive &drive = TheDrives().mapped[file->drive];
  s32 allowed = count;
  if (drive.freeBytes >= 0 && drive.freeBytes < allowed)
    allowed = (s32)drive.freeBytes;
  ssize_t put = allowed > 0 ? WriteThrough(*file, buffer, (size_t)allowed) : 0;
  if (put < 0) {
    TheDrives().writeError = errno;
    Fail(error, errno);
    return -1;
  }
  if (drive.freeBytes >= 0)
    drive.freeBytes -= put;
  if (put < count) {
    TheDrives().writeError = ENOSPC;
    Fail(error, ENOSPC);
  } else {
    Succeed(error);
  }
  return (s32)put;
}

s32 FileSeek(s32 handle, s32 offset, s32 origin, s32 *error) {
  if (FailInjected(error))
    return -1;
  host::HelperYield();
  OpenFile *file = Handle(handle);
  int whence = origin == 1 ? SEEK_CUR : origin == 2 ? SEEK_END : SEEK_SET;
  off_t at = file ? SeekThrough(*file, offset, whence) : -1;
  if (at < 0) {
    Fail(error, EINVAL);
    return -1;
  }
  Succeed(error);
  return (s32)at;
}

s32 FileClose(s32 handle, s32 *error) {
  host::HelperYield();
  OpenFile *file = Handle(handle);
  if (!file) {
    Fail(error, EBADF);
    return -1;
  }
  close(file->fd);
  TheDrives().files.erase(handle);
  Succeed(error);
  return 0;
}

s32 FileDelete(const char *path, s32 *error) {
  if (FailInjected(error))
    return -1;
  host::HelperYield();
  const Drive *drive = DriveOf(path);
  std::string hostPath = host::ResolvePathToChange(path);
  if (hostPath.empty() || !Changeable(drive, hostPath)) {
    Fail(error, hostPath.empty() ? ENOENT : EROFS);
    return -1;
  }
  int held = HoldFile(hostPath);
  bool deleted = held >= 0 && unlink(hostPath.c_str()) == 0;
  int why = errno;
  if (held >= 0)
    close(held);
  if (!deleted) {
    Fail(error, why);
    return -1;
  }
  Succeed(error);
  return 0;
}

s32 FileRename(const char *from, const char *to, s32 *error) {
  if (FailInjected(error))
    return -1;
  host::HelperYield();
  const Drive *drive = DriveOf(from);
  std::string source = host::ResolvePathToChange(from);
  std::string target = host::ResolvePathToChange(to);
  if (source.empty() || target.empty() || drive != DriveOf(to) || !Changeable(drive, source) ||
      !Changeable(drive, target)) {
    Fail(error, EACCES);
    return -1;
  }
  // A file the name `to` gives up is held like the one renamed.
  int held = HoldFile(source), replaced = -1;
  bool unheld = held >= 0 && ((replaced = HoldFile(target)) >= 0 || errno != EBUSY);
  bool renamed = unheld && host::SyncedRename(held, source, target);
  int why = errno;
  for (int fd : {held, replaced})
    if (fd >= 0)
      close(fd);
  if (!renamed) {
    Fail(error, why);
    return -1;
  }
  Succeed(error);
  return 0;
}

namespace {

u32 SearchId(const DIR_ENTRY *entry) {
  u32 id;
  std::memcpy(&id, entry->firmware, sizeof id);
  return id;
}

// Puts the search's next name into entry; 0 (ENOENT) when none is left.
s32 NextEntry(DIR_ENTRY *entry, s32 *error) {
  auto &searches = TheDrives().searches;
  auto it = searches.find(SearchId(entry));
  if (it == searches.end() || it->second.next >= it->second.names.size()) {
    Fail(error, ENOENT);
    return 0;
  }
  const std::string &name = it->second.names[it->second.next++];
  std::memset(entry->file_name, 0, sizeof entry->file_name);
  std::memcpy(entry->file_name, name.c_str(), std::min(name.size(), sizeof entry->file_name - 1));
  Succeed(error);
  return 1;
}

// Whether name matches a mask of '*' and '?', letters in any case; a mask
// ending in "*.*" matches every name from there on, as on FAT. One pass
// that, on a mismatch, lets the last '*' take one more letter: time grows
// with the product of the lengths at worst, never with the number of stars.
bool Matches(const char *mask, const char *name) {
  std::string pattern = mask;
  if (pattern.size() >= 3 && pattern.compare(pattern.size() - 3, 3, "*.*") == 0)
    pattern.replace(pattern.size() - 3, 3, "*");
  const size_t none = std::string::npos;
  size_t m = 0, n = 0, star = none, starName = 0;
  while (name[n]) {
    if (m < pattern.size() && pattern[m] == '*') {
      star = m++;
      starName = n;
    } else if (m < pattern.size() &&
               (pattern[m] == '?' ||
                std::tolower((unsigned char)pattern[m]) == std::tolower((unsigned char)name[n]))) {
      m++, n++;
    } else if (star != none) {
      m = star + 1;
      n = ++starName;
    } else {
      return false;
    }
  }
  while (m < pattern.size() && pattern[m] == '*')
    m++;
  return m == pattern.size();
}

} // namespace

s32 DirFindFirst(DIR_ENTRY *entry, const char *mask, s32 *error) {
  host::HelperYield();
  std::string text = mask;
  size_t slash = text.rfind('\\');
  std::string folder = slash == std::string::npos ? "" : text.substr(0, slash);
  std::string pattern = slash == std::string::npos ? text : text.substr(slash + 1);
  std::string hostFolder = host::ResolvePhonePath(folder + "\\");
  Search search;
  struct stat info;
  if (!hostFolder.empty() && stat(hostFolder.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
    for (auto &name : host::ListFolder(hostFolder))
      if (Matches(pattern.c_str(), name.c_str()))
        search.names.push_back(name);
  }
  u32 id = TheDrives().nextSearch++;
  std::memcpy(entry->firmware, &id, sizeof id);
  TheDrives().searches[id] = std::move(search);
  return NextEntry(entry, error);
}

s32 DirFindNext(DIR_ENTRY *entry, s32 *error) {
  host::HelperYield();
  return NextEntry(entry, error);
}

s32 DirFindClose(DIR_ENTRY *entry, s32 *error) {
  TheDrives().searches.erase(SearchId(entry));
  Succeed(error);
  return 1;
}
