// Conversion of the current file into an IMA ADPCM WAV file: what the file
// holds, how a cancel and a failure end, and `lyrnix convert`.
#include "app/state.h"
#include "audio/audio.h"
#include "platform/host/display.h"
#include "platform/host/drives.h"
#include "platform/host/kernel.h"
#include "rip/rip.h"
#include "support/app_check.h"
#include "support/audio_check.h"
#include "support/draw_lines.h"
#include "support/files_check.h"
#include "support/test_phone.h"

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace lyrnix;
using support::ExpectQuitClean;
using support::Fixture;
using support::LockFolder;
using support::OpenConversionSetUp;
using support::Phone;
using support::StartConversion;

namespace {

const uint32_t kChunkBytes = 8192;
const uint32_t kChunkBlocks = 32;
const uint32_t kChunkSamples = kChunkBlocks * 505;

// Runs the clock until the conversion is over: its counters back at 0 and
// nothing left to run (a cancelled conversion still finishes its chunk).
void WaitUntilConverted(Phone &phone) {
  for (int i = 0; i < 1000 && (Ripping || RipLen || !host::Idle()); i++)
    phone.Wait(0.1);
}

// Whether the conversion is encoding chunk k: k seconds done, and some but
// not all of the chunk's blocks made (WB counts them within the chunk).
bool ChunkUnderWay(int k) {
  return Ripping >= 1 && Ripping - RipLen == k && WB >= BLOCK_BYTES && WB < kChunkBytes;
}

// Converts the current file as a user does: set-up, length, start.
void ConvertWithKeys(Phone &phone, int seconds) {
  StartConversion(phone, seconds);
  WaitUntilConverted(phone);
}

// The header a finished file of `chunks` chunks must have: the template with
// its three sizes telling what the file holds.
std::vector<uint8_t> ExpectedHeader(uint32_t chunks) {
  std::vector<uint8_t> header(WavHdr, WavHdr + HEADER_BYTES);
  auto put = [&](size_t at, uint32_t value) {
    for (int i = 0; i < 4; i++)
      header[at + i] = (uint8_t)(value >> (8 * i));
  };
  put(4, HEADER_BYTES + chunks * kChunkBytes - 8);
  put(48, chunks * kChunkSamples);
  put(56, chunks * kChunkBytes);
  return header;
}

void ExpectWav(const std::vector<uint8_t> &wav, uint32_t chunks) {
  ASSERT_EQ(wav.size(), HEADER_BYTES + chunks * kChunkBytes);
  EXPECT_EQ(std::vector<uint8_t>(wav.begin(), wav.begin() + HEADER_BYTES), ExpectedHeader(chunks));
}

// The file's blocks decoded; nothing for a file too short for its header.
std::vector<int16_t> DecodedWav(const std::vector<uint8_t> &wav) {
  if (wav.size() < HEADER_BYTES)
    return {};
  return support::DecodeImaBlocks(wav.data() + HEADER_BYTES, wav.size() - HEADER_BYTES);
}

// What the blocks of `chunks` chunks should carry of mp3.
std::vector<int16_t> ExpectedAudio(const std::string &mp3, uint32_t chunks) {
  return support::BlockSamples(support::ExpectedStream(support::LoadReference(mp3)),
                               chunks * kChunkBlocks);
}

std::set<std::string> FolderEntries(const std::string &folder) {
  std::set<std::string> names;
  for (auto &entry : fs::directory_iterator(folder))
    names.insert(entry.path().filename().string());
  return names;
}

// Runs `lyrnix convert` with `arguments` as a user whose home is dir; `as`
// goes before the command (to run it as another user).
support::CommandResult RunConvert(const support::TempDir &dir, const std::string &arguments,
                                  const std::string &as = "",
                                  const std::string &program = support::LyrnixBinary()) {
  return support::RunCommand(as +
                             " env -u XDG_DATA_HOME -u XDG_MUSIC_DIR -u XDG_CONFIG_HOME HOME=" +
                             support::Quoted(dir.path) + " timeout 120 " +
                             support::Quoted(program) + " convert " + arguments);
}

// The conversion has ended the way the rest of the program expects.
void ExpectEnded() {
  EXPECT_EQ(Ripping, 0);
  EXPECT_EQ(RipLen, 0);
  EXPECT_EQ(MP3Buf, nullptr) << "the source is still open";
  EXPECT_EQ(Playing, 0);
  EXPECT_TRUE(support::ScreenShows("Hr\u00e1t              Menu")) << "no player view drawn";
}

// A conversion that could not write its file has ended too, and says so
// where its progress showed until a key is pressed; that key (here the one
// that would start playback) does nothing more.
void ExpectFailureNoted(Phone &phone) {
  EXPECT_EQ(RipOk, 0);
  EXPECT_EQ(Ripping, 0);
  EXPECT_EQ(RipLen, 0);
  EXPECT_EQ(MP3Buf, nullptr) << "the source is still open";
  EXPECT_EQ(support::ScreenTexts(),
            (std::vector<std::string>{"Nelze zapsat", "                      OK"}));
  phone.Press(LEFT_SOFT);
  ExpectEnded();
}

TEST(Convert, ThirtySecondsMakeAValidWavOfTheStreamsStart) {
  // 31 seconds whose first channel sweeps, so that any slip in time shows;
  // the second channel is another tone, which must not be heard.
  support::TempDir made;
  std::string source =
      support::MakeMp3(made.path, "long.mp3", 44100, 2, 31, "sine 200-1200 sine 3000 gain -3");
  ASSERT_FALSE(source.empty()) << "sox or lame failed";
  Phone phone;
  std::string path = phone.Put(source, "Music\\long.mp3");
  phone.Launch(path);
  phone.Wait(0.5);
  ConvertWithKeys(phone, 30);
  EXPECT_EQ(RipOk, 1);
  ExpectEnded();
  std::string wavFile = phone.HostPath(path + ".wav");
  std::vector<uint8_t> wav = support::ReadFile(wavFile);
  ASSERT_NO_FATAL_FAILURE(ExpectWav(wav, 30));
  EXPECT_EQ(wav.size(), 245820u);
  EXPECT_EQ(support::Le32(wav, 56), 245760u);
  EXPECT_EQ(support::Le16(wav, 20), 0x11); // IMA ADPCM
  EXPECT_EQ(support::Le16(wav, 22), 1);
  EXPECT_EQ(support::Le32(wav, 24), 16000u);
  EXPECT_EQ(support::Le16(wav, 32), 256);
  EXPECT_EQ(support::Le16(wav, 38), 505);

  std::vector<int16_t> ffmpeg;
  EXPECT_EQ(support::FfmpegComplaints(wavFile, &ffmpeg), "");
  EXPECT_EQ(ffmpeg.size(), 484800u);
  support::CommandResult sox =
      support::RunCommand("sox " + support::Quoted(wavFile) + " -t raw -e signed -b 16 -");
  EXPECT_EQ(sox.status, 0);
  EXPECT_EQ(sox.err, "");
  EXPECT_EQ(sox.out.size(), 484800u * 2);

  std::vector<int16_t> expected = ExpectedAudio(source, 30);
  EXPECT_EQ(expected.size(), 484800u);
  EXPECT_GT(support::SnrDb(expected, ffmpeg, 0, expected.size()), 20);
  EXPECT_GT(support::SnrDb(expected, DecodedWav(wav), 0, expected.size()), 20);
  ExpectQuitClean(phone);
}

class ConvertQuietMode : public testing::TestWithParam<int> {};

// The quiet divisor belongs to playback; the file always gets the full level.
TEST_P(ConvertQuietMode, DoesNotLowerTheConvertedLevel) {
  Phone phone;
  std::string fixture = Fixture("m1-44k-stereo-cbr128.mp3");
  std::string path = phone.Put(fixture, "a.mp3");
  phone.Launch(path);
  if (GetParam() == 16) { // the main menu's quiet item
    phone.Press(RIGHT_SOFT);
    for (int i = 0; i < 4; i++)
      phone.Press(DOWN_BUTTON);
    phone.Press(ENTER_BUTTON);
    phone.Press(RED_BUTTON);
  }
  ASSERT_EQ(SoftVol, GetParam());
  phone.Wait(0.3);
  ConvertWithKeys(phone, 5);
  std::vector<uint8_t> wav = support::ReadFile(phone.HostPath(path + ".wav"));
  ASSERT_NO_FATAL_FAILURE(ExpectWav(wav, 5));
  std::vector<int16_t> expected = ExpectedAudio(fixture, 5), decoded = DecodedWav(wav);
  EXPECT_GT(support::SnrDb(expected, decoded, 0, expected.size()), 20);
  EXPECT_NEAR(support::Rms(decoded, 0, kChunkSamples) / support::Rms(expected, 0, kChunkSamples),
              1.0, 0.1);
  ExpectQuitClean(phone);
}

INSTANTIATE_TEST_SUITE_P(SoftVol, ConvertQuietMode, testing::Values(1, 16));

TEST(Convert, SourceShorterThanTheLengthGivesASilentTail) {
  Phone phone;
  std::string fixture = Fixture("short-1s.mp3");
  std::string path = phone.Put(fixture, "a.mp3");
  phone.Launch(path);
  ConvertWithKeys(phone, 5);
  EXPECT_EQ(RipOk, 1);
  std::vector<uint8_t> wav = support::ReadFile(phone.HostPath(path + ".wav"));
  ASSERT_NO_FATAL_FAILURE(ExpectWav(wav, 5));
  std::vector<int16_t> decoded = DecodedWav(wav);
  EXPECT_GT(support::Rms(decoded, 0, kChunkSamples / 2), 1000);
  EXPECT_EQ(support::MaxAbs(decoded, 2 * kChunkSamples, decoded.size()), 0);
  std::vector<int16_t> expected = ExpectedAudio(fixture, 5);
  EXPECT_GT(support::SnrDb(expected, decoded, 0, expected.size()), 20);
  ExpectQuitClean(phone);
}

// The last partial second of a track is converted too: a 3.6 s rising sweep
// is in the file to its last 50 ms.
TEST(Convert, SourceIsConvertedToItsLastSample) {
  support::TempDir made;
  std::string source =
      support::MakeMp3(made.path, "sweep.mp3", 44100, 2, 3.6, "sine 200-2000 gain -3");
  ASSERT_FALSE(source.empty()) << "sox or lame failed";
  Phone phone;
  std::string path = phone.Put(source, "Music\\sweep.mp3");
  phone.Launch(path);
  ConvertWithKeys(phone, 5);
  EXPECT_EQ(RipOk, 1);
  std::vector<uint8_t> wav = support::ReadFile(phone.HostPath(path + ".wav"));
  ASSERT_NO_FATAL_FAILURE(ExpectWav(wav, 5));
  std::vector<int16_t> decoded = DecodedWav(wav), expected = ExpectedAudio(source, 5);
  EXPECT_GT(support::SnrDb(expected, decoded, 0, expected.size()), 20);
  size_t end = support::SignalEnd(expected, 1000);
  ASSERT_GT(end, 3.6 * 16000);
  EXPECT_GT(support::SnrDb(expected, decoded, end - 800, end), 20);
  EXPECT_NEAR(support::Rms(decoded, end - 800, end) / support::Rms(expected, end - 800, end), 1.0,
              0.1);
  ExpectQuitClean(phone);
}

class ConvertCancel : public testing::TestWithParam<int> {};

// The chunk under way is finished and written; the header counts it.
TEST_P(ConvertCancel, DuringChunkKLeavesKPlusOneChunks) {
  const int k = GetParam();
  Phone phone;
  std::string path = phone.Put(Fixture("len-10.5s-44k-cbr128.mp3"), "a.mp3");
  phone.Launch(path);
  StartConversion(phone, 30);
  for (int i = 0; i < 20000 && !ChunkUnderWay(k); i++)
    phone.Wait(0.005);
  ASSERT_EQ(Ripping, 30);
  ASSERT_EQ(Ripping - RipLen, k);
  // The progress view shows the seconds done so far.
  RedrawNow();
  EXPECT_TRUE(support::ScreenShows("P\u0159eve\u010f. " + std::to_string(100 * k / 30) + " %"));
  phone.Press(RIGHT_SOFT);
  EXPECT_EQ(RipLen, 0);
  // Until the chunk under way is written the keypad still offers nothing.
  s8 volume = Volume;
  phone.Press(VOL_UP_BUTTON);
  EXPECT_EQ(Volume, volume) << "a key acted while the cancelled conversion was still running";
  WaitUntilConverted(phone);
  EXPECT_EQ(RipOk, 1);
  ExpectEnded();
  ExpectWav(support::ReadFile(phone.HostPath(path + ".wav")), k + 1);
  ExpectQuitClean(phone);
}

INSTANTIATE_TEST_SUITE_P(Chunks, ConvertCancel, testing::Values(0, 2));

class ConvertShortLength : public testing::TestWithParam<int> {};

// Nothing to convert: no file is made, and an older one stays as it was.
TEST_P(ConvertShortLength, BelowOneSecondWritesNothing) {
  Phone phone;
  std::string path = phone.Put(Fixture("short-1s.mp3"), "Music\\a.mp3");
  const std::vector<uint8_t> older(1000, 0xA5);
  support::WriteFile(phone.root / "drive4/Music/a.mp3.wav", older);
  phone.Launch(path);
  OutputHalt();
  RipLen = (s8)GetParam();
  RipOk = 1;
  RipRequest();
  WaitUntilConverted(phone);
  EXPECT_EQ(RipOk, 0);
  ExpectEnded();
  EXPECT_EQ(FolderEntries(phone.root / "drive4/Music"),
            (std::set<std::string>{"a.mp3", "a.mp3.wav"}));
  EXPECT_EQ(support::ReadFile(phone.root / "drive4/Music/a.mp3.wav"), older);
  ExpectQuitClean(phone);
}

INSTANTIATE_TEST_SUITE_P(RipLen, ConvertShortLength, testing::Values(0, -1));

// The new file takes the name only when complete: until then the older file
// stays as it was, and afterwards nothing of it is left.
TEST(Convert, ReplacesAnOlderLongerFileWhole) {
  Phone phone;
  std::string path = phone.Put(Fixture("len-10.5s-44k-cbr128.mp3"), "Music\\a.mp3");
  std::string wavFile = phone.root / "drive4/Music/a.mp3.wav";
  const std::vector<uint8_t> older(300000, 0xA5);
  support::WriteFile(wavFile, older);
  phone.Launch(path);
  StartConversion(phone, 5);
  for (int i = 0; i < 20000 && !ChunkUnderWay(1); i++)
    phone.Wait(0.005);
  ASSERT_TRUE(ChunkUnderWay(1));
  EXPECT_EQ(support::ReadFile(wavFile), older);
  EXPECT_EQ(FolderEntries(phone.root / "drive4/Music"),
            (std::set<std::string>{"a.mp3", "a.mp3.wav", "~Lyrnix0"}));
  WaitUntilConverted(phone);
  EXPECT_EQ(RipOk, 1);
  ExpectWav(support::ReadFile(wavFile), 5);
  EXPECT_EQ(FolderEntries(phone.root / "drive4/Music"),
            (std::set<std::string>{"a.mp3", "a.mp3.wav"}));
  ExpectQuitClean(phone);
}

struct FailureCase {
  const char *name;
  void (*arrange)(Phone &phone);
};

void PrintTo(const FailureCase &c, std::ostream *out) { *out << c.name; }

class ConvertFailure : public testing::TestWithParam<FailureCase> {};

// Whatever goes wrong, no partial file is left, the screen says the file
// could not be written, and the program goes on.
TEST_P(ConvertFailure, LeavesNoFileAndEndsIdle) {
  Phone phone;
  std::string path = phone.Put(Fixture("m1-44k-stereo-cbr128.mp3"), "Music\\a.mp3");
  phone.Launch(path);
  GetParam().arrange(phone);
  RipOk = 1;
  ConvertWithKeys(phone, 5);
  ExpectFailureNoted(phone);
  EXPECT_EQ(FolderEntries(phone.root / "drive4/Music"), std::set<std::string>{"a.mp3"});
  ExpectQuitClean(phone);
}

INSTANTIATE_TEST_SUITE_P(
    Drives, ConvertFailure,
    testing::Values(
        FailureCase{"ReadOnlyDrive",
                    [](Phone &phone) { host::MapDrive('4', phone.root / "drive4", true); }},
        FailureCase{"LockedFolder", [](Phone &phone) { LockFolder(phone.root / "drive4/Music"); }},
        FailureCase{"FullAfterTwoChunks",
                    [](Phone &) { host::SetDriveFreeBytes('4', 60 + 2 * 8192 + 100); }},
        FailureCase{"Full", [](Phone &) { host::SetDriveFreeBytes('4', 0); }}),
    [](const testing::TestParamInfo<FailureCase> &info) { return std::string(info.param.name); });

class ConvertLongName : public testing::TestWithParam<int> {};

// "<path>.wav" must fit the 256-byte name buffer: 251 path bytes do, 252 not.
TEST_P(ConvertLongName, IsConvertedOnlyWhenItsWavNameFits) {
  const size_t length = (size_t)GetParam();
  Phone phone;
  std::string folder(length - 3 - 1 - 5, 'd');
  std::string path = phone.Put(Fixture("short-1s.mp3"), folder + "\\x.mp3");
  ASSERT_EQ(path.size(), length);
  phone.Launch(phone.Put(Fixture("short-1s.mp3"), "a.mp3"));
  std::snprintf(filename, PATH_BYTES, "%s", path.c_str());
  ConvertWithKeys(phone, 5);
  bool fits = length <= 251;
  if (fits) {
    EXPECT_EQ(RipOk, 1);
    ExpectEnded();
  } else {
    ExpectFailureNoted(phone);
  }
  std::set<std::string> expected = {"x.mp3"};
  if (fits)
    expected.insert("x.mp3.wav");
  EXPECT_EQ(FolderEntries(phone.root / ("drive4/" + folder)), expected);
  if (fits)
    ExpectWav(support::ReadFile(phone.root / ("drive4/" + folder + "/x.mp3.wav")), 5);
  ExpectQuitClean(phone);
}

INSTANTIATE_TEST_SUITE_P(PathBytes, ConvertLongName, testing::Values(251, 252));

// What is at path, to tell whether it was changed: its kind and what it
// holds or where it leads.
std::string Snapshot(const std::string &path) {
  struct stat info;
  if (lstat(path.c_str(), &info) != 0)
    return "nothing";
  if (S_ISLNK(info.st_mode))
    return "link to " + fs::read_symlink(path).string();
  if (S_ISFIFO(info.st_mode))
    return "FIFO";
  if (S_ISDIR(info.st_mode)) {
    std::string listing = "folder:";
    for (const std::string &name : FolderEntries(path))
      listing += " " + name;
    return listing;
  }
  std::vector<uint8_t> bytes = support::ReadFile(path);
  return "file of mode " + std::to_string(info.st_mode & 07777) + ": " +
         std::string(bytes.begin(), bytes.end());
}

// Names like the temporary ones that are not: the program never touches them.
const std::vector<std::string> kLookAlikes = {"~Lyrnix", "~Lyrnix10", "~Lyrnix0.wav", "Lyrnix0",
                                              "a.mp3.wa~"};

struct TakenCase {
  const char *name;
  // Puts what the case is about at `folder`/~Lyrnix0; `outside` is a folder
  // beside the drives.
  void (*arrange)(const std::string &folder, const std::string &outside);
  bool ours; // a file left by a conversion that never ended: it goes
};

void PrintTo(const TakenCase &c, std::ostream *out) { *out << c.name; }

class ConvertTemporaryNames : public testing::TestWithParam<TakenCase> {};

// "~Lyrnix0" to "~Lyrnix9" are the program's own names. Files left under
// them by conversions that never ended (here ~Lyrnix1 to ~Lyrnix9, and
// ~Lyrnix0 where it is one too) are deleted by the next conversion in that
// folder, which then succeeds; whatever else has such a name is passed over
// and left as it was, and so is everything it leads to.
TEST_P(ConvertTemporaryNames, StaleOnesGoTheRestStaysTheConversionSucceeds) {
  Phone phone;
  std::string path = phone.Put(Fixture("short-1s.mp3"), "Music\\a.mp3");
  std::string folder = phone.root / "drive4/Music", outside = phone.root / "outside";
  fs::create_directories(outside);
  support::WriteFile(outside + "/secret.txt", {'s'});
  for (const std::string &name : kLookAlikes)
    support::WriteFile(folder + "/" + name, {'x'});
  for (int i = 1; i < 10; i++)
    support::WriteFile(folder + "/~Lyrnix" + std::to_string(i), std::vector<uint8_t>(8192, 'l'));
  GetParam().arrange(folder, outside);
  const std::string odd = Snapshot(folder + "/~Lyrnix0");
  const std::vector<uint8_t> source = support::ReadFile(folder + "/a.mp3");
  phone.Launch(path);
  ConvertWithKeys(phone, 5);
  EXPECT_EQ(RipOk, 1);
  ExpectEnded();
  ExpectWav(support::ReadFile(folder + "/a.mp3.wav"), 5);
  std::set<std::string> expected(kLookAlikes.begin(), kLookAlikes.end());
  expected.insert({"a.mp3", "a.mp3.wav"});
  if (!GetParam().ours)
    expected.insert("~Lyrnix0");
  EXPECT_EQ(FolderEntries(folder), expected);
  EXPECT_EQ(Snapshot(folder + "/~Lyrnix0"), GetParam().ours ? "nothing" : odd);
  for (const std::string &name : kLookAlikes)
    EXPECT_EQ(support::ReadFile(folder + "/" + name), std::vector<uint8_t>{'x'}) << name;
  EXPECT_EQ(support::ReadFile(folder + "/a.mp3"), source);
  EXPECT_EQ(FolderEntries(outside), std::set<std::string>{"secret.txt"});
  EXPECT_EQ(support::ReadFile(outside + "/secret.txt"), std::vector<uint8_t>{'s'});
  ExpectQuitClean(phone);
}

INSTANTIATE_TEST_SUITE_P(
    Taken, ConvertTemporaryNames,
    testing::Values(TakenCase{"TenLeftBehind",
                              [](const std::string &folder, const std::string &) {
                                support::WriteFile(folder + "/~Lyrnix0",
                                                   std::vector<uint8_t>(60, 'l'));
                              },
                              true},
                    TakenCase{"LeftBehindInAnotherCase",
                              [](const std::string &folder, const std::string &) {
                                support::WriteFile(folder + "/~LYRNIX0", {'l'});
                              },
                              true},
                    TakenCase{"Folder",
                              [](const std::string &folder, const std::string &) {
                                fs::create_directories(folder + "/~Lyrnix0");
                                support::WriteFile(folder + "/~Lyrnix0/inside", {'i'});
                              },
                              false},
                    TakenCase{"Fifo",
                              [](const std::string &folder, const std::string &) {
                                ASSERT_EQ(mkfifo((folder + "/~Lyrnix0").c_str(), 0644), 0);
                              },
                              false},
                    TakenCase{"DanglingLink",
                              [](const std::string &folder, const std::string &outside) {
                                fs::create_symlink(outside + "/missing", folder + "/~Lyrnix0");
                              },
                              false},
                    TakenCase{"OutsideLink",
                              [](const std::string &folder, const std::string &outside) {
                                fs::create_symlink(outside + "/secret.txt", folder + "/~Lyrnix0");
                              },
                              false},
                    TakenCase{"LinkToTheSource",
                              [](const std::string &folder, const std::string &) {
                                fs::create_symlink("a.mp3", folder + "/~Lyrnix0");
                              },
                              false},
                    TakenCase{"UnreadableFile",
                              [](const std::string &folder, const std::string &) {
                                support::WriteFile(folder + "/~Lyrnix0", {'u'});
                                fs::permissions(folder + "/~Lyrnix0", fs::perms::none);
                              },
                              false},
                    TakenCase{"WriteProtectedFile",
                              [](const std::string &folder, const std::string &) {
                                support::WriteFile(folder + "/~Lyrnix0", {'w'});
                                fs::permissions(folder + "/~Lyrnix0", fs::perms::owner_read);
                              },
                              false}),
    [](const testing::TestParamInfo<TakenCase> &info) { return std::string(info.param.name); });

// A file another copy of the program is writing (it holds the drives' lock
// of a file open for writing) is neither deleted nor written.
TEST(Convert, AFileUnderWayInAnotherCopyIsLeftAlone) {
  Phone phone;
  std::string path = phone.Put(Fixture("short-1s.mp3"), "Music\\a.mp3");
  std::string folder = phone.root / "drive4/Music";
  support::WriteFile(folder + "/~Lyrnix0", std::vector<uint8_t>(100, 'o'));
  int other = open((folder + "/~Lyrnix0").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(other, 0);
  ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
  phone.Launch(path);
  ConvertWithKeys(phone, 5);
  EXPECT_EQ(RipOk, 1);
  ExpectWav(support::ReadFile(folder + "/a.mp3.wav"), 5);
  EXPECT_EQ(FolderEntries(folder), (std::set<std::string>{"a.mp3", "a.mp3.wav", "~Lyrnix0"}));
  EXPECT_EQ(support::ReadFile(folder + "/~Lyrnix0"), std::vector<uint8_t>(100, 'o'));
  close(other);
  ExpectQuitClean(phone);
}

// With every temporary name taken by something that is not the program's
// there is nowhere to write: nothing is converted, nothing of the user's is
// touched, and the screen says so.
TEST(Convert, NoTemporaryNameLeftConvertsNothingAndSaysSo) {
  Phone phone;
  std::string path = phone.Put(Fixture("short-1s.mp3"), "a.mp3");
  std::string folder = phone.root / "drive4";
  for (int i = 0; i < 10; i++)
    fs::create_directories(folder + "/~Lyrnix" + std::to_string(i));
  std::set<std::string> before = FolderEntries(folder);
  phone.Launch(path);
  RipOk = 1;
  ConvertWithKeys(phone, 5);
  ExpectFailureNoted(phone);
  EXPECT_EQ(FolderEntries(folder), before);
  for (int i = 0; i < 10; i++)
    EXPECT_TRUE(fs::is_directory(folder + "/~Lyrnix" + std::to_string(i)));
  ExpectQuitClean(phone);
}

// The start key shows the progress view at once, and it stays while the
// first second is converted; the set-up's labels are gone.
TEST(Convert, ProgressViewShowsFromTheStartKeyOn) {
  Phone phone;
  std::string path = phone.Put(Fixture("len-10.5s-44k-cbr128.mp3"), "a.mp3");
  phone.Launch(path);
  StartConversion(phone, 30);
  // The right soft key's label.
  const std::string stop = support::Text("Stop", 82, 160, 130, 176, 3, 2, 0, 32);
  EXPECT_EQ(support::Describe(host::FrameLog()),
            (std::vector<std::string>{
                support::Picture("0:\\ZBin\\mp3\\main.png", 0, 0),
                support::Frame(8, 59, 120, 82, 0, 4, 32), support::Frame(8, 59, 8, 82, 0, 4, 4),
                support::Text("Převeď. 0 %", 0, 60, 130, 130, 3, 2, 2, 32), stop}));
  phone.Wait(0.3);
  ASSERT_EQ(Ripping, 30);
  // What the screen shows is what the last redraw drew.
  std::vector<std::string> shown = support::Describe(host::FrameLog());
  ASSERT_EQ(shown.size(), 5u);
  int done = Ripping - RipLen;
  EXPECT_EQ(shown[3], support::Text("Převeď. " + std::to_string(100 * done / 30) + " %", 0, 60, 130,
                                    130, 3, 2, 2, 32));
  EXPECT_EQ(shown[4], stop);
  WaitUntilConverted(phone);
  ExpectQuitClean(phone);
}

struct QueuedCase {
  const char *name;
  std::vector<int> keys; // pressed back to back after the start key
  bool plays;            // the last key starts playback
  bool menu;             // the last key opens the main menu
};

void PrintTo(const QueuedCase &c, std::ostream *out) { *out << c.name; }

class ConvertWithdrawn : public testing::TestWithParam<QueuedCase> {};

// A cancel between the start key and the helper process taking up the
// conversion withdraws it: the queued conversion never opens the source nor
// makes, writes or replaces a file, and the keys after the cancel act as in
// the player view.
TEST_P(ConvertWithdrawn, ConvertsNothingOpensNothingWritesNothing) {
  Phone phone;
  std::string path = phone.Put(Fixture("len-10.5s-44k-cbr128.mp3"), "Music\\a.mp3");
  std::string folder = phone.root / "drive4/Music";
  const std::vector<uint8_t> older(HEADER_BYTES + 3 * kChunkBytes, 0xA5);
  support::WriteFile(folder + "/a.mp3.wav", older);
  phone.Launch(path);
  phone.Wait(0.5);
  StartConversion(phone, 5);
  ASSERT_EQ(MP3Buf, nullptr);
  for (int key : GetParam().keys)
    phone.Press(key);
  EXPECT_EQ(Ripping, 0);
  EXPECT_EQ(RipLen, 0);
  EXPECT_EQ(Playing, GetParam().plays ? 1 : 0);
  EXPECT_EQ(MenuActive, GetParam().menu ? 1 : 0);
  // Only the play key opened the source; the queued conversion must not open
  // it again over it, nor begin at all.
  u8 *source = MP3Buf;
  EXPECT_EQ(source != nullptr, GetParam().plays);
  for (int i = 0; i < 600; i++) {
    phone.Wait(0.005);
    ASSERT_EQ(MP3Buf, source) << "the source was opened again at " << phone.session.Seconds();
    ASSERT_EQ(Ripping, 0) << "the withdrawn conversion began";
  }
  EXPECT_EQ(PlayTime > 0, GetParam().plays);
  EXPECT_EQ(FolderEntries(folder), (std::set<std::string>{"a.mp3", "a.mp3.wav"}));
  EXPECT_EQ(support::ReadFile(folder + "/a.mp3.wav"), older);
  ExpectQuitClean(phone);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, ConvertWithdrawn,
    testing::Values(QueuedCase{"CancelThenPlay", {LEFT_SOFT, LEFT_SOFT}, true, false},
                    QueuedCase{"RedThenOk", {RED_BUTTON, ENTER_BUTTON}, true, false},
                    QueuedCase{"CancelThenStart", {LEFT_SOFT, RIGHT_SOFT}, false, true},
                    QueuedCase{"Red", {RED_BUTTON}, false, false},
                    QueuedCase{"Stop", {RIGHT_SOFT}, false, false}),
    [](const testing::TestParamInfo<QueuedCase> &info) { return std::string(info.param.name); });

// Between the start key and the conversion every other key does nothing:
// no transport key, no redraw; the conversion then runs as asked.
TEST(Convert, OtherKeysWhileQueuedDoNothing) {
  Phone phone;
  std::string path = phone.Put(Fixture("short-1s.mp3"), "a.mp3");
  phone.Launch(path);
  StartConversion(phone, 5);
  s8 volume = Volume;
  std::vector<std::string> shown = support::Describe(host::FrameLog());
  for (int message : {KEY_DOWN, LONG_PRESS})
    for (int key : {VOL_UP_BUTTON, VOL_DOWN_BUTTON, ENTER_BUTTON, UP_BUTTON, DOWN_BUTTON,
                    LEFT_BUTTON, RIGHT_BUTTON})
      host::SendKey(key, message);
  EXPECT_EQ(Volume, volume);
  EXPECT_EQ(Playing, 0);
  EXPECT_EQ(MenuActive, 0);
  EXPECT_EQ(Ripping, 5);
  EXPECT_EQ(RipLen, 5);
  EXPECT_EQ(MP3Buf, nullptr);
  EXPECT_EQ(support::Describe(host::FrameLog()), shown);
  WaitUntilConverted(phone);
  EXPECT_EQ(RipOk, 1);
  ExpectEnded();
  ExpectWav(support::ReadFile(phone.HostPath(path + ".wav")), 5);
  ExpectQuitClean(phone);
}

// A conversion withdrawn and asked for again before the helper process has
// run converts once, with the length asked for last.
TEST(Convert, WithdrawnAndStartedAgainConvertsOnce) {
  Phone phone;
  std::string path = phone.Put(Fixture("short-1s.mp3"), "a.mp3");
  phone.Launch(path);
  StartConversion(phone, 5);
  phone.Press(LEFT_SOFT);
  ASSERT_EQ(RipLen, 0);
  OpenConversionSetUp(phone);
  for (int i = 0; i < 24; i++)
    phone.Press(LEFT_BUTTON);
  ASSERT_EQ(RipLen, 6);
  phone.Press(RIGHT_SOFT);
  WaitUntilConverted(phone);
  EXPECT_EQ(RipOk, 1);
  ExpectWav(support::ReadFile(phone.HostPath(path + ".wav")), 6);
  phone.Wait(2);
  EXPECT_EQ(Ripping, 0);
  ExpectWav(support::ReadFile(phone.HostPath(path + ".wav")), 6);
  ExpectQuitClean(phone);
}

// The pump would otherwise stop the output, and close the source, only at
// its next tick: a start key pressed before then would share the source.
TEST(Convert, ChoosingTheConversionStopsTheOutputAtOnce) {
  Phone phone;
  std::string path = phone.Put(Fixture("m1-44k-stereo-cbr128.mp3"), "a.mp3");
  phone.Launch(path);
  phone.Wait(0.5);
  OpenConversionSetUp(phone);
  EXPECT_EQ(Playing, 0);
  EXPECT_EQ(RipLen, 30);
  ASSERT_EQ(MP3Buf, nullptr) << "the source is still open when the set-up shows";
  for (int i = 0; i < 25; i++)
    phone.Press(LEFT_BUTTON);
  phone.Press(RIGHT_SOFT);
  WaitUntilConverted(phone);
  EXPECT_EQ(RipOk, 1);
  ExpectWav(support::ReadFile(phone.HostPath(path + ".wav")), 5);
  ExpectQuitClean(phone);
}

// A key script through the lyrnix executable: set-up, the shortest length,
// start, cancel, and the red key that closes the app.
TEST(Convert, ScriptedSetUpStartCancelAndClose) {
  support::TempDir dir;
  std::string script = "wait 1\npress right-soft\npress down\npress down\npress ok\nwait 0.2\n";
  for (int i = 0; i < 26; i++)
    script += "press left\n";
  script += "press right-soft\nwait 0.6\npress right-soft\nwait 3\nquit\n";
  support::CommandResult run =
      support::RunKeyScript(dir.path, Fixture("len-10.5s-44k-cbr128.mp3"), script);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  std::vector<uint8_t> wav = support::ReadFile(dir / "d4/a.mp3.wav");
  ASSERT_GE(wav.size(), (size_t)HEADER_BYTES + kChunkBytes);
  uint32_t chunks = (uint32_t)((wav.size() - HEADER_BYTES) / kChunkBytes);
  EXPECT_LT(chunks, 5u) << "the cancel was lost";
  ExpectWav(wav, chunks);
}

struct CommandLineCase {
  const char *name;
  std::string mp3; // a fixture, or "long.mp3" or "vbr.mp3" (made by MadeMp3)
  std::string options;
  uint32_t chunks;
  std::string note; // what the line says after the length
};

void PrintTo(const CommandLineCase &c, std::ostream *out) { *out << c.name; }

// A 130 s file, longer than the phone converts, and a VBR file without the
// header that would tell its length: only counting its frames does.
std::string MadeMp3(const std::string &folder, const std::string &name) {
  if (name == "long.mp3")
    return support::MakeMp3(folder, name, 8000, 1, 130, "sine 440", "-b 8");
  return support::MakeMp3(folder, name, 44100, 1, 7.3, "sine 300-3000", "-V 0 -t");
}

class CommandLineConvert : public testing::TestWithParam<CommandLineCase> {};

// Without a terminal, one line per file; by default the file's own length.
TEST_P(CommandLineConvert, WritesTheWavBesideTheFile) {
  const CommandLineCase &c = GetParam();
  support::TempDir dir, made;
  std::string source = fs::exists(Fixture(c.mp3)) ? Fixture(c.mp3) : MadeMp3(made.path, c.mp3);
  ASSERT_FALSE(source.empty()) << "sox or lame failed";
  std::string mp3 = dir / "song.mp3";
  fs::copy_file(source, mp3);
  support::CommandResult run = RunConvert(dir, support::Quoted(mp3) + c.options);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out,
            "song.mp3 \u2192 song.mp3.wav, " + std::to_string(c.chunks) + " s" + c.note + "\n");
  std::vector<uint8_t> wav = support::ReadFile(mp3 + ".wav");
  ExpectWav(wav, c.chunks);
  std::vector<int16_t> decoded;
  EXPECT_EQ(support::FfmpegComplaints(mp3 + ".wav", &decoded), "");
  EXPECT_EQ(decoded.size(), c.chunks * kChunkSamples);
}

INSTANTIATE_TEST_SUITE_P(
    Lengths, CommandLineConvert,
    testing::Values(
        CommandLineCase{"ShortFileGetsTheShortest", "m1-44k-stereo-cbr128.mp3", "", 5, ""},
        CommandLineCase{"OwnLengthRoundedUp", "len-10.5s-44k-cbr128.mp3", "", 11, ""},
        CommandLineCase{"VbrWithoutHeader", "vbr.mp3", "", 8, ""},
        // 3 s at 44100 Hz, then 3.06 s at 22050 Hz: each part at its own rate.
        CommandLineCase{"RateChangesWithinTheFile", "format-change.mp3", "", 7, ""},
        CommandLineCase{"LongerThanThePhoneConverts", "long.mp3", "", 127,
                        "; the first 127 s of 2:10 were converted, the phone's longest"},
        CommandLineCase{"SecondsGiven", "len-10.5s-44k-cbr128.mp3", " --seconds 7", 7, ""}),
    [](const testing::TestParamInfo<CommandLineCase> &info) {
      return std::string(info.param.name);
    });

struct RefusedCase {
  const char *name;
  // Puts the file to convert at dir/Music/song.mp3 (or not) and whatever
  // else the case needs; returns the path to give.
  std::string (*arrange)(const support::TempDir &dir);
  const char *reason;
};

void PrintTo(const RefusedCase &c, std::ostream *out) { *out << c.name; }

std::string Copied(const support::TempDir &dir, const char *fixture) {
  fs::copy_file(Fixture(fixture), dir / "Music/song.mp3");
  return dir / "Music/song.mp3";
}

class CommandLineConvertRefused : public testing::TestWithParam<RefusedCase> {};

// Refused with one line naming the file and why, a nonzero exit, and the
// folder as it was: no .wav made, an older one not replaced.
TEST_P(CommandLineConvertRefused, OneLineAndTheFolderUnchanged) {
  support::TempDir dir;
  fs::create_directories(dir / "Music");
  std::string path = GetParam().arrange(dir);
  support::WriteFile(dir / "Music/song.mp3.wav", {1, 2, 3});
  std::string as, program = support::LyrnixBinary();
  if (std::string(GetParam().name) == "Unreadable") {
    fs::permissions(dir / "Music/song.mp3", fs::perms::none);
    if (geteuid() == 0) {
      // Root reads every file: the refusal is met as an ordinary user, who
      // runs a copy of the program in the test's folder, since the build may
      // lie where only root goes (a clone in /root).
      for (auto &entry : fs::recursive_directory_iterator(dir.path))
        if (entry.is_directory())
          fs::permissions(entry.path(), fs::perms::all);
      fs::permissions(dir.path, fs::perms::all);
      as = "setpriv --reuid=65534 --regid=65534 --clear-groups";
      program = dir / "lyrnix";
      fs::copy_file(support::LyrnixBinary(), program);
      fs::permissions(program, fs::perms::owner_all | fs::perms::group_read |
                                   fs::perms::group_exec | fs::perms::others_read |
                                   fs::perms::others_exec);
      support::CommandResult runs =
          support::RunCommand(as + " " + support::Quoted(program) + " --version");
      if (runs.status != 0)
        GTEST_SKIP() << "an ordinary user cannot run the program here (" << runs.err
                     << "), so this refusal cannot be met as one";
    }
  }
  std::set<std::string> before = support::FolderTree(dir / "Music");
  support::CommandResult run = RunConvert(dir, support::Quoted(path), as, program);
  EXPECT_NE(run.status, 0);
  EXPECT_NE(run.status, 124) << "the conversion blocked";
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  EXPECT_NE(run.err.find(path), std::string::npos) << run.err;
  EXPECT_NE(run.err.find(GetParam().reason), std::string::npos) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(support::FolderTree(dir / "Music"), before);
  EXPECT_EQ(support::ReadFile(dir / "Music/song.mp3.wav"), (std::vector<uint8_t>{1, 2, 3}));
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, CommandLineConvertRefused,
    testing::Values(
        RefusedCase{"NotMp3",
                    [](const support::TempDir &dir) { return Copied(dir, "not-audio.mp3"); },
                    "is not an MP3 file"},
        RefusedCase{"TagWithoutAudio",
                    [](const support::TempDir &dir) { return Copied(dir, "id3v2-only.mp3"); },
                    "is not an MP3 file"},
        // Headers in it, one of free format, but none that another confirms.
        RefusedCase{"RandomBytes",
                    [](const support::TempDir &dir) { return Copied(dir, "random-bytes.mp3"); },
                    "is not an MP3 file"},
        RefusedCase{"Empty", [](const support::TempDir &dir) { return Copied(dir, "empty.mp3"); },
                    "is empty"},
        RefusedCase{"Unreadable",
                    [](const support::TempDir &dir) { return Copied(dir, "short-1s.mp3"); },
                    "cannot read"},
        RefusedCase{"Missing", [](const support::TempDir &dir) { return dir / "Music/song.mp3"; },
                    "no such file"},
        RefusedCase{"Folder",
                    [](const support::TempDir &dir) {
                      fs::create_directories(dir / "Music/song.mp3");
                      return dir / "Music/song.mp3";
                    },
                    "is a folder"},
        RefusedCase{"Fifo",
                    [](const support::TempDir &dir) {
                      mkfifo((dir / "Music/song.mp3").c_str(), 0644);
                      return dir / "Music/song.mp3";
                    },
                    "is not a regular file"},
        RefusedCase{"LaunchPathTooLong",
                    [](const support::TempDir &dir) {
                      // Inside drive 4: (~/Music) the phone path is 4:\<folder>\song.mp3.
                      std::string folder = dir / ("Music/" + std::string(120, 'd'));
                      fs::create_directories(folder);
                      fs::copy_file(Fixture("short-1s.mp3"), folder + "/song.mp3");
                      return folder + "/song.mp3";
                    },
                    "the phone takes at most 127"}),
    [](const testing::TestParamInfo<RefusedCase> &info) { return std::string(info.param.name); });

// Phone paths and --drive work as for playing; with --drive 0= the user's
// own settings and skin (the default drive 0:) are never touched, and the
// drive given is only read: neither settings nor a skin are written there.
TEST(CommandLineConvertDrives, PhonePathOnTheDrivesGiven) {
  support::TempDir dir;
  fs::create_directories(dir / "d0");
  fs::create_directories(dir / "d4/Music");
  fs::copy_file(Fixture("short-1s.mp3"), dir / "d4/Music/a.mp3");
  support::CommandResult run =
      RunConvert(dir, "--drive 0=" + support::Quoted(dir / "d0") +
                          " --drive 4=" + support::Quoted(dir / "d4") + " '4:\\Music\\a.mp3'");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "a.mp3 \u2192 a.mp3.wav, 5 s\n");
  ExpectWav(support::ReadFile(dir / "d4/Music/a.mp3.wav"), 5);
  EXPECT_FALSE(fs::exists(dir / ".local")) << "the default drive 0: was made";
  EXPECT_TRUE(fs::is_empty(dir / "d0")) << "a conversion wrote to its read-only drive 0:";
}

// The characters before each bar, counted as characters: the same for an
// accented name as for a plain one.
std::vector<size_t> BarColumns(const std::string &terminal) {
  std::vector<size_t> columns;
  size_t start = 0;
  for (size_t at = 0; at <= terminal.size(); at++) {
    if (at < terminal.size() && terminal[at] != '\r' && terminal[at] != '\n')
      continue;
    std::string line = terminal.substr(start, at - start);
    size_t bar = line.find(" [");
    if (bar != std::string::npos)
      columns.push_back((size_t)std::count_if(line.begin(), line.begin() + bar, [](char c) {
        return ((unsigned char)c & 0xC0) != 0x80;
      }));
    start = at + 1;
  }
  return columns;
}

TEST(CommandLineConvertTerminal, BarsStayAlignedWithAccentedNames) {
  support::TempDir dir;
  std::string accented = dir / "P\u0159\u00edli\u0161 \u017elu\u0165ou\u010dk\u00fd.mp3";
  std::string plain = dir / "plain.mp3";
  fs::copy_file(Fixture("short-1s.mp3"), accented);
  fs::copy_file(Fixture("short-1s.mp3"), plain);
  std::string command =
      "env -u XDG_DATA_HOME -u XDG_MUSIC_DIR -u XDG_CONFIG_HOME HOME=" + support::Quoted(dir.path) +
      " " + support::Quoted(support::LyrnixBinary()) + " convert " + support::Quoted(accented) +
      " " + support::Quoted(plain);
  // `script` gives the command a terminal.
  support::CommandResult run =
      support::RunCommand("script -qec " + support::Quoted(command) + " /dev/null");
  EXPECT_EQ(run.status, 0) << run.out;
  std::vector<size_t> columns = BarColumns(run.out);
  ASSERT_GE(columns.size(), 2u) << run.out;
  for (size_t column : columns)
    EXPECT_EQ(column, columns[0]) << run.out;
  size_t full = 0;
  for (size_t at = run.out.find("100 %"); at != std::string::npos;
       at = run.out.find("100 %", at + 1))
    full++;
  EXPECT_EQ(full, 2u) << "one 100 % a file";
}

// A file that cannot be written after all (a folder without write
// permission) leaves nothing behind either.
TEST(CommandLineConvertFailure, UnwritableFolderExitsNonzeroWithOneLine) {
  support::TempDir dir;
  fs::create_directories(dir / "music");
  std::string mp3 = dir / "music/song.mp3";
  fs::copy_file(Fixture("m1-44k-stereo-cbr128.mp3"), mp3);
  LockFolder(dir / "music");
  support::CommandResult run = RunConvert(dir, "--quiet " + support::Quoted(mp3));
  EXPECT_NE(run.status, 0);
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  EXPECT_NE(run.err.find("song.mp3"), std::string::npos) << run.err;
  EXPECT_EQ(support::FolderTree(dir / "music"), std::set<std::string>{"song.mp3"});
}

// On a drive with no room left, a small file system of its own mounted in a
// mount namespace of the run's own, the line says that the drive is full,
// and nothing is left behind on it.
TEST(CommandLineConvertFailure, AFullDriveIsSaidToBeFull) {
  if (support::RunCommand("unshare --mount true").status != 0)
    GTEST_SKIP() << "no mount namespace here to mount a small file system in";
  support::TempDir dir;
  fs::create_directories(dir / "full");
  // 64 KB: the song (48 KB) and the first seconds of its conversion.
  std::string full = support::Quoted(dir / "full");
  std::string run = "mount -t tmpfs -o size=64k lyrnix-full " + full + " || exit 90; cp " +
                    support::Quoted(Fixture("m1-44k-stereo-cbr128.mp3")) + " " + full +
                    "/song.mp3; env -u XDG_DATA_HOME -u XDG_MUSIC_DIR -u XDG_CONFIG_HOME HOME=" +
                    support::Quoted(dir.path) + " timeout 120 " +
                    support::Quoted(support::LyrnixBinary()) + " convert --quiet --seconds 30 " +
                    full + "/song.mp3; status=$?; ls -A " + full + "; exit $status";
  support::CommandResult converted =
      support::RunCommand("unshare --mount sh -c " + support::Quoted(run));
  ASSERT_NE(converted.status, 90) << "tmpfs could not be mounted: " << converted.err;
  EXPECT_EQ(converted.status, 1) << converted.err;
  EXPECT_EQ(converted.err, "lyrnix: the drive of song.mp3.wav is full: nothing was converted\n");
  EXPECT_EQ(converted.out, "song.mp3\n") << "left on the drive";
}

// With every name a conversion is written under first taken by something
// it may not replace, the line says so, and each is left as it was.
TEST(CommandLineConvertFailure, EveryTemporaryNameTakenIsSaidSo) {
  support::TempDir dir;
  fs::create_directories(dir / "music");
  std::string mp3 = dir / "music/song.mp3";
  fs::copy_file(Fixture("short-1s.mp3"), mp3);
  for (int i = 0; i < 10; i++)
    fs::create_directories(dir / ("music/~Lyrnix" + std::to_string(i)));
  std::set<std::string> before = support::FolderTree(dir / "music");
  support::CommandResult run = RunConvert(dir, "--quiet " + support::Quoted(mp3));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "lyrnix: song.mp3.wav is written under ~Lyrnix0 to ~Lyrnix9 first, and each "
                     "of these names is taken in its folder by something that is not a file it "
                     "may replace: nothing was converted\n");
  EXPECT_EQ(support::FolderTree(dir / "music"), before);
}

// The lines of a command's standard error and output that tell how it ended.
std::string Said(const support::CommandResult &run) { return run.err + run.out; }

// A conversion killed midway leaves its temporary file behind; the next
// conversion in that folder deletes it and converts as if it had never been.
TEST(CommandLineConvertFailure, WhatAKilledConversionLeftGoesWithTheNext) {
  support::TempDir dir, made;
  std::string source = MadeMp3(made.path, "long.mp3");
  ASSERT_FALSE(source.empty()) << "sox or lame failed";
  fs::create_directories(dir / "music");
  std::string mp3 = dir / "music/song.mp3", left = dir / "music/~Lyrnix0";
  fs::copy_file(source, mp3);
  std::string command =
      "exec env -u XDG_DATA_HOME -u XDG_MUSIC_DIR HOME=" + support::Quoted(dir.path) + " " +
      support::Quoted(support::LyrnixBinary()) + " convert --quiet " + support::Quoted(mp3);
  const char *argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
  pid_t pid;
  ASSERT_EQ(posix_spawn(&pid, "/bin/sh", nullptr, nullptr, (char *const *)argv, environ), 0);
  // Killed once the first second is written, of the 127 it converts.
  struct stat info;
  for (int i = 0; i < 60000 && !(stat(left.c_str(), &info) == 0 && info.st_size > 8192); i++)
    usleep(1000);
  kill(pid, SIGKILL);
  int status;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the conversion ended before it was killed";
  ASSERT_EQ(support::FolderTree(dir / "music"), (std::set<std::string>{"song.mp3", "~Lyrnix0"}));
  support::CommandResult run = RunConvert(dir, "--quiet " + support::Quoted(mp3));
  EXPECT_EQ(run.status, 0) << Said(run);
  EXPECT_EQ(support::FolderTree(dir / "music"),
            (std::set<std::string>{"song.mp3", "song.mp3.wav"}));
  ExpectWav(support::ReadFile(mp3 + ".wav"), 127);
}

// Two copies converting in one folder at once (with drives 0: of their own)
// keep to their own files: the second passes over the first's file under
// way, deletes only what was left behind, and both files come out whole.
TEST(CommandLineConvertTwoCopies, EachKeepsToItsOwnFiles) {
  Phone phone;
  std::string path = phone.Put(Fixture("len-10.5s-44k-cbr128.mp3"), "Music\\a.mp3");
  std::string folder = phone.root / "drive4/Music";
  fs::copy_file(Fixture("short-1s.mp3"), folder + "/b.mp3");
  phone.Launch(path);
  StartConversion(phone, 11);
  for (int i = 0; i < 20000 && !ChunkUnderWay(1); i++)
    phone.Wait(0.005);
  ASSERT_TRUE(ChunkUnderWay(1));
  ASSERT_EQ(FolderEntries(folder), (std::set<std::string>{"a.mp3", "b.mp3", "~Lyrnix0"}));
  // Meanwhile a third copy was killed converting there; the first stands
  // still, its file open, while the second converts.
  support::WriteFile(folder + "/~Lyrnix5", {'l'});
  support::TempDir home;
  support::CommandResult run = RunConvert(home, "--quiet " + support::Quoted(folder + "/b.mp3"));
  EXPECT_EQ(run.status, 0) << Said(run);
  EXPECT_EQ(FolderEntries(folder),
            (std::set<std::string>{"a.mp3", "b.mp3", "b.mp3.wav", "~Lyrnix0"}));
  ExpectWav(support::ReadFile(folder + "/b.mp3.wav"), 5);
  WaitUntilConverted(phone);
  EXPECT_EQ(RipOk, 1);
  ExpectWav(support::ReadFile(folder + "/a.mp3.wav"), 11);
  EXPECT_EQ(FolderEntries(folder),
            (std::set<std::string>{"a.mp3", "a.mp3.wav", "b.mp3", "b.mp3.wav"}));
  ExpectQuitClean(phone);
}

// The file descriptor's path in a line strace wrote with -y ("fsync(5</a/b>)").
std::string SyncedPath(const std::string &line) {
  size_t open = line.find("fsync("), start = line.find('<', open), end = line.find(">)", start);
  return open == std::string::npos || start == std::string::npos || end == std::string::npos
             ? ""
             : line.substr(start + 1, end - start - 1);
}

// The first two quoted strings of a line: a rename's two paths.
std::vector<std::string> QuotedPaths(const std::string &line) {
  std::vector<std::string> paths;
  for (size_t at = line.find('"'); at != std::string::npos && paths.size() < 2;
       at = line.find('"', at + 1)) {
    size_t end = line.find('"', at + 1);
    if (end == std::string::npos)
      break;
    paths.push_back(line.substr(at + 1, end - at - 1));
    at = end;
  }
  return paths;
}

// After a power cut a renamed file must hold what was written: each rename
// the program makes (the skin's pictures, the converted file, the settings
// file) is preceded by a sync of the file under its old name and followed by
// one of the folder it went to, as strace sees the system calls; and the
// folders the first run makes on drive 0: for them (ZBin, ZBin/mp3) are each
// followed by a sync of the folder they were made in.
TEST(CommandLineConvertPowerLoss, EveryRenameAndNewFolderIsSynced) {
  if (support::RunCommand("strace -o /dev/null true").status != 0)
    GTEST_SKIP() << "strace cannot trace here";
  support::TempDir dir;
  fs::create_directories(dir / "music");
  std::string mp3 = dir / "music/song.mp3", log = dir / "strace.log";
  fs::copy_file(Fixture("short-1s.mp3"), mp3);
  // The conversion renames the skin's pictures and its file; a run that
  // plays saves the settings. A sanitizer build's leak check cannot run under
  // a tracer (the rest of the suite has it).
  std::string lyrnix = support::Quoted(support::LyrnixBinary());
  support::CommandResult run = support::RunCommand(
      "env -u XDG_DATA_HOME -u XDG_MUSIC_DIR HOME=" + support::Quoted(dir.path) +
      " ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\" strace -f -qq -y -e "
      "signal=none -e trace=fsync,rename,renameat,renameat2,mkdir,mkdirat -o " +
      support::Quoted(log) + " sh -c " +
      support::Quoted(lyrnix + " convert --quiet " + support::Quoted(mp3) + " && " + lyrnix +
                      " --headless --quiet --seconds 1 " + support::Quoted(mp3)));
  ASSERT_EQ(run.status, 0) << Said(run);
  std::ifstream in(log);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  std::set<std::string> renamedTo, made;
  for (size_t i = 0; i < lines.size(); i++) {
    if (lines[i].find("mkdir") != std::string::npos && lines[i].find("= 0") != std::string::npos) {
      std::string folder = QuotedPaths(lines[i]).at(0);
      std::string name = fs::path(folder).filename().string();
      if (name != "ZBin" && name != "mp3")
        continue;
      made.insert(name);
      bool after = false;
      for (size_t j = i + 1; j < lines.size(); j++)
        after = after || SyncedPath(lines[j]) == fs::path(folder).parent_path().string();
      EXPECT_TRUE(after) << "the folder " << folder << " was made without a sync of its parent";
      continue;
    }
    if (lines[i].find("rename") == std::string::npos || lines[i].find("= 0") == std::string::npos)
      continue;
    std::vector<std::string> paths = QuotedPaths(lines[i]);
    ASSERT_EQ(paths.size(), 2u) << lines[i];
    renamedTo.insert(fs::path(paths[1]).filename().string());
    std::string folder = fs::path(paths[1]).parent_path().string();
    bool before = false, after = false;
    for (size_t j = 0; j < i; j++)
      before = before || SyncedPath(lines[j]) == paths[0];
    for (size_t j = i + 1; j < lines.size(); j++)
      after = after || SyncedPath(lines[j]) == folder;
    EXPECT_TRUE(before) << paths[0] << " was renamed without a sync first";
    EXPECT_TRUE(after) << "the folder of " << paths[1] << " was not synced after the rename";
  }
  EXPECT_EQ(renamedTo, (std::set<std::string>{"main.png", "play.png", "pause.png", "menu.png",
                                              "song.mp3.wav", "Lyrnix.dat"}));
  EXPECT_EQ(made, (std::set<std::string>{"ZBin", "mp3"}));
}

struct LinkCase {
  const char *name;
  std::string link;   // where the link is, below the home folder
  std::string target; // where the MP3 it leads to is
  std::string folder; // the folder the command runs in ("" for the home folder)
};

void PrintTo(const LinkCase &c, std::ostream *out) { *out << c.name; }

class CommandLineLink : public testing::TestWithParam<LinkCase> {};

// A file named through a link is converted beside the link, under the
// link's name, in the folder the user named; the folder of the file it
// leads to is left as it was. The same link plays as before.
TEST_P(CommandLineLink, ConvertsBesideTheLinkAndPlays) {
  const LinkCase &c = GetParam();
  support::TempDir dir;
  fs::create_directories(dir / "Music"); // drive 4:
  fs::create_directories(fs::path(dir / c.link).parent_path());
  fs::create_directories(fs::path(dir / c.target).parent_path());
  fs::copy_file(Fixture("short-1s.mp3"), dir / c.target);
  fs::create_symlink(fs::relative(dir / c.target, fs::path(dir / c.link).parent_path()),
                     dir / c.link);
  std::string targetFolder = fs::path(dir / c.target).parent_path().string();
  std::set<std::string> before = FolderEntries(targetFolder);
  std::string name = c.folder.empty() ? dir / c.link : fs::path(c.link).filename().string();
  std::string in = "cd " + support::Quoted(c.folder.empty() ? dir.path : dir / c.folder) + " && ";
  support::CommandResult run = support::RunCommand(
      in + "env -u XDG_DATA_HOME -u XDG_MUSIC_DIR HOME=" + support::Quoted(dir.path) +
      " timeout 120 " + support::Quoted(support::LyrnixBinary()) + " convert " +
      support::Quoted(name));
  EXPECT_EQ(run.status, 0) << Said(run);
  EXPECT_EQ(run.out, "best.mp3 \u2192 best.mp3.wav, 5 s\n");
  ExpectWav(support::ReadFile(dir / (c.link + ".wav")), 5);
  EXPECT_TRUE(fs::is_symlink(dir / c.link));
  if (fs::path(dir / c.link).parent_path() != targetFolder) {
    EXPECT_EQ(FolderEntries(targetFolder), before);
  }
  support::CommandResult play =
      support::RunLyrnixAt(dir.path, "--headless --verbose " + support::Quoted(dir / c.link));
  EXPECT_EQ(play.status, 0) << Said(play);
  EXPECT_NE(play.out.find("best.mp3  128kbs 44kHz 2ch  played once"), std::string::npos)
      << play.out;
}

INSTANTIATE_TEST_SUITE_P(
    Links, CommandLineLink,
    testing::Values(LinkCase{"OutOfTheDrives", "named/best.mp3", "other/song.mp3", ""},
                    LinkCase{"IntoTheMusicDrive", "named/best.mp3", "Music/song.mp3", ""},
                    LinkCase{"InsideTheMusicDrive", "Music/best.mp3", "Music/albums/song.mp3", ""},
                    LinkCase{"BesideItsFile", "Music/best.mp3", "Music/song.mp3", ""},
                    LinkCase{"NamedFromItsFolder", "named/best.mp3", "other/song.mp3", "named"}),
    [](const testing::TestParamInfo<LinkCase> &info) { return std::string(info.param.name); });

} // namespace
