// The `lyrnix` command line, run as a user runs it.
#include "support/files_check.h"
#include "support/phone.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace fs = std::filesystem;
using support::Fixture;
using support::TempDir;

namespace {

using support::CommandResult;

// Runs lyrnix with `arguments`; its standard output and error come together
// in `out`.
CommandResult Lyrnix(const std::string &arguments) {
  return support::RunCommand(support::Quoted(support::LyrnixBinary()) + " " + arguments + " 2>&1");
}

TEST(CommandLine, WithoutFileTheAppUnloadsAtOnce) {
  TempDir dir;
  CommandResult run = Lyrnix("--headless --verbose --drive 0=" + dir.path);
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(run.out.find("task:"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("unloaded cleanly"), std::string::npos) << run.out;
}

TEST(CommandLine, RunsForTheGivenSecondsThenClosesWithTheRedKey) {
  TempDir dir;
  fs::create_directories(dir / "music");
  fs::copy_file(Fixture("len-10.5s-44k-cbr128.mp3"), dir / "music/x.mp3");
  CommandResult run = Lyrnix("--headless --verbose --seconds 3 --drive 0=" + (dir / "d0") +
                             " --drive 4=" + (dir / "music") + " '4:\\x.mp3'");
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("task: Lyrnix [S65 ED]"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("128kbs 44kHz"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("[    3.0 s]"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("[    4.0 s]"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("unloaded cleanly"), std::string::npos) << run.out;
  EXPECT_TRUE(fs::exists(dir / "d0/ZBin/mp3/Lyrnix.dat"));
}

TEST(CommandLine, AHostFileOutsideTheDrivesBecomesDriveFour) {
  TempDir dir;
  fs::copy_file(Fixture("short-1s.mp3"), dir / "s.mp3");
  CommandResult run =
      Lyrnix("--headless --verbose --drive 0=" + (dir / "d0") + " " + (dir / "s.mp3"));
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("0:00  s.mp3  128kbs 44kHz 2ch  playing"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("unloaded cleanly"), std::string::npos) << run.out;
}

struct BadCall {
  const char *arguments;
  const char *message;
};

class CommandLineErrors : public testing::TestWithParam<BadCall> {};

TEST_P(CommandLineErrors, ExitNonzeroWithOneClearLine) {
  TempDir dir;
  CommandResult run =
      Lyrnix(std::string("--headless --drive 0=") + dir.path + " " + GetParam().arguments);
  EXPECT_NE(run.status, 0);
  EXPECT_EQ(run.out.rfind("lyrnix: ", 0), 0u) << run.out;
  EXPECT_NE(run.out.find(GetParam().message), std::string::npos) << run.out;
}

INSTANTIATE_TEST_SUITE_P(Calls, CommandLineErrors,
                         testing::Values(BadCall{"--bogus x.mp3", "unknown option --bogus"},
                                         BadCall{"/no/such/file.mp3", "no such file"},
                                         BadCall{"'4:\\missing.mp3'", "no such file"},
                                         BadCall{"--seconds soon x.mp3",
                                                 "--seconds needs a number"},
                                         BadCall{"--drive 7=/tmp x.mp3", "--drive needs N=DIR"},
                                         BadCall{"--script /no/script x.mp3", "no such file"},
                                         BadCall{"a.mp3 b.mp3", "give one FILE"}));

TEST(CommandLine, HelpAndVersion) {
  CommandResult help = Lyrnix("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("--headless"), std::string::npos);
  CommandResult version = Lyrnix("--version");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("lyrnix ", 0), 0u);
}

TEST(CommandLine, ScriptErrorsNameTheirLine) {
  TempDir dir;
  fs::copy_file(Fixture("short-1s.mp3"), dir / "s.mp3");
  support::WriteFile(dir / "script",
                     {'w', 'a', 'i', 't', ' ', '1', '\n', 'j', 'u', 'm', 'p', '\n'});
  CommandResult run = Lyrnix("--headless --drive 0=" + (dir / "d0") + " --script " +
                             (dir / "script") + " " + (dir / "s.mp3"));
  EXPECT_NE(run.status, 0);
  EXPECT_NE(run.out.find("script line 2: unknown command 'jump'"), std::string::npos) << run.out;
}

} // namespace
