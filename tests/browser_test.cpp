// The file browser: drives, folders up and down, which entries count as
// files, what gets into the playlist, the soft-key line and the limits.
#include "app/state.h"
#include "platform/host/display.h"
#include "support/app_check.h"
#include "support/files_check.h"
#include "support/test_phone.h"
#include "ui/ui.h"

#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <strings.h>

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
  std::vector<std::string> listing = {"..", "README", "Old.Stuff"}; // folders first
  ASSERT_EQ(MenuTexts(), listing);
  EXPECT_EQ(ItemTypes[1], 0);
  EXPECT_EQ(ItemTypes[2], 1);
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
  ASSERT_EQ(MenuTexts(), (std::vector<std::string>{"..", "Dir", "a.mp3", "b.txt"}));
  EXPECT_EQ(ButtonsText, kFolderButtons) << "on ..";
  const std::string expected[] = {kFolderButtons, kFolderButtons, kOtherFileButtons,
                                  kFolderButtons};
  for (int i = 1; i <= 4; i++) {
    browser.phone.Press(DOWN_BUTTON);
    EXPECT_EQ(ButtonsText, expected[i - 1]) << "on " << MenuTexts()[Selected];
  }
  browser.phone.Press(UP_BUTTON);
  EXPECT_EQ(ButtonsText, kOtherFileButtons) << "on b.txt";
  browser.phone.Press(UP_BUTTON);
  EXPECT_EQ(ButtonsText, kFolderButtons) << "on a.mp3";
  browser.phone.Press(DOWN_BUTTON);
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

namespace {

// A folder of `folders` folders ("zDir0000", "zdir0001", ...) and `files` MP3s
// ("Song0000.mp3", "song0001.mp3", ...), the case alternating so that a sort
// by bytes would part them; the folders' names sort after the files'.
struct ListingCase {
  const char *what;
  int folders, files;
  std::vector<std::string> rows; // rows to check: index, text, index, text ...
  std::string last;              // the last row
  size_t count;                  // rows with ".."
};

void PrintTo(const ListingCase &c, std::ostream *out) { *out << c.what; }

std::string Numbered(const char *upper, const char *lower, int i, const char *tail) {
  char name[32];
  std::snprintf(name, sizeof name, "%s%04d%s", i % 2 ? lower : upper, i, tail);
  return name;
}
std::string Folder(int i) { return Numbered("zDir", "zdir", i, ""); }
std::string Song(int i) { return Numbered("Song", "song", i, ".mp3"); }

const std::string kMore = "\u2026 a dal\u0161\u00edch "; // "... and N more"
const std::string kOver = "\u2026 a p\u0159es ";         // "... and over N more"
const std::string kOverEnd = " dal\u0161\u00edch";

class BrowserListing : public testing::TestWithParam<ListingCase> {};

} // namespace

// ".." and 127 entries fit a menu; a folder with more shows its first 126,
// folders before files, by name in either case, and a last row that counts
// the rest, up to the 1000 entries read of a folder.
TEST_P(BrowserListing, ShowsTheFirstEntriesInOrderAndCountsTheRest) {
  const ListingCase &c = GetParam();
  BrowserPhone browser;
  for (int i = 0; i < c.folders; i++)
    browser.Make('4', "Many/" + Folder(i), true);
  for (int i = 0; i < c.files; i++)
    browser.Make('4', "Many/" + Song(i));
  browser.Walk({"4:", "Many"});
  std::vector<std::string> items = MenuTexts();
  ASSERT_EQ(items.size(), c.count);
  for (size_t i = 0; i + 1 < c.rows.size(); i += 2) {
    size_t row = std::stoul(c.rows[i]);
    EXPECT_EQ(items.at(row), c.rows[i + 1]) << "row " << row;
  }
  EXPECT_EQ(items.back(), c.last);
  // Every entry shown is listed once, in order, with its type.
  for (size_t i = 1; i < items.size(); i++) {
    if (i + 1 == items.size() && items[i].rfind("\u2026", 0) == 0)
      break;
    EXPECT_EQ(ItemTypes[i], items[i].find('.') == std::string::npos ? 0 : 1) << items[i];
    if (i > 1 && (ItemTypes[i - 1] == ItemTypes[i])) {
      EXPECT_LT(strcasecmp(items[i - 1].c_str(), items[i].c_str()), 0) << items[i];
    } else if (i > 1) {
      EXPECT_LT(ItemTypes[i - 1], ItemTypes[i]) << "folders first";
    }
  }
  // The last row is reached from ".." with up, and shows whole.
  browser.phone.Press(UP_BUTTON);
  EXPECT_EQ(Selected, (int)c.count - 1);
  EXPECT_TRUE(support::ScreenShows(c.last));
  // OK adds the last row when it is an MP3; on the count it does nothing,
  // and only the way back is offered.
  browser.phone.Press(ENTER_BUTTON);
  EXPECT_EQ(numfiles, c.last.find(".mp3") != std::string::npos ? 1 : 0);
  EXPECT_STREQ(curpath, "4:\\Many\\");
  if (c.last.rfind("\u2026", 0) == 0) {
    EXPECT_EQ(ButtonsText, kOtherFileButtons);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, BrowserListing,
    testing::Values(
        ListingCase{
            "Files126", 0, 126, {"1", "Song0000.mp3", "2", "song0001.mp3"}, "song0125.mp3", 127},
        ListingCase{"Files127", 0, 127, {"1", "Song0000.mp3"}, "Song0126.mp3", 128},
        ListingCase{"Files128", 0, 128, {"126", "song0125.mp3"}, kMore + "2", 128},
        ListingCase{"Files209", 0, 209, {"126", "song0125.mp3"}, kMore + "83", 128},
        ListingCase{"Files1000", 0, 1000, {"126", "song0125.mp3"}, kMore + "874", 128},
        ListingCase{"Files1001", 0, 1001, {"126", "song0125.mp3"}, kOver + "874" + kOverEnd, 128},
        ListingCase{"Files5000", 0, 5000, {"126", "song0125.mp3"}, kOver + "874" + kOverEnd, 128},
        // Folders come first although their names sort after the files'.
        ListingCase{"FoldersAndFiles",
                    3,
                    4,
                    {"1", "zDir0000", "3", "zDir0002", "4", "Song0000.mp3"},
                    "song0003.mp3",
                    8},
        ListingCase{
            "FoldersFillTheList", 130, 10, {"1", "zDir0000", "126", "zdir0125"}, kMore + "14", 128},
        ListingCase{"FoldersThenFilesCut",
                    100,
                    100,
                    {"100", "zdir0099", "101", "Song0000.mp3", "126", "song0025.mp3"},
                    kMore + "74",
                    128}),
    [](const testing::TestParamInfo<ListingCase> &info) { return std::string(info.param.what); });

// Names that differ only in case list together, the capital first.
TEST(Browser, ListsByNameInEitherCase) {
  BrowserPhone browser;
  for (const char *name : {"b.mp3", "a.mp3", "C.MP3", "A.mp3", "Ab.mp3", "aa.mp3", "_x.mp3"})
    browser.Make('4', std::string("Case/") + name);
  for (const char *name : {"beta", "Alpha", "gamma"})
    browser.Make('4', std::string("Case/") + name, true);
  browser.Walk({"4:", "Case"});
  EXPECT_EQ(MenuTexts(),
            (std::vector<std::string>{"..", "Alpha", "beta", "gamma", "_x.mp3", "A.mp3", "a.mp3",
                                      "aa.mp3", "Ab.mp3", "b.mp3", "C.MP3"}));
}

TEST(Browser, PlaylistTakes128EntriesAndSaysWhenFull) {
  BrowserPhone browser;
  browser.Make('4', "a.mp3");
  browser.Walk({"4:"});
  browser.Select("a.mp3");
  std::memset(files + 128 * SLOT_BYTES, 'Z', SLOT_BYTES); // beyond the playlist
  for (int i = 0; i < 128; i++)
    browser.phone.Press(ENTER_BUTTON);
  EXPECT_EQ(numfiles, 128);
  EXPECT_EQ(ButtonsText, kFolderButtons) << "an entry added says nothing";
  for (int i = 0; i < 2; i++) {
    browser.phone.Press(ENTER_BUTTON);
    EXPECT_EQ(numfiles, 128);
    EXPECT_TRUE(support::ScreenShows("Playlist je pln\u00fd"));
  }
  EXPECT_EQ(PlaylistEntry(127), "4:\\a.mp3");
  for (int i = 0; i < SLOT_BYTES; i++)
    ASSERT_EQ(files[128 * SLOT_BYTES + i], 'Z') << i;
  browser.phone.Press(DOWN_BUTTON); // the next key brings the soft keys back
  browser.phone.Press(UP_BUTTON);
  EXPECT_EQ(ButtonsText, kFolderButtons);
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
    EXPECT_EQ(support::ScreenShows("P\u0159\u00edli\u0161 dlouh\u00e1 cesta"), !c.taken);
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
