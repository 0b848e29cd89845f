// The playlist screen: what it shows, deleting entries, and playing one
// while stopped or while another file plays.
#include "app/state.h"
#include "platform/host/display.h"
#include "support/app_check.h"
#include "support/files_check.h"
#include "support/test_phone.h"
#include "ui/ui.h"

#include <cstring>
#include <gtest/gtest.h>

using namespace lyrnix;
using support::Fixture;
using support::MenuTexts;
using support::Phone;
using support::PlaylistEntry;

namespace {

// A phone whose settings file holds `entries`, with the app launched on a
// 44.1 kHz file and playing.
struct ListPhone {
  Phone phone;
  std::string launched;
  explicit ListPhone(const std::vector<std::string> &entries) {
    // The settings file is written before Launch, so the app starts with these entries already in
    // its playlist.
    support::WriteFile(phone.root / "drive0/ZBin/mp3/Lyrnix.dat",
                       support::SettingsFile(entries, {0, 1, 0, 2}));
    // Put returns the path the app sees, and `launched` keeps it so that tests can check
    // `filename` still names the file launched here.
    launched = phone.Put(Fixture("m1-44k-stereo-cbr128.mp3"), "launched.mp3");
    phone.Launch(launched);
  }
  // Every test built on ListPhone ends with this clean-quit check, which runs after the test
  // body's own expectations.
  ~ListPhone() { support::ExpectQuitClean(phone); }
  // Main menu, "Playlist".
  void Open() {
    phone.Press(RIGHT_SOFT);
    phone.Press(ENTER_BUTTON);
  }
  // The cursor starts on the first entry (the display test checks Selected is 0), so OpenAt(2)
  // presses DOWN twice and lands on the third entry.
  void OpenAt(int entry) {
    Open();
    for (int i = 0; i < entry; i++)
      phone.Press(DOWN_BUTTON);
  }
};

// Entries(3) gives "4:\List\e0.mp3" through "e2.mp3". The menu shows each one as "e<i>.mp3", which
// the delete tests rebuild as their expected texts.
std::vector<std::string> Entries(int count) {
  std::vector<std::string> entries;
  for (int i = 0; i < count; i++)
    entries.push_back("4:\\List\\e" + std::to_string(i) + ".mp3");
  return entries;
}

} // namespace

TEST(Playlist, ShowsTheFileNamesWithTheDeleteAndPlayKeys) {
  // Both the folder and the file name carry non-ASCII letters. The menu shows only the part after
  // the last backslash, and a name with no folder, as in the second entry, is shown whole.
  const std::string utf8 = "4:\\Hudba \u011b\u0161\u010d\\\u017dlu\u0165ou\u010dk\u00fd.mp3";
  ListPhone list({"4:\\Music\\a.mp3", "plain-name.mp3", utf8});
  list.Open();
  EXPECT_EQ(MenuTexts(), (std::vector<std::string>{"a.mp3", "plain-name.mp3",
                                                   "\u017dlu\u0165ou\u010dk\u00fd.mp3"}));
  EXPECT_EQ(Selected, 0);
  EXPECT_EQ(ena_utf, 1);
  // The soft-key bar is compared as an 8-bit string with a single-byte escape, even though the
  // menu itself runs with ena_utf set.
  EXPECT_STREQ(ButtonsText, "Smazat          Hr\xE1t");
  EXPECT_TRUE(support::ScreenShows("\u017dlu\u0165ou\u010dk\u00fd.mp3"));
}

TEST(Playlist, DoesNotOpenWhenEmpty) {
  ListPhone list({});
  list.Open();
  EXPECT_EQ(MenuActive, 0);
  EXPECT_TRUE(support::ScreenShows("Stop               Menu"));
}

TEST(Playlist, RedKeyGoesBackToTheMainMenu) {
  ListPhone list(Entries(2));
  list.Open();
  list.phone.Press(RED_BUTTON);
  EXPECT_EQ(MenuOnKeySub, MainMenuOnKey);
  EXPECT_EQ(ena_utf, 0);
  EXPECT_TRUE(support::ScreenShows("P\u0159idat do playlistu"));
}

namespace {

struct DeleteCase {
  const char *name;
  int count, deleted;
  std::vector<int> left; // the original entries that remain, in order
  int cursor;
};

// Makes gtest print the case's name instead of dumping the struct's bytes.
void PrintTo(const DeleteCase &c, std::ostream *out) { *out << c.name; }

class PlaylistDelete : public testing::TestWithParam<DeleteCase> {};

} // namespace

// Deleting leaves playback alone and puts the cursor on the entry that took
// the deleted one's place, or on the new last one.
TEST_P(PlaylistDelete, RemovesTheEntryAndPlacesTheCursor) {
  const DeleteCase &c = GetParam();
  std::vector<std::string> entries = Entries(c.count);
  ListPhone list(entries);
  // The cursor now rests on the entry to delete, and LEFT_SOFT is the delete key.
  list.OpenAt(c.deleted);
  list.phone.Press(LEFT_SOFT);
  ASSERT_EQ((size_t)numfiles, c.left.size());
  std::vector<std::string> names;
  for (size_t i = 0; i < c.left.size(); i++) {
    EXPECT_EQ(PlaylistEntry((int)i), entries[c.left[i]]);
    names.push_back("e" + std::to_string(c.left[i]) + ".mp3");
  }
  // The last slot reads empty, so the entries after the deleted one moved up and the slot they
  // left behind was cleared.
  EXPECT_EQ(PlaylistEntry(PLAYLIST_SLOTS - 1), "");
  EXPECT_EQ(std::string(filename), list.launched);
  EXPECT_EQ(Playing, 1);
  if (c.left.empty()) { // the player screen is back, in its own 8-bit texts
    EXPECT_EQ(MenuActive, 0);
    EXPECT_EQ(ena_utf, 0);
    EXPECT_TRUE(support::ScreenShows("Stop               Menu"));
    // Pressing RIGHT_SOFT opens the main menu, which shows the player screen takes keys again.
    list.phone.Press(RIGHT_SOFT);
    EXPECT_TRUE(support::ScreenShows("P\u0159idat do playlistu"));
  } else {
    EXPECT_EQ(MenuActive, 1);
    EXPECT_EQ(ena_utf, 1);
    EXPECT_EQ(MenuTexts(), names);
    EXPECT_EQ(Selected, c.cursor);
  }
}

// In "Last", index 2 of 3 is deleted, so the cursor moves to the new last entry at 1. In "Middle",
// the cursor stays at 1, which now holds e2.
INSTANTIATE_TEST_SUITE_P(
    Entries, PlaylistDelete,
    testing::Values(DeleteCase{"First", 3, 0, {1, 2}, 0}, DeleteCase{"Middle", 3, 1, {0, 2}, 1},
                    DeleteCase{"Last", 3, 2, {0, 1}, 1}, DeleteCase{"Only", 1, 0, {}, 0}),
    [](const testing::TestParamInfo<DeleteCase> &info) { return std::string(info.param.name); });

// The delete moves the 128 slots of the playlist and nothing behind them.
TEST(Playlist, DeleteInAFullListClearsTheLastSlotOnly) {
  std::vector<std::string> entries = Entries(128);
  ListPhone list(entries);
  ASSERT_EQ(numfiles, 128);
  // A guard pattern is written just past the 128th slot. The delete must shift only the slots and
  // leave this byte range untouched.
  std::memset(files + 128 * SLOT_BYTES, 'Z', SLOT_BYTES);
  list.Open();
  ASSERT_EQ(NumOfItems, 128);
  list.phone.Press(LEFT_SOFT);
  EXPECT_EQ(numfiles, 127);
  EXPECT_EQ(PlaylistEntry(0), entries[1]);
  EXPECT_EQ(PlaylistEntry(126), entries[127]);
  for (int i = 0; i < SLOT_BYTES; i++) {
    ASSERT_EQ(files[127 * SLOT_BYTES + i], 0) << i;
    ASSERT_EQ(files[128 * SLOT_BYTES + i], 'Z') << i;
  }
}

TEST(Playlist, PlayingAnEntryWhileStoppedStartsAtOnce) {
  ListPhone list({});
  std::string entry = list.phone.Put(Fixture("m2-22k-stereo-cbr64.mp3"), "List\\b.mp3");
  // The playlist is written straight into `files`, bypassing the settings file: the launched file
  // goes in entry 0 and b.mp3 in entry 1.
  std::snprintf(files, SLOT_BYTES, "%s", list.launched.c_str());
  std::snprintf(files + SLOT_BYTES, SLOT_BYTES, "%s", entry.c_str());
  numfiles = 2;
  // LEFT_SOFT is the player screen's Stop key. After the wait, a null MP3Buf shows that the source
  // was released.
  list.phone.Press(LEFT_SOFT);
  list.phone.Wait(0.1);
  ASSERT_EQ(MP3Buf, nullptr);
  list.OpenAt(1);
  list.phone.Press(ENTER_BUTTON);
  EXPECT_EQ(MenuActive, 0);
  EXPECT_EQ(ena_utf, 0);
  EXPECT_EQ(std::string(filename), entry);
  EXPECT_STREQ(showfilename, "b.mp3");
  EXPECT_EQ(currentfile, 1);
  EXPECT_EQ(fromplaylist, 1);
  EXPECT_EQ(Playing, 1);
  EXPECT_EQ(newfile, 0);
  EXPECT_EQ(mp3FrameInfo.frameSampleRate, 22050);
}

TEST(Playlist, PlayingAnEntryWhilePlayingSwitchesAtThePumpsNextTick) {
  ListPhone list({});
  std::string entry = list.phone.Put(Fixture("m2-22k-stereo-cbr64.mp3"), "List\\b.mp3");
  std::snprintf(files, SLOT_BYTES, "%s", entry.c_str());
  numfiles = 1;
  list.phone.Wait(0.5);
  list.Open();
  // Here RIGHT_SOFT plays the selected entry. Since a file is playing, the app only sets newfile
  // and leaves the switch to the pump.
  list.phone.Press(RIGHT_SOFT);
  EXPECT_EQ(MenuActive, 0);
  EXPECT_EQ(std::string(filename), entry);
  EXPECT_EQ(fromplaylist, 1);
  EXPECT_EQ(newfile, 1);
  EXPECT_EQ(mp3FrameInfo.frameSampleRate, 44100) << "switched before the pump's tick";
  // This waits the span that pump_test.cpp runs for one re-armed pump tick.
  list.phone.Wait(8 * 60.0 / 13000);
  EXPECT_EQ(newfile, 0);
  EXPECT_EQ(mp3FrameInfo.frameSampleRate, 22050);
  EXPECT_EQ(Playing, 1);
}

namespace {

struct PastTheEndCase {
  const char *name;
  int key, deletions;
  int entry; // the original entry the key takes
};

void PrintTo(const PastTheEndCase &c, std::ostream *out) { *out << c.name; }

class PlaylistPastTheEnd : public testing::TestWithParam<PastTheEndCase> {};

} // namespace

// Deleting entries before the one playing leaves currentfile past the end of
// the list; the next and previous keys then wrap to the first entry.
TEST_P(PlaylistPastTheEnd, NextAndPreviousWrapToTheFirstEntry) {
  std::vector<std::string> entries = Entries(4);
  ListPhone list(entries);
  // Entry 3 is played, which sets currentfile to 3.
  list.OpenAt(3);
  list.phone.Press(ENTER_BUTTON);
  ASSERT_EQ(currentfile, 3);
  // Each LEFT_SOFT deletes the first entry, because Open leaves the cursor there. After one
  // deletion the list is e1, e2, e3, and index 3 lies past its end.
  list.Open();
  for (int i = 0; i < GetParam().deletions; i++)
    list.phone.Press(LEFT_SOFT);
  list.phone.Press(RED_BUTTON);
  list.phone.Press(LEFT_SOFT); // out of the main menu
  ASSERT_EQ(numfiles, 4 - GetParam().deletions);
  ASSERT_EQ(currentfile, 3);
  // Next, after one deletion, wraps to index 0, which holds e1. Previous, after two deletions,
  // wraps to index 0 of e2, e3, which holds e2.
  list.phone.Press(GetParam().key);
  EXPECT_EQ(currentfile, 0);
  EXPECT_EQ(std::string(filename), entries[GetParam().entry]);
  EXPECT_EQ(newfile, 1);
}

INSTANTIATE_TEST_SUITE_P(Keys, PlaylistPastTheEnd,
                         testing::Values(PastTheEndCase{"Next", RIGHT_BUTTON, 1, 1},
                                         PastTheEndCase{"Previous", LEFT_BUTTON, 2, 2}),
                         [](const testing::TestParamInfo<PastTheEndCase> &info) {
                           // The case name becomes the suffix of the test's name.
                           return std::string(info.param.name);
                         });
