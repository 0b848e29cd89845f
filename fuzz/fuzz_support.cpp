/*
 * Shared helpers for the fuzz targets. A scratch folder is made on the first call and reused by
 * later calls, then removed when the process exits. A phone object lives for the whole process and
 * is powered on with the drives it is given. WriteBytes and ReadBytes move whole files, and
 * Finding prints a message and aborts, which is how Check reports a broken property.
 */
#include "fuzz/fuzz_support.h"

#include "platform/host/phone.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace fs = std::filesystem;

namespace fuzz {

namespace {

std::string scratch;

void RemoveScratch() {
  std::error_code ignored;
  fs::remove_all(scratch, ignored);
}

} // namespace

std::string ScratchFolder() {
  // Later calls return the cached folder, so every target in the process shares one.
  if (!scratch.empty())
    return scratch;
  std::string base = "/dev/shm";
  // Uses /dev/shm when it is writable, else TMPDIR if it is set and non-empty, else /tmp.
  if (access(base.c_str(), W_OK) != 0) {
    const char *tmp = std::getenv("TMPDIR");
    base = tmp && *tmp ? tmp : "/tmp";
  }
  std::string pattern = base + "/lyrnix-fuzz-XXXXXX";
  if (!mkdtemp(pattern.data()))
    Finding("cannot make a scratch folder under " + base);
  scratch = pattern;
  // Registered only when the folder is first made, so removal happens once at exit.
  std::atexit(RemoveScratch);
  return scratch;
}

void PowerOn(const std::map<char, std::string> &drives) {
  // Static so the phone outlives this call, since the drives it maps are used by later operations.
  static host::Phone phone;
  host::PhoneConfig config;
  config.drives = drives;
  std::string error;
  Check(phone.PowerOn(config, &error), error);
}

void WriteBytes(const std::string &path, const uint8_t *data, size_t size) {
  std::FILE *file = std::fopen(path.c_str(), "wb");
  // A zero size skips fwrite so an empty input still leaves an empty file; fclose is checked
  // because buffered write errors show up there.
  if (!file || (size && std::fwrite(data, 1, size, file) != size) || std::fclose(file) != 0)
    Finding("cannot write " + path);
}

std::string ReadBytes(const std::string &path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

void Finding(const std::string &what) {
  std::fprintf(stderr, "fuzz finding: %s\n", what.c_str());
  std::abort();
}

} // namespace fuzz
