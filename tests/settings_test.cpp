// The settings file: what SaveParams writes, that it loads back, that a
// damaged file never puts anything outside the playlist or leaves a slot
// without its NUL, keeps what it can and is written back well-formed, and
// that a save that cannot be completed keeps the old file.
#include "app/settings.h"
#include "app/state.h"
#include "platform/host/drives.h"
#include "support/files_check.h"
#include "support/test_phone.h"

#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace lyrnix;
using support::Fixture;
using support::Phone;

namespace {

typedef std::vector<uint8_t> Bytes;

// Longer than any path a test loads, so that a loaded path left without its
// NUL would run on into it.
const char kLaunched[] = "4:\\Music\\launched song with a rather long name.mp3";
const std::vector<std::string> kTwo = {"4:\\Music\\a.mp3", "0:\\Other\\b b.mp3"};
const Bytes kTwoModes = {1, 16, 1, 3};
const Bytes kDefaultModes = {0, 1, 0, 2};
const char kBehindPlaylist = 'Z';

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes &part : parts)
    all.insert(all.end(), part.begin(), part.end());
  return all;
}

// An entry record: 16-bit length, then that many bytes.
Bytes Record(size_t length, const Bytes &body) {
  return Concat({{(uint8_t)length, (uint8_t)(length >> 8)}, body});
}

Bytes TwoEntryFile() { return support::SettingsFile(kTwo, kTwoModes); }

Bytes WithCount(uint8_t count, Bytes file) {
  file[0] = count;
  return file;
}

Bytes Modes() { return {(uint8_t)loop, (uint8_t)SoftVol, (uint8_t)randomplay, (uint8_t)Volume}; }

struct SettingsPhone {
  Phone phone;
  std::string file, folder;
  SettingsPhone() {
    phone.Launch(phone.Put(Fixture("short-1s.mp3"), "a.mp3"));
    folder = phone.root / "drive0/ZBin/mp3";
    file = folder + "/Lyrnix.dat";
  }
  ~SettingsPhone() {
    EXPECT_TRUE(phone.Quit());
    runtime::SessionReport report = phone.Finish();
    EXPECT_TRUE(report.Clean()) << report.Describe();
  }
  // The state start-up has when it loads: slot 0 holds the launch path, the
  // other slots of the playlist are clear, the half of the block behind them
  // holds whatever the heap left there, and the modes are the defaults.
  static void StartState() {
    std::memset(files, 0, PLAYLIST_SLOTS * SLOT_BYTES);
    std::strcpy(files, kLaunched);
    std::memset(files + PLAYLIST_SLOTS * SLOT_BYTES, kBehindPlaylist,
                PLAYLIST_BLOCK - PLAYLIST_SLOTS * SLOT_BYTES);
    numfiles = 0;
    loop = 0, SoftVol = 1, randomplay = 0, Volume = 2;
  }
  void Load(const Bytes &bytes) {
    support::WriteFile(file, bytes);
    StartState();
    LoadParams();
  }
  void SetPlaylist(const std::vector<std::string> &paths, const Bytes &modes) {
    StartState();
    for (size_t i = 0; i < paths.size(); i++)
      std::snprintf(files + i * SLOT_BYTES, SLOT_BYTES, "%s", paths[i].c_str());
    numfiles = (u8)paths.size();
    loop = (s8)modes[0], SoftVol = (s8)modes[1], randomplay = (s8)modes[2], Volume = (s8)modes[3];
  }
};

// Whatever the file held: the playlist within its 128 slots, each slot a
// string, nothing written behind them, and a volume level the player has.
void ExpectPlaylistIntact() {
  EXPECT_LE(numfiles, PLAYLIST_SLOTS);
  EXPECT_TRUE(Volume >= 0 && Volume <= 4) << (int)Volume;
  for (int i = 0; i < PLAYLIST_SLOTS; i++)
    ASSERT_NE(std::memchr(files + i * SLOT_BYTES, 0, SLOT_BYTES), nullptr) << "slot " << i;
  for (int i = PLAYLIST_SLOTS * SLOT_BYTES; i < PLAYLIST_BLOCK; i++)
    ASSERT_EQ(files[i], kBehindPlaylist) << "byte " << i << " of the playlist block";
}

void ExpectLoaded(const std::vector<std::string> &entries, const Bytes &modes) {
  ExpectPlaylistIntact();
  ASSERT_EQ((size_t)numfiles, entries.size());
  for (size_t i = 0; i < entries.size(); i++)
    EXPECT_EQ(std::string(files + i * SLOT_BYTES), entries[i]) << "slot " << i;
  EXPECT_EQ(Modes(), modes);
}

// What was loaded is saved as a well-formed file of exactly that.
void ExpectSavedBack(const SettingsPhone &phone, const std::vector<std::string> &entries,
                     const Bytes &modes) {
  SaveParams();
  EXPECT_EQ(support::ReadFile(phone.file), support::SettingsFile(entries, modes));
}

struct LoadCase {
  const char *name;
  Bytes file;
  std::vector<std::string> entries;
  Bytes modes;
};

void PrintTo(const LoadCase &c, std::ostream *out) { *out << c.name; }

class SettingsLoad : public testing::TestWithParam<LoadCase> {};

const std::string kFirst = kTwo[0];
const Bytes kFirstRecord =
    Record(kFirst.size() + 1, Bytes(kFirst.c_str(), kFirst.c_str() + kFirst.size() + 1));

} // namespace

TEST_P(SettingsLoad, KeepsWhatItCanAndSavesItBackWellFormed) {
  SettingsPhone phone;
  phone.Load(GetParam().file);
  ExpectLoaded(GetParam().entries, GetParam().modes);
  ExpectSavedBack(phone, GetParam().entries, GetParam().modes);
}

// A record that holds no path a slot can take is passed over by its length
// and the rest is read; a path without its NUL keeps all its bytes when they
// fit. Only a file that ends early loses the modes.
INSTANTIATE_TEST_SUITE_P(
    Files, SettingsLoad,
    testing::Values(
        LoadCase{"TwoEntries", TwoEntryFile(), kTwo, kTwoModes},
        LoadCase{"Count255", WithCount(255, TwoEntryFile()), kTwo, kDefaultModes},
        LoadCase{"LengthZero",
                 Concat({{3}, kFirstRecord, {0, 0}, kFirstRecord, kTwoModes}),
                 {kFirst, kFirst},
                 kTwoModes},
        // Slot 0 holds the launch path at start-up: it is no entry.
        LoadCase{"LengthZeroFirst", Concat({{1}, {0, 0}, kTwoModes}), {}, kTwoModes},
        LoadCase{"EmptyPath",
                 Concat({{2}, Record(1, {0}), kFirstRecord, kTwoModes}),
                 {kFirst},
                 kTwoModes},
        LoadCase{"Length300",
                 Concat({{2}, kFirstRecord, Record(300, Bytes(300, 'x')), kTwoModes}),
                 {kFirst},
                 kTwoModes},
        LoadCase{"Length65535",
                 Concat({{2}, kFirstRecord, Record(65535, Bytes(400, 'x')), kTwoModes}),
                 {kFirst},
                 kDefaultModes},
        LoadCase{"Length256",
                 Concat({{1}, Record(256, Concat({Bytes(255, 'p'), {0}})), kTwoModes}),
                 {std::string(255, 'p')},
                 kTwoModes},
        LoadCase{"PathWithoutNul",
                 Concat({{2}, Record(5, {'a', 'b', 'c', 'd', 'e'}), kFirstRecord, kTwoModes}),
                 {"abcde", kFirst},
                 kTwoModes},
        LoadCase{"PathWithoutNulTooLong",
                 Concat({{2}, Record(256, Bytes(256, 'p')), kFirstRecord, kTwoModes}),
                 {kFirst},
                 kTwoModes},
        LoadCase{"NulInsidePath",
                 Concat({{1}, Record(6, {'a', 'b', 0, 'c', 'd', 0}), kTwoModes}),
                 {"ab"},
                 kTwoModes}),
    [](const testing::TestParamInfo<LoadCase> &info) { return std::string(info.param.name); });

namespace {

struct ModesCase {
  const char *name;
  Bytes stored, loaded; // loop, SoftVol, randomplay, Volume
};

void PrintTo(const ModesCase &c, std::ostream *out) { *out << c.name; }

class SettingsModes : public testing::TestWithParam<ModesCase> {};

} // namespace

// Mode bytes outside their ranges load as modes the player has: the flags
// on or off, the quiet divisor 1 or 16 (the level that was heard: 0 and -1
// played at full level), the volume level 0-4 or else 2.
TEST_P(SettingsModes, LoadAsModesThePlayerHas) {
  SettingsPhone phone;
  phone.Load(Concat({{1}, kFirstRecord, GetParam().stored}));
  ExpectLoaded({kFirst}, GetParam().loaded);
  ExpectSavedBack(phone, {kFirst}, GetParam().loaded);
}

INSTANTIATE_TEST_SUITE_P(
    Bytes, SettingsModes,
    testing::Values(ModesCase{"Valid", {1, 16, 1, 4}, {1, 16, 1, 4}},
                    ModesCase{"Flags2", {2, 1, 2, 0}, {1, 1, 1, 0}},
                    ModesCase{"Flags255", {255, 16, 255, 3}, {1, 16, 1, 3}},
                    ModesCase{"SoftVol0", {0, 0, 0, 2}, {0, 1, 0, 2}},
                    ModesCase{"SoftVolMinus1", {0, 255, 0, 2}, {0, 1, 0, 2}},
                    ModesCase{"SoftVol2", {0, 2, 0, 2}, {0, 16, 0, 2}},
                    ModesCase{"SoftVol7", {1, 7, 0, 0}, {1, 16, 0, 0}},
                    ModesCase{"SoftVol255Minus16", {0, 240, 0, 2}, {0, 16, 0, 2}},
                    ModesCase{"Volume5", {0, 1, 0, 5}, {0, 1, 0, 2}},
                    ModesCase{"Volume9", {1, 16, 1, 9}, {1, 16, 1, 2}},
                    ModesCase{"VolumeMinus1", {0, 1, 0, 255}, {0, 1, 0, 2}}),
    [](const testing::TestParamInfo<ModesCase> &info) { return std::string(info.param.name); });

namespace {

class SettingsTruncated : public testing::TestWithParam<int> {};

} // namespace

// A file cut anywhere keeps the entries read whole, and the modes it still
// holds; every other field keeps its default.
TEST_P(SettingsTruncated, KeepsWhatWasReadWhole) {
  const Bytes whole = TwoEntryFile();
  const size_t cut = (size_t)GetParam();
  const size_t firstEnd = 1 + 2 + kTwo[0].size() + 1;
  const size_t modesAt = whole.size() - 4;
  std::vector<std::string> entries;
  if (cut >= firstEnd)
    entries.push_back(kTwo[0]);
  if (cut >= modesAt)
    entries.push_back(kTwo[1]);
  Bytes modes = kDefaultModes;
  for (size_t i = 0; cut > modesAt + i; i++)
    modes[i] = kTwoModes[i];
  SettingsPhone phone;
  phone.Load(Bytes(whole.begin(), whole.begin() + GetParam()));
  ExpectLoaded(entries, modes);
  ExpectSavedBack(phone, entries, modes);
  // A path cut off is no entry: its slot holds nothing of it.
  int cutSlot = cut >= 3 && cut < firstEnd ? 0 : cut >= firstEnd + 2 && cut < modesAt ? 1 : -1;
  if (cutSlot >= 0) {
    const char *slot = files + cutSlot * SLOT_BYTES;
    EXPECT_EQ(Bytes(slot, slot + SLOT_BYTES), Bytes(SLOT_BYTES, 0));
  }
}

INSTANTIATE_TEST_SUITE_P(Offsets, SettingsTruncated, testing::Range(0, (int)TwoEntryFile().size()));

// More entries than the playlist holds: the first 128 are loaded, the rest
// are passed over by their lengths, and the modes after them are read.
TEST(Settings, CountAbove128LoadsTheFirst128AndTheModes) {
  std::vector<std::string> entries;
  for (int i = 0; i < 130; i++)
    entries.push_back("4:\\e" + std::to_string(1000 + i) + ".mp3");
  const Bytes modes = {1, 16, 0, 3};
  SettingsPhone phone;
  phone.Load(support::SettingsFile(entries, modes));
  entries.resize(PLAYLIST_SLOTS);
  ExpectLoaded(entries, modes);
  ExpectSavedBack(phone, entries, modes);
}

// Records without a path take no slot, so a later record can have it.
TEST(Settings, CountAbove128WithEmptyRecordsFillsEverySlot) {
  std::vector<std::string> entries;
  Bytes records;
  for (int i = 0; i < 200; i++) {
    if (i % 50 == 7)
      records = Concat({records, {0, 0}}); // four records of length 0
    entries.push_back("4:\\e" + std::to_string(1000 + i) + ".mp3");
    const char *path = entries.back().c_str();
    records = Concat({records, Record(entries.back().size() + 1,
                                      Bytes(path, path + entries.back().size() + 1))});
  }
  SettingsPhone phone;
  phone.Load(Concat({{204}, records, kTwoModes}));
  entries.resize(PLAYLIST_SLOTS);
  ExpectLoaded(entries, kTwoModes);
  ExpectSavedBack(phone, entries, kTwoModes);
}

TEST(Settings, EmptyPlaylistWithDefaultModesSavesAsFiveBytes) {
  SettingsPhone phone;
  phone.SetPlaylist({}, kDefaultModes);
  SaveParams();
  EXPECT_EQ(support::ReadFile(phone.file), (Bytes{0, 0, 1, 0, 2}));
  EXPECT_FALSE(fs::exists(phone.folder + "/Lyrnix.new"));
}

TEST(Settings, TwoEntriesAndChangedModesSaveAndLoadBack) {
  SettingsPhone phone;
  const Bytes modes = {1, 16, 1, 0};
  phone.SetPlaylist(kTwo, modes);
  SaveParams();
  EXPECT_EQ(support::ReadFile(phone.file), support::SettingsFile(kTwo, modes));
  SettingsPhone::StartState();
  LoadParams();
  ExpectLoaded(kTwo, modes);
}

// 128 entries of 255 bytes: the largest playlist there is.
TEST(Settings, FullPlaylistOfLongestPathsLoadsBack) {
  SettingsPhone phone;
  std::vector<std::string> entries;
  for (int i = 0; i < PLAYLIST_SLOTS; i++)
    entries.push_back("4:\\" + std::string(248, 'a' + i % 26) + std::to_string(1000 + i));
  ASSERT_EQ(entries[0].size(), 255u);
  phone.SetPlaylist(entries, kTwoModes);
  SaveParams();
  SettingsPhone::StartState();
  LoadParams();
  ExpectLoaded(entries, kTwoModes);
}

namespace {

struct SaveFailure {
  const char *name;
  void (*arrange)(SettingsPhone &phone);
};

void PrintTo(const SaveFailure &c, std::ostream *out) { *out << c.name; }

class SettingsSaveFailure : public testing::TestWithParam<SaveFailure> {};

} // namespace

TEST_P(SettingsSaveFailure, KeepsTheOldFile) {
  SettingsPhone phone;
  support::WriteFile(phone.file, TwoEntryFile());
  GetParam().arrange(phone);
  phone.SetPlaylist({"4:\\c.mp3"}, kDefaultModes);
  SaveParams();
  EXPECT_EQ(support::ReadFile(phone.file), TwoEntryFile());
  EXPECT_FALSE(fs::exists(phone.folder + "/Lyrnix.new"));
}

INSTANTIATE_TEST_SUITE_P(
    Drives, SettingsSaveFailure,
    testing::Values(SaveFailure{"LockedFolder",
                                [](SettingsPhone &phone) { support::LockFolder(phone.folder); }},
                    SaveFailure{"ReadOnlyDrive",
                                [](SettingsPhone &phone) {
                                  host::MapDrive('0', phone.phone.root / "drive0", true);
                                }},
                    SaveFailure{"FullDrive",
                                [](SettingsPhone &) { host::SetDriveFreeBytes('0', 10); }}),
    [](const testing::TestParamInfo<SaveFailure> &info) { return std::string(info.param.name); });
