/*
 * Checks the error codes, the clock conversions and the events of the layer. An errno is turned
 * into a code and kept as the calling thread's last error. Event::wait() sets the same word, to 0
 * when signalled and to KVT_ERROR_WAIT_TIMEOUT when its time runs out, so a waiting thread has to
 * read it itself after its own wait. File times count steps of 100 ns from 1601 and convert to and
 * from timespec and calendar fields.
 */
#include "platform/os/clock.h"
#include "platform/os/event.h"
#include "platform/os/oserror.h"

#include <gtest/gtest.h>

#include "ostestsupport.h"

#include <atomic>
#include <cerrno>
#include <thread>
#include <vector>

using namespace kvt::os;

TEST(OsError, ErrnoMapsToTheCodesCallersCompare)
{
  const struct {
    int err;
    unsigned long code;
    unsigned long pathCode;
  } cases[] = {
      {0, 0, 0},
      {ENOENT, KVT_ERROR_FILE_NOT_FOUND, KVT_ERROR_PATH_NOT_FOUND},
      {ENOTDIR, KVT_ERROR_PATH_NOT_FOUND, KVT_ERROR_PATH_NOT_FOUND},
      {EACCES, KVT_ERROR_ACCESS_DENIED, KVT_ERROR_ACCESS_DENIED},
      {EPERM, KVT_ERROR_ACCESS_DENIED, KVT_ERROR_ACCESS_DENIED},
      {EEXIST, KVT_ERROR_FILE_EXISTS, KVT_ERROR_FILE_EXISTS},
      {EXDEV, KVT_ERROR_NOT_SAME_DEVICE, KVT_ERROR_NOT_SAME_DEVICE},
      {ENOTEMPTY, KVT_ERROR_DIR_NOT_EMPTY, KVT_ERROR_DIR_NOT_EMPTY},
      {ENOSPC, KVT_ERROR_DISK_FULL, KVT_ERROR_DISK_FULL},
      {ENOMEDIUM, KVT_ERROR_NOT_READY, KVT_ERROR_NOT_READY},
  };
  // The two mappings differ only for ENOENT: errorFromErrno() reports a missing file,
  // errorFromPathErrno() a missing path.
  for (const auto &c : cases) {
    EXPECT_EQ(errorFromErrno(c.err), c.code) << "errno " << c.err;
    EXPECT_EQ(errorFromPathErrno(c.err), c.pathCode) << "errno " << c.err;
  }
  EXPECT_EQ(KVT_ERROR_WAIT_TIMEOUT, 258u);
  EXPECT_EQ(KVT_WAIT_FAILED, 0xFFFFFFFFFFFFFFFFul);
}

TEST(OsError, LastErrorWordIsPerThread)
{
  failWithErrno(ENOENT);
  // Both start at 99, not at the expected 0, so the zeros checked below must come from what the
  // new thread read.
  unsigned long seenByOther = 99;
  int errnoSeenByOther = 99;
  std::thread other([&] {
    seenByOther = lastError();
    errnoSeenByOther = lastErrno();
    setLastError(KVT_ERROR_ACCESS_DENIED);
  });
  other.join();
  EXPECT_EQ(seenByOther, 0u);
  EXPECT_EQ(errnoSeenByOther, 0);
  EXPECT_EQ(lastError(), KVT_ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(lastErrno(), ENOENT);
}

TEST(Clock, FileTimesOfKnownDates)
{
  // 1970-01-01 and 2001-09-09 01:46:40.5 UTC.
  EXPECT_EQ(fileTimeFromTimespec(timespec{0, 0}), 116444736000000000ull);
  // At 100 ns a step, 1000000000 s give 10000000000000000 steps and 500000000 ns give 5000000, so
  // ft is 126444736005000000.
  const FileTime ft = fileTimeFromTimespec(timespec{1000000000, 500000000});
  EXPECT_EQ(ft, 116444736000000000ull + 1000000000ull * 10000000ull + 5000000ull);
  const timespec back = timespecFromFileTime(ft);
  EXPECT_EQ(back.tv_sec, 1000000000);
  EXPECT_EQ(back.tv_nsec, 500000000);
  // 1601 lies 11644473600 s before 1970, so -20000000000 s would give a negative count; the result
  // stops at 0 instead.
  EXPECT_EQ(fileTimeFromTimespec(timespec{-20000000000LL, 0}), 0u);   // before 1601

  const SystemTime st = systemTimeFromFileTime(ft);
  EXPECT_EQ(st.year, 2001);
  EXPECT_EQ(st.month, 9);
  EXPECT_EQ(st.day, 9);
  EXPECT_EQ(st.dayOfWeek, 0);   // a Sunday
  EXPECT_EQ(st.hour, 1);
  EXPECT_EQ(st.minute, 46);
  EXPECT_EQ(st.second, 40);
  EXPECT_EQ(st.milliseconds, 500);
  EXPECT_EQ(fileTimeFromSystemTime(st), ft);

  const SystemTime zero = systemTimeFromFileTime(0);
  EXPECT_EQ(zero.year, 1601);
  EXPECT_EQ(zero.month, 1);
  EXPECT_EQ(zero.day, 1);
  EXPECT_EQ(zero.dayOfWeek, 1);   // 1601-01-01 was a Monday
}

TEST(Clock, InvalidCalendarTimesHaveNoFileTime)
{
  SystemTime leap;
  leap.year = 2024;
  leap.month = 2;
  leap.day = 29;
  EXPECT_TRUE(fileTimeFromSystemTime(leap).has_value());
  // Each copy of the valid date breaks one field, so a refusal can only come from that field. The
  // year 1600 fails because it lies before file time 0.
  SystemTime bad[4] = {leap, leap, leap, leap};
  bad[0].year = 2023;    // 29 February of a common year
  bad[1].month = 13;
  bad[2].hour = 24;
  bad[3].year = 1600;
  for (const SystemTime &st : bad)
    EXPECT_FALSE(fileTimeFromSystemTime(st).has_value()) << st.year << "-" << st.month;
}

TEST(Clock, TickCountDoesNotGoBack)
{
  unsigned long previous = tickCount();
  for (int i = 0; i < 1000; ++i) {
    const unsigned long now = tickCount();
    // Equal readings are allowed, since several calls can fall within one tick.
    ASSERT_GE(now, previous);
    previous = now;
  }
  const FileTime now = currentFileTime();
  EXPECT_GE(systemTimeFromFileTime(now).year, 2024);
}

TEST(Event, AutomaticResetTakesTheSignalAway)
{
  Event event;
  EXPECT_EQ(event.wait(0), Event::TimedOut);
  EXPECT_EQ(lastError(), KVT_ERROR_WAIT_TIMEOUT);

  event.set();
  EXPECT_EQ(lastError(), 0u);
  event.set();   // two sets before a wait count as one
  EXPECT_EQ(event.wait(1000), Event::Signalled);
  EXPECT_EQ(lastError(), 0u);
  EXPECT_EQ(event.wait(0), Event::TimedOut);

  event.set();
  event.reset();
  EXPECT_EQ(event.wait(0), Event::TimedOut);
}

TEST(Event, ManualResetStaysSignalledUntilReset)
{
  Event event(Event::Reset::Manual, Event::Initially::Signalled);
  EXPECT_EQ(event.wait(0), Event::Signalled);
  EXPECT_EQ(event.wait(0), Event::Signalled);
  event.reset();
  EXPECT_EQ(event.wait(0), Event::TimedOut);
  EXPECT_EQ(lastError(), 258u);
}

TEST(Event, SetReleasesWaitersOnOtherThreads)
{
  // Automatic: each set releases exactly one of the waiters.
  Event automatic;
  std::atomic<int> released{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 3; ++i)
    waiters.emplace_back([&] {
      if (automatic.wait(Event::Infinite) == Event::Signalled)
        ++released;
    });
  // Sets before a wait collapse into one, so each set waits for its release.
  for (int i = 1; i <= 3; ++i) {
    automatic.set();
    ASSERT_TRUE(kvt::ostest::waitFor([&] { return released.load() == i; }));
  }
  for (auto &t : waiters)
    t.join();
  EXPECT_EQ(released.load(), 3);
  // The third waiter took the last signal with it, so nothing is left for a later wait.
  EXPECT_FALSE(automatic.isSignalled());

  // Manual: one set releases every waiter, each within its time-out.
  Event manual(Event::Reset::Manual);
  std::atomic<int> signalled{0};
  waiters.clear();
  for (int i = 0; i < 4; ++i)
    waiters.emplace_back([&] {
      // The last error is read inside the waiter because the main thread has a word of its own and
      // would not see this one.
      if (manual.wait(60000) == Event::Signalled && lastError() == 0)
        ++signalled;
    });
  // Some waiters may not have reached wait() yet. That does no harm: a manual event stays set, so
  // a late wait still finds the signal.
  manual.set();
  for (auto &t : waiters)
    t.join();
  EXPECT_EQ(signalled.load(), 4);
  EXPECT_TRUE(manual.isSignalled());
}

TEST(Event, TimedWaitEndsWithoutASignal)
{
  Event event;
  // Both variables start at values the test does not expect, so a waiter that stored nothing would
  // fail it. They need no lock, as the main thread reads them only after join().
  Event::WaitResult result = Event::Signalled;
  unsigned long word = 0;
  std::thread waiter([&] {
    result = event.wait(30);
    word = lastError();
  });
  waiter.join();
  EXPECT_EQ(result, Event::TimedOut);
  EXPECT_EQ(word, KVT_ERROR_WAIT_TIMEOUT);
}
