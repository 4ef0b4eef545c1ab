/*
 * Checks that an event is reset by the wait that takes it, that it remembers a set until then, and
 * that each call leaves its outcome in twdGetLastError(). One test walks a single handle through a
 * fixed sequence up to its closing, another passes work between two threads, and the last compares
 * two readings of the tick count.
 */
#include <gtest/gtest.h>

#include <climits>
#include <thread>

#include "foundation/events.h"
#include "foundation/filehelpers.h"
#include "support/deadline.h"

namespace {

TEST(Events, AutomaticResetAndTimeouts)
{
  void *e = createEvent();
  ASSERT_NE(e, nullptr);
  struct Step {
    const char *what;
    int (*call)(void *);
    int result;
    unsigned long error;
  };
  // The order of the rows matters, since each starts from the state the row before has left. A
  // wait that times out returns 0 with error 258, while one on a closed handle returns 0 with
  // ULONG_MAX.
  const Step steps[] = {
      {"not signalled: times out at once", [](void *h) { return waitEvent(h, 0); }, 0, 258},
      {"set", [](void *h) { return setEvent(h); }, 1, 0},
      {"the set is remembered", [](void *h) { return waitEvent(h, 1000); }, 1, 0},
      {"the wait took the signal", [](void *h) { return waitEvent(h, 0); }, 0, 258},
      {"set once", [](void *h) { return setEvent(h); }, 1, 0},
      {"set twice", [](void *h) { return setEvent(h); }, 1, 0},
      {"two sets count as one", [](void *h) { return waitEvent(h, 0); }, 1, 0},
      {"", [](void *h) { return waitEvent(h, 10); }, 0, 258},
      {"set", [](void *h) { return setEvent(h); }, 1, 0},
      {"reset", [](void *h) { return resetEvent(h); }, 1, 0},
      {"reset took the signal", [](void *h) { return waitEvent(h, 0); }, 0, 258},
      {"close", [](void *h) { return closeEvent(h); }, 1, 1},
      {"closed handle: wait fails", [](void *h) { return waitEvent(h, 0); }, 0, ULONG_MAX},
      {"closed handle: set fails", [](void *h) { return setEvent(h); }, 0, 6},
      {"closed handle: close fails", [](void *h) { return closeEvent(h); }, 0, 0},
  };
  for (const auto &s : steps) {
    EXPECT_EQ(s.call(e), s.result) << s.what;
    EXPECT_EQ(twdGetLastError(), s.error) << s.what;
  }
  EXPECT_EQ(waitEvent(nullptr, 0), 0);
  EXPECT_EQ(twdGetLastError(), ULONG_MAX);
}

TEST(Events, HandsWorkToAnotherThread)
{
  void *ready = createEvent();
  void *done = createEvent();
  int result = -1;
  std::thread worker([&] {
    // The deadline keeps a lost signal from hanging the test: result then stays -1 and the check
    // below fails.
    if (waitEvent(ready, kvt::test::eventDeadlineMs)) result = 7;
    setEvent(done);
  });
  setEvent(ready);
  EXPECT_EQ(waitEvent(done, kvt::test::eventDeadlineMs), 1);
  worker.join();
  EXPECT_EQ(result, 7);
  closeEvent(ready);
  closeEvent(done);
}

TEST(Events, TickCountDoesNotGoBack)
{
  const unsigned long a = getTickCount();
  const unsigned long b = getTickCount();
  // Equal values are fine, as both calls may fall within one tick.
  EXPECT_LE(a, b);
}

}  // namespace
