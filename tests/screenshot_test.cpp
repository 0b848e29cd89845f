// Pixel-exact screenshots of the player view, the main menu, the browser and
// the conversion against the PNGs in tests/golden. They catch what the draw-call tests cannot:
// fonts, colours, the skin and how it all sits together. On a mismatch the actual picture is
// written to golden-actual/ beside the test binary to look at; LYRNIX_UPDATE_GOLDENS=1 rewrites the
// goldens instead (tools/update_goldens.sh).
#include "app/state.h"
#include "platform/host/display.h"
#include "support/app_check.h"
#include "support/files_check.h"
#include "support/test_phone.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <png.h>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using support::Fixture;
using support::Phone;

namespace {

// The RGB pixels of a PNG the size of the screen; empty when it cannot be read.
std::vector<uint8_t> ReadScreenPng(const std::string &path) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str()))
    return {};
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
  bool ok = image.width == (png_uint_32)host::kScreenWidth &&
            image.height == (png_uint_32)host::kScreenHeight &&
            png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr);
  png_image_free(&image);
  return ok ? pixels : std::vector<uint8_t>();
}

std::string Golden(const std::string &name) {
  return support::SourceDir() + "/tests/golden/" + name + ".png";
}

std::string ActualPath(const std::string &name) {
  fs::path folder = fs::read_symlink("/proc/self/exe").parent_path() / "golden-actual";
  fs::create_directories(folder);
  return (folder / (name + ".png")).string();
}

// Compares the screen with the golden `name`, or rewrites the golden.
void ExpectScreenMatches(const std::string &name) {
  const char *update = std::getenv("LYRNIX_UPDATE_GOLDENS");
  if (update && std::string(update) == "1") {
    ASSERT_TRUE(host::SaveScreenshot(Golden(name))) << Golden(name);
    GTEST_SKIP() << "wrote " << Golden(name);
  }
  std::vector<uint8_t> expected = ReadScreenPng(Golden(name));
  ASSERT_FALSE(expected.empty()) << "cannot read a 132 x 176 PNG at " << Golden(name);
  std::vector<uint8_t> actual = host::FramebufferCopy();
  ASSERT_EQ(actual.size(), expected.size());
  size_t differing = 0, first = 0;
  for (size_t pixel = 0; pixel < actual.size() / 3; pixel++) {
    if (std::memcmp(&actual[pixel * 3], &expected[pixel * 3], 3) != 0 && differing++ == 0)
      first = pixel;
  }
  if (differing == 0)
    return;
  std::string written = ActualPath(name);
  host::SaveScreenshot(written);
  ADD_FAILURE() << differing << " pixels differ from " << Golden(name) << ", the first at x "
                << first % host::kScreenWidth << " y " << first / host::kScreenWidth
                << "; the screen is in " << written;
}

// A song playing at three bars of volume, five seconds in. The clock is
// pinned rather than waited for, so that only the screen decides the picture.
class Screenshot : public ::testing::Test {
protected:
  void SetUp() override {
    phone_.Launch(phone_.Put(Fixture("len-10.5s-44k-cbr128.mp3"), "Music\\Lyrnix Song.mp3"));
    ASSERT_EQ(lyrnix::Playing, 1);
    phone_.Press(VOL_UP_BUTTON);
    ASSERT_EQ(lyrnix::Volume, 3);
    lyrnix::PlayTime = 5 * 16000;
  }

  void TearDown() override {
    EXPECT_TRUE(phone_.Quit());
    EXPECT_TRUE(phone_.Finish().Clean());
  }

  // Main menu, "Přidat do playlistu", then each named item in turn.
  void OpenBrowserAt(const std::vector<std::string> &path) {
    phone_.Press(RIGHT_SOFT);
    phone_.Press(DOWN_BUTTON);
    phone_.Press(ENTER_BUTTON);
    for (const std::string &name : path) {
      while (support::MenuTexts().at(lyrnix::Selected) != name &&
             lyrnix::Selected + 1 < lyrnix::NumOfItems)
        phone_.Press(DOWN_BUTTON);
      phone_.Press(ENTER_BUTTON);
    }
  }

  Phone phone_;
};

TEST_F(Screenshot, PlayerView) {
  RedrawNow();
  ExpectScreenMatches("player");
}

TEST_F(Screenshot, MainMenu) {
  phone_.Press(RIGHT_SOFT);
  ASSERT_EQ(lyrnix::MenuActive, 1);
  ExpectScreenMatches("menu");
}

// The browser in a folder: folders first, names with underscores and
// descenders, and the cursor on a file that is no MP3, whose only soft key
// is the way back.
TEST_F(Screenshot, Browser) {
  fs::path music = fs::path(phone_.root.path) / "drive4" / "Music";
  fs::create_directories(music / "Live");
  for (const char *name : {"bigpic_10s.mp3", "J\u00edzda po ulici.mp3", "notes.txt"})
    support::WriteFile((music / name).string(), {});
  OpenBrowserAt({"4:", "Music"});
  ASSERT_EQ(support::MenuTexts(),
            (std::vector<std::string>{"..", "Live", "bigpic_10s.mp3", "J\u00edzda po ulici.mp3",
                                      "Lyrnix Song.mp3", "notes.txt"}));
  phone_.Press(UP_BUTTON);
  ExpectScreenMatches("browser");
}

// The end of a folder that holds more than a list shows: its last row
// counts the rest.
TEST_F(Screenshot, CutListing) {
  fs::path many = fs::path(phone_.root.path) / "drive4" / "Many";
  fs::create_directories(many);
  for (int i = 0; i < 130; i++) {
    char name[32];
    std::snprintf(name, sizeof name, "track_%03d.mp3", i);
    support::WriteFile((many / name).string(), {});
  }
  OpenBrowserAt({"4:", "Many"});
  phone_.Press(UP_BUTTON);
  ASSERT_EQ(lyrnix::Selected, 127);
  ExpectScreenMatches("cut-listing");
}

// A conversion 40 % through, pinned as the player's clock is.
TEST_F(Screenshot, ConversionProgress) {
  lyrnix::Ripping = 30;
  lyrnix::RipLen = 18;
  RedrawNow();
  ExpectScreenMatches("conversion");
  lyrnix::Ripping = 0;
  lyrnix::RipLen = 0;
}

} // namespace
