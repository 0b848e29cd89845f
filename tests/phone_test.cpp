// Phones powered on one after another in one process: the second knows
// nothing of the first, so the same run gives the same sound, screen, draw
// log and settings file; and only one phone can be on at a time.
#include "platform/host/display.h"
#include "support/draw_lines.h"
#include "support/test_phone.h"

#include <gtest/gtest.h>

namespace {

struct RunResult {
  std::vector<uint8_t> recording, screenshot, settings;
  std::vector<std::string> drawLog;
  std::string report;
};

// A song played for a while with the volume raised and the menu opened and
// closed, then the app quit; what the run left behind.
RunResult PlayOnce() {
  support::TempDir out;
  support::PhoneOptions options;
  options.captureSound = false;
  options.record = out / "sound.wav";
  RunResult result;
  {
    support::Phone phone(options);
    phone.Launch(phone.Put(support::Fixture("len-10.5s-44k-cbr128.mp3"), "Music\\a.mp3"));
    phone.Wait(2);
    phone.Press(VOL_UP_BUTTON);
    phone.Press(RIGHT_SOFT);
    phone.Wait(0.5);
    result.drawLog = support::Describe(support::Redraw());
    phone.Press(RIGHT_SOFT);
    phone.Wait(1.5);
    EXPECT_TRUE(host::SaveScreenshot(out / "screen.png"));
    EXPECT_TRUE(phone.Quit());
    result.settings = support::ReadFile(phone.HostPath("0:\\Zbin\\mp3\\Lyrnix.dat"));
    result.report = phone.Finish().Describe();
  }
  result.recording = support::ReadFile(out / "sound.wav");
  result.screenshot = support::ReadFile(out / "screen.png");
  return result;
}

TEST(Phones, OneAfterAnotherRunAlike) {
  RunResult first = PlayOnce();
  RunResult second = PlayOnce();
  EXPECT_EQ(first.report, "clean");
  EXPECT_EQ(second.report, "clean");
  EXPECT_GT(first.recording.size(), 44u + 2 * 16000 * 3) << "three seconds of sound at least";
  EXPECT_FALSE(first.screenshot.empty());
  EXPECT_FALSE(first.settings.empty());
  EXPECT_FALSE(first.drawLog.empty());
  EXPECT_TRUE(first.recording == second.recording) << "the recordings differ";
  EXPECT_TRUE(first.screenshot == second.screenshot) << "the screenshots differ";
  EXPECT_EQ(first.drawLog, second.drawLog);
  EXPECT_EQ(first.settings, second.settings);
}

TEST(Phones, OnlyOneIsOnAtATime) {
  support::TempDir folder;
  host::PhoneConfig config;
  config.drives = {{'0', folder.path}};
  host::Phone first, second;
  std::string error;
  ASSERT_TRUE(first.PowerOn(config, &error)) << error;
  EXPECT_FALSE(second.PowerOn(config, &error));
  EXPECT_EQ(error, "a phone is on already");
  EXPECT_FALSE(second.On());
  EXPECT_TRUE(first.On());
  first.PowerOff();
  error.clear();
  EXPECT_TRUE(second.PowerOn(config, &error)) << error;
}

TEST(Phones, AFolderThatIsNoDriveKeepsThePhoneOff) {
  support::TempDir folder;
  host::PhoneConfig config;
  config.drives = {{'0', folder / "missing"}};
  host::Phone phone;
  std::string error;
  EXPECT_FALSE(phone.PowerOn(config, &error));
  EXPECT_NE(error.find("cannot use folder"), std::string::npos) << error;
  EXPECT_FALSE(phone.On());
  EXPECT_EQ(host::thePhone, nullptr);
}

} // namespace
