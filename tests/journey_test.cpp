// A first session as a new user makes it, end to end: a song launched, three
// files added through the browser, the second played from the playlist and
// run into the third, repeat and random switched on, the app closed; then a
// second start that finds the playlist and the modes again. The recording
// tells which file played when.
#include "app/state.h"
#include "platform/host/melody.h"
#include "runtime/session.h"
#include "support/audio_check.h"
#include "support/files_check.h"
#include "support/test_phone.h"
#include "ui/ui.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace lyrnix;

namespace {

// A phone on drive folders the test owns, so that a second boot finds what
// the first one left on them.
struct Boot {
  runtime::Session session;
  explicit Boot(const std::string &root) {
    runtime::SessionConfig config;
    config.drives = {{'0', root + "/drive0"}, {'4', root + "/drive4"}};
    for (auto &drive : config.drives)
      fs::create_directories(drive.second);
    config.captureSound = true;
    std::string error;
    if (!session.Boot(config, &error))
      ADD_FAILURE() << error;
  }
  std::string Cursor() const { return MenuItems + lyrnix::Selected * MENU_TEXT_BYTES; }
  // Moves the cursor down to the item named `name` and presses the joystick,
  // as the user reading the screen would.
  void Choose(const std::string &name) {
    for (int i = 0; i < NumOfItems && Cursor() != name; i++)
      session.Press(DOWN_BUTTON);
    ASSERT_EQ(Cursor(), name);
    session.Press(ENTER_BUTTON);
  }
  void Finish() {
    EXPECT_TRUE(session.Quit());
    runtime::SessionReport report = session.Finish();
    EXPECT_TRUE(report.Clean()) << report.Describe();
  }
};

struct Tone {
  const char *name;
  double hz;
};

// What sounded in each quarter second: the strongest of the tones, or ""
// for silence; runs of one label shorter than half a second are dropped.
std::vector<std::string> PlayedInOrder(const std::vector<int16_t> &sound,
                                       const std::vector<Tone> &tones) {
  const size_t window = 4000;
  std::vector<std::string> labels;
  for (size_t at = 0; at + window <= sound.size(); at += window) {
    std::string label;
    double best = 0;
    for (const Tone &tone : tones) {
      double power = support::TonePower(sound, at, at + window, tone.hz);
      if (power > best)
        best = power, label = tone.name;
    }
    labels.push_back(support::Rms(sound, at, at + window) > 300 ? label : "");
  }
  std::vector<std::string> order;
  for (size_t i = 0; i < labels.size();) {
    size_t end = i;
    while (end < labels.size() && labels[end] == labels[i])
      end++;
    if (end - i >= 2 && !labels[i].empty() && (order.empty() || order.back() != labels[i]))
      order.push_back(labels[i]);
    i = end;
  }
  return order;
}

} // namespace

TEST(Journey, FirstSessionThenSecondStartFindsPlaylistAndModes) {
  support::TempDir root, made;
  const std::vector<Tone> tones = {{"intro", 440}, {"one", 300}, {"two", 800}, {"three", 2000}};
  fs::create_directories(root / "drive4/Music");
  fs::copy_file(support::Fixture("m1-44k-stereo-cbr128.mp3"), root / "drive4/intro.mp3");
  for (size_t i = 1; i < tones.size(); i++) {
    std::string name = std::string(tones[i].name) + ".mp3";
    std::string mp3 =
        support::MakeMp3(made.path, name, 44100, 1, 2, "sine " + std::to_string((int)tones[i].hz));
    ASSERT_FALSE(mp3.empty()) << "sox or lame failed";
    fs::copy_file(mp3, root / ("drive4/Music/" + name));
  }
  const std::vector<std::string> playlist = {"4:\\Music\\one.mp3", "4:\\Music\\two.mp3",
                                             "4:\\Music\\three.mp3"};
  const std::vector<uint8_t> settings = support::SettingsFile(playlist, {1, 1, 1, 2});
  const std::string settingsFile = root / "drive0/ZBin/mp3/Lyrnix.dat";

  std::vector<int16_t> sound;
  {
    Boot phone(root.path);
    phone.session.Launch("4:\\intro.mp3");
    phone.session.Wait(1);
    phone.session.Press(RIGHT_SOFT); // main menu
    phone.Choose("P\xF8idat do playlistu");
    phone.Choose("4:");
    phone.Choose("Music");
    for (const char *name : {"one.mp3", "two.mp3", "three.mp3"})
      phone.Choose(name);
    phone.session.Press(RED_BUTTON); // back to the main menu
    phone.Choose("Playlist");
    phone.Choose("two.mp3");
    EXPECT_EQ(currentfile, 1);
    for (int i = 0; i < 60 && currentfile != 2; i++)
      phone.session.Wait(0.25);
    ASSERT_EQ(currentfile, 2) << "the second entry did not run into the third";
    phone.session.Wait(3);
    phone.session.Press(RIGHT_SOFT);
    phone.Choose("Neopakovat  ");
    phone.Choose("Popo\xF8"
                 "ad\xEC"
                 "            ");
    EXPECT_EQ(loop, 1);
    EXPECT_EQ(randomplay, 1);
    phone.session.Press(RED_BUTTON); // the menu closes; the app goes on
    ASSERT_EQ(MenuActive, 0);
    sound = host::PlayedSamples();
    phone.Finish();
  }
  EXPECT_EQ(support::ReadFile(settingsFile), settings);
  EXPECT_EQ(PlayedInOrder(sound, tones), (std::vector<std::string>{"intro", "two", "three"}));

  Boot again(root.path);
  again.session.Launch("4:\\intro.mp3");
  ASSERT_EQ(numfiles, 3);
  for (int i = 0; i < 3; i++)
    EXPECT_EQ(std::string(files + i * SLOT_BYTES), playlist[i]);
  EXPECT_EQ(loop, 1);
  EXPECT_EQ(randomplay, 1);
  EXPECT_EQ(SoftVol, 1);
  EXPECT_EQ(Volume, 2);
  EXPECT_EQ(std::string(filename), "4:\\intro.mp3");
  again.Finish();
  EXPECT_EQ(support::ReadFile(settingsFile), settings);
}
