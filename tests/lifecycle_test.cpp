// Start-up, the task and screen lifecycle, and unloading.
#include "app/lifecycle.h"
#include "app/settings.h"
#include "app/state.h"
#include "platform/host/kernel.h"
#include "platform/host/melody.h"
#include "platform/host/memory.h"
#include "support/test_phone.h"

#include <cstring>
#include <fstream>
#include <gtest/gtest.h>

using namespace lyrnix;
using support::Fixture;
using support::Phone;

namespace {

// With no path, the launch creates no task and no screen, and after a short wait the image has
// unloaded. No settings file is written either.
TEST(Lifecycle, StartWithoutPathCreatesNothingAndUnloads) {
  Phone phone;
  phone.session.Launch(nullptr);
  EXPECT_TRUE(host::TaskNames().empty());
  EXPECT_EQ(host::FrontScreen(), nullptr);
  phone.Wait(0.1);
  EXPECT_TRUE(phone.session.Unloaded());
  EXPECT_FALSE(std::ifstream(phone.root / "drive0/ZBin/mp3/Lyrnix.dat").good());
  EXPECT_TRUE(phone.Finish().Clean());
}

// With no settings file the defaults are Volume 2, SoftVol 1, and loop, randomplay and
// fromplaylist all 0. Slot zero of files holds the launched path while numfiles stays 0.
TEST(Lifecycle, StartUpLeavesTheLaunchedFilePlaying) {
  Phone phone;
  std::string path = phone.Put(Fixture("m1-44k-stereo-cbr128.mp3"), "Music\\song.mp3");
  phone.Launch(path);
  EXPECT_EQ(host::TaskNames(), std::vector<std::string>{"Lyrnix [S65 ED]"});
  EXPECT_STREQ(filename, path.c_str());
  EXPECT_STREQ(files, path.c_str());
  EXPECT_STREQ(showfilename, "song.mp3");
  EXPECT_EQ(numfiles, 0);
  EXPECT_EQ(Volume, 2);
  EXPECT_EQ(SoftVol, 1);
  EXPECT_EQ(loop, 0);
  EXPECT_EQ(randomplay, 0);
  EXPECT_EQ(fromplaylist, 0);
  EXPECT_EQ(Playing, 1);
  EXPECT_EQ(PlayMp3, 1);
  EXPECT_EQ(mp3FrameInfo.frameSampleRate, 44100);
  // Only the first half of the playlist block is cleared.
  for (int i = PATH_BYTES; i < PLAYLIST_SLOTS * SLOT_BYTES; i++)
    ASSERT_EQ(files[i], 0) << i;
  // State 2 is the focused state, as ScreenStatesFollowFocusAndClose shows. The screen is released
  // through the address MemFreeAddress returns.
  ScreenRecord *screen = host::FrontScreen();
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(screen->state, 2);
  EXPECT_EQ(screen->canvas, &Canvas);
  EXPECT_EQ(screen->methods, &gui_methods);
  EXPECT_EQ(screen->flags, 2);
  EXPECT_EQ(screen->release, MemFreeAddress());
  // After one second of playing, the host has received samples.
  phone.Wait(1);
  EXPECT_FALSE(host::PlayedSamples().empty());
  EXPECT_TRUE(phone.Quit());
  EXPECT_TRUE(phone.Finish().Clean());
}

// The settings file is a count byte, then the entries, then loop, SoftVol, randomplay and Volume.
// Here the count 1 is followed by 0x09 and 0x00, then the nine-byte entry including its terminator
// (sizeof entry is 9). The tail 01 10 01 03 gives loop 1, SoftVol 16, randomplay 1 and Volume 3.
TEST(Lifecycle, SettingsPlaylistReplacesSlotZeroButNotTheLaunchedFile) {
  Phone phone;
  std::string path = phone.Put(Fixture("short-1s.mp3"), "a.mp3");
  const char entry[] = "4:\\b.mp3";
  std::string bytes = std::string("\x01\x09\x00", 3) + std::string(entry, sizeof entry) +
                      std::string("\x01\x10\x01\x03", 4);
  std::vector<uint8_t> settings(bytes.begin(), bytes.end());
  support::WriteFile(phone.root / "drive0/ZBin/mp3/Lyrnix.dat", settings);
  phone.Launch(path);
  EXPECT_STREQ(filename, path.c_str());
  EXPECT_STREQ(files, entry);
  EXPECT_EQ(numfiles, 1);
  EXPECT_EQ(loop, 1);
  EXPECT_EQ(SoftVol, 16);
  EXPECT_EQ(randomplay, 1);
  EXPECT_EQ(Volume, 3);
  phone.Quit();
  EXPECT_TRUE(phone.Finish().Clean());
}

TEST(Lifecycle, ScreenStatesFollowFocusAndClose) {
  Phone phone;
  phone.Launch(phone.Put(Fixture("short-1s.mp3"), "a.mp3"));
  ScreenRecord *screen = host::FrontScreen();
  ASSERT_EQ(screen->state, 2);
  // Unfocus takes state 2 to 1. A second unfocus leaves it at 1, and focus brings it back to 2.
  onUnfocus(screen);
  EXPECT_EQ(screen->state, 1);
  onUnfocus(screen);
  EXPECT_EQ(screen->state, 1);
  onFocus(screen);
  EXPECT_EQ(screen->state, 2);
  EXPECT_EQ(gui_methods.method8(), 0);
  EXPECT_EQ(gui_methods.method9(), 0);
  phone.Quit();
  EXPECT_TRUE(phone.Finish().Clean());
}

// The message handler returns 1 in all three cases. Only a screen-closed message carrying the
// task's own gui_id (7) moves state from 0 to -3. A close for id 8, or a key for id 7, leaves it
// at 0.
TEST(Lifecycle, OnlyTheClosingOfItsOwnScreenEndsTheTask) {
  TaskData task{};
  task.gui_id = 7;
  Message other{0, MSG_SCREEN_CLOSED, 0, 8, 0};
  EXPECT_EQ(maincsm_onmessage(&task, &other), 1);
  EXPECT_EQ(task.state, 0);
  Message key{0, KEY_DOWN, 0, 7, 0};
  EXPECT_EQ(maincsm_onmessage(&task, &key), 1);
  EXPECT_EQ(task.state, 0);
  Message own{0, MSG_SCREEN_CLOSED, 0, 7, 0};
  EXPECT_EQ(maincsm_onmessage(&task, &own), 1);
  EXPECT_EQ(task.state, -3);
}

TEST(Lifecycle, RedKeyClosesSavesAndUnloadsFromTheHelperProcess) {
  Phone phone;
  phone.Launch(phone.Put(Fixture("m1-44k-stereo-cbr128.mp3"), "a.mp3"));
  phone.Wait(0.5);
  phone.Press(RED_BUTTON);
  // The screen is gone at once; the task ends and the image unloads later.
  EXPECT_EQ(host::FrontScreen(), nullptr);
  EXPECT_FALSE(phone.session.Unloaded());
  phone.Wait(0.01);
  EXPECT_TRUE(host::TaskNames().empty());
  EXPECT_TRUE(phone.session.Unloaded());
  // The five bytes written are the defaults seen at launch: no playlist entries, loop 0, SoftVol
  // 1, randomplay 0, Volume 2.
  EXPECT_EQ(support::ReadFile(phone.root / "drive0/ZBin/mp3/Lyrnix.dat"),
            (std::vector<uint8_t>{0, 0, 1, 0, 2}));
  EXPECT_TRUE(phone.Finish().Clean());
}

TEST(Lifecycle, NoPumpTickAfterCloseWhilePlaying) {
  Phone phone;
  phone.Launch(phone.Put(Fixture("m1-44k-stereo-cbr128.mp3"), "a.mp3"));
  // The wait lets playback start, which the assertion on Playing confirms before the close.
  phone.Wait(1.3);
  ASSERT_EQ(Playing, 1);
  phone.Press(RED_BUTTON);
  // The clock runs on well past the pump's period; no tick may touch the
  // released ring (AddressSanitizer) or fall due after the unload.
  phone.session.RunOn(3);
  EXPECT_FALSE(host::MelodyPlaying());
  runtime::SessionReport report = phone.Finish();
  EXPECT_TRUE(report.Clean()) << report.Describe();
}

// A 200-character name makes the path longer than the buffers. Both filename and files keep its
// first 127 bytes with a terminator, and PlayMp3 stays 0.
TEST(Lifecycle, LongLaunchPathIsCutAndTerminated) {
  Phone phone;
  std::string longPath = "4:\\" + std::string(200, 'x') + ".mp3";
  phone.Launch(longPath);
  EXPECT_EQ(std::strlen(filename), 127u);
  EXPECT_EQ(std::strlen(files), 127u);
  EXPECT_EQ(std::string(filename), longPath.substr(0, 127));
  EXPECT_EQ(PlayMp3, 0);
  phone.Quit();
  EXPECT_TRUE(phone.Finish().Clean());
}

struct ShowNameCase {
  std::string path;
  std::string shown;
};

class ShowName : public testing::TestWithParam<ShowNameCase> {};

// The shown buffer is filled with 'z' first, so a missing terminator would show up as trailing
// z's. The globals point at this test's stack buffers, so they are set back to null before the
// buffers go away.
TEST_P(ShowName, IsTheNameAfterTheLastBackslash) {
  char path[PATH_BYTES], shown[SHOWNAME_BYTES];
  std::memset(shown, 'z', sizeof shown);
  std::snprintf(path, sizeof path, "%s", GetParam().path.c_str());
  filename = path;
  showfilename = shown;
  UpdateShowName();
  EXPECT_EQ(std::string(showfilename), GetParam().shown);
  filename = showfilename = nullptr;
}

// "é" is two bytes in UTF-8: a cut never falls inside it.
INSTANTIATE_TEST_SUITE_P(
    Paths, ShowName,
    testing::Values(ShowNameCase{"4:\\Music\\song.mp3", "song.mp3"},
                    ShowNameCase{"song.mp3", "song.mp3"},
                    ShowNameCase{"4:\\" + std::string(63, 'a'), std::string(63, 'a')},
                    ShowNameCase{"4:\\" + std::string(70, 'a'), std::string(63, 'a')},
                    ShowNameCase{"4:\\" + std::string(62, 'a') + "\xC3\xA9", std::string(62, 'a')},
                    ShowNameCase{"4:\\dir\\", ""}));

struct FailureCase {
  const char *what;
  // Passed to HeapFailAfter: that many allocations succeed and the next one fails. The case names
  // give the launch's allocation order, from task data at 0 to path at 8.
  long allocationsBeforeFailure; // -1: the allocations succeed
  bool failTask, failScreen;
};

class StartFailure : public testing::TestWithParam<FailureCase> {};

// A start that cannot get what it needs unloads cleanly, touches no null
// buffer, and does not write the settings over the user's.
TEST_P(StartFailure, UnloadsCleanlyAndKeepsTheSettings) {
  const FailureCase &failure = GetParam();
  Phone phone;
  std::string path = phone.Put(Fixture("short-1s.mp3"), "a.mp3");
  // The stored settings differ from the defaults (loop 1, SoftVol 16, randomplay 1, Volume 3), so
  // a save of defaults over them would show up in the comparison.
  std::vector<uint8_t> settings = {0, 1, 16, 1, 3};
  std::string settingsFile = phone.root / "drive0/ZBin/mp3/Lyrnix.dat";
  support::WriteFile(settingsFile, settings);
  if (failure.failTask)
    host::FailNextTaskCreate();
  if (failure.failScreen)
    host::FailNextScreenCreate();
  host::HeapFailAfter(failure.allocationsBeforeFailure);
  phone.Launch(path);
  // Resetting to -1 right after the launch lets the unload and the checks that follow allocate
  // normally.
  host::HeapFailAfter(-1);
  phone.Wait(0.5);
  EXPECT_TRUE(phone.session.Unloaded());
  EXPECT_EQ(support::ReadFile(settingsFile), settings);
  runtime::SessionReport report = phone.Finish();
  EXPECT_TRUE(report.Clean()) << report.Describe();
}

INSTANTIATE_TEST_SUITE_P(Failures, StartFailure,
                         testing::Values(FailureCase{"task", -1, true, false},
                                         FailureCase{"screen", -1, false, true},
                                         FailureCase{"task data", 0, false, false},
                                         FailureCase{"screen record", 1, false, false},
                                         FailureCase{"menu items", 2, false, false},
                                         FailureCase{"show name", 3, false, false},
                                         FailureCase{"playlist", 4, false, false},
                                         FailureCase{"file name", 5, false, false},
                                         FailureCase{"path", 8, false, false}),
                         [](const testing::TestParamInfo<FailureCase> &info) {
                           // Spaces become underscores because gtest accepts only letters, digits
                           // and underscores in parameter names.
                           std::string name = info.param.what;
                           for (auto &c : name)
                             c = c == ' ' ? '_' : c;
                           return name;
                         });

} // namespace
