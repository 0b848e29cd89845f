// The default skin is built into the program and put on drive 0: by the
// first run, byte for byte as assets/skin has it, with nothing else left
// behind (what a killed run left is cleared by the next); whatever the user
// has under a picture's name is kept, a link included, and nothing is
// written through it.
#include "runtime/embedded.h"
#include "support/test_phone.h"

#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <set>
#include <sys/file.h>
#include <unistd.h>

namespace fs = std::filesystem;
using support::ReadFile;
using support::TempDir;

namespace {

const std::set<std::string> kSkin = {"main.png", "play.png", "pause.png", "menu.png"};

// Boots a phone on drive 0: at `root`/drive0 and ends the run.
void FirstRun(const TempDir &root) {
  runtime::SessionConfig config;
  config.drives = {{'0', root / "drive0"}, {'4', root / "drive4"}};
  for (auto &drive : config.drives)
    fs::create_directories(drive.second);
  runtime::Session session;
  std::string error;
  ASSERT_TRUE(session.Boot(config, &error)) << error;
  session.Finish();
}

std::string Skin(const std::string &name) { return support::SourceDir() + "/assets/skin/" + name; }

TEST(DefaultSkin, TheProgramCarriesTheSkinOfAssets) {
  std::set<std::string> names;
  for (size_t i = 0; i < runtime::kDefaultSkinCount; i++) {
    const runtime::EmbeddedFile &file = runtime::kDefaultSkin[i];
    names.insert(file.name);
    EXPECT_EQ(std::vector<uint8_t>(file.data, file.data + file.size), ReadFile(Skin(file.name)))
        << file.name;
  }
  EXPECT_EQ(names, kSkin);
}

TEST(DefaultSkin, TheFirstRunPutsItOnDrive0AndNothingElse) {
  TempDir root;
  FirstRun(root);
  std::set<std::string> written;
  for (auto &entry : fs::directory_iterator(root / "drive0/ZBin/mp3")) {
    std::string name = entry.path().filename().string();
    written.insert(name);
    EXPECT_EQ(ReadFile(entry.path().string()), ReadFile(Skin(name))) << name;
  }
  EXPECT_EQ(written, kSkin);
}

TEST(DefaultSkin, TheUsersOwnPicturesAndLinksAreKept) {
  TempDir root;
  fs::create_directories(root / "drive0/zbin/MP3");
  support::WriteFile(root / "drive0/zbin/MP3/Main.PNG", {1, 2, 3});
  // A link to a file that is not there (yet): nothing may be written through it.
  fs::create_symlink(root / "outside.png", root / "drive0/zbin/MP3/play.png");
  FirstRun(root);
  EXPECT_EQ(ReadFile(root / "drive0/zbin/MP3/Main.PNG"), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_TRUE(fs::is_symlink(root / "drive0/zbin/MP3/play.png"));
  EXPECT_FALSE(fs::exists(root / "outside.png"));
  EXPECT_EQ(ReadFile(root / "drive0/zbin/MP3/pause.png"), ReadFile(Skin("pause.png")));
  EXPECT_EQ(ReadFile(root / "drive0/zbin/MP3/menu.png"), ReadFile(Skin("menu.png")));
  EXPECT_EQ(std::distance(fs::directory_iterator(root / "drive0/zbin/MP3"), {}), 4);
}

// A copy killed while it wrote the skin leaves a picture under its name of
// the moment ("main.png.XXXXXX"); the next start deletes such files, except
// one that another copy starting at the same time is writing (it holds the
// lock of a file open for writing, as here the test's descriptor does), and
// nothing else that only looks like one.
TEST(DefaultSkin, PicturesLeftByAKilledStartGoButNotOneBeingWritten) {
  TempDir root;
  const std::string folder = root / "drive0/ZBin/mp3";
  fs::create_directories(folder);
  support::WriteFile(folder + "/main.png.AbC123", {1});
  support::WriteFile(folder + "/menu.png.000000", {1});
  const std::vector<std::string> kept = {"play.png.x9Y8z7",  "main.png.abc12",
                                         "main.png.abc1234", "main.png.ab-123",
                                         "notes.png.abcdef", "main.png.abc123.x"};
  for (const std::string &name : kept)
    support::WriteFile(folder + "/" + name, {2});
  int other = open((folder + "/play.png.x9Y8z7").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(other, 0);
  ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
  FirstRun(root);
  close(other);
  std::set<std::string> expected(kept.begin(), kept.end());
  expected.insert(kSkin.begin(), kSkin.end());
  std::set<std::string> found;
  for (auto &entry : fs::directory_iterator(folder))
    found.insert(entry.path().filename().string());
  EXPECT_EQ(found, expected);
  for (const std::string &name : kept)
    EXPECT_EQ(ReadFile(folder + "/" + name), std::vector<uint8_t>{2}) << name;
  for (const std::string &name : kSkin)
    EXPECT_EQ(ReadFile(folder + "/" + name), ReadFile(Skin(name))) << name;
}

} // namespace
