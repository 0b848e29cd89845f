#include "runtime/conversion_note.h"

#include "rip/rip.h"

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sys/statvfs.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace runtime {

namespace {

// A second of a conversion: 32 blocks of 256 bytes.
const uint32_t kSecondBytes = 32 * 256;
// Less room than a second of conversion counts as a full drive.
const uint64_t kFullBelowBytes = kSecondBytes;

uint32_t Le32(const unsigned char *at) {
  return at[0] | at[1] << 8 | at[2] << 16 | (uint32_t)at[3] << 24;
}

// The bytes of the WAV file's data chunk, or -1 when it has none.
int64_t DataBytes(const std::string &path) {
  std::ifstream file(path, std::ios::binary);
  unsigned char header[12], chunk[8];
  if (!file.read((char *)header, sizeof header) || std::string((char *)header, 4) != "RIFF" ||
      std::string((char *)header + 8, 4) != "WAVE")
    return -1;
  while (file.read((char *)chunk, sizeof chunk)) {
    uint32_t size = Le32(chunk + 4);
    if (std::string((char *)chunk, 4) == "data")
      return size;
    file.seekg(size + (size & 1), std::ios::cur);
  }
  return -1;
}

// Whether every name the conversion writes under first is taken in
// `folder`: what is left under each after a conversion that found none free
// is something it may not replace (a folder, a file it cannot change, or
// another copy's file under way).
bool TemporaryNamesTaken(const std::string &folder) {
  std::string name = RIP_TEMP_NAME;
  for (int i = 0; i < lyrnix::RIP_TEMP_NAMES; i++) {
    name.back() = (char)('0' + i);
    std::error_code error;
    if (!fs::exists(fs::symlink_status(fs::path(folder) / name, error)))
      return false;
  }
  return true;
}

} // namespace

std::string WhyNotWritten(const std::string &wavHostPath, int writeError) {
  std::string name = fs::path(wavHostPath).filename().string();
  std::error_code error;
  fs::file_status status = fs::symlink_status(wavHostPath, error);
  if (fs::is_directory(status))
    return name + " is a folder";
  if (fs::exists(status) && !fs::is_regular_file(status))
    return name + " is not a regular file";
  if (writeError == ENOSPC || writeError == EDQUOT)
    return "the drive of " + name + " is full";
  std::string folder = fs::path(wavHostPath).parent_path().string();
  std::string first = RIP_TEMP_NAME, last = first;
  last.back() = (char)('0' + lyrnix::RIP_TEMP_NAMES - 1);
  if (TemporaryNamesTaken(folder))
    return name + " is written under " + first + " to " + last +
           " first, and each of these names is taken in its folder by something that is not "
           "a file it may replace";
  if (access(folder.c_str(), W_OK) != 0)
    return "the folder of " + name + " is not writable";
  struct statvfs drive;
  if (statvfs(folder.c_str(), &drive) == 0 &&
      (uint64_t)drive.f_bavail * drive.f_frsize < kFullBelowBytes)
    return "the drive of " + name + " is full";
  return name + " could not be written";
}

std::string ConversionNote(const std::string &wavHostPath, bool complete, int writeError) {
  std::string name = fs::path(wavHostPath).filename().string();
  if (name.empty())
    return complete ? "Saved the converted file" : "Nothing saved: the converted file has no place";
  if (!complete)
    return "Nothing saved: " + WhyNotWritten(wavHostPath, writeError);
  int64_t bytes = DataBytes(wavHostPath);
  if (bytes < 0)
    return "Saved " + name;
  return "Saved " + name + " (" + std::to_string(bytes / kSecondBytes) + " s)";
}

} // namespace runtime
