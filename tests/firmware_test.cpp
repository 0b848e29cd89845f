// The emulated firmware: drives, strings, heap, kernel and the phone they make.
#include "platform/firmware.h"
#include "platform/host/drives.h"
#include "platform/host/kernel.h"
#include "platform/host/memory.h"
#include "platform/host/text.h"
#include "support/test_phone.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace fs = std::filesystem;
using support::TempDir;

namespace {

class Drives : public support::PartsTest {
protected:
  void SetUp() override {
    PartsTest::SetUp();
    fs::create_directories(dir / "d0/ZBin/Mp3");
    fs::create_directories(dir / "outside");
    support::WriteFile(dir / "d0/ZBin/Mp3/Song.MP3", {1, 2, 3});
    support::WriteFile(dir / "outside/secret.txt", {9});
    ASSERT_TRUE(host::MapDrive('0', dir / "d0"));
  }
  std::vector<std::string> List(const char *mask) {
    DIR_ENTRY entry{};
    s32 error;
    std::vector<std::string> names;
    for (s32 found = DirFindFirst(&entry, mask, &error); found; found = DirFindNext(&entry, &error))
      names.push_back(entry.file_name);
    DirFindClose(&entry, &error);
    return names;
  }
  TempDir dir;
};

TEST_F(Drives, NamesMatchWhateverTheirCase) {
  s32 error = 0;
  for (const char *path : {"0:\\ZBin\\Mp3\\Song.MP3", "0:\\zbin\\MP3\\song.mp3"}) {
    s32 handle = FileOpen(path, FILE_READ, FILE_MODE_READ, &error);
    ASSERT_NE(handle, -1) << path;
    u8 bytes[8];
    EXPECT_EQ(FileRead(handle, bytes, sizeof bytes, &error), 3);
    EXPECT_EQ(FileClose(handle, &error), 0);
  }
  // A new file in a folder named in another case lands in that folder.
  s32 handle = FileOpen("0:\\zbin\\mp3\\new.dat", FILE_CREATE_RW, FILE_MODE_RW, &error);
  ASSERT_NE(handle, -1);
  FileClose(handle, &error);
  EXPECT_TRUE(fs::exists(dir / "d0/ZBin/Mp3/new.dat"));
}

TEST_F(Drives, NoPathLeavesItsDrive) {
  fs::create_symlink(dir / "outside", dir / "d0/link");
  support::WriteFile(dir / "d0/a\\b", {1});
  const char *escapes[] = {"0:\\..\\outside\\secret.txt",
                           "0:\\ZBin\\..\\..\\outside\\secret.txt",
                           "0:\\link\\secret.txt",
                           "0:\\a\\b",
                           "4:\\x.mp3",
                           "0:/../outside"};
  for (const char *path : escapes) {
    s32 error = 0;
    EXPECT_EQ(FileOpen(path, FILE_READ, FILE_MODE_READ, &error), -1) << path;
    EXPECT_NE(error, 0) << path;
    EXPECT_EQ(FileOpen(path, FILE_CREATE_RW, FILE_MODE_RW, &error), -1) << path;
  }
  EXPECT_TRUE(List("0:\\link\\*.*").empty());
  EXPECT_TRUE(List("0:\\..\\*.*").empty());
  // The host name holding "\" is not listed at all.
  EXPECT_EQ(List("0:\\*.*"), (std::vector<std::string>{"link", "ZBin"}));
}

// A link that leads nowhere names nothing: what would be created through it
// would land wherever it points, outside the drive, as the default skin
// once did when a picture's name was such a link.
TEST_F(Drives, LinksThatLeadNowhereNameNothing) {
  fs::create_symlink(dir / "outside/planted.png", dir / "d0/ZBin/Mp3/main.png");
  fs::create_symlink("loop-b", dir / "d0/loop-a");
  fs::create_symlink("loop-a", dir / "d0/loop-b");
  for (const char *path : {"0:\\ZBin\\Mp3\\main.png", "0:\\loop-a", "0:\\loop-a\\x"}) {
    EXPECT_EQ(host::ResolvePhonePath(path), "") << path;
    s32 error = 0;
    EXPECT_EQ(FileOpen(path, FILE_CREATE_RW, FILE_MODE_RW, &error), -1) << path;
  }
  phone.PowerOff();
  runtime::Session session;
  runtime::SessionConfig config;
  config.drives = {{'0', dir / "d0"}};
  std::string error;
  ASSERT_TRUE(session.Boot(config, &error)) << error;
  session.Finish();
  EXPECT_FALSE(fs::exists(dir / "outside/planted.png"));
  EXPECT_TRUE(fs::exists(dir / "d0/ZBin/Mp3/play.png"));
}

TEST_F(Drives, ListingsAreSortedAndSkipDots) {
  fs::create_directories(dir / "d0/b");
  support::WriteFile(dir / "d0/A.txt", {});
  support::WriteFile(dir / "d0/README", {});
  EXPECT_EQ(List("0:\\*.*"), (std::vector<std::string>{"A.txt", "b", "README", "ZBin"}));
  EXPECT_EQ(List("0:\\*.txt"), std::vector<std::string>{"A.txt"});
  EXPECT_TRUE(List("0:\\README\\*.*").empty());
}

TEST_F(Drives, MasksMatchByStarsAndQuestionMarksInAnyCase) {
  const std::string many(200, 'a');
  fs::create_directories(dir / "d0/m");
  for (const std::string &name :
       {std::string("a.mp3"), std::string("ab.MP3"), std::string("abc.txt"), std::string("bc"),
        std::string("a.b.mp3"), many})
    support::WriteFile(dir / ("d0/m/" + name), {});
  const std::vector<std::pair<std::string, std::vector<std::string>>> rows = {
      {"*.MP3", {"a.b.mp3", "a.mp3", "ab.MP3"}},
      {"a?.mp3", {"ab.MP3"}},
      {"a*.*", {"a.b.mp3", "a.mp3", many, "ab.MP3", "abc.txt"}},
      {"*b*", {"a.b.mp3", "ab.MP3", "abc.txt", "bc"}},
      {"**c**", {"abc.txt", "bc"}},
      {"?", {}},
      // Many stars and a name that almost fits: answered at once, however
      // many ways the stars could share the letters out.
      {"*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*b", {}},
  };
  for (const auto &row : rows)
    EXPECT_EQ(List(("0:\\m\\" + row.first).c_str()), row.second) << row.first;
}

TEST_F(Drives, OpenForWritingStartsAtTheFirstByteAndKeepsTheRest) {
  s32 error;
  s32 handle = FileOpen("0:\\ZBin\\Mp3\\Song.MP3", FILE_CREATE_RW, FILE_MODE_RW, &error);
  ASSERT_NE(handle, -1);
  EXPECT_EQ(FileWrite(handle, "\x07", 1, &error), 1);
  EXPECT_EQ(FileSeek(handle, 0, 2, &error), 3);
  FileClose(handle, &error);
  EXPECT_EQ(support::ReadFile(dir / "d0/ZBin/Mp3/Song.MP3"), (std::vector<uint8_t>{7, 2, 3}));
}

// The program's small reads come from a larger host buffer; whatever it
// mixes in (reads, seeks from here or from the end, writes, reads larger than
// the buffer), every byte is the one at the program's position.
TEST_F(Drives, ReadsSeeksAndWritesMeetTheFileWhereTheProgramIs) {
  std::vector<uint8_t> model(200000);
  for (size_t i = 0; i < model.size(); i++)
    model[i] = (uint8_t)(i * 7 + i / 251);
  support::WriteFile(dir / "d0/big.bin", model);
  s32 error;
  s32 handle = FileOpen("0:\\big.bin", FILE_CREATE_RW, FILE_MODE_RW, &error);
  ASSERT_NE(handle, -1);
  std::vector<uint8_t> got(80000);
  auto expectRead = [&](s32 count, size_t at, s32 expected) {
    ASSERT_EQ(FileRead(handle, got.data(), count, &error), expected) << "at " << at;
    EXPECT_TRUE(std::equal(got.begin(), got.begin() + expected, model.begin() + (long)at))
        << "at " << at;
  };
  expectRead(1940, 0, 1940);
  EXPECT_EQ(FileSeek(handle, 0, 1, &error), 1940);
  expectRead(100, 1940, 100);
  const uint8_t mark[5] = {0xA1, 0xA2, 0xA3, 0xA4, 0xA5};
  EXPECT_EQ(FileWrite(handle, mark, 5, &error), 5);
  std::copy(mark, mark + 5, model.begin() + 2040);
  EXPECT_EQ(FileSeek(handle, -10, 1, &error), 2035);
  expectRead(20, 2035, 20);
  EXPECT_EQ(FileSeek(handle, 0, 2, &error), 200000);
  expectRead(10, 200000, 0);
  EXPECT_EQ(FileSeek(handle, 150000, 0, &error), 150000);
  expectRead(70000, 150000, 50000);
  EXPECT_EQ(FileSeek(handle, 3, 0, &error), 3);
  expectRead(70000, 3, 70000);
  expectRead(1940, 70003, 1940);
  EXPECT_EQ(FileClose(handle, &error), 0);
  EXPECT_EQ(support::ReadFile(dir / "d0/big.bin"), model);
}

TEST_F(Drives, ReadOnlyAndFullDrivesRefuseChanges) {
  s32 error;
  ASSERT_TRUE(host::MapDrive('4', dir / "outside", true));
  EXPECT_EQ(FileOpen("4:\\new.txt", FILE_CREATE_RW, FILE_MODE_RW, &error), -1);
  EXPECT_EQ(FileDelete("4:\\secret.txt", &error), -1);
  EXPECT_NE(FileOpen("4:\\secret.txt", FILE_READ, FILE_MODE_READ, &error), -1);
  host::SetDriveFreeBytes('0', 5);
  s32 handle = FileOpen("0:\\big.bin", FILE_CREATE_RW, FILE_MODE_RW, &error);
  ASSERT_NE(handle, -1);
  EXPECT_EQ(FileWrite(handle, "0123456789", 10, &error), 5);
  EXPECT_NE(error, 0);
  FileClose(handle, &error);
  // A folder without write bits is write-protected, also for a user the host lets write.
  fs::permissions(dir / "d0/ZBin/Mp3",
                  fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  EXPECT_EQ(FileOpen("0:\\ZBin\\Mp3\\x.wav", FILE_CREATE_RW, FILE_MODE_RW, &error), -1);
  EXPECT_EQ(FileRename("0:\\ZBin\\Mp3\\Song.MP3", "0:\\ZBin\\Mp3\\b.mp3", &error), -1);
}

TEST_F(Drives, HostPathsMapToPhonePaths) {
  EXPECT_EQ(host::PhonePathOf(dir / "d0/ZBin/Mp3/Song.MP3"), "0:\\ZBin\\Mp3\\Song.MP3");
  EXPECT_EQ(host::PhonePathOf(dir / "outside/secret.txt"), "");
  // A mapping worked out as a value leaves the drives in use alone.
  host::DriveFolders other = {{'1', host::CanonicalFolder(dir / "outside")}};
  EXPECT_EQ(host::PhonePathIn(other, dir / "outside/secret.txt"), "1:\\secret.txt");
  EXPECT_EQ(host::ResolvePhonePathIn(other, "1:\\SECRET.TXT"),
            host::CanonicalFolder(dir / "outside") + "/secret.txt");
  EXPECT_EQ(host::ResolvePhonePath("1:\\secret.txt"), "");
  EXPECT_EQ(host::MappedFolders().size(), 1u);
}

// A FIFO or socket on a drive fails at once as a missing file would: opened
// for reading, a FIFO would wait for a writer for good.
TEST_F(Drives, OnlyRegularFilesOpen) {
  ASSERT_EQ(mkfifo((dir / "d0/fifo.mp3").c_str(), 0644), 0);
  int listening = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listening, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::string socketPath = dir / "d0/socket.mp3";
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, socketPath.c_str());
  ASSERT_EQ(bind(listening, (sockaddr *)&address, sizeof address), 0);
  for (const char *path : {"0:\\fifo.mp3", "0:\\socket.mp3"}) {
    for (u32 access : {FILE_READ, FILE_CREATE_RW}) {
      s32 error = 0;
      EXPECT_EQ(FileOpen(path, access, FILE_MODE_RW, &error), -1) << path;
      EXPECT_EQ(error, ENOENT) << path;
    }
  }
  close(listening);
  EXPECT_EQ(host::OpenFileCount(), 0);
  s32 error = 0;
  s32 handle = FileOpen("0:\\ZBin\\Mp3\\Song.MP3", FILE_READ, FILE_MODE_READ, &error);
  EXPECT_NE(handle, -1);
  FileClose(handle, &error);
}

// A file open for writing holds a lock that other copies of the program
// respect (here the test's own descriptor stands for another copy): while
// another holds it, it is neither opened for writing, deleted, renamed nor
// replaced, and it reads as ever; once that copy has let go (or died) it is
// an ordinary file again.
TEST_F(Drives, AFileAnotherCopyWritesIsLeftToIt) {
  const std::string host = dir / "d0/ZBin/Mp3/Song.MP3";
  support::WriteFile(dir / "d0/other.dat", {4});
  int other = open(host.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(other, 0);
  ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
  const char *song = "0:\\ZBin\\Mp3\\Song.MP3";
  s32 error = 0;
  EXPECT_EQ(FileOpen(song, FILE_CREATE_RW, FILE_MODE_RW, &error), -1);
  EXPECT_EQ(error, EBUSY);
  EXPECT_EQ(FileDelete(song, &error), -1);
  EXPECT_EQ(FileRename(song, "0:\\moved.mp3", &error), -1);
  EXPECT_EQ(FileRename("0:\\other.dat", song, &error), -1);
  s32 handle = FileOpen(song, FILE_READ, FILE_MODE_READ, &error);
  ASSERT_NE(handle, -1);
  u8 bytes[8];
  EXPECT_EQ(FileRead(handle, bytes, sizeof bytes, &error), 3);
  FileClose(handle, &error);
  EXPECT_EQ(support::ReadFile(host), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(support::ReadFile(dir / "d0/other.dat"), (std::vector<uint8_t>{4}));
  close(other);
  EXPECT_EQ(FileDelete(song, &error), 0);
  EXPECT_FALSE(fs::exists(host));
}

// The copy that writes a file holds it until it closes it, and may give it
// another name meanwhile (as a finished conversion takes its name).
TEST_F(Drives, TheCopyWritingAFileHoldsItAndMayRenameIt) {
  s32 error = 0;
  s32 handle = FileOpen("0:\\new.dat", FILE_CREATE_RW, FILE_MODE_RW, &error);
  ASSERT_NE(handle, -1);
  EXPECT_EQ(FileWrite(handle, "abc", 3, &error), 3);
  EXPECT_EQ(FileOpen("0:\\new.dat", FILE_CREATE_RW, FILE_MODE_RW, &error), -1);
  EXPECT_EQ(FileRename("0:\\new.dat", "0:\\done.dat", &error), 0);
  int other = open((dir / "d0/done.dat").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(other, 0);
  EXPECT_NE(flock(other, LOCK_EX | LOCK_NB), 0) << "the writing copy holds no lock";
  EXPECT_EQ(FileClose(handle, &error), 0);
  EXPECT_EQ(flock(other, LOCK_EX | LOCK_NB), 0) << "the lock outlives the file's closing";
  close(other);
  EXPECT_EQ(support::ReadFile(dir / "d0/done.dat"), (std::vector<uint8_t>{'a', 'b', 'c'}));
  EXPECT_FALSE(fs::exists(dir / "d0/new.dat"));
}

// Only a regular file is deleted: a FIFO, a folder or a link (leading in,
// out or nowhere) is left, and nothing it leads to is touched.
TEST_F(Drives, OnlyRegularFilesAreDeleted) {
  ASSERT_EQ(mkfifo((dir / "d0/fifo").c_str(), 0644), 0);
  fs::create_directories(dir / "d0/folder");
  fs::create_symlink("ZBin/Mp3/Song.MP3", dir / "d0/in");
  fs::create_symlink(dir / "outside/secret.txt", dir / "d0/out");
  fs::create_symlink(dir / "outside/missing", dir / "d0/nowhere");
  for (const char *name : {"fifo", "folder", "in", "out", "nowhere"}) {
    s32 error = 0;
    EXPECT_EQ(FileDelete((std::string("0:\\") + name).c_str(), &error), -1) << name;
    EXPECT_NE(error, 0) << name;
    EXPECT_TRUE(fs::exists(fs::symlink_status(dir / ("d0/" + std::string(name))))) << name;
  }
  EXPECT_EQ(support::ReadFile(dir / "d0/ZBin/Mp3/Song.MP3"), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(support::ReadFile(dir / "outside/secret.txt"), std::vector<uint8_t>{9});
}

// A drive that maps a link (the front end's drive for a file named through
// one) is the link's folder; the link's own name, in any case, reads the
// file it leads to, out of the folder though it is, and nothing changes it
// through that name. Every other name keeps the drives' rules.
TEST_F(Drives, ALinkedFileIsReadUnderItsOwnNameAndNeverChanged) {
  fs::create_directories(dir / "named");
  fs::create_symlink(dir / "outside/secret.txt", dir / "named/best.mp3");
  fs::create_symlink(dir / "outside/secret.txt", dir / "named/other.mp3");
  ASSERT_TRUE(host::MapDrive('1', dir / "named/best.mp3"));
  EXPECT_EQ(host::ResolvePhonePath("1:\\BEST.mp3"),
            host::CanonicalFolder(dir / "outside") + "/secret.txt");
  s32 error = 0;
  s32 handle = FileOpen("1:\\best.mp3", FILE_READ, FILE_MODE_READ, &error);
  ASSERT_NE(handle, -1);
  u8 bytes[8];
  EXPECT_EQ(FileRead(handle, bytes, sizeof bytes, &error), 1);
  EXPECT_EQ(bytes[0], 9);
  FileClose(handle, &error);
  EXPECT_EQ(FileOpen("1:\\best.mp3", FILE_CREATE_RW, FILE_MODE_RW, &error), -1);
  EXPECT_EQ(FileDelete("1:\\best.mp3", &error), -1);
  EXPECT_EQ(FileRename("1:\\best.mp3", "1:\\moved.mp3", &error), -1);
  EXPECT_EQ(FileOpen("1:\\other.mp3", FILE_READ, FILE_MODE_READ, &error), -1);
  handle = FileOpen("1:\\best.mp3.wav", FILE_CREATE_RW, FILE_MODE_RW, &error);
  ASSERT_NE(handle, -1);
  FileClose(handle, &error);
  EXPECT_EQ(FileRename("1:\\best.mp3.wav", "1:\\best.mp3", &error), -1);
  EXPECT_EQ(List("1:\\*.*"), (std::vector<std::string>{"best.mp3", "best.mp3.wav", "other.mp3"}));
  EXPECT_TRUE(fs::is_symlink(dir / "named/best.mp3"));
  EXPECT_EQ(support::ReadFile(dir / "outside/secret.txt"), std::vector<uint8_t>{9});
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "outside"), {}), 1);
}

struct FormatCase {
  const char *format;
  int number;
  const char *text; // 8-bit text for %t
  const char *expected;
};

class WideFormat : public support::PartsTest, public testing::WithParamInterface<FormatCase> {};

TEST_P(WideFormat, FormatsAsThePhoneDoes) {
  WSHDR *ws = WsAlloc(64);
  const FormatCase &c = GetParam();
  if (std::strstr(c.format, "%t") == c.format)
    WsFormat(ws, c.format, c.text, c.number);
  else
    WsFormat(ws, c.format, c.number, c.text);
  EXPECT_EQ(host::WsToUtf8(ws), c.expected);
  WsFree(ws);
  EXPECT_EQ(host::Heap().liveBlocks, 0u);
}

INSTANTIATE_TEST_SUITE_P(Formats, WideFormat,
                         testing::Values(FormatCase{"%02d", 5, "", "05"},
                                         FormatCase{"%02d", 123, "", "123"},
                                         FormatCase{"%d", -42, "", "-42"},
                                         FormatCase{"%u kbs", 128, "", "128 kbs"},
                                         FormatCase{"%d %%", 40, "", "40 %"},
                                         FormatCase{"%t", 0,
                                                    "P\xF8"
                                                    "ev\xE9"
                                                    "st",
                                                    "Převést"},
                                         FormatCase{"%t%d", 30,
                                                    "P\xF8"
                                                    "eve\xEF"
                                                    ".",
                                                    "Převeď.30"},
                                         FormatCase{"%t", 0, "\x8A\x9A\x8E\x9E", "ŠšŽž"},
                                         FormatCase{"%t", 0, "\xCD\xE0\xE7\xE0\xE4", "Íŕçŕä"}),
                         [](const testing::TestParamInfo<FormatCase> &info) {
                           return "case" + std::to_string(info.index);
                         });

using WideStrings = support::PartsTest;

TEST_F(WideStrings, Utf8IsConvertedAndBadBytesReplaced) {
  WSHDR *ws = WsAlloc(8);
  const char text[] = "a\xC3\xA9\xE2\x82\xAC\xFF\xC3(\xF0\x9F\x8E\xB5";
  Utf8ToWs(ws, text, sizeof text - 1);
  EXPECT_EQ(host::WsToUtf8(ws), "aé€\uFFFD\uFFFD(\uFFFD");
  // The string never grows past its capacity.
  Utf8ToWs(ws, "0123456789", 10);
  EXPECT_EQ(WsLength(ws), 8u);
  WsCut(ws, 3);
  EXPECT_EQ(host::WsToUtf8(ws), "012");
  WsCut(ws, 5);
  EXPECT_EQ(WsLength(ws), 3u);
  WsFree(ws);
}

TEST(Strings, FormatNeverWritesPastItsBuffer) {
  char buffer[8];
  std::memset(buffer, 'z', sizeof buffer);
  EXPECT_EQ(StrFormat(buffer, 6, "%s%s.wav", "abc", "de"), 9);
  EXPECT_STREQ(buffer, "abcde");
  EXPECT_EQ(buffer[6], 'z');
  EXPECT_EQ(StrFormat(buffer, sizeof buffer, "%s", "x"), 1);
  EXPECT_STREQ(buffer, "x");
  const char name[] = "a.mp3.bak";
  EXPECT_EQ(StrFind(name, ".mp3"), name + 1);
  EXPECT_EQ(StrFind(name, ".MP3"), nullptr);
  EXPECT_EQ(StrFindLast(name, '.'), name + 5);
  EXPECT_EQ(StrFindLast(name, '\\'), nullptr);
}

using Heap = support::PartsTest;

TEST_F(Heap, AccountsBlocksAndCatchesBadFrees) {
  void *a = MemAlloc(100);
  void *b = MemAlloc(50);
  EXPECT_EQ(host::Heap().liveBlocks, 2u);
  EXPECT_EQ(host::Heap().liveBytes, 150u);
  MemFree(a);
  MemFree(a);
  int local;
  MemFree(&local);
  EXPECT_EQ(host::Heap().faults, 2u);
  EXPECT_EQ(host::Heap().peakBytes, 150u);
  MemFree(b);
  EXPECT_EQ(host::Heap().liveBlocks, 0u);
  char overlap[] = "abcdef";
  MemCopy(overlap, overlap + 2, 4);
  EXPECT_STREQ(overlap, "cdefef");
  host::HeapFailAfter(1);
  void *ok = MemAlloc(1);
  EXPECT_NE(ok, nullptr);
  EXPECT_EQ(MemAlloc(1), nullptr);
  host::HeapFailAfter(-1);
  MemFree(ok);
}

std::vector<std::string> trace;
TIMER timerA, timerB;

using Kernel = support::PartsTest;

TEST_F(Kernel, TimersFireOnceInOrderOfTheirTicks) {
  trace.clear();
  TimerStart(&timerA, 8, [] { trace.push_back("A@" + std::to_string(host::Now())); });
  TimerStart(&timerB, 2, [] { trace.push_back("B@" + std::to_string(host::Now())); });
  host::RunUntil(host::Seconds(1), false);
  EXPECT_EQ(trace, (std::vector<std::string>{"B@120", "A@480"}));
  // A restarted timer fires only once; a stopped one not at all.
  TimerStart(&timerA, 1, [] { trace.push_back("first"); });
  TimerStart(&timerA, 3, [] { trace.push_back("second"); });
  TimerStart(&timerB, 1, [] { trace.push_back("stopped"); });
  TimerStop(&timerB);
  host::RunUntil(host::Now() + host::Seconds(1), false);
  EXPECT_EQ(trace.back(), "second");
  EXPECT_EQ(trace.size(), 3u);
}

TEST_F(Kernel, HelperWorkRunsLaterAndTakesClockTime) {
  trace.clear();
  RunInHelperProcess([] {
    trace.push_back("helper starts");
    s32 error;
    for (int i = 0; i < 10; i++)
      FileClose(-5, &error); // each firmware call may hand over the CPU
    trace.push_back("helper ends at " + std::to_string(host::Now()));
  });
  trace.push_back("queued");
  TimerStart(&timerA, 2, [] { trace.push_back("timer at " + std::to_string(host::Now())); });
  host::RunUntil(host::Seconds(1), false);
  EXPECT_EQ(trace, (std::vector<std::string>{"queued", "helper starts", "timer at 120",
                                             "helper ends at 600"}));
}

TEST_F(Kernel, NoTaskSwitchUnderTheSchedulerLock) {
  trace.clear();
  RunInHelperProcess([] {
    SchedLock();
    s32 error;
    for (int i = 0; i < 10; i++)
      FileClose(-5, &error);
    trace.push_back("locked part done");
    SchedUnlock();
  });
  TimerStart(&timerA, 1, [] { trace.push_back("timer"); });
  host::RunUntil(host::Seconds(1), false);
  EXPECT_EQ(trace, (std::vector<std::string>{"locked part done", "timer"}));
}

// A clock listener that has seen what it waits for ends the run there, even
// in the middle of the helper's work: the clock stops where it was, and the
// work goes on in the next run from where it stood.
TEST_F(Kernel, EndRunStopsTheRunWhereTheClockIs) {
  trace.clear();
  static int calls;
  calls = 0;
  RunInHelperProcess([] {
    s32 error;
    for (; calls < 10; calls++)
      FileClose(-5, &error);
    trace.push_back("helper ends at " + std::to_string(host::Now()));
  });
  phone.WatchClock([](int64_t) {
    if (calls == 4)
      host::EndRun();
  });
  host::RunUntil(host::Seconds(100), false);
  EXPECT_EQ(host::Now(), 5 * host::kTick) << "the clock as the fifth call left it";
  EXPECT_TRUE(trace.empty());
  phone.WatchClock(nullptr);
  host::RunUntil(host::Seconds(1), false);
  EXPECT_EQ(trace, std::vector<std::string>{"helper ends at 600"});
  EXPECT_EQ(host::Now(), host::Seconds(1));
}

// On the real clock a face with input of its own (the window) runs the phone
// a turn at a time; a turn ends while the helper works, so that a long
// conversion neither freezes the window nor waits for it.
TEST_F(Kernel, TurnsEndWhileTheHelperWorks) {
  phone.PowerOff();
  host::PhoneConfig config;
  config.clock = host::ClockMode::RealTime;
  std::string error;
  ASSERT_TRUE(phone.PowerOn(config, &error)) << error;
  static bool working, done;
  static int looks;
  working = done = false;
  looks = 0;
  RunInHelperProcess([] {
    working = true;
    s32 error;
    // Busy until the face has looked in twice, or for at most 5 s.
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (looks < 2 && std::chrono::steady_clock::now() < end)
      FileClose(-5, &error);
    working = false;
    done = true;
  });
  phone.WatchClock([](int64_t) {
    if (done)
      host::EndRun();
  });
  int64_t due = -1;
  for (int turns = 0; turns < 1000 && host::RunTurn(host::Seconds(10), false, &due); turns++) {
    EXPECT_LE(due, host::Seconds(10));
    looks += working;
  }
  EXPECT_TRUE(done);
  EXPECT_GE(looks, 2) << "no turn ended while the helper worked";
  phone.WatchClock(nullptr);
}

} // namespace
