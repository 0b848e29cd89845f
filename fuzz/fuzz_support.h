// What the fuzz targets share: a scratch folder on a memory file system, so
// that the emulated drives serve each input from memory through their own
// code, and a stop that libFuzzer reports as a finding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

namespace fuzz {

// A fresh folder of this process under /dev/shm (else $TMPDIR or /tmp),
// removed with everything in it when the process ends.
std::string ScratchFolder();
// Powers on the phone the target runs on, once per process, with `drives`
// mapped (drive letter -> host folder); a phone that cannot be had stops
// the run.
void PowerOn(const std::map<char, std::string> &drives);
// Writes size bytes to path, replacing the file.
void WriteBytes(const std::string &path, const uint8_t *data, size_t size);
// The whole file at path ("" when there is none).
std::string ReadBytes(const std::string &path);
// Reports a broken property of the input under test and aborts, so that
// libFuzzer keeps the input as a finding.
[[noreturn]] void Finding(const std::string &what);
// Aborts unless `holds`, naming what broke by the parts of a message, which
// are put together only then (the checks run millions of times).
template <typename... Parts> void Check(bool holds, const Parts &...parts) {
  if (!holds)
    Finding((std::string() + ... + std::string(parts)));
}

} // namespace fuzz
