// The window's side panel reads the English of what the phone shows from
// what the phone draws: every screen a user reaches by keys, the geometry of
// soft-key lines, and the table's numbers and spaces.
#include "platform/firmware.h"
#include "platform/host/display.h"
#include "platform/host/drives.h"
#include "runtime/legend.h"
#include "support/test_phone.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

using runtime::Meaning;

namespace {

// Short names for the places a Meaning can stand, so that each expected table below reads as a
// list of (place, Czech, English).
const Meaning::Place kLeft = Meaning::LeftSoftKey, kRight = Meaning::RightSoftKey,
                     kCursor = Meaning::Cursor, kScreen = Meaning::Screen;

// The two soft keys every menu screen shows. Every menu case expects both, before the cursor's
// row.
const std::vector<Meaning> kMenuKeys = {{kLeft, "Zpět", "back (in the browser: up a folder)"},
                                        {kRight, "Vybrat", "choose"}};

// The menu's soft-key meanings with the cursor's row appended last. EXPECT_EQ compares the vectors
// element by element, so the order left, right, cursor is part of what is checked. For example,
// MenuWith("Playlist", "the playlist screen") yields three meanings.
std::vector<Meaning> MenuWith(const char *row, const char *english) {
  std::vector<Meaning> meanings = kMenuKeys;
  meanings.push_back({kCursor, row, english});
  return meanings;
}

} // namespace

namespace runtime {
// Lives in namespace runtime so that gtest finds it by argument-dependent lookup. A failed
// comparison of meanings then prints each one's place, Czech text and English instead of raw
// bytes.
void PrintTo(const Meaning &m, std::ostream *out) {
  *out << m.place << " '" << m.czech << "' '" << m.english << "'";
}
} // namespace runtime

namespace {

struct ScreenCase {
  const char *name;
  // Starting from the player view, the keys pressed to reach the screen; an empty list means the
  // player itself.
  std::vector<int> keys; // pressed in the player view, one after another
  std::vector<Meaning> meanings;
};

// Prints only the case name, so a failure names the screen rather than dumping the whole case.
void PrintTo(const ScreenCase &c, std::ostream *out) { *out << c.name; }

class ScreensInEnglish : public testing::TestWithParam<ScreenCase> {};

// The song plays; the keys lead to a screen, whose last redraw the panel reads.
TEST_P(ScreensInEnglish, GiveTheSoftKeysAndTheCursorsRow) {
  support::Phone phone;
  phone.Launch(phone.Put(support::Fixture("len-10.5s-44k-cbr128.mp3"), "song.mp3"));
  // The wait gives the launched song time to start, so the "Playing" case sees the playing soft
  // keys.
  phone.Wait(1.5);
  for (int key : GetParam().keys)
    phone.Press(key);
  // The short wait lets the redraw caused by the last press reach the frame log before the panel
  // reads it.
  phone.Wait(0.1);
  EXPECT_EQ(runtime::ScreenMeanings(host::FrameLog()), GetParam().meanings);
  // Each case also quits and checks the session, so every screen reached here must be left cleanly
  // too.
  support::ExpectQuitClean(phone);
}

// Each sequence is traced from the menu's first row, Playlist. DOWN moves to Add (1 press) and
// then Convert (2 presses). UP moves to About (1), In order (2), Loud (3) and Repeat (4). Pressing
// RIGHT_SOFT on a toggle row flips it and stays in the menu, so the row then shows the new state.
// In ConversionLonger, two RIGHT presses raise 30 seconds to 32. The name generator makes each
// case's name its test name.
INSTANTIATE_TEST_SUITE_P(
    Keys, ScreensInEnglish,
    testing::Values(
        ScreenCase{"Playing", {}, {{kLeft, "Stop", "stop"}, {kRight, "Menu", "the main menu"}}},
        ScreenCase{
            "Stopped", {LEFT_SOFT}, {{kLeft, "Hrát", "play"}, {kRight, "Menu", "the main menu"}}},
        ScreenCase{"MainMenu", {RIGHT_SOFT}, MenuWith("Playlist", "the playlist screen")},
        ScreenCase{"MenuAdd",
                   {RIGHT_SOFT, DOWN_BUTTON},
                   MenuWith("Přidat do playlistu", "add files to the playlist (the file browser)")},
        ScreenCase{"MenuConvert",
                   {RIGHT_SOFT, DOWN_BUTTON, DOWN_BUTTON},
                   MenuWith("Převést na wave", "convert this file to WAV")},
        ScreenCase{"MenuRepeatOff",
                   {RIGHT_SOFT, UP_BUTTON, UP_BUTTON, UP_BUTTON, UP_BUTTON},
                   MenuWith("Neopakovat", "repeat is off; choosing turns it on")},
        ScreenCase{"MenuRepeatOn",
                   {RIGHT_SOFT, UP_BUTTON, UP_BUTTON, UP_BUTTON, UP_BUTTON, RIGHT_SOFT},
                   MenuWith("Opakovat", "repeat is on; choosing turns it off")},
        ScreenCase{"MenuLoud",
                   {RIGHT_SOFT, UP_BUTTON, UP_BUTTON, UP_BUTTON},
                   MenuWith("Hlasitě", "loud; choosing makes it quiet")},
        ScreenCase{"MenuQuiet",
                   {RIGHT_SOFT, UP_BUTTON, UP_BUTTON, UP_BUTTON, RIGHT_SOFT},
                   MenuWith("Jako hovor", "quiet, as loud as a call; choosing makes it loud")},
        ScreenCase{"MenuInOrder",
                   {RIGHT_SOFT, UP_BUTTON, UP_BUTTON},
                   MenuWith("Popořadě", "in order; choosing plays in random order")},
        ScreenCase{"MenuRandom",
                   {RIGHT_SOFT, UP_BUTTON, UP_BUTTON, RIGHT_SOFT},
                   MenuWith("Náhodně", "random order; choosing plays in order")},
        ScreenCase{
            "MenuAbout", {RIGHT_SOFT, UP_BUTTON}, MenuWith("O elfu", "about the application")},
        ScreenCase{
            "About", {RIGHT_SOFT, UP_BUTTON, RIGHT_SOFT}, {{kRight, "OK", "back to the player"}}},
        ScreenCase{"BrowserDrives",
                   {RIGHT_SOFT, DOWN_BUTTON, RIGHT_SOFT},
                   {{kLeft, "0:\\", "open drive 0:"},
                    {kRight, "Zkoumat", "open (on an MP3: add it to the playlist)"},
                    {kCursor, "0:", "drive 0:, Lyrnix's own folder"}}},
        ScreenCase{"BrowserUp",
                   {RIGHT_SOFT, DOWN_BUTTON, RIGHT_SOFT, DOWN_BUTTON, RIGHT_SOFT},
                   {{kLeft, "Zpět", "back (in the browser: up a folder)"},
                    {kRight, "Zkoumat", "open (on an MP3: add it to the playlist)"},
                    {kCursor, "..", "up a folder"}}},
        // A file's name means itself: only the keys are told.
        ScreenCase{"BrowserFile",
                   {RIGHT_SOFT, DOWN_BUTTON, RIGHT_SOFT, DOWN_BUTTON, RIGHT_SOFT, DOWN_BUTTON},
                   {{kLeft, "Zpět", "back (in the browser: up a folder)"},
                    {kRight, "Zkoumat", "open (on an MP3: add it to the playlist)"}}},
        // The song added from the browser, then the playlist opened.
        ScreenCase{"Playlist",
                   {RIGHT_SOFT, DOWN_BUTTON, RIGHT_SOFT, DOWN_BUTTON, RIGHT_SOFT, DOWN_BUTTON,
                    RIGHT_SOFT, RED_BUTTON, RIGHT_SOFT},
                   {{kLeft, "Smazat", "delete the entry"}, {kRight, "Hrát", "play"}}},
        ScreenCase{"ConversionSetup",
                   {RIGHT_SOFT, DOWN_BUTTON, DOWN_BUTTON, RIGHT_SOFT},
                   {{kLeft, "Storno", "cancel"},
                    {kRight, "Převést", "start converting"},
                    {kScreen, "Převeď.30 sec", "convert 30 seconds (left and right change it)"}}},
        ScreenCase{"ConversionLonger",
                   {RIGHT_SOFT, DOWN_BUTTON, DOWN_BUTTON, RIGHT_SOFT, RIGHT_BUTTON, RIGHT_BUTTON},
                   {{kLeft, "Storno", "cancel"},
                    {kRight, "Převést", "start converting"},
                    {kScreen, "Převeď.32 sec", "convert 32 seconds (left and right change it)"}}}),
    [](const testing::TestParamInfo<ScreenCase> &info) { return std::string(info.param.name); });

// A folder of more files than a list holds: the cursor on its last row, which
// counts the rest (130 files and the song: 126 shown, 5 left out), and
// opens nothing.
TEST(CutRow, IsToldInEnglish) {
  support::Phone phone;
  std::string song = phone.Put(support::Fixture("len-10.5s-44k-cbr128.mp3"), "song.mp3");
  // The host folder behind the song's phone path. Files written there show up in the same folder
  // as the song when browsed.
  std::string drive4 = std::filesystem::path(host::ResolvePhonePath(song)).parent_path();
  // The 130 files are empty, because only their names are listed. The names run track_100 to
  // track_229.
  for (int i = 0; i < 130; i++)
    support::WriteFile(drive4 + "/track_" + std::to_string(100 + i) + ".mp3", {});
  phone.Launch(song);
  phone.Wait(1.5);
  // Keys: menu, down to Add, choose (drives), down, choose (the song's folder), then UP, which
  // moves the cursor from the first row to the last one.
  for (int key : {RIGHT_SOFT, DOWN_BUTTON, RIGHT_SOFT, DOWN_BUTTON, RIGHT_SOFT, UP_BUTTON})
    phone.Press(key);
  phone.Wait(0.1);
  // No right soft key is expected, because the cut row opens nothing. The 131 entries split as 126
  // shown plus 5 counted on that row.
  std::vector<Meaning> wanted = {
      {kLeft, "Zpět", "back (in the browser: up a folder)"},
      {kCursor, "\u2026 a dal\u0161\u00edch 5", "... and 5 more, which the list cannot show"}};
  EXPECT_EQ(runtime::ScreenMeanings(host::FrameLog()), wanted);
  support::ExpectQuitClean(phone);
}

// Builds a "text" draw record with its box from (x1, y1) to (x2, y2). This lets SoftKeyLines feed
// ScreenMeanings hand-made frames without running a phone.
host::DrawRecord Text(const std::string &text, int x1, int y1, int x2, int y2) {
  host::DrawRecord record;
  record.op = "text";
  record.text = text;
  record.x1 = x1, record.y1 = y1, record.x2 = x2, record.y2 = y2;
  return record;
}

// A hand-made frame and the meanings the panel should read from it.
struct LineCase {
  const char *name;
  std::vector<host::DrawRecord> frame;
  std::vector<Meaning> meanings;
};

void PrintTo(const LineCase &c, std::ostream *out) { *out << c.name; }

class SoftKeyLines : public testing::TestWithParam<LineCase> {};

// Where a label stands decides which key it is; only the bottom row holds
// soft keys.
TEST_P(SoftKeyLines, TellLeftFromRight) {
  // Only the frame is given, so the place of each label is decided from its text's spacing and its
  // box alone.
  EXPECT_EQ(runtime::ScreenMeanings(GetParam().frame), GetParam().meanings);
}

// The cases use the bottom row at y 160 to 176. Both: one text holding two words gives left and
// right. LeftAlone: a single word at the left edge. PushedRight: leading spaces move OK to the
// right. DrawnRight: a box starting at x 82 makes Stop right. AboveTheRow: the same word at y 100
// becomes Screen. Unknown: words the table does not hold yield no meanings at all.
INSTANTIATE_TEST_SUITE_P(
    Frames, SoftKeyLines,
    testing::Values(
        LineCase{"Both",
                 {Text("Smazat          Hrát", 4, 160, 132, 176)},
                 {{kLeft, "Smazat", "delete the entry"}, {kRight, "Hrát", "play"}}},
        LineCase{"LeftAlone", {Text("Storno", 4, 160, 132, 176)}, {{kLeft, "Storno", "cancel"}}},
        LineCase{"PushedRight",
                 {Text("                      OK", 4, 160, 132, 176)},
                 {{kRight, "OK", "back to the player"}}},
        LineCase{"DrawnRight", {Text("Stop", 82, 160, 130, 176)}, {{kRight, "Stop", "stop"}}},
        LineCase{"AboveTheRow", {Text("Stop", 4, 100, 132, 116)}, {{kScreen, "Stop", "stop"}}},
        LineCase{"Unknown", {Text("Nevím     Možná", 4, 160, 132, 176)}, {}}),
    [](const testing::TestParamInfo<LineCase> &info) { return std::string(info.param.name); });

// A Czech text and the English the table must give for it; an empty English means the table gives
// none.
struct EnglishCase {
  const char *czech;
  const char *english;
};

void PrintTo(const EnglishCase &c, std::ostream *out) { *out << c.czech; }

class CzechTable : public testing::TestWithParam<EnglishCase> {};

// Spaces around a text do not count; a number stands for any number.
TEST_P(CzechTable, GivesTheEnglish) {
  EXPECT_EQ(runtime::EnglishOf(GetParam().czech), GetParam().english);
}

// Spaces are trimmed: trailing in the first case, leading in the second. The numbers 127 and 40
// match the number slots. A slot with no number ("Převeď. %") or a prefix only ("Převést na")
// gives nothing, so the whole text must match. Only drive 0: is known, so "1:\\" gives nothing.
INSTANTIATE_TEST_SUITE_P(
    Texts, CzechTable,
    testing::Values(EnglishCase{"Převést na wave      ", "convert this file to WAV"},
                    EnglishCase{"  Zpět", "back (in the browser: up a folder)"},
                    EnglishCase{"Převeď.127 sec", "convert 127 seconds (left and right change it)"},
                    EnglishCase{"Převeď. 40 %", "converting: 40 % done"},
                    EnglishCase{"Převeď. %", ""}, EnglishCase{"Převést na", ""},
                    EnglishCase{"0:\\", "open drive 0:"}, EnglishCase{"1:\\", ""},
                    EnglishCase{"", ""}));

} // namespace

// A note is cut into lines that fit the panel: at spaces, and a path too
// long for a line after its separators, losing no character.
struct NoteCase {
  const char *note;
  // Lines are compared by exact content only when given; either way every line must fit and every
  // non-space character must survive.
  std::vector<std::string> lines; // empty: only that each fits and none is lost
};

class NoteLines : public testing::TestWithParam<NoteCase> {};

TEST_P(NoteLines, FitThePanelAndKeepEveryCharacter) {
  const NoteCase &c = GetParam();
  std::vector<std::string> lines = runtime::NoteLines(c.note);
  std::string joined;
  for (const std::string &line : lines) {
    // Width is measured with NoteLineWidth rather than by byte count. This matters for lines with
    // multi-byte characters, as in the Kočka case.
    EXPECT_LE(runtime::NoteLineWidth(line), runtime::kNoteWidth) << line;
    // Lines are rejoined the way they were cut. A space goes back between two lines cut at a
    // space. None goes back at the start, after a line ending in '/', around an empty line, or
    // before a line starting with '/'.
    joined += joined.empty() || joined.back() == '/' || line.empty() || line[0] == '/'
                  ? line
                  : (std::string(1, ' ') + line);
  }
  if (!c.lines.empty()) {
    EXPECT_EQ(lines, c.lines);
  }
  // Spaces are removed from both sides before comparing. A cut at spaces may drop several of them,
  // and a long name with no separator is cut inside a word, where the rejoin adds a space. What
  // remains checks that every other character survived, in order.
  std::string unspaced = c.note, got = joined;
  unspaced.erase(std::remove(unspaced.begin(), unspaced.end(), ' '), unspaced.end());
  got.erase(std::remove(got.begin(), got.end(), ' '), got.end());
  EXPECT_EQ(got, unspaced);
}

// The second case shows the rule: the path is cut after each separator, then the rest of the note
// is cut at a space. The last three cases give no lines and are checked only for fit and
// completeness: one has spaces inside folder names, one has a long name with no separator, and one
// has non-ASCII letters.
INSTANTIATE_TEST_SUITE_P(
    Notes, NoteLines,
    testing::Values(
        NoteCase{"Saved song.mp3.wav (30 s)", {"Saved song.mp3.wav (30 s)"}},
        NoteCase{"/tmp/lyrnix-tests/a-rather-long-folder/h10-not-mp3/h10-not-mp3.mp3 is not an "
                 "MP3 file",
                 {"/tmp/lyrnix-tests/", "a-rather-long-folder/", "h10-not-mp3/",
                  "h10-not-mp3.mp3 is not an", "MP3 file"}},
        NoteCase{"/home/user/Music/Some Artist/Best Of/01 A Song With A Long Name.mp3 cannot be "
                 "read",
                 {}},
        NoteCase{"/x/aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.mp3",
                 {}},
        NoteCase{"/tmp/Kočka/Píseň-přes-celý-řádek-bez-lomítek-a-ještě-o-kus-delší.mp3", {}}));
