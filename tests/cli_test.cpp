// The `lyrnix` command line, run as a user runs it: what it launches, the
// drives that stay put from run to run, how a run ends, what it refuses
// before starting, special files, and a recording that cannot be written.
#include "support/audio_check.h"
#include "support/files_check.h"
#include "support/test_phone.h"
#include "support/user.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace fs = std::filesystem;
using support::CommandResult;
using support::Fixture;
using support::Quoted;
using support::TempDir;
using support::User;

namespace {

const std::vector<uint8_t> kRepeatOn = {1, 1, 0, 2}; // loop, SoftVol, randomplay, Volume
const std::vector<uint8_t> kRepeatOff = {0, 1, 0, 2};

size_t Lines(const std::string &text) { return std::count(text.begin(), text.end(), '\n'); }

bool Has(const CommandResult &run, const std::string &text) {
  return run.out.find(text) != std::string::npos;
}

TEST(CommandLine, WithoutFileOrPlaylistSaysHowToStart) {
  User user;
  CommandResult run = user.Run("--headless");
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(Lines(run.out), 1u) << run.out;
  EXPECT_TRUE(Has(run, "lyrnix FILE.mp3")) << run.out;
}

TEST(CommandLine, WithoutFileTheSavedPlaylistPlaysFromItsFirstEntry) {
  User user;
  fs::copy_file(Fixture("short-1s.mp3"), user.Music("a.mp3"));
  fs::copy_file(Fixture("m1-44k-stereo-cbr128.mp3"), user.Music("b.mp3"));
  user.Save({"4:\\a.mp3", "4:\\b.mp3"}, kRepeatOff);
  CommandResult run = user.Run("--headless --verbose");
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_TRUE(Has(run, "0:00  a.mp3  128kbs 44kHz 2ch  playing")) << run.out;
  EXPECT_TRUE(Has(run, "b.mp3  128kbs 44kHz 2ch  playing")) << "the playlist goes on\n" << run.out;
  EXPECT_TRUE(Has(run, "the playlist has played once")) << run.out;
}

TEST(CommandLine, RunsForTheGivenSecondsThenClosesWithTheRedKey) {
  TempDir dir;
  fs::create_directories(dir / "d0");
  fs::create_directories(dir / "music");
  fs::copy_file(Fixture("len-10.5s-44k-cbr128.mp3"), dir / "music/x.mp3");
  CommandResult run =
      support::RunLyrnixAt(dir.path, "--headless --verbose --seconds 3 --drive 0=" + (dir / "d0") +
                                         " --drive 4=" + (dir / "music") + " '4:\\x.mp3' 2>&1");
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_TRUE(Has(run, "task: Lyrnix [S65 ED]")) << run.out;
  EXPECT_TRUE(Has(run, "128kbs 44kHz")) << run.out;
  EXPECT_TRUE(Has(run, "[    3.0 s]")) << run.out;
  EXPECT_FALSE(Has(run, "[    4.0 s]")) << run.out;
  EXPECT_TRUE(Has(run, "unloaded cleanly")) << run.out;
  EXPECT_TRUE(fs::exists(dir / "d0/ZBin/mp3/Lyrnix.dat"));
}

// Run 1 adds ~/Music/a.mp3 (4:\a.mp3) to the playlist; run 2 opens a file
// from another folder, which must not move drive 4:, and plays entry 0.
TEST(CommandLine, APlaylistSavedInOneRunPlaysInTheNext) {
  User user;
  TempDir made;
  std::string a = support::MakeMp3(made.path, "a.mp3", 44100, 1, 5, "sine 440");
  std::string b = support::MakeMp3(made.path, "b.mp3", 44100, 1, 5, "sine 1500");
  ASSERT_FALSE(a.empty() || b.empty()) << "sox or lame failed";
  fs::copy_file(a, user.Music("a.mp3"));
  fs::create_directories(user.dir / "elsewhere");
  fs::copy_file(b, user.dir / "elsewhere/b.mp3");

  // Main menu, "Přidat do playlistu", drive 4:, past "..", a.mp3.
  std::string add = user.Script("press right-soft\npress down\npress ok\npress down\npress ok\n"
                                "press down\npress ok\nquit\n");
  CommandResult first = user.Run("--headless --script " + add + " " + user.Music("a.mp3"));
  ASSERT_EQ(first.status, 0) << first.out;
  std::vector<uint8_t> saved = support::ReadFile(user.Settings());
  std::vector<uint8_t> entry = support::SettingsFile({"4:\\a.mp3"}, {});
  ASSERT_GE(saved.size(), entry.size());
  EXPECT_EQ(std::vector<uint8_t>(saved.begin(), saved.begin() + entry.size()), entry);

  // Main menu, "Playlist", entry 0.
  std::string play = user.Script("wait 0.5\npress right-soft\npress ok\npress ok\nwait 4\nquit\n");
  std::string record = user.dir / "second.wav";
  CommandResult second = user.Run("--headless --record " + record + " --script " + play + " " +
                                  (user.dir / "elsewhere/b.mp3"));
  ASSERT_EQ(second.status, 0) << second.out;
  support::Wav wav;
  ASSERT_TRUE(support::ReadWav(record, &wav));
  ASSERT_GE(wav.samples.size(), 16000u * 9 / 2);
  EXPECT_GT(support::TonePower(wav.samples, 0, 6400, 1500),
            10 * support::TonePower(wav.samples, 0, 6400, 440))
      << "the launched file did not play first";
  size_t from = 16000 * 7 / 2, to = 16000 * 9 / 2;
  EXPECT_GT(support::Rms(wav.samples, from, to), 1000) << "entry 0 played silence";
  EXPECT_GT(support::TonePower(wav.samples, from, to, 440),
            10 * support::TonePower(wav.samples, from, to, 1500))
      << "entry 0 is not a.mp3";
  saved = support::ReadFile(user.Settings());
  EXPECT_EQ(std::vector<uint8_t>(saved.begin(), saved.begin() + entry.size()), entry);
}

struct EndCase {
  const char *name;
  const char *fixture;
  std::vector<uint8_t> modes;
  double longest;    // seconds the recording may hold at most
  bool fromPlaylist; // the saved playlist's one entry rather than launched
};

void PrintTo(const EndCase &c, std::ostream *out) { *out << c.name; }

class HeadlessRun : public testing::TestWithParam<EndCase> {};

// Repeat or not, a file that plays or a playlist entry that cannot (a file
// launched must hold an MP3 frame): the run ends by itself once the file has
// played, and says so.
TEST_P(HeadlessRun, EndsByItselfWhenTheFileHasPlayedOnce) {
  User user;
  user.Save(GetParam().fromPlaylist ? std::vector<std::string>{"4:\\x.mp3"}
                                    : std::vector<std::string>{},
            GetParam().modes);
  fs::copy_file(Fixture(GetParam().fixture), user.Music("x.mp3"));
  std::string record = user.dir / "out.wav";
  std::string file = GetParam().fromPlaylist ? "" : " " + user.Music("x.mp3");
  CommandResult run = user.Run("--headless --verbose --record " + record + file, 60);
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_TRUE(Has(run, "played once")) << run.out;
  support::Wav wav;
  ASSERT_TRUE(support::ReadWav(record, &wav));
  EXPECT_LE(wav.samples.size(), (size_t)(16000 * GetParam().longest));
}

INSTANTIATE_TEST_SUITE_P(
    Files, HeadlessRun,
    testing::Values(EndCase{"RepeatOn", "len-10.5s-44k-cbr128.mp3", kRepeatOn, 12, false},
                    EndCase{"RepeatOff", "len-10.5s-44k-cbr128.mp3", kRepeatOff, 12, false},
                    EndCase{"RepeatOnFromPlaylist", "len-10.5s-44k-cbr128.mp3", kRepeatOn, 12,
                            true},
                    EndCase{"RepeatOnUnplayable", "not-audio.mp3", kRepeatOn, 4, true},
                    EndCase{"RepeatOnEmpty", "empty.mp3", kRepeatOn, 4, true}),
    [](const testing::TestParamInfo<EndCase> &info) { return std::string(info.param.name); });

TEST(CommandLine, OnceEndsWhenThePlaylistsLastEntryHasPlayed) {
  User user;
  fs::copy_file(Fixture("short-1s.mp3"), user.Music("a.mp3"));
  fs::copy_file(Fixture("m1-44k-stereo-cbr128.mp3"), user.Music("b.mp3"));
  user.Save({"4:\\a.mp3", "4:\\b.mp3"}, kRepeatOn);
  std::string record = user.dir / "out.wav";
  CommandResult run = user.Run("--headless --verbose --once --record " + record + " --script " +
                                   user.Script("press right-soft\npress ok\npress ok\n") + " " +
                                   user.Music("a.mp3"),
                               60);
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_TRUE(Has(run, "the playlist has played once")) << run.out;
  support::Wav wav;
  ASSERT_TRUE(support::ReadWav(record, &wav));
  // Both entries, once each, to their last sample (1.1 s and 3.1 s of sound),
  // with the ring halves that carry the ends and the 2 s gap between them.
  EXPECT_GT(wav.samples.size(), 16000u * 4);
  EXPECT_LT(wav.samples.size(), 16000u * 11);
}

// A script that stops and restarts the song runs to its end; --once then
// waits for the song to play to its end (it once ended at the stop key).
TEST(CommandLine, OnceWaitsForTheScriptAndThenTheSongsEnd) {
  User user;
  fs::copy_file(Fixture("len-10.5s-44k-cbr128.mp3"), user.Music("a.mp3"));
  std::string record = user.dir / "out.wav";
  CommandResult run = user.Run("--headless --verbose --once --record " + record + " --script " +
                                   user.Script("press left-soft\nwait 3\npress left-soft\n") + " " +
                                   user.Music("a.mp3"),
                               60);
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_TRUE(Has(run, "[    3.0 s]")) << run.out;
  EXPECT_TRUE(Has(run, "played once")) << run.out;
  support::Wav wav;
  ASSERT_TRUE(support::ReadWav(record, &wav));
  EXPECT_GT(wav.samples.size(), 16000u * 10) << "the song did not play to its end";
}

// --seconds bounds a scripted run too, wherever the script has got to.
TEST(CommandLine, SecondsEndAScriptedRun) {
  User user;
  fs::copy_file(Fixture("len-10.5s-44k-cbr128.mp3"), user.Music("a.mp3"));
  CommandResult run =
      user.Run("--headless --verbose --seconds 3 --script " +
               user.Script("wait 5\npress left-soft\nwait 20\n") + " " + user.Music("a.mp3"));
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_TRUE(Has(run, "[    3.0 s]")) << run.out;
  EXPECT_FALSE(Has(run, "[    4.0 s]")) << run.out;
  EXPECT_FALSE(Has(run, "stopped")) << "the script went on past the time: " << run.out;
  EXPECT_TRUE(Has(run, "unloaded cleanly")) << run.out;
}

// A player paused at once never reaches the end; the run still has a bound.
TEST(CommandLine, OnceGivesUpOnATrackThatOutlastsItsFile) {
  User user;
  fs::copy_file(Fixture("len-10.5s-44k-cbr128.mp3"), user.Music("a.mp3"));
  CommandResult run = user.Run(
      "--headless --once --script " + user.Script("press ok\n") + " " + user.Music("a.mp3"), 60);
  EXPECT_EQ(run.status, 1) << run.out;
  EXPECT_EQ(Lines(run.out), 1u) << run.out;
  EXPECT_TRUE(Has(run, "did not end within the longest its file can last")) << run.out;
}

// A free-format file of 2.2 kbit/s, far below the lowest fixed bit rate:
// 720 s of 20-byte frames (MPEG-2.5, 8000 Hz, mono, silent). The run's bound
// is the file's own length, so it plays to its end.
TEST(CommandLine, VeryLowBitRateFilePlaysToItsEnd) {
  User user;
  std::vector<uint8_t> frame = {0xFF, 0xE3, 0x08, 0xC0}; // free format
  frame.resize(20, 0);
  std::vector<uint8_t> bytes;
  for (int i = 0; i < 10000; i++)
    bytes.insert(bytes.end(), frame.begin(), frame.end());
  support::WriteFile(user.Music("low.mp3"), bytes);
  CommandResult run = user.Run("--headless --verbose " + user.Music("low.mp3"));
  EXPECT_EQ(run.status, 0) << run.out.substr(run.out.size() -
                                             std::min<size_t>(run.out.size(), 500));
  size_t end = run.out.find("played once");
  ASSERT_NE(end, std::string::npos);
  // The 12 minutes of the file delivered, and the last line's clock.
  EXPECT_NE(run.out.find("] 12:00  low.mp3"), std::string::npos)
      << run.out.substr(run.out.size() - std::min<size_t>(run.out.size(), 500));
  size_t line = run.out.rfind('[', end);
  ASSERT_NE(line, std::string::npos) << run.out;
  std::string last = run.out.substr(line, end - line);
  double clock = 0;
  ASSERT_EQ(std::sscanf(last.c_str(), "[%lf s]", &clock), 1) << last;
  EXPECT_GE(clock, 720) << last;
  EXPECT_LT(clock, 730) << last;
}

struct BadCall {
  const char *arguments; // {dir} is the test's folder, {song} an MP3 in it
  const char *message;
  const char *script; // written to {dir}/script.txt when given
};

void PrintTo(const BadCall &c, std::ostream *out) { *out << c.arguments << " " << c.script; }

std::string Expand(std::string text, const std::string &dir) {
  for (size_t at; (at = text.find("{song}")) != std::string::npos;)
    text.replace(at, 6, Quoted(dir + "/song.mp3"));
  for (size_t at; (at = text.find("{dir}")) != std::string::npos;)
    text.replace(at, 5, dir);
  return text;
}

class CommandLineErrors : public testing::TestWithParam<BadCall> {};

// Refused before anything starts: one line, exit 2, nothing made anywhere
// (not the recording, not even drive 0:'s folder of a first run). A file
// that is no MP3 is refused so even beside one that is.
TEST_P(CommandLineErrors, OneLineExitTwoNothingCreated) {
  User user;
  fs::copy_file(Fixture("short-1s.mp3"), user.dir / "song.mp3");
  fs::create_directories(user.dir / "folder");
  std::ofstream(user.dir / "notes.mp3") << "a text file, not music\n";
  std::ofstream(user.dir / "empty.mp3");
  if (*GetParam().script)
    user.Script(GetParam().script);
  std::set<std::string> before = support::FolderTree(user.dir.path);
  CommandResult run = user.Run("--headless " + Expand(GetParam().arguments, user.dir.path));
  EXPECT_EQ(run.status, 2) << run.out;
  EXPECT_EQ(Lines(run.out), 1u) << run.out;
  EXPECT_EQ(run.out.rfind("lyrnix: ", 0), 0u) << run.out;
  EXPECT_TRUE(Has(run, Expand(GetParam().message, user.dir.path))) << run.out;
  EXPECT_EQ(support::FolderTree(user.dir.path), before);
}

const char kSecondsRule[] = "needs a number of seconds from 0 to 604800";
const char kWithScript[] = "--script {dir}/script.txt {song}";
// Numbers of very many digits, which once exhausted the stack of the parser.
const std::string kManyDigitSeconds = "--seconds " + std::string(100000, '1') + " {song}";
const std::string kManyDigitWait = "wait " + std::string(300000, '1') + "\n";

INSTANTIATE_TEST_SUITE_P(
    Calls, CommandLineErrors,
    testing::Values(BadCall{"--bogus {song}", "unknown option --bogus", ""},
                    BadCall{"{dir}/no/such.mp3", "no such file", ""},
                    BadCall{"'4:\\missing.mp3'", "no such file", ""},
                    BadCall{"{dir}/folder", "{dir}/folder holds no MP3 file", ""},
                    BadCall{"{dir}/notes.mp3", "{dir}/notes.mp3 is not an MP3 file", ""},
                    BadCall{"{dir}/empty.mp3", "{dir}/empty.mp3 is empty", ""},
                    BadCall{"{song} {dir}/notes.mp3", "{dir}/notes.mp3 is not an MP3 file", ""},
                    BadCall{"--seconds soon {song}", kSecondsRule, ""},
                    BadCall{"--seconds inf {song}", kSecondsRule, ""},
                    BadCall{"--seconds nan {song}", kSecondsRule, ""},
                    BadCall{"--seconds 0x10 {song}", kSecondsRule, ""},
                    BadCall{"--seconds -1 {song}", kSecondsRule, ""},
                    BadCall{"--seconds 1e300 {song}", kSecondsRule, ""},
                    BadCall{"--seconds 604800.5 {song}", kSecondsRule, ""},
                    BadCall{kManyDigitSeconds.c_str(), kSecondsRule, ""},
                    BadCall{"--scale 1.5 {song}", "--scale needs a whole number", ""},
                    BadCall{"--scale 0 {song}", "--scale needs a whole number", ""},
                    BadCall{"--scale 11 {song}", "--scale needs a whole number", ""},
                    BadCall{"--drive 7=/tmp {song}", "--drive needs N=DIR", ""},
                    BadCall{"--drive 4={dir}/missing {song}", "no such folder", ""},
                    BadCall{"--drive 0={dir}/missing/0 {song}", "no such folder", ""},
                    BadCall{"--script {dir}/no/script {song}", "no such file", ""},
                    BadCall{"--script {dir}/folder {song}", "is a folder", ""},
                    BadCall{"--record {dir}/missing/r.wav {song}", "no such folder", ""},
                    BadCall{"--record {dir}/folder {song}", "is a folder", ""},
                    BadCall{"--screenshot {dir}/missing/s.png {song}", "no such folder", ""},
                    BadCall{kWithScript, "script line 2: wait needs a number of seconds",
                            "press ok\nwait 1e308\n"},
                    BadCall{kWithScript, "wait needs", "wait 709490156681136\n"},
                    BadCall{kWithScript, "wait needs", "wait inf\n"},
                    BadCall{kWithScript, "wait needs", "wait -1\n"},
                    BadCall{kWithScript, "wait needs", "wait 0x20\n"},
                    BadCall{kWithScript, "wait needs", "wait 1.2.3\n"},
                    BadCall{kWithScript, "wait needs", "wait 1e\n"},
                    BadCall{kWithScript, "wait needs", kManyDigitWait.c_str()},
                    BadCall{kWithScript, "hold needs", "hold ok 1e7\n"},
                    BadCall{kWithScript, "hold needs", "hold ok nan\n"},
                    BadCall{kWithScript, "hold needs", "hold ok\n"},
                    BadCall{kWithScript, "script line 2: unknown command 'jump'",
                            "wait 1\njump\n"}));

TEST(CommandLine, HelpAndVersion) {
  CommandResult help = support::RunCommand(Quoted(support::LyrnixBinary()) + " --help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("--headless"), std::string::npos);
  EXPECT_EQ(help.out.rfind("Usage: lyrnix [OPTIONS] [FILE|FOLDER]...\n", 0), 0u) << help.out;
  CommandResult version = support::RunCommand(Quoted(support::LyrnixBinary()) + " --version");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("lyrnix ", 0), 0u);
}

// Convert takes the phone's lengths, whole seconds from 5 to 127, and says
// so, not the week a run may last.
TEST(CommandLine, ConvertSecondsAreThePhonesLengths) {
  User user;
  fs::copy_file(Fixture("short-1s.mp3"), user.Music("a.mp3"));
  for (const char *seconds : {"abc", "4", "128", "5.5", "1e3", "-5"}) {
    CommandResult run = user.Run("convert " + user.Music("a.mp3") + " --seconds " + seconds);
    EXPECT_EQ(run.status, 2) << seconds;
    EXPECT_EQ(Lines(run.out), 1u) << run.out;
    EXPECT_TRUE(Has(run, "--seconds needs a whole number of seconds from 5 to 127 to convert, "
                         "not '" +
                             std::string(seconds) + "'"))
        << run.out;
  }
  EXPECT_FALSE(fs::exists(user.Music("a.mp3.wav")));
}

// On a terminal the bar ends with the line the window's panel gives.
TEST(CommandLine, ConvertOnATerminalEndsWithTheSavedLine) {
  User user;
  fs::copy_file(Fixture("short-1s.mp3"), user.Music("a.mp3"));
  std::string command = "env -u XDG_DATA_HOME -u XDG_MUSIC_DIR HOME=" + Quoted(user.home) + " " +
                        Quoted(support::LyrnixBinary()) + " convert " + Quoted(user.Music("a.mp3"));
  // `script` gives the program a terminal of its own.
  CommandResult run =
      support::RunCommand("timeout 60 script -qec " + Quoted(command) + " /dev/null");
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("100 %"), std::string::npos) << run.out;
  ASSERT_GE(run.out.size(), 2u);
  std::string last = run.out.substr(0, run.out.size() - 2); // the terminal's \r\n
  last = last.substr(last.rfind('\n') + 1);
  EXPECT_EQ(last, "Saved a.mp3.wav (5 s)") << run.out;
}

// A hold runs the clock as a wait does (its repeats are made as the clock
// reaches them), so the status lines go on second by second meanwhile.
TEST(CommandLine, StatusLinesGoOnWhileAKeyIsHeld) {
  User user;
  fs::copy_file(Fixture("short-1s.mp3"), user.Music("a.mp3"));
  CommandResult run =
      user.Run("--headless --verbose --script " + user.Script("hold vol-down 30\nwait 1\nquit\n") +
               " " + user.Music("a.mp3"));
  EXPECT_EQ(run.status, 0) << run.out;
  for (const char *line : {"[    1.0 s]", "[   15.0 s]", "[   29.0 s]", "[   31.0 s]"})
    EXPECT_TRUE(Has(run, line)) << line << "\n" << run.out;
}

struct SpecialCase {
  const char *name;
  // Puts FIFOs where the run meets them; returns the arguments of the run.
  std::string (*arrange)(const User &user);
  int status;
  const char *message; // in the output, or ""
};

void PrintTo(const SpecialCase &c, std::ostream *out) { *out << c.name; }

void MakeFifo(const std::string &path) {
  fs::create_directories(fs::path(path).parent_path());
  ASSERT_EQ(mkfifo(path.c_str(), 0644), 0) << path;
}

class SpecialFiles : public testing::TestWithParam<SpecialCase> {};

// A FIFO where a file is expected never blocks the program: it fails as a
// missing file would, and the run ends by itself (a hang is killed after
// 20 s, far beyond the second such a run takes).
TEST_P(SpecialFiles, FailLikeMissingFilesAndNeverBlock) {
  User user;
  fs::copy_file(Fixture("short-1s.mp3"), user.Music("a.mp3"));
  CommandResult run = user.Run(GetParam().arrange(user), 20);
  EXPECT_NE(run.status, 124) << "the run blocked";
  EXPECT_EQ(run.status, GetParam().status) << run.out;
  EXPECT_TRUE(Has(run, GetParam().message)) << run.out;
}

INSTANTIATE_TEST_SUITE_P(
    Fifo, SpecialFiles,
    testing::Values(
        SpecialCase{"LaunchFile",
                    [](const User &user) {
                      MakeFifo(user.Music("f.mp3"));
                      return "--headless " + user.Music("f.mp3");
                    },
                    2, "is not a regular file"},
        SpecialCase{"LaunchPhonePath",
                    [](const User &user) {
                      MakeFifo(user.Music("f.mp3"));
                      return std::string("--headless '4:\\f.mp3'");
                    },
                    2, "is not a regular file"},
        SpecialCase{"SavedFirstEntry",
                    [](const User &user) {
                      MakeFifo(user.Music("f.mp3"));
                      user.Save({"4:\\f.mp3"}, kRepeatOff);
                      return std::string("--headless");
                    },
                    0, ""},
        SpecialCase{"PlaylistEntryPlayed",
                    [](const User &user) {
                      MakeFifo(user.Music("f.mp3"));
                      user.Save({"4:\\f.mp3"}, kRepeatOff);
                      return "--headless --script " +
                             user.Script("press right-soft\npress ok\npress ok\nwait 5\nquit\n") +
                             " " + user.Music("a.mp3");
                    },
                    0, ""},
        SpecialCase{"SettingsFile",
                    [](const User &user) {
                      MakeFifo(user.Settings());
                      return "--headless " + user.Music("a.mp3");
                    },
                    0, ""},
        SpecialCase{"SkinPicture",
                    [](const User &user) {
                      MakeFifo(user.Drive0() + "/ZBin/mp3/main.png");
                      MakeFifo(user.Drive0() + "/ZBin/mp3/play.png");
                      return "--headless --screenshot " + (user.dir / "shot.png") + " " +
                             user.Music("a.mp3");
                    },
                    0, ""},
        SpecialCase{"Recording",
                    [](const User &user) {
                      MakeFifo(user.dir / "r.wav");
                      return "--headless --record " + (user.dir / "r.wav") + " " +
                             user.Music("a.mp3");
                    },
                    2, "is not a regular file"}),
    [](const testing::TestParamInfo<SpecialCase> &info) { return std::string(info.param.name); });

// A full disk (here a file size limit) in the middle of a recording: one
// line, a nonzero exit, and a header that counts what reached the file.
TEST(CommandLine, ARecordingThatCannotBeWrittenSaysSoAndStaysReadable) {
  User user;
  fs::copy_file(Fixture("len-10.5s-44k-cbr128.mp3"), user.Music("x.mp3"));
  std::string record = user.dir / "r.wav";
  CommandResult run = support::RunCommand(
      "ulimit -f 100; trap '' XFSZ; env -u XDG_DATA_HOME -u XDG_MUSIC_DIR -u XDG_CONFIG_HOME "
      "HOME=" +
      Quoted(user.home) + " timeout 60 " + Quoted(support::LyrnixBinary()) +
      " --headless --record " + Quoted(record) + " " + Quoted(user.Music("x.mp3")) + " 2>&1");
  EXPECT_NE(run.status, 0) << run.out;
  EXPECT_NE(run.status, 124) << run.out;
  EXPECT_EQ(Lines(run.out), 1u) << run.out;
  EXPECT_TRUE(Has(run, "cannot write the recording")) << run.out;
  std::vector<uint8_t> bytes = support::ReadFile(record);
  ASSERT_GT(bytes.size(), 44u + 16000);
  EXPECT_EQ(support::Le32(bytes, 40), bytes.size() - 44) << "the header does not count the data";
  EXPECT_EQ(support::Le32(bytes, 4), bytes.size() - 8);
  CommandResult sox = support::RunCommand("sox " + Quoted(record) + " -n stat 2>&1");
  EXPECT_EQ(sox.status, 0) << sox.out;
}

} // namespace
