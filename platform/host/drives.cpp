// The phone's FAT drives "0:" and "4:", emulated over host folders: the
// table of drives and the rules that take a phone path to a host file.
// Names match case-insensitively (ASCII letters), "\" separates folders, and
// no path can leave its drive's folder: ".." components, links that lead out
// and host names holding "\" name nothing. Unlike the phone, a drive can be
// made read-only or given a free-space limit, so that tests can meet a full
// or locked drive; the front end may map a third drive for a file outside
// both, or for a file named through a link: that drive maps the link, and is
// the link's folder, in which the link's own name reads the file it leads to
// (and nothing changes it). Folder listings are sorted by name so that runs
// repeat exactly. Here too is what keeps two copies of the program apart on
// one drive: a file open for writing holds a lock (flock) that another copy's
// delete or rename respects, as the phone refuses to delete an open file;
// the lock goes with the process, so a killed copy leaves none behind. The
// firmware's file operations over these drives are in files.cpp.
#include "platform/host/drives.h"

#include "platform/host/drives_part.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using host::Drive;
using host::SameName;
using host::TheDrives;

// The entry of folder whose name matches name, preferring an exact match.
std::string FindEntry(const std::string &folder, const std::string &name) {
  std::string found;
  for (const auto &entry : host::ListFolder(folder)) {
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

std::string FolderPart(const std::string &path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

std::string NamePart(const std::string &path) { return path.substr(path.rfind('/') + 1); }

// What a drive maps: its host folder, and the name in it of the link the
// drive maps, if it maps one.
struct Mapping {
  std::string folder, link;
};

Mapping MappingOf(const std::string &mapped) {
  struct stat info;
  if (lstat(mapped.c_str(), &info) == 0 && S_ISLNK(info.st_mode))
    return {FolderPart(mapped), NamePart(mapped)};
  return {mapped, ""};
}

// Whether path names the file fd holds (a link to it does not).
bool NamesFile(int fd, const std::string &path) {
  struct stat held, named;
  return fstat(fd, &held) == 0 && lstat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
         held.st_ino == named.st_ino;
}

} // namespace

namespace host {

bool SameName(const std::string &a, const std::string &b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower((unsigned char)x) == std::tolower((unsigned char)y);
         });
}

// By name with ASCII letters in either case alike, then byte by byte. The
// names are lowered once, not at every comparison: a folder of a million
// entries is listed in about a second.
std::vector<std::string> ListFolder(const std::string &folder) {
  std::vector<std::pair<std::string, std::string>> keyed; // lowered, name
  DIR *dir = opendir(folder.c_str());
  if (!dir)
    return {};
  while (dirent *entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name == "." || name == ".." || name.find('\\') != std::string::npos)
      continue;
    std::string lowered = name;
    for (char &c : lowered)
      c = c >= 'A' && c <= 'Z' ? (char)(c + 'a' - 'A') : c;
    keyed.emplace_back(std::move(lowered), std::move(name));
  }
  closedir(dir);
  std::sort(keyed.begin(), keyed.end());
  std::vector<std::string> names;
  names.reserve(keyed.size());
  for (auto &entry : keyed)
    names.push_back(std::move(entry.second));
  return names;
}

std::string CanonicalFolder(const std::string &folder) {
  char real[PATH_MAX];
  struct stat info;
  if (!realpath(folder.c_str(), real) || stat(real, &info) != 0 || !S_ISDIR(info.st_mode))
    return "";
  return real;
}

std::string CanonicalDrive(const std::string &path) {
  struct stat info;
  if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
    return CanonicalFolder(path);
  std::string folder = CanonicalFolder(FolderPart(path)), name = NamePart(path);
  if (folder.empty() || name.find('\\') != std::string::npos || stat(path.c_str(), &info) != 0 ||
      !S_ISREG(info.st_mode))
    return "";
  return (folder == "/" ? "" : folder) + "/" + name;
}

std::string PhonePathIn(const DriveFolders &folders, const std::string &hostPath) {
  char real[PATH_MAX];
  if (!realpath(hostPath.c_str(), real))
    return "";
  std::string r = real;
  for (const auto &drive : folders) {
    const std::string folder = MappingOf(drive.second).folder;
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

bool LockForWriting(int fd, const std::string &path) {
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    errno = errno == EWOULDBLOCK ? EBUSY : errno;
    return false;
  }
  if (NamesFile(fd, path))
    return true;
  errno = ENOENT;
  return false;
}

int HoldForChange(const std::string &path) {
  int fd = OpenRegularFile(path, O_RDONLY | O_NOFOLLOW);
  if (fd < 0 || LockForWriting(fd, path))
    return fd;
  int why = errno;
  close(fd);
  errno = why;
  return -1;
}

bool DeleteUnlessHeld(const std::string &path) {
  int fd = HoldForChange(path);
  if (fd < 0)
    return false;
  bool deleted = unlink(path.c_str()) == 0;
  int why = errno;
  close(fd);
  errno = why;
  return deleted;
}

bool SyncedRename(int fd, const std::string &from, const std::string &to) {
  if (!SyncFile(fd) || rename(from.c_str(), to.c_str()) != 0)
    return false;
  // The rename has happened: a folder that cannot be synced (some file
  // systems refuse) leaves the change to the host's own time.
  SyncFolder(FolderPart(to));
  if (FolderPart(from) != FolderPart(to))
    SyncFolder(FolderPart(from));
  return true;
}

bool MapDrive(char drive, const std::string &folder, bool readOnly) {
  std::string real = CanonicalDrive(folder);
  if (real.empty())
    return false;
  TheDrives().mapped[drive] = Drive{real, readOnly, -1};
  return true;
}

Part<Drives> MakeDrives() { return Part<Drives>(new Drives); }

// Files the program left open are closed with the phone.
void PartEnd::operator()(Drives *part) const {
  for (auto &file : part->files)
    close(file.second.fd);
  delete part;
}

int LastWriteError() { return TheDrives().writeError; }

bool MakeFolder(const std::string &folder) {
  if (mkdir(folder.c_str(), 0777) == 0) {
    SyncFolder(FolderPart(folder));
    return true;
  }
  struct stat info;
  return errno == EEXIST && stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

void SetDriveFreeBytes(char drive, int64_t bytes) {
  auto &mapped = TheDrives().mapped;
  auto it = mapped.find(drive);
  if (it != mapped.end())
    it->second.freeBytes = bytes;
}

namespace {

// The host path a phone path names; for a change, the file a drive's link
// reads names nothing.
std::string Resolve(const DriveFolders &folders, const std::string &phonePath, bool change) {
  if (phonePath.size() < 2 || phonePath[1] != ':' || !folders.count(phonePath[0]))
    return "";
  const std::string &mapped = folders.at(phonePath[0]);
  const Mapping mapping = MappingOf(mapped);
  const std::string &folder = mapping.folder;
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
  if (parts.size() == 1 && !mapping.link.empty() && SameName(parts[0], mapping.link)) {
    char real[PATH_MAX];
    return !change && realpath(mapped.c_str(), real) ? real : "";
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

} // namespace

std::string ResolvePhonePathIn(const DriveFolders &folders, const std::string &phonePath) {
  return Resolve(folders, phonePath, false);
}

DriveFolders MappedFolders() {
  DriveFolders folders;
  for (const auto &drive : TheDrives().mapped)
    folders[drive.first] = drive.second.folder;
  return folders;
}

std::string ResolvePhonePath(const std::string &phonePath) {
  return ResolvePhonePathIn(MappedFolders(), phonePath);
}

std::string ResolvePathToChange(const std::string &phonePath) {
  return Resolve(MappedFolders(), phonePath, true);
}

std::string PhonePathOf(const std::string &hostPath) {
  return PhonePathIn(MappedFolders(), hostPath);
}

int OpenFileCount() { return (int)TheDrives().files.size(); }

void FileFailAfter(long successes) { TheDrives().fileFailCountdown = successes; }

long FileOperations() { return TheDrives().fileOperations; }

} // namespace host
