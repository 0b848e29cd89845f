// The file browser: drives, folders up and down, which entries count as
// files, what gets into the playlist, the soft-key line and the limits.
#include "app/state.h"
#include "platform/host/display.h"
#include "support/app_check.h"
#include "support/files_check.h"
#include "support/phone.h"
#include "ui/ui.h"

#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace lyrnix;
using support::Fixture;
using support::MenuTexts;
using support::Phone;
using support::PlaylistEntry;

namespace {

// The soft-key lines, as the Windows-1250 bytes the browser hands to the
// 8-bit conversion.
const std::string kDriveButtons = "0:\\            Zkoumat";
const std::string kFolderButtons = "Zp\xECt         Zkoumat";
const std::string kOtherFileButtons = "Zp\xECt";

// A booted phone with the app launched from a folder of its own, so that the
// listings hold only what a test puts there.
struct BrowserPhone {
  Phone phone;
  BrowserPhone() { phone.Launch(phone.Put(Fixture("short-1s.mp3"), "Launch\\song.mp3")); }
  ~BrowserPhone() { support::ExpectQuitClean(phone); }
  // Makes an empty file, or a folder, in a drive's host folder.
  void Make(char drive, const std::string &path, bool folder = false) {
    fs::path host = fs::path(phone.root.path) / (std::string("drive") + drive) / path;
    fs::create_directories(folder ? host : host.parent_path());
    if (!folder)
      support::WriteFile(host.string(), {});
  }
  // Main menu, "Přidat do playlistu": the drive list.
  void Open() {
    phone.Press(RIGHT_SOFT);
    phone.Press(DOWN_BUTTON);
    phone.Press(ENTER_BUTTON);
  }
  void Select(const std::string &name) {
    for (int i = 0; i < NumOfItems && MenuTexts()[Selected] != name; i++)
      phone.Press(DOWN_BUTTON);
    ASSERT_EQ(MenuTexts()[Selected], name);
  }
  void Choose(const std::string &name) {
    Select(name);
    phone.Press(ENTER_BUTTON);
  }
  void Walk(const std::vector<std::string> &names) {
    Open();
    for (const std::string &name : names)
      Choose(name);
  }
};

} // namespace

TEST(Browser, GoesDownAndUpThroughTheDrives) {
  BrowserPhone browser;
  browser.Make('0', "A/B/x.mp3");
  browser.Open();
  EXPECT_EQ(MenuTexts(), (std::vector<std::string>{"0:", "4:"}));
  EXPECT_EQ(ButtonsText, kDriveButtons);
  EXPECT_EQ(ena_utf, 1);
  browser.Choose("0:");
  EXPECT_STREQ(curpath, "0:\\");
  EXPECT_EQ(MenuTexts(), (std::vector<std::string>{"..", "A", "ZBin"}));
  EXPECT_EQ(Selected, 0);
  browser.Choose("A");
  browser.Choose("B");
  EXPECT_STREQ(curpath, "0:\\A\\B\\");
  EXPECT_EQ(MenuTexts(), (std::vector<std::string>{"..", "x.mp3"}));
  browser.Choose("..");
  EXPECT_STREQ(curpath, "0:\\A\\");
  browser.Choose("..");
  EXPECT_STREQ(curpath, "0:\\");
  EXPECT_EQ(MenuTexts(), (std::vector<std::string>{"..", "A", "ZBin"}));
  browser.Choose("..");
  EXPECT_EQ(MenuTexts(), (std::vector<std::string>{"0:", "4:"}));
  EXPECT_EQ(curpath[0], 0);
  EXPECT_EQ(ButtonsText, kDriveButtons);
}

TEST(Browser, Utf8NamesAreShownEnteredLeftAndAdded) {
  BrowserPhone browser;
  const std::string folder = "Hudba \u011b\u0161\u010d\u0159",
                    inner = "\u017dlu\u0165ou\u010dk\u00fd";
  const std::string song = "P\u00edse\u0148 k\u016f\u0148.mp3";
  browser.Make('4', folder + "/" + inner + "/" + song);
  browser.Walk({"4:", folder, inner});
  EXPECT_EQ(std::string(curpath), "4:\\" + folder + "\\" + inner + "\\");
  EXPECT_EQ(MenuTexts(), (std::vector<std::string>{"..", song}));
  EXPECT_TRUE(support::ScreenShows(song));
  browser.Choose(song);
  ASSERT_EQ(numfiles, 1);
  EXPECT_EQ(PlaylistEntry(0), "4:\\" + folder + "\\" + inner + "\\" + song);
  browser.Choose("..");
  EXPECT_EQ(std::string(curpath), "4:\\" + folder + "\\");
  EXPECT_EQ(MenuTexts(), (std::vector<std::string>{"..", inner}));
  EXPECT_TRUE(support::ScreenShows(inner));
}

// Only the '.' in a name tells a file from a folder.
TEST(Browser, ADottedFolderIsAFileAndAPlainFileIsAFolder) {
  BrowserPhone browser;
  browser.Make('0', "T/Old.Stuff/inside.mp3");
  browser.Make('0', "T/README");
  browser.Walk({"0:", "T"});
  std::vector<std::string> listing = {"..", "Old.Stuff", "README"};
  ASSERT_EQ(MenuTexts(), listing);
  EXPECT_EQ(ItemTypes[1], 1);
  EXPECT_EQ(ItemTypes[2], 0);
  browser.Choose("Old.Stuff");
  EXPECT_STREQ(curpath, "0:\\T\\");
  EXPECT_EQ(MenuTexts(), listing);
  EXPECT_EQ(numfiles, 0);
  EXPECT_EQ(ButtonsText, kOtherFileButtons);
  browser.Choose("README");
  EXPECT_STREQ(curpath, "0:\\T\\README\\");
  EXPECT_EQ(MenuTexts(), std::vector<std::string>{".."});
  browser.Choose("..");
  EXPECT_STREQ(curpath, "0:\\T\\");
  EXPECT_EQ(MenuTexts(), listing);
}

namespace {

struct AddCase {
  const char *name;
  bool added;
};

void PrintTo(const AddCase &c, std::ostream *out) { *out << c.name; }

class BrowserAdd : public testing::TestWithParam<AddCase> {};

} // namespace

// ".mp3" or ".MP3" anywhere in the name makes it an MP3 file; nothing else.
TEST_P(BrowserAdd, AddsOnlyMp3NamesAndLeavesTheBrowserAsItWas) {
  BrowserPhone browser;
  browser.Make('4', std::string("Add/") + GetParam().name);
  browser.Walk({"4:", "Add"});
  browser.Select(GetParam().name);
  const char *buttons = ButtonsText;
  browser.phone.Press(ENTER_BUTTON);
  ASSERT_EQ(numfiles, GetParam().added ? 1 : 0);
  if (GetParam().added) {
    EXPECT_EQ(PlaylistEntry(0), std::string("4:\\Add\\") + GetParam().name);
  }
  EXPECT_STREQ(curpath, "4:\\Add\\");
  EXPECT_EQ(MenuTexts(), (std::vector<std::string>{"..", GetParam().name}));
  EXPECT_EQ(Selected, 1);
  EXPECT_EQ(ButtonsText, buttons);
  EXPECT_EQ(MenuActive, 1);
}

INSTANTIATE_TEST_SUITE_P(Names, BrowserAdd,
                         testing::Values(AddCase{"song.mp3", true}, AddCase{"LOUD.MP3", true},
                                         AddCase{"x.mp3.bak", true}, AddCase{"SONG.Mp3", false},
                                         AddCase{"notes.txt", false}),
                         [](const testing::TestParamInfo<AddCase> &info) {
                           std::string name = info.param.name;
                           for (auto &c : name)
                             c = isalnum((unsigned char)c) ? c : '_';
                           return name;
                         });

TEST(Browser, SoftKeysFollowTheCursor) {
  BrowserPhone browser;
  browser.Make('4', "Mixed/Dir", true);
  browser.Make('4', "Mixed/a.mp3");
  browser.Make('4', "Mixed/b.txt");
  browser.Open();
  browser.phone.Press(DOWN_BUTTON);
  EXPECT_EQ(ButtonsText, kDriveButtons) << "on drive 4:";
  browser.Choose("4:");
  browser.Choose("Mixed");
  ASSERT_EQ(MenuTexts(), (std::vector<std::string>{"..", "a.mp3", "b.txt", "Dir"}));
  EXPECT_EQ(ButtonsText, kFolderButtons) << "on ..";
  const std::string expected[] = {kFolderButtons, kOtherFileButtons, kFolderButtons,
                                  kFolderButtons};
  for (int i = 1; i <= 4; i++) {
    browser.phone.Press(DOWN_BUTTON);
    EXPECT_EQ(ButtonsText, expected[i - 1]) << "on " << MenuTexts()[Selected];
  }
  browser.phone.Press(UP_BUTTON);
  EXPECT_EQ(ButtonsText, kFolderButtons) << "on Dir";
  browser.phone.Press(UP_BUTTON);
  EXPECT_EQ(ButtonsText, kOtherFileButtons) << "on b.txt";
  EXPECT_TRUE(support::ScreenShows("Zp\u011bt"));
}

TEST(Browser, LeftSoftKeyOpensDriveZeroOrGoesUp) {
  BrowserPhone browser;
  browser.Make('0', "A/a.mp3");
  browser.Make('0', "A/b.mp3");
  browser.Open();
  browser.phone.Press(DOWN_BUTTON); // on "4:"
  browser.phone.Press(LEFT_SOFT);
  EXPECT_STREQ(curpath, "0:\\");
  browser.Choose("A");
  browser.Select("b.mp3");
  browser.phone.Press(LEFT_SOFT);
  EXPECT_STREQ(curpath, "0:\\");
  EXPECT_EQ(numfiles, 0);
  browser.phone.Press(LEFT_SOFT);
  EXPECT_EQ(MenuTexts(), (std::vector<std::string>{"0:", "4:"}));
}

TEST(Browser, RedKeyGoesBackToTheMainMenu) {
  BrowserPhone browser;
  browser.Walk({"0:"});
  browser.phone.Press(RED_BUTTON);
  EXPECT_EQ(MenuOnKeySub, MainMenuOnKey);
  EXPECT_EQ(ena_utf, 0);
  EXPECT_TRUE(support::ScreenShows("P\u0159idat do playlistu"));
}

// A menu holds 128 items: ".." and the first 127 entries.
TEST(Browser, LargeFolderListsItsFirst127Entries) {
  BrowserPhone browser;
  for (int i = 0; i < 500; i++) {
    char name[32];
    std::snprintf(name, sizeof name, "Many/f%03d.mp3", i);
    browser.Make('4', name);
  }
  browser.Walk({"4:", "Many"});
  std::vector<std::string> items = MenuTexts();
  ASSERT_EQ(items.size(), 128u);
  EXPECT_EQ(items[1], "f000.mp3");
  EXPECT_EQ(items[127], "f126.mp3");
  browser.phone.Press(UP_BUTTON); // from ".." to the last item
  EXPECT_EQ(Selected, 127);
  EXPECT_TRUE(support::ScreenShows("f126.mp3"));
  browser.phone.Press(ENTER_BUTTON);
  EXPECT_EQ(numfiles, 1);
  EXPECT_EQ(PlaylistEntry(0), "4:\\Many\\f126.mp3");
  browser.phone.Press(DOWN_BUTTON);
  EXPECT_EQ(Selected, 0);
}

TEST(Browser, PlaylistTakes128EntriesAndNoMore) {
  BrowserPhone browser;
  browser.Make('4', "a.mp3");
  browser.Walk({"4:"});
  browser.Select("a.mp3");
  std::memset(files + 128 * SLOT_BYTES, 'Z', SLOT_BYTES); // beyond the playlist
  for (int i = 0; i < 130; i++)
    browser.phone.Press(ENTER_BUTTON);
  EXPECT_EQ(numfiles, 128);
  EXPECT_EQ(PlaylistEntry(127), "4:\\a.mp3");
  for (int i = 0; i < SLOT_BYTES; i++)
    ASSERT_EQ(files[128 * SLOT_BYTES + i], 'Z') << i;
}

namespace {

struct LongPathCase {
  const char *what;
  size_t nameBytes;
  bool folder;
  bool taken; // entered, or added
};

void PrintTo(const LongPathCase &c, std::ostream *out) { *out << c.what; }

class BrowserLongPath : public testing::TestWithParam<LongPathCase> {};

} // namespace

// curpath and a playlist slot hold 255 path bytes: a longer path is neither
// entered nor added.
TEST_P(BrowserLongPath, IsTakenOnlyWhenItFits255Bytes) {
  const LongPathCase &c = GetParam();
  BrowserPhone browser;
  const std::string d1(100, 'd'), d2(100, 'e'); // "4:\" d1 "\" d2 "\": 205 bytes
  std::string name =
      c.folder ? std::string(c.nameBytes, 'f') : std::string(c.nameBytes - 4, 'g') + ".mp3";
  browser.Make('4', d1 + "/" + d2 + "/" + name, c.folder);
  browser.Walk({"4:", d1, d2});
  std::string folder = "4:\\" + d1 + "\\" + d2 + "\\";
  ASSERT_EQ(std::string(curpath), folder);
  browser.Choose(name);
  if (c.folder) {
    EXPECT_EQ(std::string(curpath), c.taken ? folder + name + "\\" : folder);
    std::vector<std::string> listing = {".."};
    if (!c.taken)
      listing.push_back(name);
    EXPECT_EQ(MenuTexts(), listing);
  } else {
    ASSERT_EQ(numfiles, c.taken ? 1 : 0);
    if (c.taken) {
      EXPECT_EQ(PlaylistEntry(0), folder + name);
    }
  }
  EXPECT_EQ(MenuActive, 1);
}

INSTANTIATE_TEST_SUITE_P(Paths, BrowserLongPath,
                         testing::Values(LongPathCase{"Folder255", 49, true, true},
                                         LongPathCase{"Folder256", 50, true, false},
                                         LongPathCase{"File255", 50, false, true},
                                         LongPathCase{"File256", 51, false, false}),
                         [](const testing::TestParamInfo<LongPathCase> &info) {
                           return std::string(info.param.what);
                         });
