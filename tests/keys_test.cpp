// Key dispatch and the transport keys: play/stop, pause, volume, previous
// and next, the menu, the conversion set-up and its keys, and what keys do
// while a conversion runs.
#include "app/state.h"
#include "audio/audio.h"
#include "platform/host/display.h"
#include "platform/host/kernel.h"
#include "platform/host/melody.h"
#include "support/app_check.h"
#include "support/audio_check.h"
#include "support/files_check.h"
#include "support/test_phone.h"
#include "ui/ui.h"

#include <atomic>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace lyrnix;
using support::ExpectQuitClean;
using support::Fixture;
using support::OpenConversionSetUp;
using support::Phone;
using support::StartConversion;

namespace {

const char kStoppedButtons[] = "Hr\u00e1t              Menu";
const int kAllKeys[] = {LEFT_SOFT,    RIGHT_SOFT, RED_BUTTON,  VOL_UP_BUTTON, VOL_DOWN_BUTTON,
                        ENTER_BUTTON, UP_BUTTON,  DOWN_BUTTON, LEFT_BUTTON,   RIGHT_BUTTON};

// Redraws of the screen, and Volume as each redraw found it (every handled
// key ends in a redraw). Kept outside any test: a redraw can come from the
// helper process until the run is finished.
std::atomic<int> redraws;
std::vector<int> volumesSeen;

void CountRedraws() {
  redraws = 0;
  volumesSeen.clear();
  host::SetRedrawHooks(
      [] {
        host::BeginFrameLog();
        redraws++;
        volumesSeen.push_back(Volume);
      },
      nullptr);
}

size_t SampleAt(double seconds) { return (size_t)(seconds * 16000); }

// The player state that keys change, to compare before and after.
struct Snapshot {
  s8 playing, paused, volume, menu, ripLen, ripping;
  s16 current, newFile;
  std::string file;
  static Snapshot Take() {
    return {Playing, Paused, Volume, MenuActive, RipLen, Ripping, currentfile, newfile, filename};
  }
  bool operator==(const Snapshot &o) const {
    return playing == o.playing && paused == o.paused && volume == o.volume && menu == o.menu &&
           ripLen == o.ripLen && ripping == o.ripping && current == o.current &&
           newFile == o.newFile && file == o.file;
  }
};

TEST(Keys, PlayStopAndStartAgain) {
  Phone phone;
  phone.Launch(phone.Put(Fixture("len-10.5s-44k-cbr128.mp3"), "a.mp3"));
  phone.Wait(1.5);
  ASSERT_EQ(Playing, 1);
  phone.Press(LEFT_SOFT);
  EXPECT_EQ(Playing, 0);
  phone.Wait(0.1); // the pump's next tick stops the output
  EXPECT_EQ(MP3Buf, nullptr);
  EXPECT_TRUE(support::ScreenShows(kStoppedButtons));
  phone.Press(LEFT_SOFT);
  EXPECT_EQ(Playing, 1);
  EXPECT_EQ(PlayTime, 0u);
  EXPECT_EQ(PlayMp3, 1);
  phone.Wait(1.5);
  EXPECT_GT(PlayTime, 0u);
  phone.Press(LEFT_SOFT);
  phone.Wait(0.1);
  phone.Press(ENTER_BUTTON); // the joystick also starts a stopped player
  EXPECT_EQ(Playing, 1);
  EXPECT_EQ(Paused, 0);
  ExpectQuitClean(phone);
}

// A pause is heard once the audio already in the ring has played, 1 to 2 s
// later; the same goes for the resume.
TEST(Keys, PauseSilencesTheSoundAndResumeBringsItBack) {
  Phone phone;
  phone.Launch(phone.Put(Fixture("len-10.5s-44k-cbr128.mp3"), "a.mp3"));
  phone.Wait(2);
  double paused = phone.session.Seconds();
  phone.Press(ENTER_BUTTON);
  EXPECT_EQ(Paused, 1);
  EXPECT_EQ(Playing, 1);
  phone.Wait(3.5);
  double resumed = phone.session.Seconds();
  phone.Press(ENTER_BUTTON);
  EXPECT_EQ(Paused, 0);
  phone.Wait(3.5);
  const std::vector<int16_t> &sound = host::PlayedSamples();
  EXPECT_GT(support::Rms(sound, SampleAt(paused - 1), SampleAt(paused)), 500);
  EXPECT_GT(support::Rms(sound, SampleAt(paused), SampleAt(paused + 0.95)), 500);
  EXPECT_EQ(support::MaxAbs(sound, SampleAt(paused + 2.1), SampleAt(resumed)), 0);
  EXPECT_GT(support::Rms(sound, SampleAt(resumed + 2.1), SampleAt(resumed + 3.4)), 500);
  ExpectQuitClean(phone);
}

struct VolumeKeys {
  int up, down;
};

class KeysVolumeHold : public testing::TestWithParam<VolumeKeys> {};

// Held keys repeat the step up to the limit and no further; at the limit the
// melody player is not told again (a level the test gives it stays).
TEST_P(KeysVolumeHold, StopsAtTheLimitsWithoutTellingThePlayerAgain) {
  Phone phone;
  phone.Launch(phone.Put(Fixture("len-10.5s-44k-cbr128.mp3"), "a.mp3"));
  phone.Wait(0.5);
  CountRedraws();
  ASSERT_EQ(Volume, 2);
  host::At(host::Now() + host::Seconds(1.5), [] { MelodySetVolume(1); });
  phone.session.Hold(GetParam().up, 3);
  EXPECT_EQ(Volume, 4);
  EXPECT_EQ(host::MelodyVolume(), 1);
  EXPECT_GT(volumesSeen.size(), 10u) << "the held key did not repeat";

  host::At(host::Now() + host::Seconds(1.5), [] { MelodySetVolume(3); });
  phone.session.Hold(GetParam().down, 3);
  EXPECT_EQ(Volume, 0);
  EXPECT_EQ(host::MelodyVolume(), 3);
  for (int seen : volumesSeen)
    ASSERT_TRUE(seen >= 0 && seen <= 4) << seen;
  ExpectQuitClean(phone);
}

INSTANTIATE_TEST_SUITE_P(Keys, KeysVolumeHold,
                         testing::Values(VolumeKeys{VOL_UP_BUTTON, VOL_DOWN_BUTTON},
                                         VolumeKeys{UP_BUTTON, DOWN_BUTTON}));

TEST(Keys, PreviousAndNextNeedAnEntryStartedFromThePlaylist) {
  Phone phone;
  std::vector<std::string> entries;
  for (const char *name : {"a.mp3", "b.mp3", "c.mp3"})
    entries.push_back(phone.Put(Fixture("short-1s.mp3"), std::string("List\\") + name));
  support::WriteFile(phone.root / "drive0/ZBin/mp3/Lyrnix.dat",
                     support::SettingsFile(entries, {0, 1, 0, 2}));
  std::string launched = phone.Put(Fixture("m1-44k-stereo-cbr128.mp3"), "song.mp3");
  phone.Launch(launched);
  phone.Press(RIGHT_BUTTON);
  phone.Press(LEFT_BUTTON);
  EXPECT_EQ(std::string(filename), launched);
  EXPECT_EQ(newfile, 0);

  phone.Press(RIGHT_SOFT);   // main menu
  phone.Press(ENTER_BUTTON); // its "Playlist"
  phone.Press(ENTER_BUTTON); // the first entry
  ASSERT_EQ(fromplaylist, 1);
  ASSERT_EQ(currentfile, 0);
  // Next wraps from the last entry to the first, previous the other way.
  const struct {
    int key, entry;
  } steps[] = {{RIGHT_BUTTON, 1}, {RIGHT_BUTTON, 2}, {RIGHT_BUTTON, 0},
               {LEFT_BUTTON, 2},  {LEFT_BUTTON, 1},  {LEFT_BUTTON, 0}};
  for (auto step : steps) {
    phone.Press(step.key);
    EXPECT_EQ(currentfile, step.entry);
    EXPECT_EQ(std::string(filename), entries[step.entry]);
    EXPECT_EQ(std::string(showfilename), entries[step.entry].substr(8));
    EXPECT_EQ(newfile, 1);
    phone.Wait(0.05); // the pump's next tick opens it
    EXPECT_EQ(newfile, 0);
  }
  ExpectQuitClean(phone);
}

struct StepCase {
  const char *name;
  int numFiles, current, random, key;
  int expected; // the entry taken, or -1: nothing happens
};

class KeysStep : public testing::TestWithParam<StepCase> {};

TEST_P(KeysStep, TakesTheRightEntryOrNothing) {
  const StepCase &c = GetParam();
  Phone phone;
  phone.Launch(phone.Put(Fixture("short-1s.mp3"), "launched.mp3"));
  for (int i = 0; i < c.numFiles; i++)
    std::snprintf(files + i * SLOT_BYTES, SLOT_BYTES, "4:\\entry%d.mp3", i);
  numfiles = (u8)c.numFiles;
  fromplaylist = 1;
  currentfile = (s16)c.current;
  randomplay = (s8)c.random;
  newfile = 0;
  std::string before = filename;
  phone.Press(c.key);
  if (c.expected < 0) {
    EXPECT_EQ(currentfile, c.current);
    EXPECT_EQ(std::string(filename), before);
    EXPECT_EQ(newfile, 0);
  } else {
    EXPECT_EQ(currentfile, c.expected);
    EXPECT_EQ(std::string(filename), "4:\\entry" + std::to_string(c.expected) + ".mp3");
    EXPECT_EQ(newfile, 1);
  }
  ExpectQuitClean(phone);
}

INSTANTIATE_TEST_SUITE_P(Entries, KeysStep,
                         testing::Values(StepCase{"EmptyNext", 0, 0, 0, RIGHT_BUTTON, -1},
                                         StepCase{"EmptyPrevious", 0, 0, 0, LEFT_BUTTON, -1},
                                         StepCase{"EmptyRandom", 0, 2, 1, RIGHT_BUTTON, -1},
                                         StepCase{"OneRandomNext", 1, 0, 1, RIGHT_BUTTON, 0},
                                         StepCase{"OneRandomPrevious", 1, 0, 1, LEFT_BUTTON, 0},
                                         StepCase{"OneRandomPastTheEnd", 1, 3, 1, RIGHT_BUTTON, 0},
                                         StepCase{"TwoRandomFromFirst", 2, 0, 1, RIGHT_BUTTON, 1},
                                         StepCase{"TwoRandomFromSecond", 2, 1, 1, LEFT_BUTTON, 0},
                                         StepCase{"NextFromLast", 3, 2, 0, RIGHT_BUTTON, 0},
                                         StepCase{"PreviousFromFirst", 3, 0, 0, LEFT_BUTTON, 2},
                                         StepCase{"NextPastTheEnd", 3, 5, 0, RIGHT_BUTTON, 0},
                                         StepCase{"PreviousPastTheEnd", 3, 5, 0, LEFT_BUTTON, 0}),
                         [](const testing::TestParamInfo<StepCase> &info) {
                           return std::string(info.param.name);
                         });

TEST(Keys, RandomNextAndPreviousAlternateBetweenTwoEntries) {
  Phone phone;
  phone.Launch(phone.Put(Fixture("short-1s.mp3"), "launched.mp3"));
  std::snprintf(files, SLOT_BYTES, "4:\\a.mp3");
  std::snprintf(files + SLOT_BYTES, SLOT_BYTES, "4:\\b.mp3");
  numfiles = 2;
  fromplaylist = 1;
  randomplay = 1;
  for (int i = 1; i <= 8; i++) {
    phone.Press(i % 3 ? RIGHT_BUTTON : LEFT_BUTTON);
    EXPECT_EQ(currentfile, i % 2);
  }
  ExpectQuitClean(phone);
}

TEST(Keys, MenuOpensAndClosesAndItsRedKeyDoesNotExit) {
  Phone phone;
  phone.Launch(phone.Put(Fixture("m1-44k-stereo-cbr128.mp3"), "a.mp3"));
  phone.Press(RIGHT_SOFT);
  EXPECT_EQ(MenuActive, 1);
  EXPECT_EQ(MenuOnKeySub, MainMenuOnKey);
  EXPECT_TRUE(support::ScreenShows("Playlist"));
  phone.Press(LEFT_SOFT);
  EXPECT_EQ(MenuActive, 0);
  phone.Press(RIGHT_SOFT);
  phone.Press(RED_BUTTON);
  EXPECT_EQ(MenuActive, 0);
  EXPECT_NE(host::FrontScreen(), nullptr);
  EXPECT_EQ(Playing, 1);
  phone.Press(RED_BUTTON); // on the player view: the app closes
  EXPECT_EQ(host::FrontScreen(), nullptr);
  phone.Wait(0.1);
  EXPECT_TRUE(phone.session.Unloaded());
  runtime::SessionReport report = phone.Finish();
  EXPECT_TRUE(report.Clean()) << report.Describe();
}

TEST(Keys, ReleasesAreIgnored) {
  Phone phone;
  phone.Launch(phone.Put(Fixture("m1-44k-stereo-cbr128.mp3"), "a.mp3"));
  phone.Wait(0.2);
  CountRedraws();
  Snapshot before = Snapshot::Take();
  for (int key : kAllKeys)
    host::SendKey(key, KEY_UP);
  EXPECT_TRUE(Snapshot::Take() == before);
  EXPECT_EQ(redraws, 0);
  EXPECT_NE(host::FrontScreen(), nullptr);
  ExpectQuitClean(phone);
}

TEST(Keys, WhileConvertingOnlyTheCancelActsAndNothingIsRedrawn) {
  Phone phone;
  std::string path = phone.Put(Fixture("len-10.5s-44k-cbr128.mp3"), "a.mp3");
  phone.Launch(path);
  StartConversion(phone, 30);
  for (int i = 0; i < 1000 && !(Ripping >= 1 && RipLen < Ripping); i++)
    phone.Wait(0.01);
  ASSERT_EQ(Ripping, 30);
  ASSERT_LT(RipLen, 30) << "no second written yet";
  CountRedraws();
  Snapshot before = Snapshot::Take();
  for (int message : {KEY_DOWN, LONG_PRESS, KEY_UP})
    for (int key : kAllKeys)
      if (key != RIGHT_SOFT || message == KEY_UP)
        host::SendKey(key, message);
  EXPECT_TRUE(Snapshot::Take() == before);
  EXPECT_EQ(redraws, 0);
  EXPECT_NE(host::FrontScreen(), nullptr);
  s8 done = (s8)(Ripping - RipLen);
  host::SendKey(RIGHT_SOFT, KEY_DOWN);
  EXPECT_EQ(RipLen, 0);
  EXPECT_EQ(Ripping, done);
  EXPECT_EQ(redraws, 0);
  for (int i = 0; i < 100 && (Ripping || !host::Idle()); i++)
    phone.Wait(0.1);
  ExpectQuitClean(phone);
}

TEST(Keys, ConversionLengthStaysBetweenFiveAndOneHundredTwentySeven) {
  Phone phone;
  std::string path = phone.Put(Fixture("short-1s.mp3"), "a.mp3");
  phone.Launch(path);
  OpenConversionSetUp(phone);
  EXPECT_EQ(RipLen, 30);
  EXPECT_TRUE(support::ScreenShows("P\u0159eve\u010f.30 sec"));
  for (int i = 0; i < 25; i++)
    phone.Press(LEFT_BUTTON);
  EXPECT_EQ(RipLen, 5);
  phone.Press(LEFT_BUTTON);
  EXPECT_EQ(RipLen, 5);
  for (int i = 0; i < 122; i++)
    phone.Press(RIGHT_BUTTON);
  EXPECT_EQ(RipLen, 127);
  phone.Press(RIGHT_BUTTON);
  EXPECT_EQ(RipLen, 127);
  phone.session.Hold(RIGHT_BUTTON, 2);
  EXPECT_EQ(RipLen, 127);
  phone.Press(LEFT_SOFT);
  ExpectQuitClean(phone);
}

class KeysLeaveSetUp : public testing::TestWithParam<int> {};

TEST_P(KeysLeaveSetUp, ReturnsToThePlayerWithoutConverting) {
  Phone phone;
  std::string path = phone.Put(Fixture("short-1s.mp3"), "a.mp3");
  phone.Launch(path);
  OpenConversionSetUp(phone);
  phone.Press(GetParam());
  EXPECT_EQ(RipLen, 0);
  EXPECT_NE(host::FrontScreen(), nullptr);
  EXPECT_TRUE(support::ScreenShows(kStoppedButtons));
  phone.Wait(2);
  EXPECT_EQ(Ripping, 0);
  EXPECT_FALSE(fs::exists(phone.HostPath(path + ".wav")));
  ExpectQuitClean(phone);
}

INSTANTIATE_TEST_SUITE_P(Keys, KeysLeaveSetUp, testing::Values(LEFT_SOFT, RED_BUTTON));

// ---------------------------------------------------------------- held keys

// A phone playing 4:\a.mp3, with three saved playlist entries in 4:\List.
void LaunchWithPlaylist(Phone &phone) {
  std::vector<std::string> entries;
  for (const char *name : {"b.mp3", "c.mp3", "d.mp3"})
    entries.push_back(phone.Put(Fixture("len-10.5s-44k-cbr128.mp3"), std::string("List\\") + name));
  support::WriteFile(phone.root / "drive0/ZBin/mp3/Lyrnix.dat",
                     support::SettingsFile(entries, {0, 1, 0, 2}));
  phone.Launch(phone.Put(Fixture("len-10.5s-44k-cbr128.mp3"), "a.mp3"));
}

void OpenPlayer(Phone &) {}
void OpenMenu(Phone &phone) { phone.Press(RIGHT_SOFT); }
void OpenPlaylist(Phone &phone) {
  phone.Press(RIGHT_SOFT);
  phone.Press(ENTER_BUTTON);
}
// The browser in 4:\, its cursor on a.mp3 (the keys that choose append it).
void OpenBrowser(Phone &phone) {
  phone.Press(RIGHT_SOFT);
  phone.Press(DOWN_BUTTON);
  phone.Press(ENTER_BUTTON);
  phone.Press(DOWN_BUTTON);
  phone.Press(ENTER_BUTTON);
  while (support::MenuText(Selected) != "a.mp3" && Selected + 1 < NumOfItems)
    phone.Press(DOWN_BUTTON);
}

// What a key can change, as text: whether the app is loaded, the playback,
// the playlist and the menu shown with its cursor.
std::string Outcome(Phone &phone) {
  if (phone.session.Unloaded() || !host::FrontScreen())
    return "unloaded";
  std::string text = "playing " + std::to_string(Playing) + " paused " + std::to_string(Paused) +
                     " file " + filename + " entry " + std::to_string(currentfile) +
                     " from playlist " + std::to_string(fromplaylist) + "\nplaylist";
  for (int i = 0; i < numfiles; i++)
    text += " " + support::PlaylistEntry(i);
  text += "\nmenu " + std::to_string(MenuActive);
  if (MenuActive) {
    text += " cursor " + std::to_string(Selected);
    for (const std::string &item : support::MenuTexts())
      text += " | " + item;
  }
  return text;
}

enum class Action { Nothing, Press, Hold };

struct HoldCase {
  std::string name;
  void (*open)(Phone &phone);
  int key;
};

void PrintTo(const HoldCase &c, std::ostream *out) { *out << c.name; }

// The outcome one second after the key: pressed, held for that second, or
// not touched.
std::string OutcomeAfter(const HoldCase &c, Action action) {
  Phone phone;
  LaunchWithPlaylist(phone);
  phone.Wait(0.2);
  c.open(phone);
  if (action == Action::Hold) {
    phone.session.Hold(c.key, 1);
  } else {
    if (action == Action::Press)
      phone.Press(c.key);
    phone.Wait(1);
  }
  std::string outcome = Outcome(phone);
  if (!phone.session.Unloaded()) {
    EXPECT_TRUE(phone.Quit());
  }
  runtime::SessionReport report = phone.Finish();
  EXPECT_TRUE(report.Clean()) << report.Describe();
  return outcome;
}

class KeysHold : public testing::TestWithParam<HoldCase> {};

// A key that does not step (soft keys, red, joystick press) acts once
// however long it is held: a held "Menu" does not walk on into the playlist,
// a held red key in the browser does not leave the app, a held "Smazat"
// deletes one entry.
TEST_P(KeysHold, ActsOnceAsAPressDoes) {
  std::string pressed = OutcomeAfter(GetParam(), Action::Press);
  EXPECT_NE(pressed, OutcomeAfter(GetParam(), Action::Nothing)) << "the key does nothing here";
  EXPECT_EQ(OutcomeAfter(GetParam(), Action::Hold), pressed);
}

std::vector<HoldCase> HoldCases() {
  const struct {
    const char *name;
    void (*open)(Phone &phone);
  } screens[] = {{"Player", OpenPlayer},
                 {"Menu", OpenMenu},
                 {"Browser", OpenBrowser},
                 {"Playlist", OpenPlaylist}};
  const struct {
    const char *name;
    int code;
  } keys[] = {{"LeftSoft", LEFT_SOFT},
              {"RightSoft", RIGHT_SOFT},
              {"Red", RED_BUTTON},
              {"Ok", ENTER_BUTTON}};
  std::vector<HoldCase> cases;
  for (auto &screen : screens)
    for (auto &key : keys)
      cases.push_back(HoldCase{std::string(screen.name) + key.name, screen.open, key.code});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Screens, KeysHold, testing::ValuesIn(HoldCases()),
                         [](const testing::TestParamInfo<HoldCase> &info) {
                           return info.param.name;
                         });

struct RepeatCase {
  const char *name;
  void (*open)(Phone &phone);
  int key;
  int expected; // Selected in a menu, else RipLen
};

void PrintTo(const RepeatCase &c, std::ostream *out) { *out << c.name; }

class KeysRepeat : public testing::TestWithParam<RepeatCase> {};

// The joystick's directions still step while held: a press and, over one
// second, three repeats (after 600 ms, then every 150 ms).
TEST_P(KeysRepeat, StepsFourTimesInOneSecond) {
  Phone phone;
  LaunchWithPlaylist(phone);
  GetParam().open(phone);
  phone.session.Hold(GetParam().key, 1);
  EXPECT_EQ(MenuActive ? Selected : RipLen, GetParam().expected);
  RipLen = 0;
  ExpectQuitClean(phone);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, KeysRepeat,
    testing::Values(RepeatCase{"MenuDown", OpenMenu, DOWN_BUTTON, 4},
                    RepeatCase{"MenuUp", OpenMenu, UP_BUTTON, 3},
                    RepeatCase{"SetUpShorter", OpenConversionSetUp, LEFT_BUTTON, 26},
                    RepeatCase{"SetUpLonger", OpenConversionSetUp, RIGHT_BUTTON, 34}),
    [](const testing::TestParamInfo<RepeatCase> &info) { return std::string(info.param.name); });

// The same keys through the lyrnix executable and a key script, heard in
// its recording: a pause, the volume held up to full and down to silence.
TEST(Keys, ScriptedPauseAndVolumeAreHeard) {
  support::TempDir dir;
  const char script[] = "wait 1.5\npress ok\n"      // pause at 1.5 s
                        "wait 3.5\npress ok\n"      // resume at 5 s
                        "wait 2.5\nhold vol-up 1\n" // level 4 from 8.1 s
                        "wait 1\nhold vol-down 2\n" // level 0 from 10.4 s
                        "wait 1\npress left-soft\n" // stop at 12.5 s
                        "wait 0.5\nquit\n";
  support::CommandResult run =
      support::RunKeyScript(dir.path, Fixture("len-10.5s-44k-cbr128.mp3"), script,
                            " --record " + support::Quoted(dir / "rec.wav"));
  EXPECT_EQ(run.status, 0) << run.err;
  support::Wav recording;
  ASSERT_TRUE(support::ReadWav(dir / "rec.wav", &recording));
  const std::vector<int16_t> &sound = recording.samples;
  ASSERT_GT(sound.size(), SampleAt(12.5));
  // The signal swells once a second, so whole seconds compare by level.
  double half = support::Rms(sound, SampleAt(0.45), SampleAt(1.45));
  EXPECT_GT(half, 500);
  EXPECT_EQ(support::MaxAbs(sound, SampleAt(3.7), SampleAt(4.9)), 0);
  EXPECT_NEAR(support::Rms(sound, SampleAt(8.45), SampleAt(9.45)) / half, 2.0, 0.25);
  EXPECT_EQ(support::MaxAbs(sound, SampleAt(10.5), SampleAt(11.5)), 0);
}

} // namespace
