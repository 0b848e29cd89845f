// The player screen's views (player, conversion set-up, conversion progress),
// the main menu and the about screen, checked through the drawing calls each
// redraw makes and through the keys a user presses.
#include "app/state.h"
#include "platform/host/display.h"
#include "platform/host/kernel.h"
#include "platform/host/melody.h"
#include "runtime/probe.h"
#include "support/app_check.h"
#include "support/draw_lines.h"
#include "support/files_check.h"
#include "support/test_phone.h"
#include "ui/ui.h"

#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <regex>
#include <string>
#include <vector>

using namespace lyrnix;
using host::DrawRecord;
using support::Describe;
using support::Fixture;
using support::Frame;
using support::MenuText;
using support::Phone;
using support::Picture;
using support::Redraw;
using support::Text;

namespace {

// The background, play, pause and menu pictures, as the paths recorded in the frame log; the
// missing-picture test also deletes the first two from the phone's storage through HostPath.
const char kMain[] = "0:\\ZBin\\mp3\\main.png";
const char kPlay[] = "0:\\ZBin\\mp3\\play.png";
const char kPause[] = "0:\\ZBin\\mp3\\pause.png";
const char kMenu[] = "0:\\ZBin\\mp3\\menu.png";

// The volume staircase's bars, top bar first.
std::vector<std::string> Bars(int volume) {
  // Level zero still yields one frame, at the lowest bar's place but with the last three arguments
  // 0, 2, 2 instead of all zeros, so a muted view differs from level one.
  if (volume == 0)
    return {Frame(118, 64, 131, 65, 0, 2, 2)};
  // Any level outside 0..4 expects no frame at all, matching the out-of-range VolumeStaircase
  // cases.
  if (volume < 0 || volume > 4)
    return {};
  const int lefts[] = {112, 114, 116, 118}, tops[] = {47, 52, 57, 62};
  std::vector<std::string> bars;
  // The loop starts at 4 - volume so the lowest bars are kept. For volume 2, i runs 2..3, giving
  // frames topped at y 57 and 62 with lefts 116 and 118; each bar is four rows tall (top to top +
  // 3) and ends at x 131.
  for (int i = 4 - volume; i < 4; i++)
    bars.push_back(Frame(lefts[i], tops[i], 131, tops[i] + 3, 0, 0, 0));
  return bars;
}

// The text drawn into the rectangle with this top-left corner, or "<none>".
std::string TextAt(const std::vector<DrawRecord> &log, int x1, int y1) {
  for (auto &r : log)
    if (r.op == "text" && r.x1 == x1 && r.y1 == y1)
      return r.text;
  return "<none>";
}

// Keeps the records of one drawing operation, described as strings and in draw order, so a test
// can compare just the frames of a redraw.
std::vector<std::string> Only(const std::vector<DrawRecord> &log, const std::string &op) {
  std::vector<std::string> lines;
  for (auto &r : log)
    if (r.op == op)
      lines.push_back(Describe(r));
  return lines;
}

// The texts of the menu rows (font 7), top row first.
std::vector<std::string> RowTexts(const std::vector<DrawRecord> &log) {
  // Font 7 is what the menu rows use, the cursor row included, while the soft-key line uses font
  // 3, so the main menu gives seven texts and the about screen five.
  std::vector<std::string> texts;
  for (auto &r : log)
    if (r.op == "text" && r.font == 7)
      texts.push_back(r.text);
  return texts;
}

// Matches the draw call, not the file. A picture whose file is gone is still logged, with width 0.
bool HasPicture(const std::vector<DrawRecord> &log, const char *path) {
  for (auto &r : log)
    if (r.op == "picture" && r.path == path)
      return true;
  return false;
}

// The launched 44.1 kHz stereo 128 kbit/s file, playing, with its menus
// reached through the keys.
class Screens : public ::testing::Test {
protected:
  // Put copies the fixture into the phone's storage under the given path and Launch starts it.
  // PlayTime is zeroed so every player view reads "0:00" however far the launch advanced.
  void SetUp() override {
    phone_.Launch(phone_.Put(Fixture("m1-44k-stereo-cbr128.mp3"), "Music\\song.mp3"));
    ASSERT_EQ(Playing, 1);
    PlayTime = 0;
  }

  void TearDown() override {
    // A view a test forced must not keep the red key from closing the app.
    MenuActive = 0;
    Ripping = 0;
    RipLen = 0;
    support::ExpectQuitClean(phone_);
  }

  // Moves the cursor from the first item down to `item` and presses `key`.
  void Choose(int item, int key = RIGHT_SOFT) {
    // The cursor must start on row 0. The assert stops the test if the presses did not land on
    // `item`, for example after a wrap or a closed menu.
    for (int i = 0; i < item; i++)
      phone_.Press(DOWN_BUTTON);
    ASSERT_EQ(Selected, item);
    phone_.Press(key);
  }

  // The text of the cursor bar: the text that follows the bar's frame.
  static std::string CursorText(const std::vector<DrawRecord> &log) {
    // This relies on the cursor bar being the only frame a menu draws and on its text being the
    // very next record. A menu drawn with no frame, like the about screen, gives "<no cursor>".
    for (size_t i = 0; i + 1 < log.size(); i++)
      if (log[i].op == "frame")
        return log[i + 1].text;
    return "<no cursor>";
  }

  Phone phone_;
};

// ---------------------------------------------------------------- player view

struct StateCase {
  const char *name;
  s8 playing, paused;
  // Whether the bitrate, sample rate and channel line is expected; only the playing, unpaused case
  // has it.
  bool streamLine;
  // The button picture drawn at (58, 158), pause while playing and play otherwise.
  const char *picture;
  const char *buttons;
};

class PlaybackStateView : public Screens, public ::testing::WithParamInterface<StateCase> {};

// Volume 2 fixes the staircase at two bars. The whole log is compared, so the order is checked:
// background, time, optional stream line, button picture, soft keys, name, then bars.
TEST_P(PlaybackStateView, DrawsTheWholeViewInOrder) {
  const StateCase &c = GetParam();
  Playing = c.playing;
  Paused = c.paused;
  Volume = 2;
  std::vector<std::string> expected = {Picture(kMain, 0, 0),
                                       Text("0:00", 0, 82, 130, 102, 3, 34, 0, 1)};
  if (c.streamLine)
    expected.push_back(Text("128kbs 44kHz stereo", 3, 132, 130, 146, 7, 34, 0, 1));
  expected.push_back(Picture(c.picture, 58, 158));
  expected.push_back(Text(c.buttons, 4, 160, 132, 176, 3, 33, 0, 1));
  expected.push_back(Text("song", 3, 6, 130, 48, 8, 34, 0, 1));
  for (auto &bar : Bars(2))
    expected.push_back(bar);
  EXPECT_EQ(Describe(Redraw()), expected);
}

INSTANTIATE_TEST_SUITE_P(
    States, PlaybackStateView,
    ::testing::Values(StateCase{"Playing", 1, 0, true, kPause, "Stop               Menu"},
                      StateCase{"Paused", 1, 1, false, kPlay, "Stop               Menu"},
                      StateCase{"Stopped", 0, 0, false, kPlay, "Hrát              Menu"},
                      // Stopping while paused leaves Paused set: the stopped view still wins.
                      StateCase{"StoppedWhilePaused", 0, 1, false, kPlay,
                                "Hrát              Menu"}),
    [](const auto &info) { return std::string(info.param.name); });

// Values written straight into mp3FrameInfo before the redraw, with the stream line expected at
// (3, 132).
struct StreamCase {
  s32 bitRate, sampleRate, channels;
  const char *line;
};

class StreamLine : public Screens, public ::testing::WithParamInterface<StreamCase> {};

TEST_P(StreamLine, ShowsRatesInKiloAndTheChannelLabel) {
  mp3FrameInfo.frameBitRate = GetParam().bitRate;
  mp3FrameInfo.frameSampleRate = GetParam().sampleRate;
  mp3FrameInfo.frameChannels = GetParam().channels;
  EXPECT_EQ(TextAt(Redraw(), 3, 132), GetParam().line);
}

// The rates are cut, not rounded: 127999 bit/s shows as 127kbs and 11025 Hz as 11kHz. Channel
// counts 1 and 2 pick mono and stereo; 0 and 4 leave only the trailing space.
INSTANTIATE_TEST_SUITE_P(
    Streams, StreamLine,
    ::testing::Values(StreamCase{64000, 22050, 1, "64kbs 22kHz mono"},
                      StreamCase{127999, 11025, 2, "127kbs 11kHz stereo"},
                      // The third label is Windows-1251 bytes read as Windows-1250.
                      StreamCase{320000, 48000, 3, "320kbs 48kHz őç =]"},
                      // A failed stream reports no channels: no label, nothing read
                      // outside the table.
                      StreamCase{0, 0, 0, "0kbs 0kHz "},
                      StreamCase{32000, 8000, 4, "32kbs 8kHz "}));

// A count at 16000 per second, as the cases show: 15999 is still 0:00, and 61 × 16000 is 1:01.
struct TimeCase {
  u32 samples;
  const char *shown;
};

class PlayTimeLine : public Screens, public ::testing::WithParamInterface<TimeCase> {};

TEST_P(PlayTimeLine, ShowsMinutesAndSeconds) {
  PlayTime = GetParam().samples;
  EXPECT_EQ(TextAt(Redraw(), 0, 82), GetParam().shown);
}

// Seconds are zero-padded to two digits. For 0xFFFFFFFF, the count divided by 16000 is 268435 s,
// that is 4473 × 60 + 55, hence "4473:55".
INSTANTIATE_TEST_SUITE_P(Times, PlayTimeLine,
                         ::testing::Values(TimeCase{0, "0:00"}, TimeCase{15999, "0:00"},
                                           TimeCase{61 * 16000, "1:01"},
                                           TimeCase{599 * 16000 + 15999, "9:59"},
                                           // Minutes are never folded into hours.
                                           TimeCase{3600 * 16000, "60:00"},
                                           // The count is unsigned all the way.
                                           TimeCase{0xFFFFFFFFu, "4473:55"}));

struct NameCase {
  const char *file;
  const char *shown;
};

class NameLine : public Screens, public ::testing::WithParamInterface<NameCase> {};

TEST_P(NameLine, DropsTheFourCharacterExtension) {
  // Writes straight into the app's shown-name buffer, so the redraw uses this name and not the
  // launched file's.
  std::strcpy(showfilename, GetParam().file);
  EXPECT_EQ(TextAt(Redraw(), 3, 6), GetParam().shown);
}

// Only a four-character extension beginning with a dot is removed: "SONG.MP3" loses ".MP3", and
// ".mp3" leaves an empty name that TextAt still reports as drawn.
INSTANTIATE_TEST_SUITE_P(
    Names, NameLine,
    ::testing::Values(NameCase{"song.mp3", "song"}, NameCase{"SONG.MP3", "SONG"},
                      NameCase{"Lyrnix Song.mp3", "Lyrnix Song"}, NameCase{"a.mp3", "a"},
                      NameCase{".mp3", ""},
                      // The cut counts characters, not UTF-8 bytes.
                      NameCase{"Píseň.mp3", "Píseň"},
                      // Too short to carry an extension: shown whole.
                      NameCase{"", ""}, NameCase{"a", "a"}, NameCase{"abc", "abc"},
                      // No dot where the extension would begin: nothing is cut.
                      NameCase{"abcd", "abcd"}, NameCase{"song.flac", "song.flac"},
                      NameCase{"readme", "readme"}));

struct VolumeCase {
  s8 volume;
  // How many frames the redraw must contain; Bars must agree with it before the redraw is checked.
  size_t bars;
};

class VolumeStaircase : public Screens, public ::testing::WithParamInterface<VolumeCase> {};

TEST_P(VolumeStaircase, DrawsOneSquareBarPerLevel) {
  Volume = GetParam().volume;
  std::vector<std::string> bars = Bars(GetParam().volume);
  ASSERT_EQ(bars.size(), GetParam().bars);
  // The player view draws no frame other than the staircase, so the frames alone must equal the
  // expected bars.
  EXPECT_EQ(Only(Redraw(), "frame"), bars);
}

// Levels 0 and 1 both draw one frame, but the frames differ in position and style, as Bars shows.
INSTANTIATE_TEST_SUITE_P(Levels, VolumeStaircase,
                         ::testing::Values(VolumeCase{0, 1}, VolumeCase{1, 1}, VolumeCase{2, 2},
                                           VolumeCase{3, 3}, VolumeCase{4, 4},
                                           // Out of range: no indicator at all.
                                           VolumeCase{-1, 0}, VolumeCase{5, 0},
                                           VolumeCase{-128, 0}));

TEST_F(Screens, VolumeStaircaseHasTheExactBarsOfLevelFour) {
  // Bars() builds the expected bars; pin it once against the literal staircase.
  EXPECT_EQ(Bars(4), (std::vector<std::string>{
                         Frame(112, 47, 131, 50, 0, 0, 0), Frame(114, 52, 131, 55, 0, 0, 0),
                         Frame(116, 57, 131, 60, 0, 0, 0), Frame(118, 62, 131, 65, 0, 0, 0)}));
}

TEST_F(Screens, MissingPicturesDrawNothingAndTheRestStillDraws) {
  // Volume 1 gives the single lowest bar at the end of the expected log.
  Volume = 1;
  for (const char *path : {kMain, kPause})
    ASSERT_TRUE(std::filesystem::remove(phone_.HostPath(path))) << path;
  std::vector<DrawRecord> log = Redraw();
  // Both picture calls are still logged in their usual places; only what they draw is empty.
  EXPECT_EQ(
      Describe(log),
      (std::vector<std::string>{
          Picture(kMain, 0, 0), Text("0:00", 0, 82, 130, 102, 3, 34, 0, 1),
          Text("128kbs 44kHz stereo", 3, 132, 130, 146, 7, 34, 0, 1), Picture(kPause, 58, 158),
          Text("Stop               Menu", 4, 160, 132, 176, 3, 33, 0, 1),
          Text("song", 3, 6, 130, 48, 8, 34, 0, 1), Frame(118, 62, 131, 65, 0, 0, 0)}));
  // Both logged pictures are the deleted ones, since a playing view draws the pause picture and
  // not play, so each must report width 0.
  for (auto &r : log) {
    if (r.op == "picture") {
      EXPECT_EQ(r.width, 0) << r.path;
    }
  }
}

// ---------------------------------------------------------------- conversion

struct SetupCase {
  s8 seconds;
  const char *line;
};

class SetupView : public Screens, public ::testing::WithParamInterface<SetupCase> {};

TEST_P(SetupView, ShowsTheLengthAndItsSoftKeys) {
  // A non-zero RipLen with Ripping still 0 selects the conversion set-up view: only the
  // background, the length line and its soft keys, nothing of the player.
  RipLen = GetParam().seconds;
  EXPECT_EQ(Describe(Redraw()),
            (std::vector<std::string>{
                Picture(kMain, 0, 0), Text(GetParam().line, 0, 60, 130, 130, 3, 2, 0, 1),
                Text("Storno      Převést ", 4, 160, 132, 176, 3, 33, 0, 1)}));
}

// 127 is the largest length an s8 RipLen can hold.
INSTANTIATE_TEST_SUITE_P(Lengths, SetupView,
                         ::testing::Values(SetupCase{30, "Převeď.30 sec"},
                                           SetupCase{5, "Převeď.5 sec"},
                                           SetupCase{127, "Převeď.127 sec"}));

struct ProgressCase {
  // total goes to Ripping and left to RipLen, the seconds still to write.
  s8 total, left;
  // The expected right edge of the filled part; the empty bar spans x 8 to 120.
  int fillRight;
  const char *line;
};

class ProgressView : public Screens, public ::testing::WithParamInterface<ProgressCase> {};

// The expected values follow 8 + 112 × written / total and written × 100 / total, both truncated.
// For total 30 and left 18, 12 seconds are written: 8 + 1344/30 gives 52, and 1200/30 gives 40 %.
TEST_P(ProgressView, FillsTheBarInProportionToTheSecondsWritten) {
  const ProgressCase &c = GetParam();
  Ripping = c.total;
  RipLen = c.left;
  EXPECT_EQ(Describe(Redraw()),
            (std::vector<std::string>{Picture(kMain, 0, 0), Frame(8, 59, 120, 82, 0, 4, 32),
                                      Frame(8, 59, c.fillRight, 82, 0, 4, 4),
                                      Text(c.line, 0, 60, 130, 130, 3, 2, 2, 32),
                                      Text("Stop", 82, 160, 130, 176, 3, 2, 0, 32)}));
}

// Truncation shows in the last two cases: 7 and 5 give 2/7, that is 28 % and edge 40, and 127 and
// 1 give 99 %, not 100.
INSTANTIATE_TEST_SUITE_P(Progress, ProgressView,
                         ::testing::Values(ProgressCase{30, 18, 52, "Převeď. 40 %"},
                                           ProgressCase{30, 30, 8, "Převeď. 0 %"},
                                           ProgressCase{30, 0, 120, "Převeď. 100 %"},
                                           ProgressCase{7, 5, 40, "Převeď. 28 %"},
                                           ProgressCase{127, 1, 119, "Převeď. 99 %"}));

// ---------------------------------------------------------------- menu on top

struct HiddenCase {
  s8 ripping, ripLen;
};

class MenuOnTop : public Screens, public ::testing::WithParamInterface<HiddenCase> {};

// The menu is opened before the conversion state is forced, then the log of DrawMenu alone must
// equal a full redraw. Any player, set-up or progress element would make the logs differ.
TEST_P(MenuOnTop, HidesEveryPlayerAndConversionElement) {
  ShowMainMenu();
  Ripping = GetParam().ripping;
  RipLen = GetParam().ripLen;
  host::BeginFrameLog();
  DrawMenu();
  std::vector<std::string> menuAlone = Describe(host::FrameLog());
  std::vector<DrawRecord> log = Redraw();
  EXPECT_EQ(Describe(log), menuAlone);
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(Describe(log.front()), Picture(kMenu, 0, 0));
  EXPECT_FALSE(HasPicture(log, kMain));
}

// The three cases force the player view, the set-up view (RipLen only) and the progress view (both
// set).
INSTANTIATE_TEST_SUITE_P(Views, MenuOnTop,
                         ::testing::Values(HiddenCase{0, 0}, HiddenCase{0, 30},
                                           HiddenCase{30, 18}));

// ---------------------------------------------------------------- main menu

TEST_F(Screens, RightSoftKeyOpensTheMainMenuOnPlaylist) {
  phone_.Press(RIGHT_SOFT);
  ASSERT_EQ(MenuActive, 1);
  EXPECT_EQ(Selected, 0);
  // Seven rows: Playlist and the six drawn below it. All are expected to be of item type 0.
  EXPECT_EQ(NumOfItems, 7);
  EXPECT_EQ(ena_utf, 0);
  EXPECT_EQ(MenuOnKeySub, &MainMenuOnKey);
  for (int i = 0; i < NumOfItems; i++)
    EXPECT_EQ(ItemTypes[i], 0) << i;
  // Row 0 carries the cursor, so it is drawn as a frame and then its text in other colours. The
  // trailing spaces in the row texts are part of the drawn strings and must match exactly.
  std::vector<std::string> expected = {Picture(kMenu, 0, 0), Frame(1, 7, 130, 20, 3, 9, 15),
                                       Text("Playlist", 3, 9, 132, 19, 7, 1, 0, 32)};
  const char *rows[] = {"Přidat do playlistu", "Převést na wave      ", "Neopakovat  ",
                        "Hlasitě    ",         "Popořadě            ",  "O elfu"};
  // Rows 1 to 6 sit 14 pixels apart: row k spans y 14k + 8 to 14k + 20, the same pitch the about
  // screen uses.
  int y = 14;
  for (const char *row : rows) {
    expected.push_back(Text(row, 3, y + 8, 130, y + 20, 7, 33, 0, 1));
    y += 14;
  }
  expected.push_back(Text("Zpět           Vybrat", 4, 160, 132, 176, 3, 33, 0, 1));
  EXPECT_EQ(Describe(host::FrameLog()), expected);
}

// The desktop walks to these rows with the phone's keys to start the
// playlist or a conversion.
TEST_F(Screens, TheRowsTheFrontEndChoosesAreThePlaylistAndTheConversion) {
  phone_.Press(RIGHT_SOFT);
  // MenuText gives the row as stored, not in the UTF-8 form the drawing log holds, so the
  // conversion row is written with byte escapes. The probe's row indexes must point at these two
  // rows.
  EXPECT_EQ(MenuText(runtime::probe::kPlaylistRow), "Playlist");
  EXPECT_EQ(MenuText(runtime::probe::kConvertRow), "P\xF8"
                                                   "ev\xE9"
                                                   "st na wave      ");
}

TEST_F(Screens, EveryOpeningStartsOnPlaylist) {
  // The cursor is moved to row 4 first, so a menu that reopened where it was closed would fail the
  // check.
  phone_.Press(RIGHT_SOFT);
  for (int i = 0; i < 4; i++)
    phone_.Press(DOWN_BUTTON);
  phone_.Press(RED_BUTTON);
  ASSERT_EQ(MenuActive, 0);
  phone_.Press(RIGHT_SOFT);
  EXPECT_EQ(Selected, 0);
  EXPECT_EQ(CursorText(host::FrameLog()), "Playlist");
  // Also after a toggle left the cursor elsewhere.
  Choose(5);
  ASSERT_EQ(Selected, 5);
  phone_.Press(LEFT_SOFT);
  phone_.Press(RIGHT_SOFT);
  EXPECT_EQ(Selected, 0);
}

struct ToggleCase {
  const char *name;
  int item;
  // The global the row switches; the case sets it before the menu is opened, so the first drawing
  // already shows the before label.
  s8 *mode;
  s8 before, after;
  const char *textBefore, *textAfter; // as drawn, UTF-8
};

class MainMenuToggle : public Screens, public ::testing::WithParamInterface<ToggleCase> {};

TEST_P(MainMenuToggle, ShowsTheNewModeAndKeepsTheCursorOnIt) {
  const ToggleCase &c = GetParam();
  *c.mode = c.before;
  phone_.Press(RIGHT_SOFT);
  // Every row is kept, so the later check proves that only the chosen row's text changed.
  std::vector<std::string> rows = RowTexts(host::FrameLog());
  ASSERT_EQ(rows.size(), 7u);
  ASSERT_EQ(rows[c.item], c.textBefore);

  Choose(c.item, RIGHT_SOFT);
  EXPECT_EQ(*c.mode, c.after);
  EXPECT_EQ(MenuActive, 1);
  EXPECT_EQ(Selected, c.item);
  EXPECT_EQ(CursorText(host::FrameLog()), c.textAfter);
  rows[c.item] = c.textAfter;
  EXPECT_EQ(RowTexts(host::FrameLog()), rows);

  // The joystick press chooses as the right soft key does; twice restores.
  phone_.Press(ENTER_BUTTON);
  EXPECT_EQ(*c.mode, c.before);
  EXPECT_EQ(MenuActive, 1);
  EXPECT_EQ(Selected, c.item);
  EXPECT_EQ(CursorText(host::FrameLog()), c.textBefore);
}

// Each mode switches between two values: loop and randomplay between 0 and 1, SoftVol between 1
// and 16.
INSTANTIATE_TEST_SUITE_P(
    Modes, MainMenuToggle,
    ::testing::Values(
        ToggleCase{"RepeatOn", 3, &loop, 0, 1, "Neopakovat  ", "Opakovat   "},
        ToggleCase{"RepeatOff", 3, &loop, 1, 0, "Opakovat   ", "Neopakovat  "},
        ToggleCase{"Quiet", 4, &SoftVol, 1, 16, "Hlasitě    ", "Jako hovor   "},
        ToggleCase{"Loud", 4, &SoftVol, 16, 1, "Jako hovor   ", "Hlasitě    "},
        ToggleCase{"Random", 5, &randomplay, 0, 1, "Popořadě            ", "Náhodně            "},
        ToggleCase{"InOrder", 5, &randomplay, 1, 0, "Náhodně            ", "Popořadě            "}),
    [](const auto &info) { return std::string(info.param.name); });

// Any value other than 1 is labelled like 16. The toggle writes 1 only from 16, so 7 becomes 16
// and the cursor row's label stays the same.
TEST_F(Screens, UnknownQuietDivisorShowsAsCallVolumeAndToggleMakesItQuiet) {
  SoftVol = 7; // left by an older settings file
  phone_.Press(RIGHT_SOFT);
  EXPECT_EQ(MenuText(4), "Jako hovor   ");
  Choose(4);
  EXPECT_EQ(SoftVol, 16);
  EXPECT_EQ(CursorText(host::FrameLog()), "Jako hovor   ");
}

// Row 2 closes the menu, stops playback and draws the set-up view with 30 seconds, whatever length
// was used before.
TEST_F(Screens, ConversionItemStopsPlaybackAndAlwaysOffersThirtySeconds) {
  phone_.Press(RIGHT_SOFT);
  Choose(2);
  EXPECT_EQ(MenuActive, 0);
  EXPECT_EQ(Playing, 0);
  EXPECT_EQ(RipLen, 30);
  EXPECT_EQ(TextAt(host::FrameLog(), 0, 60), "Převeď.30 sec");
  // The pump's next tick lets the source go and stops the output.
  phone_.Wait(0.5);
  EXPECT_EQ(MP3Buf, nullptr);
  EXPECT_FALSE(host::MelodyPlaying());
  EXPECT_EQ(TextAt(Redraw(), 0, 60), "Převeď.30 sec");

  // A longer length chosen, then cancelled, is not offered again.
  for (int i = 0; i < 5; i++)
    phone_.Press(RIGHT_BUTTON);
  ASSERT_EQ(RipLen, 35);
  phone_.Press(LEFT_SOFT);
  ASSERT_EQ(RipLen, 0);
  phone_.Press(RIGHT_SOFT);
  Choose(2);
  EXPECT_EQ(RipLen, 30);
  EXPECT_EQ(TextAt(host::FrameLog(), 0, 60), "Převeď.30 sec");
}

TEST_F(Screens, PlaylistWithNoEntriesReturnsToThePlayer) {
  // Launching one file does not fill the playlist, so no entries exist. Choosing Playlist must
  // close the menu and keep playing.
  ASSERT_EQ(numfiles, 0);
  phone_.Press(RIGHT_SOFT);
  Choose(0);
  EXPECT_EQ(MenuActive, 0);
  EXPECT_TRUE(HasPicture(host::FrameLog(), kMain));
  EXPECT_EQ(Playing, 1);
}

struct ItemCase {
  int item;
  // The key handler the row installs while MenuActive stays 1.
  s32 (*handler)(s32);
};

class MainMenuItem : public Screens, public ::testing::WithParamInterface<ItemCase> {};

TEST_P(MainMenuItem, OpensItsScreen) {
  phone_.Press(RIGHT_SOFT);
  Choose(GetParam().item);
  EXPECT_EQ(MenuActive, 1);
  EXPECT_EQ(MenuOnKeySub, GetParam().handler);
}

// Row 1 installs the files menu handler and row 6 the about screen handler.
INSTANTIATE_TEST_SUITE_P(Items, MainMenuItem,
                         ::testing::Values(ItemCase{1, &FilesMenuOnKey}, ItemCase{6, &AboutOnKey}));

class MainMenuKey : public Screens, public ::testing::WithParamInterface<int> {};

TEST_P(MainMenuKey, BackAndRedCloseOnlyTheMenu) {
  phone_.Press(RIGHT_SOFT);
  // Both keys must close only the menu. The app's front screen stays, playback goes on and the
  // player is redrawn.
  phone_.Press(GetParam());
  EXPECT_EQ(MenuActive, 0);
  EXPECT_NE(host::FrontScreen(), nullptr);
  EXPECT_EQ(Playing, 1);
  EXPECT_TRUE(HasPicture(host::FrameLog(), kMain));
}

INSTANTIATE_TEST_SUITE_P(Keys, MainMenuKey, ::testing::Values(LEFT_SOFT, RED_BUTTON));

class MainMenuIgnoredKey : public Screens, public ::testing::WithParamInterface<int> {};

TEST_P(MainMenuIgnoredKey, ChangesNothing) {
  phone_.Press(RIGHT_SOFT);
  // Moving to row 1 first means a key that reset or moved the cursor would show in Selected.
  phone_.Press(DOWN_BUTTON);
  s8 volume = Volume;
  phone_.Press(GetParam());
  EXPECT_EQ(MenuActive, 1);
  EXPECT_EQ(Selected, 1);
  EXPECT_EQ(Volume, volume); // the volume keys belong to the player view
  EXPECT_EQ(Playing, 1);
}

INSTANTIATE_TEST_SUITE_P(Keys, MainMenuIgnoredKey,
                         ::testing::Values(VOL_UP_BUTTON, VOL_DOWN_BUTTON, LEFT_BUTTON,
                                           RIGHT_BUTTON));

// ---------------------------------------------------------------- about screen

class About : public Screens {
protected:
  // Reaches the about screen as a user does, through the main menu's last row.
  void SetUp() override {
    Screens::SetUp();
    phone_.Press(RIGHT_SOFT);
    Choose(6);
    ASSERT_EQ(MenuOnKeySub, &AboutOnKey);
  }
};

TEST_F(About, ListsFiveLinesWithoutACursor) {
  EXPECT_EQ(MenuActive, 1);
  EXPECT_EQ(NumOfItems, 5);
  EXPECT_EQ(ShowCursor, 0);
  EXPECT_EQ(Selected, 0);
  for (int i = 0; i < 5; i++)
    EXPECT_FALSE(MenuText(i).empty()) << "line " << i;
  // Every row, the first included, is drawn as a plain row.
  std::vector<DrawRecord> log = host::FrameLog();
  // The expected rows take their texts from the log itself, so this test checks the layout and
  // style, not the wording. With no cursor, no frame is drawn.
  std::vector<std::string> expected = {Picture(kMenu, 0, 0)};
  for (int i = 0; i < 5; i++)
    expected.push_back(Text(RowTexts(log).at(i), 3, 14 * i + 8, 130, 14 * i + 20, 7, 33, 0, 1));
  expected.push_back(Text("                      OK", 4, 160, 132, 176, 3, 33, 0, 1));
  EXPECT_EQ(Describe(log), expected);
}

// Each line is whole on the screen: it fits inside its row's box, less the
// pixel of outline on either side.
TEST_F(About, EveryLineFitsItsRow) {
  for (const DrawRecord &row : host::FrameLog()) {
    if (row.op != "text")
      continue;
    // The two pixels are one pixel of outline on each side: a box from x 3 to x 130 leaves at most
    // 126 pixels of text.
    EXPECT_LE(host::TextWidth(row.text, row.font), row.x2 - row.x1 + 1 - 2) << row.text;
  }
}

// The version the about screen names is the one `lyrnix --version` prints.
TEST_F(About, NamesTheProgramsOwnVersion) {
  support::CommandResult run =
      support::RunCommand(support::Quoted(support::LyrnixBinary()) + " --version");
  ASSERT_EQ(run.status, 0);
  ASSERT_EQ(run.out.rfind("lyrnix ", 0), 0u) << run.out;
  // The version runs from offset 7, just past "lyrnix ", to the first newline. If there is no
  // newline, find gives npos and substr takes the rest of the output.
  std::string version = run.out.substr(7, run.out.find('\n') - 7);
  std::vector<std::string> lines = RowTexts(host::FrameLog());
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines.back(), " verze " + version);
  // No other line names a version.
  for (size_t i = 0; i + 1 < lines.size(); i++)
    EXPECT_FALSE(std::regex_search(lines[i], std::regex("[0-9]\\.[0-9]"))) << lines[i];
}

struct AboutKeyCase {
  int key;
  bool closes;
};

class AboutKey : public About, public ::testing::WithParamInterface<AboutKeyCase> {};

// A closing key must redraw the player, not the main menu. Any other key must leave the about
// handler installed.
TEST_P(AboutKey, OnlyOkAndRedReturnToThePlayer) {
  phone_.Press(GetParam().key);
  if (GetParam().closes) {
    EXPECT_EQ(MenuActive, 0);
    EXPECT_TRUE(HasPicture(host::FrameLog(), kMain)); // the player, not the main menu
    EXPECT_NE(host::FrontScreen(), nullptr);
  } else {
    EXPECT_EQ(MenuActive, 1);
    EXPECT_EQ(MenuOnKeySub, &AboutOnKey);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Keys, AboutKey,
    ::testing::Values(AboutKeyCase{RIGHT_SOFT, true}, AboutKeyCase{RED_BUTTON, true},
                      AboutKeyCase{LEFT_SOFT, false}, AboutKeyCase{ENTER_BUTTON, false},
                      AboutKeyCase{LEFT_BUTTON, false}, AboutKeyCase{VOL_UP_BUTTON, false}));

// ShowCursor 0 lets Selected change with no visible change, so each redraw equals the first. Two
// UP presses from row 1 pass row 0 and wrap to row 4, the last of five.
TEST_F(About, JoystickMovesTheHiddenCursorWithoutAVisibleChange) {
  std::vector<std::string> before = Describe(host::FrameLog());
  phone_.Press(DOWN_BUTTON);
  EXPECT_EQ(Selected, 1);
  EXPECT_EQ(Describe(host::FrameLog()), before);
  phone_.Press(UP_BUTTON);
  phone_.Press(UP_BUTTON);
  EXPECT_EQ(Selected, 4);
  EXPECT_EQ(Describe(host::FrameLog()), before);
  EXPECT_EQ(MenuActive, 1);
}

} // namespace
