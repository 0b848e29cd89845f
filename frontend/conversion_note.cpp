#include "frontend/conversion_note.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sys/statvfs.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace frontend {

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

// Why the file at `wavHostPath` could not be written, as far as the host
// shows, in a sentence that names it.
std::string WhyNotWritten(const std::string &wavHostPath) {
  std::string name = fs::path(wavHostPath).filename().string();
  std::error_code error;
  fs::file_status status = fs::symlink_status(wavHostPath, error);
  if (fs::is_directory(status))
    return name + " is a folder";
  if (fs::exists(status) && !fs::is_regular_file(status))
    return name + " is not a regular file";
  std::string folder = fs::path(wavHostPath).parent_path().string();
  if (access(folder.c_str(), W_OK) != 0)
    return "the folder of " + name + " is not writable";
  struct statvfs drive;
  if (statvfs(folder.c_str(), &drive) == 0 &&
      (uint64_t)drive.f_bavail * drive.f_frsize < kFullBelowBytes)
    return "the drive of " + name + " is full";
  return name + " could not be written";
}

} // namespace

std::string ConversionNote(const std::string &wavHostPath, bool complete) {
  std::string name = fs::path(wavHostPath).filename().string();
  if (name.empty())
    return complete ? "Saved the converted file" : "Nothing saved: the converted file has no place";
  if (!complete)
    return "Nothing saved: " + WhyNotWritten(wavHostPath);
  int64_t bytes = DataBytes(wavHostPath);
  if (bytes < 0)
    return "Saved " + name;
  return "Saved " + name + " (" + std::to_string(bytes / kSecondBytes) + " s)";
}

} // namespace frontend
