// Opening music from the command line as a desktop user does: several files
// or a folder joining the saved playlist and playing through it, the saved
// playlist resuming as a playlist, drive 4: where the desktop keeps music,
// one copy per drive-0 folder (a second copy refused before it loads
// anything, a killed one leaving the folder free at once, a conversion
// beside a player), and a settings file that cannot be written.
#include "desktop/handover.h"
#include "runtime/launch.h"
#include "runtime/open.h"
#include "support/audio_check.h"
#include "support/files_check.h"
#include "support/other_user.h"
#include "support/test_phone.h"
#include "support/user.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <regex>
#include <spawn.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using support::CommandResult;
using support::Fixture;
using support::Quoted;
using support::User;

extern char **environ;

namespace {

const std::vector<uint8_t> kRepeatOff = {0, 1, 0, 2}; // loop, SoftVol, randomplay, Volume
const std::vector<uint8_t> kRepeatOn = {1, 1, 0, 2};

bool Has(const CommandResult &run, const std::string &text) {
  return run.out.find(text) != std::string::npos;
}

size_t Lines(const std::string &text) { return std::count(text.begin(), text.end(), '\n'); }

// The files that played, in order, from the status lines of a --verbose run.
std::vector<std::string> Played(const std::string &out) {
  static const std::regex line(R"(\] +\d+:\d\d  (.*)  \d+kbs .*  playing)");
  std::vector<std::string> names;
  std::istringstream lines(out);
  std::smatch match;
  for (std::string text; std::getline(lines, text);)
    if (std::regex_search(text, match, line) && (names.empty() || names.back() != match[1]))
      names.push_back(match[1]);
  return names;
}

// The playlist of a settings file.
std::vector<std::string> SavedEntries(const std::string &path) {
  std::vector<uint8_t> bytes = support::ReadFile(path);
  std::vector<std::string> entries;
  size_t at = 1;
  for (int i = 0; !bytes.empty() && i < bytes[0] && at + 2 <= bytes.size(); i++) {
    size_t length = bytes[at] | bytes[at + 1] << 8;
    entries.emplace_back((const char *)&bytes[at + 2], length ? length - 1 : 0);
    at += 2 + length;
  }
  return entries;
}

std::string Expand(std::string text, const User &user) {
  for (size_t at; (at = text.find("{music}")) != std::string::npos;)
    text.replace(at, 7, user.home + "/Music");
  for (size_t at; (at = text.find("{dir}")) != std::string::npos;)
    text.replace(at, 5, user.dir.path);
  return text;
}

// ~/Music with short songs a, b, c and x, a folder Album, and two songs in
// folders outside both drives.
void PutSongs(const User &user) {
  for (const char *name : {"a.mp3", "b.mp3", "c.mp3", "x.mp3"})
    fs::copy_file(Fixture("short-1s.mp3"), user.Music(name));
  fs::create_directories(user.Music("Album/sub"));
  for (const char *name : {"B.mp3", "a.mp3", "C.MP3", "sub/d.mp3", ".hidden.mp3"})
    fs::copy_file(Fixture("short-1s.mp3"), user.Music(std::string("Album/") + name));
  std::ofstream(user.Music("Album/cover.txt")) << "not music\n";
  fs::create_directories(user.dir / "out/x");
  fs::create_directories(user.dir / "out/y");
  fs::copy_file(Fixture("short-1s.mp3"), user.dir / "out/x/e.mp3");
  fs::copy_file(Fixture("short-1s.mp3"), user.dir / "out/y/f.mp3");
}

struct OpenCase {
  const char *name;
  std::vector<std::string> saved;  // the playlist before
  const char *arguments;           // {music} is ~/Music, {dir} the test's folder
  std::vector<std::string> after;  // the saved playlist afterwards
  std::vector<std::string> played; // in order
  const char *message;             // in the output, or ""
};

void PrintTo(const OpenCase &c, std::ostream *out) { *out << c.name; }

class OpeningFiles : public testing::TestWithParam<OpenCase> {};

// Several files or a folder go to the end of the saved playlist as the
// browser adds them (a path already there stays where it is, nothing is
// removed or moved) and play from the first of them on, as if chosen on the
// playlist screen, to the playlist's end. A single file plays alone.
TEST_P(OpeningFiles, JoinTheSavedPlaylistAndPlayFromTheFirstOfThem) {
  const OpenCase &c = GetParam();
  User user;
  PutSongs(user);
  user.Save(c.saved, kRepeatOff);
  CommandResult run = user.Run("--headless --verbose " + Expand(c.arguments, user), 120);
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(SavedEntries(user.Settings()), c.after) << run.out;
  EXPECT_EQ(Played(run.out), c.played) << run.out;
  EXPECT_TRUE(Has(run, c.message)) << run.out;
  EXPECT_TRUE(Has(run, "played once")) << run.out;
}

// A playlist that is full but for its last slot.
std::vector<std::string> AllButOneSlot() {
  std::vector<std::string> entries;
  for (int i = 0; i < 127; i++)
    entries.push_back("4:\\n" + std::to_string(i) + ".mp3");
  return entries;
}

std::vector<std::string> Full() {
  std::vector<std::string> entries = AllButOneSlot();
  entries.push_back("4:\\a.mp3");
  return entries;
}

INSTANTIATE_TEST_SUITE_P(
    Files, OpeningFiles,
    testing::Values(
        OpenCase{"TwoFiles",
                 {},
                 "{music}/a.mp3 {music}/b.mp3",
                 {"4:\\a.mp3", "4:\\b.mp3"},
                 {"a.mp3", "b.mp3"},
                 "the playlist has played once"},
        OpenCase{"PhonePaths",
                 {},
                 "'4:\\a.mp3' '4:\\b.mp3'",
                 {"4:\\a.mp3", "4:\\b.mp3"},
                 {"a.mp3", "b.mp3"},
                 ""},
        OpenCase{"FolderByNameNotItsSubfolders",
                 {},
                 "{music}/Album",
                 {"4:\\Album\\a.mp3", "4:\\Album\\B.mp3", "4:\\Album\\C.MP3"},
                 {"a.mp3", "B.mp3", "C.MP3"},
                 ""},
        OpenCase{"AfterTheSavedEntries",
                 {"4:\\x.mp3"},
                 "{music}/a.mp3 {music}/b.mp3",
                 {"4:\\x.mp3", "4:\\a.mp3", "4:\\b.mp3"},
                 {"a.mp3", "b.mp3"},
                 ""},
        OpenCase{"PathsAlreadyThereStayPut",
                 {"4:\\b.mp3", "4:\\x.mp3"},
                 "{music}/a.mp3 {music}/b.mp3 {music}/c.mp3",
                 {"4:\\b.mp3", "4:\\x.mp3", "4:\\a.mp3", "4:\\c.mp3"},
                 {"a.mp3", "c.mp3"},
                 ""},
        OpenCase{"FirstOfThemAlreadyThere",
                 {"4:\\A.MP3", "4:\\x.mp3"},
                 "{music}/a.mp3 {music}/c.mp3",
                 {"4:\\A.MP3", "4:\\x.mp3", "4:\\c.mp3"},
                 {"A.MP3", "x.mp3", "c.mp3"},
                 ""},
        OpenCase{"SameFileTwice", {}, "{music}/a.mp3 '4:\\a.mp3'", {"4:\\a.mp3"}, {"a.mp3"}, ""},
        // Outside drives 0: and 4:: played from this run's playlist, kept in
        // no saved one.
        OpenCase{"OutsideTheDrivesThisRunOnly",
                 {"4:\\x.mp3"},
                 "{dir}/out/x/e.mp3 {dir}/out/y/f.mp3",
                 {"4:\\x.mp3"},
                 {"e.mp3", "f.mp3"},
                 ""},
        OpenCase{"FullPlaylist",
                 AllButOneSlot(),
                 "{music}/a.mp3 {music}/b.mp3 {music}/c.mp3",
                 Full(),
                 {"a.mp3"},
                 "the playlist is full (128 entries): 2 of the files were not added"},
        OpenCase{"OneFileAlone", {"4:\\x.mp3"}, "{music}/a.mp3", {"4:\\x.mp3"}, {"a.mp3"}, ""}),
    [](const testing::TestParamInfo<OpenCase> &info) { return std::string(info.param.name); });

// The stretches of a 16000 Hz recording that sound, each as [begin, end)
// in samples: tenths of a second louder than `level`, apart by silence.
std::vector<std::pair<size_t, size_t>> SoundingStretches(const std::vector<int16_t> &samples,
                                                         double level) {
  const size_t tenth = 1600;
  std::vector<std::pair<size_t, size_t>> stretches;
  for (size_t at = 0; at + tenth <= samples.size(); at += tenth) {
    if (support::Rms(samples, at, at + tenth) < level)
      continue;
    if (!stretches.empty() && stretches.back().second == at)
      stretches.back().second = at + tenth;
    else
      stretches.push_back({at, at + tenth});
  }
  return stretches;
}

struct FolderCase {
  const char *name;
  std::vector<std::string> paths; // the folder's files, relative to it
  std::vector<std::string> taken;
  const char *refused; // the line, or ""
};

void PrintTo(const FolderCase &c, std::ostream *out) { *out << c.name; }

class FolderFiles : public testing::TestWithParam<FolderCase> {};

// The window's folders and the page's take the same files in the same
// order: the folder's own MP3s (the page is given its subfolders' too),
// hidden files and other names left out, names whatever their case.
TEST_P(FolderFiles, AreItsOwnMp3sByNameWhateverTheirCase) {
  const FolderCase &c = GetParam();
  std::vector<runtime::Refusal> refused;
  EXPECT_EQ(runtime::FolderMp3s(c.paths, "Album", &refused), c.taken);
  std::vector<std::string> lines;
  for (const runtime::Refusal &refusal : refused)
    lines.push_back(refusal.line);
  EXPECT_EQ(lines, *c.refused ? std::vector<std::string>{c.refused} : std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Folders, FolderFiles,
    testing::Values(
        FolderCase{"ByNameHiddenAndOthersLeftOut",
                   {"b.mp3", ".hidden.mp3", "A.mp3", "c.MP3", "notes.txt", "a.mp3", "mp3", ".mp3"},
                   {"A.mp3", "a.mp3", "b.mp3", "c.MP3"},
                   ""},
        FolderCase{
            "NotItsSubfolders", {"sub/d.mp3", ".git/e.mp3", "b.mp3", "Sub/a.mp3"}, {"b.mp3"}, ""},
        FolderCase{"OnlySubfoldersMp3s", {"sub/d.mp3", "cover.jpg"}, {}, "Album holds no MP3 file"},
        FolderCase{"Empty", {}, {}, "Album holds no MP3 file"}),
    [](const testing::TestParamInfo<FolderCase> &info) { return std::string(info.param.name); });

struct PlayableCase {
  const char *name;
  const char *fixture; // "" for no file, "/" for a folder
  const char *line;    // the refusal's line starts so, or "" when it plays
  const char *words;
};

void PrintTo(const PlayableCase &c, std::ostream *out) { *out << c.name; }

class PlayableFiles : public testing::TestWithParam<PlayableCase> {};

// Every face checks a file it is given by one check, in the same words: the
// line names the file as the user named it, the short words go with its
// own name.
TEST_P(PlayableFiles, PlayOrSayWhyNot) {
  const PlayableCase &c = GetParam();
  support::TempDir dir;
  std::string path = dir / "song.mp3";
  if (std::string(c.fixture) == "/")
    fs::create_directory(path);
  else if (*c.fixture)
    fs::copy_file(Fixture(c.fixture), path);
  runtime::Refusal refusal;
  bool plays = runtime::Playable(path, "Album/song.mp3", &refusal);
  EXPECT_EQ(plays, !*c.line);
  EXPECT_EQ(refusal.line.substr(0, strlen(c.line)), c.line) << refusal.line;
  EXPECT_EQ(refusal.words, c.words);
  EXPECT_EQ(refusal.name, plays ? "" : "song.mp3");
}

INSTANTIATE_TEST_SUITE_P(
    Files, PlayableFiles,
    testing::Values(PlayableCase{"AnMp3", "short-1s.mp3", "", ""},
                    PlayableCase{"Empty", "empty.mp3", "Album/song.mp3 is empty", "is empty"},
                    PlayableCase{"NotAudio", "not-audio.mp3",
                                 "Album/song.mp3 is not an MP3 file: it ", "is not an MP3 file"},
                    PlayableCase{"Missing", "", "no such file: Album/song.mp3", "cannot be opened"},
                    PlayableCase{"AFolder", "/", "Album/song.mp3 is a folder, not a file",
                                 "cannot be opened"}),
    [](const testing::TestParamInfo<PlayableCase> &info) { return std::string(info.param.name); });

// However many files are refused, one note says so: a single one in its own
// line, more counted, with the first three of them.
TEST(RefusalNote, SaysEveryRefusalOnce) {
  auto refused = [](int count) {
    std::vector<runtime::Refusal> list;
    for (int i = 0; i < count; i++)
      list.push_back({"no such file: " + std::to_string(i) + ".mp3", "", ""});
    return list;
  };
  const std::vector<std::pair<int, std::string>> cases = {
      {1, "no such file: 0.mp3"},
      {2, "2 files were not opened: no such file: 0.mp3; no such file: 1.mp3"},
      {3, "3 files were not opened: no such file: 0.mp3; no such file: 1.mp3; no such file: 2.mp3"},
      {4, "4 files were not opened: no such file: 0.mp3; no such file: 1.mp3; no such file: 2.mp3; "
          "…"}};
  for (const auto &[count, note] : cases)
    EXPECT_EQ(runtime::RefusalNote(refused(count)), note) << count;
}

struct PlanCase {
  const char *name;
  std::vector<std::string> files; // in drive 4:'s folder
  bool toPlaylist;
  const char *launch;
  std::vector<std::string> entries;
  size_t refused;
};

void PrintTo(const PlanCase &c, std::ostream *out) { *out << c.name; }

class Plans : public testing::TestWithParam<PlanCase> {};

// One file is launched unless it is to join the playlist (the page's one
// file from a folder, or the one left of several); several always join it,
// and the files refused leave the others taken.
TEST_P(Plans, LaunchOneFileOrAddToThePlaylist) {
  const PlanCase &c = GetParam();
  support::TempDir drive0, drive4;
  fs::copy_file(Fixture("short-1s.mp3"), drive4 / "a.mp3");
  fs::copy_file(Fixture("short-1s.mp3"), drive4 / "b.mp3");
  fs::copy_file(Fixture("not-audio.mp3"), drive4 / "bad.mp3");
  std::vector<std::string> files;
  for (const std::string &file : c.files)
    files.push_back(drive4 / file);
  runtime::Opening opening =
      runtime::PlanOpening(files, {{'0', drive0.path}, {'4', drive4.path}}, c.toPlaylist);
  EXPECT_EQ(opening.launch, c.launch);
  EXPECT_EQ(opening.entries, c.entries);
  EXPECT_EQ(opening.refused.size(), c.refused);
}

INSTANTIATE_TEST_SUITE_P(
    Given, Plans,
    testing::Values(PlanCase{"OneFileLaunched", {"a.mp3"}, false, "4:\\a.mp3", {}, 0},
                    PlanCase{"OneFileToThePlaylist", {"a.mp3"}, true, "", {"4:\\a.mp3"}, 0},
                    PlanCase{
                        "Several", {"b.mp3", "a.mp3"}, false, "", {"4:\\b.mp3", "4:\\a.mp3"}, 0},
                    PlanCase{"ABadOneAmongThem",
                             {"a.mp3", "bad.mp3", "b.mp3"},
                             false,
                             "",
                             {"4:\\a.mp3", "4:\\b.mp3"},
                             1},
                    PlanCase{"OneBadFile", {"bad.mp3"}, true, "", {}, 1}),
    [](const testing::TestParamInfo<PlanCase> &info) { return std::string(info.param.name); });

// Files from two folders outside both drives, reached through drive 1:,
// are each heard: the recording holds the first file's tone, then the
// second's, each for as long as the file lasts.
TEST(OpeningFilesOutsideTheDrives, EachFolderFileIsHeard) {
  User user;
  fs::create_directories(user.dir / "out/x");
  fs::create_directories(user.dir / "out/y");
  std::string e = support::MakeMp3(user.dir / "out/x", "e.mp3", 44100, 1, 2, "sine 440");
  std::string f = support::MakeMp3(user.dir / "out/y", "f.mp3", 44100, 1, 2, "sine 1000");
  ASSERT_FALSE(e.empty() || f.empty()) << "sox or lame failed";
  std::string record = user.dir / "out.wav";
  CommandResult run = user.Run("--headless --verbose --record " + Quoted(record) + " " + Quoted(e) +
                               " " + Quoted(f));
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(Played(run.out), (std::vector<std::string>{"e.mp3", "f.mp3"})) << run.out;
  support::Wav wav;
  ASSERT_TRUE(support::ReadWav(record, &wav));
  std::vector<std::pair<size_t, size_t>> heard = SoundingStretches(wav.samples, 1000);
  ASSERT_EQ(heard.size(), 2u) << "the files are not each heard, apart by the silence between them";
  for (size_t i = 0; i < heard.size(); i++) {
    EXPECT_NEAR((double)(heard[i].second - heard[i].first) / 16000, 2, 0.25) << "file " << i;
    // Each its own tone (the frequencies are far apart; a few percent is the
    // edges of the stretch).
    double hz = i ? 1000 : 440;
    EXPECT_NEAR(support::ToneFrequency(wav.samples, heard[i].first, heard[i].second), hz, hz * 0.05)
        << "file " << i;
  }
}

struct ResumeCase {
  const char *name;
  std::vector<std::string> saved;
  const char *script; // with --once, or "" for none
  std::vector<std::string> played;
  std::vector<std::string> after;
};

void PrintTo(const ResumeCase &c, std::ostream *out) { *out << c.name; }

class Resuming : public testing::TestWithParam<ResumeCase> {};

// Without a file the saved playlist plays from its first entry as if chosen
// on the playlist screen: left and right step through it and each entry runs
// into the next. An entry that cannot play is passed over, as on the phone,
// and one on drive 1: (a killed run's) is no longer there.
TEST_P(Resuming, TheSavedPlaylistPlaysAsAPlaylist) {
  const ResumeCase &c = GetParam();
  User user;
  PutSongs(user);
  user.Save(c.saved, kRepeatOff);
  std::string script = *c.script ? " --once --script " + user.Script(c.script) : "";
  CommandResult run = user.Run("--headless --verbose" + script, 120);
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(Played(run.out), c.played) << run.out;
  EXPECT_TRUE(Has(run, "the playlist has played once")) << run.out;
  EXPECT_EQ(SavedEntries(user.Settings()), c.after);
}

INSTANTIATE_TEST_SUITE_P(Playlists, Resuming,
                         testing::Values(ResumeCase{"ToItsEnd",
                                                    {"4:\\a.mp3", "4:\\b.mp3", "4:\\c.mp3"},
                                                    "",
                                                    {"a.mp3", "b.mp3", "c.mp3"},
                                                    {"4:\\a.mp3", "4:\\b.mp3", "4:\\c.mp3"}},
                                         // From the first entry, left goes round to the last.
                                         ResumeCase{"LeftKey",
                                                    {"4:\\a.mp3", "4:\\b.mp3", "4:\\c.mp3"},
                                                    "wait 0.5\npress left\n",
                                                    {"a.mp3", "c.mp3"},
                                                    {"4:\\a.mp3", "4:\\b.mp3", "4:\\c.mp3"}},
                                         ResumeCase{"MissingFirstEntry",
                                                    {"4:\\gone.mp3", "4:\\b.mp3"},
                                                    "",
                                                    {"gone.mp3", "b.mp3"},
                                                    {"4:\\gone.mp3", "4:\\b.mp3"}},
                                         ResumeCase{"KilledRunsDrive1Entry",
                                                    {"1:\\e.mp3", "4:\\a.mp3"},
                                                    "",
                                                    {"a.mp3"},
                                                    {"4:\\a.mp3"}}),
                         [](const testing::TestParamInfo<ResumeCase> &info) {
                           return std::string(info.param.name);
                         });

// Right from the first entry reaches the second only once previous/next work:
// the third never plays before the second.
TEST(Resuming, RightKeySkipsToTheNextEntry) {
  User user;
  PutSongs(user);
  fs::copy_file(Fixture("len-10.5s-44k-cbr128.mp3"), user.Music("long.mp3"));
  user.Save({"4:\\long.mp3", "4:\\b.mp3"}, kRepeatOff);
  CommandResult run =
      user.Run("--headless --verbose --once --script " + user.Script("wait 1\npress right\n"));
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(Played(run.out), (std::vector<std::string>{"long.mp3", "b.mp3"})) << run.out;
  EXPECT_FALSE(Has(run, "0:05  long.mp3")) << "right did not leave the first entry\n" << run.out;
}

struct UserDirsCase {
  const char *name;
  const char *text;
  const char *wanted; // "~" for the home folder given
};

void PrintTo(const UserDirsCase &c, std::ostream *out) { *out << c.name; }

class UserDirs : public testing::TestWithParam<UserDirsCase> {};

// user-dirs.dirs as desktops write it and as their own reader takes it.
TEST_P(UserDirs, NameTheMusicFolder) {
  std::string wanted = GetParam().wanted;
  if (wanted.compare(0, 1, "~") == 0)
    wanted = "/home/ana" + wanted.substr(1);
  EXPECT_EQ(runtime::MusicFolderIn(GetParam().text, "/home/ana"), wanted);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, UserDirs,
    testing::Values(
        UserDirsCase{"Home", "XDG_MUSIC_DIR=\"$HOME/Hudba\"\n", "~/Hudba"},
        UserDirsCase{"Absolute", "XDG_MUSIC_DIR=\"/srv/hudba\"\n", "/srv/hudba"},
        UserDirsCase{"AmongOthers",
                     "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Plocha\"\n"
                     "XDG_MUSIC_DIR=\"$HOME/Hudba\"\nXDG_VIDEOS_DIR=\"$HOME/Videa\"\n",
                     "~/Hudba"},
        UserDirsCase{"Spaces", "  XDG_MUSIC_DIR = \"$HOME/Moje hudba\"\n", "~/Moje hudba"},
        UserDirsCase{"Escapes", "XDG_MUSIC_DIR=\"$HOME/\\\"Hudba\\\" \\\\ 1\"\n",
                     "~/\"Hudba\" \\ 1"},
        UserDirsCase{"TheLastCounts", "XDG_MUSIC_DIR=\"$HOME/A\"\nXDG_MUSIC_DIR=\"$HOME/B\"",
                     "~/B"},
        UserDirsCase{"HomeItself", "XDG_MUSIC_DIR=\"$HOME\"\n", "~"},
        UserDirsCase{"Commented", "#XDG_MUSIC_DIR=\"$HOME/Hudba\"\n", ""},
        UserDirsCase{"Unquoted", "XDG_MUSIC_DIR=$HOME/Hudba\n", ""},
        UserDirsCase{"Relative", "XDG_MUSIC_DIR=\"Hudba\"\n", ""},
        UserDirsCase{"OtherVariable", "XDG_MUSIC_DIRS=\"$HOME/Hudba\"\n", ""},
        UserDirsCase{"HomeRunOn", "XDG_MUSIC_DIR=\"$HOMEx/Hudba\"\n", ""},
        UserDirsCase{"Unterminated", "XDG_MUSIC_DIR=\"$HOME/Hudba\n", ""},
        UserDirsCase{"Empty", "", ""}),
    [](const testing::TestParamInfo<UserDirsCase> &info) { return std::string(info.param.name); });

struct Drive4Case {
  const char *name;
  const char *environment;          // put before the program, {home} the home folder
  std::vector<std::string> folders; // made under home
  const char *userDirsAt;           // where user-dirs.dirs goes under home, or ""
  const char *wanted;               // drive 4:'s folder under home, "" for home
};

void PrintTo(const Drive4Case &c, std::ostream *out) { *out << c.name; }

class Drive4 : public testing::TestWithParam<Drive4Case> {};

// Where drive 4: is, by the environment, the desktop's user-dirs.dirs (here
// naming ~/Hudba), ~/Music and the home folder, the first that exists: a
// file only there plays as 4:\x.mp3.
TEST_P(Drive4, FollowsTheDesktopsMusicFolder) {
  const Drive4Case &c = GetParam();
  support::TempDir dir;
  std::string home = dir / "home";
  for (const std::string &folder : c.folders)
    fs::create_directories(home + "/" + folder);
  fs::create_directories(home);
  if (*c.userDirsAt) {
    fs::create_directories(home + "/" + c.userDirsAt);
    std::ofstream(home + "/" + c.userDirsAt + "/user-dirs.dirs")
        << "XDG_DESKTOP_DIR=\"$HOME/Plocha\"\nXDG_MUSIC_DIR=\"$HOME/Hudba\"\n";
  }
  std::string folder = *c.wanted ? home + "/" + c.wanted : home;
  fs::copy_file(Fixture("short-1s.mp3"), folder + "/x.mp3");
  std::string environment = c.environment;
  for (size_t at; (at = environment.find("{home}")) != std::string::npos;)
    environment.replace(at, 6, home);
  CommandResult run = support::RunCommand(
      "env -u XDG_DATA_HOME -u XDG_MUSIC_DIR -u XDG_CONFIG_HOME HOME=" + Quoted(home) + " " +
      environment + " timeout 60 " + Quoted(support::LyrnixBinary()) +
      " --headless --verbose '4:\\x.mp3' 2>&1");
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_TRUE(Has(run, "x.mp3  128kbs")) << run.out;
}

INSTANTIATE_TEST_SUITE_P(
    Folders, Drive4,
    testing::Values(Drive4Case{"EnvironmentFirst",
                               "XDG_MUSIC_DIR={home}/Env",
                               {"Env", "Hudba", "Music"},
                               ".config",
                               "Env"},
                    Drive4Case{"EnvironmentMissing",
                               "XDG_MUSIC_DIR={home}/Nowhere",
                               {"Hudba", "Music"},
                               ".config",
                               "Hudba"},
                    Drive4Case{"UserDirs", "", {"Hudba", "Music"}, ".config", "Hudba"},
                    Drive4Case{"UserDirsInConfigHome",
                               "XDG_CONFIG_HOME={home}/conf",
                               {"Hudba", "Music"},
                               "conf",
                               "Hudba"},
                    Drive4Case{"UserDirsFolderMissing", "", {"Music"}, ".config", "Music"},
                    Drive4Case{"Music", "", {"Music"}, "", "Music"},
                    Drive4Case{"Home", "", {}, "", ""}),
    [](const testing::TestParamInfo<Drive4Case> &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- one copy per drive 0

// A lyrnix process of its own (not behind a shell), as `user`.
pid_t Spawn(const User &user, const std::vector<std::string> &arguments, const std::string &output,
            std::vector<std::string> environment = {}) {
  environment.push_back("HOME=" + user.home);
  for (char **entry = environ; *entry; entry++) {
    std::string text = *entry;
    if (text.rfind("HOME=", 0) != 0 && text.rfind("XDG_", 0) != 0 && text.rfind("DISPLAY=", 0) != 0)
      environment.push_back(text);
  }
  std::vector<std::string> words = {support::LyrnixBinary()};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char *> argv, envp;
  for (auto &word : words)
    argv.push_back(word.data());
  argv.push_back(nullptr);
  for (auto &entry : environment)
    envp.push_back(entry.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

std::string Text(const std::string &path) {
  std::vector<uint8_t> bytes = support::ReadFile(path);
  return std::string(bytes.begin(), bytes.end());
}

// Whether a copy of lyrnix listens for later copies on `drive0` (it holds
// the folder then): its socket is named after the folder's device and inode.
bool Listening(const std::string &drive0) {
  struct stat info;
  if (stat(drive0.c_str(), &info) != 0)
    return false;
  char name[96];
  std::snprintf(name, sizeof name, "/drive0-%llx-%llx.socket\n", (unsigned long long)info.st_dev,
                (unsigned long long)info.st_ino);
  std::ifstream sockets("/proc/net/unix");
  std::string text((std::istreambuf_iterator<char>(sockets)), std::istreambuf_iterator<char>());
  return text.find(name) != std::string::npos;
}

// Waits (a while at most) for the copy `pid` to hold drive 0:.
bool HoldsDrive0(pid_t pid, const std::string &drive0) {
  for (int i = 0; i < 20000; i++) {
    if (Listening(drive0))
      return true;
    if (waitpid(pid, nullptr, WNOHANG) == pid)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

int ExitStatus(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A first copy plays on (a long file again and again) after deleting the
// playlist's first entry with the keys; it is held still while it holds
// drive 0:. A second copy, given two files, is refused before it loads
// anything; a conversion beside the first works and leaves the settings
// alone. Once the first has ended, the second again: both edits are kept.
TEST(OneCopyPerDrive0, ASecondCopyIsRefusedBeforeLoadingAndBothEditsAreKept) {
  if (!fs::exists("/proc/net/unix"))
    GTEST_SKIP() << "no /proc/net/unix to see the first copy listen";
  User user;
  PutSongs(user);
  fs::copy_file(Fixture("len-10.5s-44k-cbr128.mp3"), user.Music("long.mp3"));
  // Repeat off: after its song the first copy waits stopped, which costs
  // nothing even on a slow machine, holding the folder until its script ends.
  user.Save({"4:\\a.mp3", "4:\\x.mp3"}, kRepeatOff);
  // Main menu, "Playlist", "Smazat" on the first entry, back to the player.
  std::string script = user.Script("press right-soft\npress ok\npress left-soft\npress red\n"
                                   "press red\nwait 3000\nquit\n");
  pid_t first = Spawn(user, {"--headless", "--script", script, user.Music("long.mp3")},
                      user.dir / "first.txt");
  ASSERT_TRUE(HoldsDrive0(first, user.Drive0())) << Text(user.dir / "first.txt");
  kill(first, SIGSTOP);
  std::vector<uint8_t> before = support::ReadFile(user.Settings());

  auto start = std::chrono::steady_clock::now();
  CommandResult second = user.Run("--headless " + user.Music("b.mp3") + " " + user.Music("c.mp3"));
  double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(second.status, 3) << second.out;
  EXPECT_EQ(Lines(second.out), 1u) << second.out;
  EXPECT_TRUE(Has(second, "is in use by another copy of lyrnix")) << second.out;
  EXPECT_LT(took, 10) << "the second copy waited for the first";
  EXPECT_EQ(support::ReadFile(user.Settings()), before) << "the second copy wrote the settings";

  CommandResult convert =
      support::RunLyrnixAt(user.home, "convert --quiet " + Quoted(user.Music("c.mp3")) + " 2>&1");
  EXPECT_EQ(convert.status, 0) << convert.out;
  EXPECT_TRUE(fs::exists(user.Music("c.mp3.wav")));
  EXPECT_EQ(support::ReadFile(user.Settings()), before) << "the conversion wrote the settings";

  kill(first, SIGCONT);
  EXPECT_EQ(ExitStatus(first), 0) << Text(user.dir / "first.txt");
  EXPECT_EQ(SavedEntries(user.Settings()), (std::vector<std::string>{"4:\\x.mp3"}));

  second = user.Run("--headless " + user.Music("b.mp3") + " " + user.Music("c.mp3"));
  EXPECT_EQ(second.status, 0) << second.out;
  EXPECT_EQ(SavedEntries(user.Settings()),
            (std::vector<std::string>{"4:\\x.mp3", "4:\\b.mp3", "4:\\c.mp3"}));
}

// The lock is the system's, on the folder itself: it goes with the process.
TEST(OneCopyPerDrive0, AKilledCopyLeavesTheFolderFreeAtOnce) {
  if (!fs::exists("/proc/net/unix"))
    GTEST_SKIP() << "no /proc/net/unix to see the first copy listen";
  User user;
  PutSongs(user);
  fs::copy_file(Fixture("len-10.5s-44k-cbr128.mp3"), user.Music("long.mp3"));
  user.Save({}, kRepeatOn);
  pid_t first = Spawn(user, {"--headless", "--seconds", "3000", user.Music("long.mp3")},
                      user.dir / "first.txt");
  ASSERT_TRUE(HoldsDrive0(first, user.Drive0())) << Text(user.dir / "first.txt");
  kill(first, SIGKILL);
  ExitStatus(first);
  CommandResult next = user.Run("--headless " + user.Music("a.mp3"));
  EXPECT_EQ(next.status, 0) << next.out;
  EXPECT_TRUE(next.out.empty()) << next.out;
}

// A copy without a window opens nothing handed to it: a later copy that
// would hand its files over is told so at once, before it has looked at
// them (a missing one is not even mentioned), and exits 3 with one line;
// nothing it named joins the first copy's playlist.
TEST(OneCopyPerDrive0, AHeadlessCopyTakesNoHandOver) {
  if (!fs::exists("/proc/net/unix"))
    GTEST_SKIP() << "no /proc/net/unix to see the first copy listen";
  User user;
  PutSongs(user);
  fs::copy_file(Fixture("len-10.5s-44k-cbr128.mp3"), user.Music("long.mp3"));
  user.Save({"4:\\x.mp3"}, kRepeatOn);
  pid_t first = Spawn(user, {"--headless", "--seconds", "3000", user.Music("long.mp3")},
                      user.dir / "first.txt");
  ASSERT_TRUE(HoldsDrive0(first, user.Drive0())) << Text(user.dir / "first.txt");
  CommandResult second = support::RunCommand(
      "env -u XDG_DATA_HOME -u XDG_MUSIC_DIR -u XDG_CONFIG_HOME HOME=" + Quoted(user.home) +
      " DISPLAY=:lyrnix-no-display timeout 60 " + Quoted(support::LyrnixBinary()) + " " +
      Quoted(user.Music("b.mp3")) + " " + Quoted(user.Music("missing.mp3")) + " 2>&1");
  EXPECT_EQ(second.status, 3) << second.out;
  EXPECT_EQ(Lines(second.out), 1u) << second.out;
  EXPECT_TRUE(Has(second, "is in use by another copy of lyrnix (it runs without a window)"))
      << second.out;
  kill(first, SIGTERM);
  ExitStatus(first);
  EXPECT_EQ(SavedEntries(user.Settings()), (std::vector<std::string>{"4:\\x.mp3"}));
}

struct RequestCase {
  const char *name;
  std::string text;
  bool read;
};

void PrintTo(const RequestCase &c, std::ostream *out) { *out << c.name; }

class HandOverRequests : public testing::TestWithParam<RequestCase> {};

// A request is read only whole, as its sender wrote it: one cut short (its
// sender stopped halfway) is not taken for a shorter list of files.
TEST_P(HandOverRequests, AreReadOnlyWhole) {
  desktop::HandOverRequest request;
  EXPECT_EQ(desktop::ParseHandOverRequest(GetParam().text, &request), GetParam().read);
  if (GetParam().read) {
    EXPECT_EQ(desktop::FormatHandOverRequest(request), GetParam().text);
  }
}

std::string ManyFiles(size_t count) {
  std::string text = "lyrnix-open\nuntil 5\nfiles " + std::to_string(count) + "\n";
  for (size_t i = 0; i < count; i++)
    text += "/a.mp3" + std::string(1, '\0');
  return text;
}

INSTANTIATE_TEST_SUITE_P(
    Texts, HandOverRequests,
    testing::Values(
        RequestCase{"Whole", std::string("lyrnix-open\nuntil 77\nfiles 2\n/a.mp3\0/b\0", 39), true},
        RequestCase{"NoFiles", "lyrnix-open\nuntil 77\nfiles 0\n", true},
        RequestCase{"CutAtAPath", std::string("lyrnix-open\nuntil 77\nfiles 2\n/a.mp3\0", 36),
                    false},
        RequestCase{"CutInAPath", std::string("lyrnix-open\nuntil 77\nfiles 1\n/a.m", 33), false},
        RequestCase{"MoreThanCounted", std::string("lyrnix-open\nuntil 77\nfiles 1\n/a\0/b\0", 35),
                    false},
        RequestCase{"NoCount", std::string("lyrnix-open\nuntil 77\n/a\0", 24), false},
        RequestCase{"LeadingZero", "lyrnix-open\nuntil 077\nfiles 0\n", false},
        RequestCase{"DeadlineTooLong", "lyrnix-open\nuntil 1234567890123456789\nfiles 0\n", false},
        RequestCase{"AsManyAsAHandOverHolds", ManyFiles(desktop::kMostHandedFiles), true},
        RequestCase{"MoreThanAHandOverHolds", ManyFiles(desktop::kMostHandedFiles + 1), false},
        RequestCase{"OtherProgram", "GET / HTTP/1.0\n\n", false}),
    [](const testing::TestParamInfo<RequestCase> &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- other users on the machine

// Where the owner's copies keep their lock and socket: the own folder
// beside drive 0:, and the session's runtime folder the test gives them.
std::vector<std::string> Places(const std::string &drive0) {
  fs::path own = fs::path(drive0).parent_path(), dir = own;
  for (int i = 0; i < 4; i++) // lyrnix, share, .local, home
    dir = dir.parent_path();
  return {own.string(), (dir / "run/lyrnix").string()};
}

// The lock: the drive-0 folder (which an older lyrnix locked) and the lock
// files, each opened as the lock needs and held.
int HoldLocks(const std::string &drive0, const std::string &key, std::vector<int> *held) {
  int worked = 0;
  std::vector<std::string> paths = {drive0};
  for (const std::string &place : Places(drive0))
    paths.push_back(place + "/" + key + ".lock");
  for (const std::string &path : paths) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
      fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0 && path != drive0)
      worked++; // the folder can be locked, but nothing looks at that lock now
    if (fd >= 0)
      held->push_back(fd);
  }
  return worked;
}

// A socket bound to or connected to `path` ("@" first for a name in the
// abstract namespace, where an older lyrnix listened); whether that worked.
int UnixSocket(const std::string &path, bool bindIt, std::vector<int> *held) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
  if (path[0] == '@')
    address.sun_path[0] = '\0';
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  held->push_back(fd);
  return bindIt ? bind(fd, (sockaddr *)&address, sizeof address) == 0 && listen(fd, 8) == 0
                : connect(fd, (sockaddr *)&address, sizeof address) == 0;
}

// The abstract name an older lyrnix listened on.
std::string AbstractName(const std::string &drive0) {
  struct stat info;
  stat(drive0.c_str(), &info);
  char name[96];
  std::snprintf(name, sizeof name, "@lyrnix/drive0/%llx/%llx", (unsigned long long)info.st_dev,
                (unsigned long long)info.st_ino);
  return name;
}

// The socket's names, taken before the owner's first copy starts (the
// abstract name is anyone's to take, and now nobody's to use).
int TakeSocketNames(const std::string &drive0, const std::string &key, std::vector<int> *held) {
  UnixSocket(AbstractName(drive0), true, held);
  int worked = 0;
  for (const std::string &place : Places(drive0)) {
    std::error_code refused; // where the owner's folder is private
    fs::create_directories(place, refused);
    worked += UnixSocket(place + "/" + key + ".socket", true, held);
  }
  return worked;
}

// The queue of the owner's socket, filled many times over.
int FillQueue(const std::string &drive0, const std::string &key, std::vector<int> *held) {
  int worked = 0;
  std::vector<std::string> names = {AbstractName(drive0)};
  for (const std::string &place : Places(drive0))
    names.push_back(place + "/" + key + ".socket");
  for (const std::string &name : names)
    for (int i = 0; i < 64; i++)
      worked += UnixSocket(name, false, held);
  return worked;
}

struct AttackCase {
  const char *name;
  // What the other user tries: how many attempts worked; what it opens
  // stays open in `held`.
  int (*attack)(const std::string &drive0, const std::string &key, std::vector<int> *held);
  bool beforeFirstCopy;
  bool runtimeFolder; // the owner's session has a runtime folder
};

void PrintTo(const AttackCase &c, std::ostream *out) { *out << c.name; }

class OtherUsers : public testing::TestWithParam<AttackCase> {};

// Another user who can reach the owner's home (as on a machine whose homes
// are 0755) holds every lock they can open, takes every socket name they
// can, or fills the socket's queue: the owner's first copy still starts and
// listens, and a later copy of the owner's still reaches it (told at once
// that it runs without a window, which only the first copy can say).
TEST_P(OtherUsers, CannotLockTakeOrFloodTheOwnersPlayer) {
  const AttackCase &c = GetParam();
  if (geteuid() != 0)
    GTEST_SKIP() << "only root can run a process as another user here";
  User user;
  PutSongs(user);
  fs::copy_file(Fixture("len-10.5s-44k-cbr128.mp3"), user.Music("long.mp3"));
  user.Save({}, kRepeatOn); // as an older lyrnix left it: its folders 0755
  for (const std::string &folder :
       {user.dir.path, user.home, user.home + "/.local", user.home + "/.local/share",
        user.home + "/.local/share/lyrnix", user.Drive0()})
    fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
  std::vector<std::string> environment;
  if (c.runtimeFolder) {
    fs::create_directories(user.dir / "run");
    fs::permissions(user.dir / "run", fs::perms::owner_all);
    environment.push_back("XDG_RUNTIME_DIR=" + (user.dir / "run"));
  }
  struct stat info;
  ASSERT_EQ(stat(user.Drive0().c_str(), &info), 0);
  char key[64];
  std::snprintf(key, sizeof key, "drive0-%llx-%llx", (unsigned long long)info.st_dev,
                (unsigned long long)info.st_ino);

  std::unique_ptr<support::OtherUser> other;
  auto attack = [&](std::vector<int> *held) {
    return std::to_string(c.attack(user.Drive0(), key, held));
  };
  if (c.beforeFirstCopy)
    other = std::make_unique<support::OtherUser>(attack);
  pid_t first = Spawn(user, {"--headless", "--seconds", "3000", user.Music("long.mp3")},
                      user.dir / "first.txt", environment);
  ASSERT_TRUE(HoldsDrive0(first, user.Drive0())) << Text(user.dir / "first.txt");
  if (!c.beforeFirstCopy)
    other = std::make_unique<support::OtherUser>(attack);
  ASSERT_TRUE(other->Became()) << "the test could not become another user";
  EXPECT_EQ(other->Result(), "0") << "attempts of the other user's worked";
  EXPECT_EQ(fs::status(user.home + "/.local/share/lyrnix").permissions(), fs::perms::owner_all);
  EXPECT_EQ(fs::status(user.Drive0()).permissions(), fs::perms::owner_all);

  std::string runtime = c.runtimeFolder ? " XDG_RUNTIME_DIR=" + Quoted(user.dir / "run") : "";
  CommandResult second = support::RunCommand(
      "env -u XDG_DATA_HOME -u XDG_MUSIC_DIR -u XDG_CONFIG_HOME -u XDG_RUNTIME_DIR HOME=" +
      Quoted(user.home) + runtime + " DISPLAY=:lyrnix-no-display timeout 60 " +
      Quoted(support::LyrnixBinary()) + " " + Quoted(user.Music("a.mp3")) + " 2>&1");
  EXPECT_EQ(second.status, 3) << second.out;
  EXPECT_TRUE(Has(second, "is in use by another copy of lyrnix (it runs without a window)"))
      << second.out;
  kill(first, SIGKILL);
  ExitStatus(first);
  other->Release();
}

INSTANTIATE_TEST_SUITE_P(
    Attacks, OtherUsers,
    // The lock is never in the runtime folder; the socket in either place.
    testing::Values(AttackCase{"LockOut", HoldLocks, true, false},
                    AttackCase{"Squatting", TakeSocketNames, true, false},
                    AttackCase{"Flooding", FillQueue, false, false},
                    AttackCase{"SquattingWithRuntimeFolder", TakeSocketNames, true, true},
                    AttackCase{"FloodingWithRuntimeFolder", FillQueue, false, true}),
    [](const testing::TestParamInfo<AttackCase> &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- settings that cannot be written

struct LockCase {
  const char *name;
  bool lockFile, lockFolder;
  const char *arguments;
  const char *message; // "" for none
};

void PrintTo(const LockCase &c, std::ostream *out) { *out << c.name; }

class UnwritableSettings : public testing::TestWithParam<LockCase> {};

// The app saves its settings at exit; where it cannot, one line says so and
// the file stays as it was. A run whose job was playback still exits 0.
TEST_P(UnwritableSettings, SayOneLineAndKeepTheFile) {
  const LockCase &c = GetParam();
  User user;
  PutSongs(user);
  user.Save({"4:\\x.mp3"}, kRepeatOff);
  // Repeat switched on: a change the save would keep.
  std::string script = user.Script("press right-soft\npress down\npress down\npress down\n"
                                   "press ok\npress red\nwait 5\nquit\n");
  if (c.lockFile)
    fs::permissions(user.Settings(),
                    fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
  if (c.lockFolder)
    support::LockFolder(user.Drive0() + "/ZBin/mp3");
  std::vector<uint8_t> before = support::ReadFile(user.Settings());
  CommandResult run =
      user.Run("--headless --script " + script + " " + Expand(c.arguments, user), 60);
  EXPECT_EQ(run.status, 0) << run.out;
  if (*c.message) {
    EXPECT_EQ(support::ReadFile(user.Settings()), before);
    EXPECT_TRUE(Has(run, c.message)) << run.out;
    EXPECT_TRUE(Has(run, "the settings were not saved")) << run.out;
  } else {
    EXPECT_TRUE(run.out.empty()) << run.out;
    EXPECT_NE(support::ReadFile(user.Settings()), before) << "repeat was not saved";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Locks, UnwritableSettings,
    testing::Values(
        LockCase{"Writable", false, false, "{music}/a.mp3", ""},
        LockCase{"ReadOnlyFile", true, false, "{music}/a.mp3", "Lyrnix.dat is read-only"},
        LockCase{"ReadOnlyFolder", false, true, "{music}/a.mp3", "mp3 is read-only"},
        // Files for the playlist: the first plays alone, as the line says.
        LockCase{"ReadOnlyFolderSeveralFiles", false, true, "{music}/a.mp3 {music}/b.mp3",
                 "the files cannot be added to the playlist"}),
    [](const testing::TestParamInfo<LockCase> &info) { return std::string(info.param.name); });

} // namespace
