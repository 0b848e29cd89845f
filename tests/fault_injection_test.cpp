// Every allocation and every file operation of a short session can fail:
// start-up with a saved playlist, playback, a switch to another file from
// the playlist, a conversion of that file over an earlier one, and the
// settings saved at exit. The session is run once to count the calls, then
// once for each of them with that call failing. Each run must end as a phone
// program must (unloaded, no block left, no file left open) and lose no
// data: the settings file and the earlier converted file are either as they
// were or whole new ones as the run without failures leaves them, never half
// written.
#include "app/state.h"
#include "platform/host/drives.h"
#include "platform/host/memory.h"
#include "rip/rip.h"
#include "support/app_check.h"
#include "support/audio_check.h"
#include "support/files_check.h"
#include "support/test_phone.h"

#include <algorithm>
#include <gtest/gtest.h>

using namespace lyrnix;

namespace {

const char kA[] = "4:\\a.mp3";
const char kB[] = "4:\\b.mp3";
const char kSettings[] = "0:\\Zbin\\mp3\\Lyrnix.dat";
const char kWav[] = "4:\\b.mp3.wav";

// What fails: from the Nth allocation on, the Nth allocation alone, or the
// Nth file operation (open, read, write, seek, rename, delete).
enum class Failing { Nothing, Allocations, Allocation, FileOperation };

struct Outcome {
  long allocations = 0;
  long fileOperations = 0;
  std::vector<uint8_t> settings, wav, a, b;
};

// Keys of one session, each press bounded: with a call failing, a menu may
// not open, and the keys then act on whatever screen there is.
void PlaySession(support::Phone &phone) {
  phone.Launch(kA);
  phone.Wait(1);
  phone.Press(VOL_UP_BUTTON); // a changed mode, so the settings are written anew
  phone.Press(RIGHT_SOFT);    // main menu, on "Playlist"
  phone.Press(ENTER_BUTTON);  // the playlist, on its first entry
  phone.Press(DOWN_BUTTON);
  phone.Press(ENTER_BUTTON); // plays b.mp3
  phone.Wait(1);
  support::OpenConversionSetUp(phone);
  for (int i = 0; i < 25; i++) // 30 s down to 5 s
    phone.Press(LEFT_BUTTON);
  phone.Press(RIGHT_SOFT);
  for (int i = 0; i < 400 && RipBusy(); i++)
    phone.Wait(0.05);
}

Outcome RunSession(Failing failing, long n, const std::vector<uint8_t> &oldSettings,
                   const std::vector<uint8_t> &oldWav) {
  support::Phone phone;
  phone.Put(support::Fixture("m25-8k-mono-cbr16.mp3"), "a.mp3");
  phone.Put(support::Fixture("m25-12k-joint-vbr.mp3"), "b.mp3");
  support::WriteFile(phone.HostPath(kSettings), oldSettings);
  support::WriteFile(phone.HostPath(kWav), oldWav);
  if (failing == Failing::Allocations || failing == Failing::Allocation)
    host::HeapFailAfter(n, failing == Failing::Allocation);
  if (failing == Failing::FileOperation)
    host::FileFailAfter(n);
  PlaySession(phone);
  EXPECT_TRUE(phone.Quit());
  host::HeapFailAfter(-1);
  host::FileFailAfter(-1);
  Outcome outcome;
  outcome.allocations = (long)host::Heap().allocations;
  outcome.fileOperations = host::FileOperations();
  runtime::SessionReport report = phone.Finish();
  EXPECT_TRUE(report.Clean()) << report.Describe();
  outcome.settings = support::ReadFile(phone.HostPath(kSettings));
  outcome.wav = support::ReadFile(phone.HostPath(kWav));
  outcome.a = support::ReadFile(phone.HostPath(kA));
  outcome.b = support::ReadFile(phone.HostPath(kB));
  return outcome;
}

void ExpectOldOrNew(const std::vector<uint8_t> &file, const std::vector<uint8_t> &old,
                    const std::vector<uint8_t> &fresh, const char *what) {
  EXPECT_TRUE(file == old || file == fresh)
      << what << " is neither as it was nor as a whole new one (" << file.size() << " bytes)";
}

// A conversion's blocks start from the encoder's step where playback left
// it, so a whole new file need not be byte for byte the one of the run
// without failures: it has its header and length, and sounds the same.
void ExpectOldOrNewConversion(const std::vector<uint8_t> &file, const std::vector<uint8_t> &old,
                              const std::vector<uint8_t> &fresh) {
  if (file == old)
    return;
  ASSERT_EQ(file.size(), fresh.size()) << "the earlier converted file is neither as it was nor "
                                          "a whole new one";
  ASSERT_TRUE(std::equal(file.begin(), file.begin() + 60, fresh.begin()));
  std::vector<int16_t> heard = support::DecodeImaBlocks(file.data() + 60, file.size() - 60);
  std::vector<int16_t> expected = support::DecodeImaBlocks(fresh.data() + 60, fresh.size() - 60);
  EXPECT_GT(support::SnrDb(expected, heard, 505, expected.size()), 30.0)
      << "the new converted file does not hold the converted audio";
}

} // namespace

TEST(FaultInjection, EveryFailingCallLeavesNoLeakAndLosesNoData) {
  const std::vector<uint8_t> oldSettings = support::SettingsFile({kA, kB}, {0, 1, 0, 3});
  const std::vector<uint8_t> oldWav(60 + 8192, 0x5A); // an earlier conversion of b.mp3
  const Outcome clean = RunSession(Failing::Nothing, -1, oldSettings, oldWav);
  ASSERT_FALSE(testing::Test::HasFailure());
  // The session did write both files anew, so the checks below can tell.
  ASSERT_EQ(clean.settings, support::SettingsFile({kA, kB}, {0, 1, 0, 4}));
  ASSERT_EQ(clean.wav.size(), 60u + 5 * 8192u);
  const std::vector<uint8_t> a = support::ReadFile(support::Fixture("m25-8k-mono-cbr16.mp3"));
  const std::vector<uint8_t> b = support::ReadFile(support::Fixture("m25-12k-joint-vbr.mp3"));

  const char *const what[] = {"", "allocations from ", "allocation ", "file operation "};
  for (Failing failing : {Failing::Allocations, Failing::Allocation, Failing::FileOperation}) {
    long calls = failing == Failing::FileOperation ? clean.fileOperations : clean.allocations;
    ASSERT_GT(calls, 0);
    for (long n = 0; n < calls && !testing::Test::HasFailure(); n++) {
      SCOPED_TRACE(what[(int)failing] + std::to_string(n) + " of " + std::to_string(calls) +
                   " fail");
      Outcome outcome = RunSession(failing, n, oldSettings, oldWav);
      ExpectOldOrNew(outcome.settings, oldSettings, clean.settings, "the settings file");
      ExpectOldOrNewConversion(outcome.wav, oldWav, clean.wav);
      EXPECT_EQ(outcome.a, a);
      EXPECT_EQ(outcome.b, b);
    }
  }
}
