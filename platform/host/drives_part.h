// The drives part of the emulated phone, shared by the drive table
// (drives.cpp: mappings and path rules) and the firmware's file operations
// over it (files.cpp: open files, reads, writes, folder searches). Private to
// the emulation.
#pragma once

#include "platform/firmware.h"
#include "platform/host/phone.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace host {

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

struct OpenFile {
  OpenFile() = default;
  OpenFile(int f, char d, bool w) : fd(f), drive(d), writer(w) {}
  int fd = -1;
  char drive = 0;
  bool writer = false; // open for writing: holds the file's lock (drives.h)
  ReadAhead ahead;
};

struct Search {
  std::vector<std::string> names;
  size_t next = 0;
};

struct Drives {
  std::map<char, Drive> mapped;
  std::map<s32, OpenFile> files;
  std::map<u32, Search> searches;
  s32 nextHandle = 1;
  u32 nextSearch = 1;
  long fileOperations = 0;
  long fileFailCountdown = -1;
  int writeError = 0; // LastWriteError
};

// The drives of the phone that is on.
inline Drives &TheDrives() { return *thePhone->drives; }

// The names in a host folder, sorted as the phone's listings are; names the
// phone cannot have (holding "\") are left out.
std::vector<std::string> ListFolder(const std::string &folder);

// Puts the file open on fd on the disk itself; false when it cannot be.
bool SyncFile(int fd);
// Puts a folder's entries (a rename into it) on the disk itself.
bool SyncFolder(const std::string &folder);

} // namespace host
