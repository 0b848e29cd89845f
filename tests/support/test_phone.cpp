/*
 * Resolves test paths from build-time macros and the LYRNIX_VECTORS variable, reads and writes
 * whole files, and makes the temporary folders the tests run in. Phone boots a session with drives
 * 0 and 4 under its own TempDir and keeps their canonical host folders, so Put and HostPath work
 * whether the session runs or not. Finish runs once: by hand, or else from the destructor.
 */
#include "support/test_phone.h"

#include "platform/host/drives.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>

namespace fs = std::filesystem;

namespace support {

std::string Fixture(const std::string &name) { return std::string(LYRNIX_FIXTURES) + "/" + name; }

namespace {

std::string VectorsSetting() {
  const char *folder = std::getenv("LYRNIX_VECTORS");
  // An unset variable and an empty one both fall back to the default.
  return folder && *folder ? folder : LYRNIX_DEFAULT_VECTORS;
}

} // namespace

std::string VectorsDir() {
  std::string folder = VectorsSetting();
  std::error_code error;
  // A path that is not a folder, or cannot be checked, gives "", so callers can skip.
  return fs::is_directory(folder, error) ? folder : "";
}

std::string VectorsWhere() {
  return "no conformance streams in " + VectorsSetting() +
         ": put them there, or name their folder in LYRNIX_VECTORS";
}

std::string SourceDir() { return LYRNIX_SOURCE_DIR; }
std::string LyrnixBinary() { return LYRNIX_BIN; }

std::vector<uint8_t> ReadFile(const std::string &path) {
  std::ifstream file(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), {});
}

void WriteFile(const std::string &path, const std::vector<uint8_t> &bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream file(path, std::ios::binary);
  file.write((const char *)bytes.data(), (std::streamsize)bytes.size());
}

TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "lyrnix-test-XXXXXX").string();
  // mkdtemp fills in the XXXXXX in place in pattern's buffer and makes the folder with rights for
  // its owner only.
  path = mkdtemp(pattern.data());
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Undo any locking a test did, so the folder can go.
  for (auto &entry : fs::recursive_directory_iterator(path, ignored))
    fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
  // The top folder gets its rights back too, since the iterator walks only what lies inside it.
  fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ignored);
  fs::remove_all(path, ignored);
}

Phone::Phone(const PhoneOptions &options) {
  runtime::SessionConfig config;
  // root is the Phone's own TempDir, so each Phone gets fresh drives that go when it does.
  config.drives = {{'0', root / "drive0"}, {'4', root / "drive4"}};
  for (auto &drive : config.drives) {
    fs::create_directories(drive.second);
    // The canonical folders are kept here so that HostPath can resolve phone paths without the
    // session.
    folders_[drive.first] = host::CanonicalFolder(drive.second);
  }
  config.captureSound = options.captureSound;
  config.record = options.record;
  std::string error;
  // A failed boot is recorded as a test failure, but the Phone still stands and the test goes on.
  if (!session.Boot(config, &error))
    ADD_FAILURE() << error;
}

Phone::~Phone() {
  if (!finished_)
    Finish();
}

std::string Phone::Put(const std::string &hostFile, const std::string &phoneName) {
  std::string relative = phoneName;
  // Backslashes become slashes so the host copy nests the same folders; the returned phone path
  // keeps the name as given.
  for (auto &c : relative)
    c = c == '\\' ? '/' : c;
  fs::path target = fs::path(root / "drive4") / relative;
  fs::create_directories(target.parent_path());
  fs::copy_file(hostFile, target, fs::copy_options::overwrite_existing);
  return "4:\\" + phoneName;
}

std::string Phone::HostPath(const std::string &phonePath) const {
  return host::ResolvePhonePathIn(folders_, phonePath);
}

void Phone::Launch(const std::string &phonePath) { session.Launch(phonePath.c_str()); }

runtime::SessionReport Phone::Finish() {
  finished_ = true;
  return session.Finish();
}

void PartsTest::SetUp() {
  std::string error;
  ASSERT_TRUE(phone.PowerOn(host::PhoneConfig(), &error)) << error;
}

void PartsTest::TearDown() {
  // PowerOn may have failed in SetUp, so the phone is powered off only when it is on.
  if (phone.On())
    phone.PowerOff();
}

void ExpectQuitClean(Phone &phone) {
  EXPECT_TRUE(phone.Quit());
  runtime::SessionReport report = phone.Finish();
  EXPECT_TRUE(report.Clean()) << report.Describe();
}

} // namespace support
