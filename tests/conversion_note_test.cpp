// What a conversion did, as the window's panel tells it: the watch fed after
// every redraw sees each started conversion end once, with its outcome, and
// the note names the file and the seconds its header holds, or why nothing
// was saved.
#include "platform/firmware.h"
#include "platform/host/display.h"
#include "platform/host/drives.h"
#include "platform/host/kernel.h"
#include "runtime/conversion_note.h"
#include "runtime/probe.h"
#include "support/other_user.h"
#include "support/test_phone.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// What the watch told, after every redraw of a run.
struct Told {
  std::vector<std::string> notes;
};

// The song launched with the watch fed as the window feeds it.
void Launch(support::Phone &phone, Told &told, runtime::probe::ConversionWatch &watch) {
  host::SetRedrawHooks([] { host::BeginFrameLog(); },
                       [&told, &watch] {
                         std::string wav;
                         bool complete;
                         if (watch.Ended(&wav, &complete))
                           told.notes.push_back(runtime::ConversionNote(
                               host::ResolvePhonePath(wav), complete, host::LastWriteError()));
                       });
  phone.Launch(phone.Put(support::Fixture("len-10.5s-44k-cbr128.mp3"), "Music\\song.mp3"));
  phone.Wait(1);
}

// Main menu, the conversion item, the set-up; `length` seconds; start.
void Convert(support::Phone &phone, int length) {
  for (int key : {RIGHT_SOFT, DOWN_BUTTON, DOWN_BUTTON, RIGHT_SOFT})
    phone.Press(key);
  for (int seconds = 30; seconds > length; seconds--)
    phone.Press(LEFT_BUTTON);
  phone.Press(RIGHT_SOFT);
  phone.Wait(5);
}

struct NoteCase {
  const char *name;
  // Readies drive 4: (where the song is) before the conversion.
  void (*arrange)(support::Phone &phone);
  int length;
  const char *note;
};

void PrintTo(const NoteCase &c, std::ostream *out) { *out << c.name; }

class ConversionNotes : public testing::TestWithParam<NoteCase> {};

TEST_P(ConversionNotes, TellOnceWhatWasSavedOrWhyNot) {
  support::Phone phone;
  Told told;
  runtime::probe::ConversionWatch watch;
  Launch(phone, told, watch);
  GetParam().arrange(phone);
  Convert(phone, GetParam().length);
  EXPECT_EQ(told.notes, std::vector<std::string>{GetParam().note});
  support::ExpectQuitClean(phone);
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, ConversionNotes,
    testing::Values(
        NoteCase{"Saved", [](support::Phone &) {}, 30, "Saved song.mp3.wav (30 s)"},
        NoteCase{"SavedShort", [](support::Phone &) {}, 5, "Saved song.mp3.wav (5 s)"},
        NoteCase{"NameTakenByAFolder",
                 [](support::Phone &phone) {
                   fs::create_directories(phone.root / "drive4/Music/song.mp3.wav");
                 },
                 5, "Nothing saved: song.mp3.wav is a folder"},
        NoteCase{"ReadOnlyDrive",
                 [](support::Phone &phone) { host::MapDrive('4', phone.root / "drive4", true); }, 5,
                 "Nothing saved: song.mp3.wav could not be written"},
        // Room for the header and two seconds, of the five.
        NoteCase{"DriveFull", [](support::Phone &) { host::SetDriveFreeBytes('4', 60 + 2 * 8192); },
                 5, "Nothing saved: the drive of song.mp3.wav is full"},
        NoteCase{"EveryTemporaryNameTaken",
                 [](support::Phone &phone) {
                   for (int i = 0; i < 10; i++)
                     fs::create_directories(phone.root /
                                            ("drive4/Music/~Lyrnix" + std::to_string(i)));
                 },
                 5,
                 "Nothing saved: song.mp3.wav is written under ~Lyrnix0 to ~Lyrnix9 "
                 "first, and each of these names is taken in its folder by something "
                 "that is not a file it may replace"}),
    [](const testing::TestParamInfo<NoteCase> &info) { return std::string(info.param.name); });

// A set-up left with Storno started nothing: nothing to tell. A failure after
// a success is told as a failure (the earlier outcome does not count).
TEST(ConversionNotes, OnlyStartedConversionsAreToldEachWithItsOwnOutcome) {
  support::Phone phone;
  Told told;
  runtime::probe::ConversionWatch watch;
  Launch(phone, told, watch);
  for (int key : {RIGHT_SOFT, DOWN_BUTTON, DOWN_BUTTON, RIGHT_SOFT, LEFT_SOFT})
    phone.Press(key);
  phone.Wait(1);
  EXPECT_TRUE(told.notes.empty());
  Convert(phone, 5);
  fs::remove(phone.root / "drive4/Music/song.mp3.wav");
  fs::create_directories(phone.root / "drive4/Music/song.mp3.wav");
  Convert(phone, 5);
  EXPECT_EQ(told.notes, (std::vector<std::string>{"Saved song.mp3.wav (5 s)",
                                                  "Nothing saved: song.mp3.wav is a folder"}));
  support::ExpectQuitClean(phone);
}

// The folder's own state, seen by the host, as a user would fix it. Root
// writes into every folder: as root, the note is made as another user.
TEST(ConversionNotes, AFolderTheUserCannotWriteIsNamed) {
  support::TempDir dir;
  std::string wav = dir / "a.mp3.wav";
  fs::permissions(dir.path, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read |
                                fs::perms::others_exec);
  std::string note = runtime::ConversionNote(wav, false);
  if (geteuid() == 0) {
    support::OtherUser other(
        [&](std::vector<int> *) { return runtime::ConversionNote(wav, false); });
    ASSERT_TRUE(other.Became()) << "the test could not become another user";
    note = other.Result();
  }
  EXPECT_EQ(note, "Nothing saved: the folder of a.mp3.wav is not writable");
}

} // namespace
