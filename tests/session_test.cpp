// How a face waits on the phone: what it asks to be told while the clock
// runs is looked at on the firmware's own thread, never on the helper's,
// so that a face may act on it (draw, open files) without crossing threads.
#include "app/state.h"
#include "support/app_check.h"
#include "support/test_phone.h"

#include <gtest/gtest.h>
#include <thread>

namespace {

TEST(Session, LooksAtItsStopConditionOnlyOnTheFirmwaresThreadWhileTheHelperConverts) {
  support::Phone phone;
  phone.Launch(phone.Put(support::Fixture("len-10.5s-44k-cbr128.mp3"), "song.mp3"));
  phone.Wait(1);
  std::thread::id firmware = std::this_thread::get_id();
  int looks = 0, elsewhere = 0;
  phone.session.StopWhen([&] {
    looks++;
    elsewhere += std::this_thread::get_id() != firmware;
    return false;
  });
  support::StartConversion(phone, 10);
  phone.Wait(15);
  phone.session.StopWhen(nullptr);
  EXPECT_EQ(lyrnix::Ripping, 0) << "the conversion has not ended";
  EXPECT_GT(looks, 0);
  EXPECT_EQ(elsewhere, 0) << "of " << looks << " looks";
  support::ExpectQuitClean(phone);
}

} // namespace
