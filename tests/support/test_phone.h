// Test support: a phone booted in this process with its drives in a fresh
// temporary folder, and the paths of the test files.
#pragma once

#include "platform/host/drives.h"
#include "platform/host/phone.h"
#include "runtime/session.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace support {

// A made test file (see tests/fixtures/make_fixtures.sh), by name.
std::string Fixture(const std::string &name);
// The folder of the decoder's conformance streams: $LYRNIX_VECTORS, else
// ../shared/vectors beside the source tree; "" when that folder is missing.
std::string VectorsDir();
// Where to put the conformance streams, in one line.
std::string VectorsWhere();
std::string SourceDir();
// The lyrnix executable.
std::string LyrnixBinary();

std::vector<uint8_t> ReadFile(const std::string &path);
void WriteFile(const std::string &path, const std::vector<uint8_t> &bytes);

// A folder that is removed with everything in it when the object goes.
struct TempDir {
  TempDir();
  ~TempDir();
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;
  std::string path;
  std::string operator/(const std::string &name) const { return path + "/" + name; }
};

struct PhoneOptions {
  bool captureSound = true;
  std::string record; // WAV of what is played, or ""
};

// The emulated phone with drive "0:" and drive "4:" in temporary folders.
class Phone {
public:
  explicit Phone(const PhoneOptions &options = PhoneOptions());
  ~Phone();
  // Copies a host file to drive "4:" (folders made as needed); returns its
  // phone path, e.g. Put("a.mp3", "Music\\a.mp3") gives "4:\Music\a.mp3".
  std::string Put(const std::string &hostFile, const std::string &phoneName);
  // The host path of a phone path on the drives, the phone on or off.
  std::string HostPath(const std::string &phonePath) const;
  void Launch(const std::string &phonePath);
  void Wait(double seconds) { session.Wait(seconds); }
  void Press(int code) { session.Press(code); }
  bool Quit() { return session.Quit(); }
  // Ends the run; the report says whether it ended clean.
  runtime::SessionReport Finish();

  TempDir root;
  runtime::Session session;

private:
  host::DriveFolders folders_;
  bool finished_ = false;
};

// A test of the firmware's parts on a phone of its own, on from SetUp to
// TearDown, with no drives unless the test maps some.
class PartsTest : public testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;
  host::Phone phone;
};

// Closes the app with the red key and ends the run; expects both to go
// cleanly.
void ExpectQuitClean(Phone &phone);

} // namespace support
