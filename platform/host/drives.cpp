// The phone's FAT drives "0:" and "4:", emulated over host folders. Names
// match case-insensitively (ASCII letters), "\" separates folders, and no path
// can leave its drive's folder: ".." components, links that lead out and host
// names holding "\" are refused as a failed open or an empty listing. Only
// regular files open: a FIFO, device or socket on the host fails as a missing
// file would, and never blocks. Unlike the phone, a drive can be made
// read-only or given a free-space limit, and any one file operation can be
// made to fail, so that tests can meet a full or locked drive and a failing
// call; the front end may map a third drive for a file outside both. Folder
// listings are sorted by name so that runs repeat exactly. Reads are served
// from a host buffer of 64 KB per open file, so the small reads the program
// makes (1940 bytes for an MP3) cost few system calls.
#include "platform/host/drives.h"

#include "platform/firmware.h"
#include "platform/host/kernel.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <map>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

struct Drive {
  std::string folder; // canonical host folder
  bool readOnly = false;
  int64_t freeBytes = -1;
};

// Bytes read from the host file ahead of the program: [at, end) of data are
// the file's next bytes, so the host's position is end - at bytes ahead.
struct ReadAhead {
  std::vector<uint8_t> data;
  size_t at = 0, end = 0;
  size_t Held() const { return end - at; }
};

const size_t kReadAheadBytes = 65536;

struct OpenFile {
  OpenFile() = default;
  OpenFile(int f, char d) : fd(f), drive(d) {}
  int fd = -1;
  char drive = 0;
  ReadAhead ahead;
};

struct Search {
  std::vector<std::string> names;
  size_t next = 0;
};

std::map<char, Drive> drives;
std::map<s32, OpenFile> files;
std::map<u32, Search> searches;
s32 nextHandle = 1;
u32 nextSearch = 1;
long fileOperations;
long fileFailCountdown = -1;

bool SameName(const std::string &a, const std::string &b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower((unsigned char)x) == std::tolower((unsigned char)y);
         });
}

std::vector<std::string> ListFolder(const std::string &folder) {
  std::vector<std::string> names;
  DIR *dir = opendir(folder.c_str());
  if (!dir)
    return names;
  while (dirent *entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name == "." || name == ".." || name.find('\\') != std::string::npos)
      continue;
    names.push_back(name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end(), [](const std::string &a, const std::string &b) {
    auto lower = [](char c) { return std::tolower((unsigned char)c); };
    auto differ = std::mismatch(a.begin(), a.end(), b.begin(), b.end(),
                                [&](char x, char y) { return lower(x) == lower(y); });
    if (differ.first == a.end() || differ.second == b.end())
      return a.size() != b.size() ? a.size() < b.size() : a < b;
    return lower(*differ.first) < lower(*differ.second);
  });
  return names;
}

// The entry of folder whose name matches name, preferring an exact match.
std::string FindEntry(const std::string &folder, const std::string &name) {
  std::string found;
  for (const auto &entry : ListFolder(folder)) {
    if (entry == name)
      return entry;
    if (found.empty() && SameName(entry, name))
      found = entry;
  }
  return found;
}

bool Inside(const std::string &path, const std::string &folder) {
  char real[PATH_MAX];
  if (!realpath(path.c_str(), real))
    return false;
  std::string r = real;
  return r == folder || (r.compare(0, folder.size(), folder) == 0 && r[folder.size()] == '/');
}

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
  auto it = drives.find(phonePath[0]);
  return it == drives.end() ? nullptr : &it->second;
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
  fileOperations++;
  if (fileFailCountdown < 0 || fileFailCountdown-- > 0)
    return false;
  Fail(error, EIO);
  return true;
}

OpenFile *Handle(s32 handle) {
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

namespace host {

std::string CanonicalFolder(const std::string &folder) {
  char real[PATH_MAX];
  struct stat info;
  if (!realpath(folder.c_str(), real) || stat(real, &info) != 0 || !S_ISDIR(info.st_mode))
    return "";
  return real;
}

std::string PhonePathIn(const DriveFolders &folders, const std::string &hostPath) {
  char real[PATH_MAX];
  if (!realpath(hostPath.c_str(), real))
    return "";
  std::string r = real;
  for (const auto &drive : folders) {
    const std::string &folder = drive.second;
    if (r.compare(0, folder.size(), folder) == 0 && r.size() > folder.size() &&
        r[folder.size()] == '/') {
      std::string rest = r.substr(folder.size() + 1);
      if (rest.find('\\') != std::string::npos)
        return "";
      std::replace(rest.begin(), rest.end(), '/', '\\');
      return std::string(1, drive.first) + ":\\" + rest;
    }
  }
  return "";
}

int OpenRegularFile(const std::string &path, int flags, int mode) {
  // A device is not even opened (opening one can act); a name swapped for a
  // FIFO after this look is caught after the open, which O_NONBLOCK keeps
  // from waiting for the FIFO's other end.
  struct stat info;
  if (stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
    errno = ENOENT;
    return -1;
  }
  int fd = open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC, mode);
  if (fd < 0)
    return -1;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    errno = ENOENT;
    return -1;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

bool MapDrive(char drive, const std::string &folder, bool readOnly) {
  std::string real = CanonicalFolder(folder);
  if (real.empty())
    return false;
  drives[drive] = Drive{real, readOnly, -1};
  return true;
}

void DrivesReset() {
  for (auto &file : files)
    close(file.second.fd);
  files.clear();
  searches.clear();
  drives.clear();
  nextHandle = 1;
  fileOperations = 0;
  fileFailCountdown = -1;
}

void SetDriveFreeBytes(char drive, int64_t bytes) {
  auto it = drives.find(drive);
  if (it != drives.end())
    it->second.freeBytes = bytes;
}

std::string ResolvePhonePathIn(const DriveFolders &folders, const std::string &phonePath) {
  if (phonePath.size() < 2 || phonePath[1] != ':' || !folders.count(phonePath[0]))
    return "";
  const std::string &folder = folders.at(phonePath[0]);
  std::string path = folder;
  std::vector<std::string> parts;
  size_t start = 2;
  while (start <= phonePath.size()) {
    size_t end = phonePath.find('\\', start);
    if (end == std::string::npos)
      end = phonePath.size();
    std::string part = phonePath.substr(start, end - start);
    if (!part.empty())
      parts.push_back(part);
    start = end + 1;
  }
  // A name given in its exact case is found without listing its folder (the
  // listing would prefer it anyway). While no component is a link, the path
  // is its own canonical form, inside the drive's folder by construction.
  bool plain = true;
  struct stat info;
  for (size_t i = 0; i < parts.size(); i++) {
    const std::string &part = parts[i];
    if (part == "." || part == ".." || part.find('/') != std::string::npos)
      return "";
    // A folder is looked into only inside the drive: a link to a folder
    // outside is never listed.
    if (!plain && !Inside(path, folder))
      return "";
    std::string exact = path + "/" + part;
    if (lstat(exact.c_str(), &info) == 0) {
      plain = plain && !S_ISLNK(info.st_mode);
      path = exact;
      continue;
    }
    std::string entry = FindEntry(path, part);
    if (entry.empty() && i + 1 < parts.size())
      return "";
    path += "/" + (entry.empty() ? part : entry);
    plain = plain && !(lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode));
  }
  if (plain)
    return path;
  // What exists must lie inside the drive, and a link must lead somewhere
  // (one that leads nowhere would create its file wherever it points); a new
  // file's folder must lie inside.
  std::string check = lstat(path.c_str(), &info) == 0 ? path : path.substr(0, path.rfind('/'));
  return Inside(check, folder) ? path : "";
}

DriveFolders MappedFolders() {
  DriveFolders folders;
  for (const auto &drive : drives)
    folders[drive.first] = drive.second.folder;
  return folders;
}

std::string ResolvePhonePath(const std::string &phonePath) {
  return ResolvePhonePathIn(MappedFolders(), phonePath);
}

std::string PhonePathOf(const std::string &hostPath) {
  return PhonePathIn(MappedFolders(), hostPath);
}

int OpenFileCount() { return (int)files.size(); }

void FileFailAfter(long successes) { fileFailCountdown = successes; }

long FileOperations() { return fileOperations; }

} // namespace host

s32 FileOpen(const char *path, u32 access, u32 permission, s32 *error) {
  if (FailInjected(error))
    return -1;
  host::HelperYield();
  const Drive *drive = DriveOf(path);
  std::string hostPath = host::ResolvePhonePath(path);
  bool create = access & 0x100;
  bool write = access & 0x3;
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
  if (fd < 0) {
    Fail(error, errno);
    return -1;
  }
  Succeed(error);
  s32 handle = nextHandle++;
  files[handle] = OpenFile{fd, path[0]};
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
  Drive &drive = drives[file->drive];
  s32 allowed = count;
  if (drive.freeBytes >= 0 && drive.freeBytes < allowed)
    allowed = (s32)drive.freeBytes;
  ssize_t put = allowed > 0 ? WriteThrough(*file, buffer, (size_t)allowed) : 0;
  if (put < 0) {
    Fail(error, errno);
    return -1;
  }
  if (drive.freeBytes >= 0)
    drive.freeBytes -= put;
  if (put < count)
    Fail(error, ENOSPC);
  else
    Succeed(error);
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
  files.erase(handle);
  Succeed(error);
  return 0;
}

s32 FileDelete(const char *path, s32 *error) {
  if (FailInjected(error))
    return -1;
  host::HelperYield();
  const Drive *drive = DriveOf(path);
  std::string hostPath = host::ResolvePhonePath(path);
  if (hostPath.empty() || !Changeable(drive, hostPath) || unlink(hostPath.c_str()) != 0) {
    Fail(error, hostPath.empty() ? ENOENT : EROFS);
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
  std::string source = host::ResolvePhonePath(from);
  std::string target = host::ResolvePhonePath(to);
  if (source.empty() || target.empty() || drive != DriveOf(to) || !Changeable(drive, source) ||
      !Changeable(drive, target) || rename(source.c_str(), target.c_str()) != 0) {
    Fail(error, EACCES);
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

s32 NextEntry(DIR_ENTRY *entry) {
  auto it = searches.find(SearchId(entry));
  if (it == searches.end() || it->second.next >= it->second.names.size())
    return 0;
  const std::string &name = it->second.names[it->second.next++];
  std::memset(entry->file_name, 0, sizeof entry->file_name);
  std::memcpy(entry->file_name, name.c_str(), std::min(name.size(), sizeof entry->file_name - 1));
  return 1;
}

// Whether name matches a mask of '*' and '?'; "*.*" matches every name, as on FAT.
bool Matches(const char *mask, const char *name) {
  if (std::strcmp(mask, "*.*") == 0)
    return true;
  if (*mask == 0)
    return *name == 0;
  if (*mask == '*')
    return Matches(mask + 1, name) || (*name && Matches(mask, name + 1));
  if (*name &&
      (*mask == '?' || std::tolower((unsigned char)*mask) == std::tolower((unsigned char)*name)))
    return Matches(mask + 1, name + 1);
  return false;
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
    for (auto &name : ListFolder(hostFolder))
      if (Matches(pattern.c_str(), name.c_str()))
        search.names.push_back(name);
  }
  u32 id = nextSearch++;
  std::memcpy(entry->firmware, &id, sizeof id);
  searches[id] = search;
  s32 found = NextEntry(entry);
  if (found)
    Succeed(error);
  else
    Fail(error, ENOENT);
  return found;
}

s32 DirFindNext(DIR_ENTRY *entry, s32 *error) {
  host::HelperYield();
  s32 found = NextEntry(entry);
  if (found)
    Succeed(error);
  else
    Fail(error, ENOENT);
  return found;
}

s32 DirFindClose(DIR_ENTRY *entry, s32 *error) {
  searches.erase(SearchId(entry));
  Succeed(error);
  return 1;
}
