/*
 * Exercises the IThread message queue, per-thread values, lifecycle and cross-thread sends, and
 * then the forEachIndex and BackgroundCall helpers, with real threads. Tests fix the order of
 * events through promises: a worker is held at a gate while entries are queued, then released, so
 * the expected sequence does not depend on scheduling. Results written by a worker into plain
 * locals are read after waitFor, a join or a future has ordered the two threads. Waits for a
 * thread to end are mostly bounded by the shared test deadline, so a hang shows up as a failed
 * check.
 */
#include "platform/os/event.h"
#include "platform/os/imessagequeue.h"
#include "platform/os/ithread.h"
#include "platform/os/parallel.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>
#include "support/deadline.h"

namespace {

using namespace std::chrono_literals;

// Waits for a condition with a deadline instead of sleeping.
template <class Pred>
bool eventually(Pred pred, std::chrono::milliseconds limit = kvt::test::eventDeadline)
{
  // The steady clock keeps the limit unaffected by changes to the system time. The condition is
  // tested before the deadline, so one that already holds succeeds even with a zero limit, and one
  // that turns true during the last sleep still counts.
  auto end = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end)
      return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// A thread that runs its message loop and records what reached it.
struct LoopThread {
  // Guards seen, which the loop thread appends to while the test thread may be copying it through
  // snapshot().
  std::mutex mutex;
  std::vector<std::string> seen;
  // Good for one use per object: a promise hands out its future once and can be set once. A test
  // that takes this future itself therefore cannot also call start().
  std::promise<void> ready;
  IThread thread;

  void record(const std::string &what)
  {
    std::lock_guard lock(mutex);
    seen.push_back(what);
  }
  std::vector<std::string> snapshot()
  {
    std::lock_guard lock(mutex);
    return seen;
  }
  // Returns once the handler is installed and the thread is about to enter its loop, so a message
  // posted afterwards cannot arrive before there is a handler to record it.
  void start()
  {
    thread.start([this] {
      IThread::current().setMessageHandler([this](unsigned long id, unsigned long p1, unsigned long p2) {
        record("msg " + std::to_string(id) + " " + std::to_string(p1) + " " + std::to_string(p2));
        return true;
      });
      ready.set_value();
      IThread::current().processMsgs();
      record("loop ended");
    });
    ready.get_future().wait();
  }
};

// Interleaves tasks and messages in one queue and expects a single common order, which would fail
// if the two kinds were kept in separate queues or given different priority.
TEST(ThreadQueue, TasksAndMessagesArriveInPostingOrder)
{
  LoopThread loop;
  // Posted before the loop runs: the queue exists from the start.
  loop.thread.start([&loop] {
    IThread::current().setMessageHandler([&loop](unsigned long id, unsigned long p1, unsigned long p2) {
      loop.record("msg " + std::to_string(id) + " " + std::to_string(p1) + " " + std::to_string(p2));
      return true;
    });
    // Here ready works the other way round from LoopThread::start(): the thread waits and the test
    // signals. The five entries and the stop request are thus queued before the loop takes its
    // first one.
    loop.ready.get_future().wait();
    IThread::current().processMsgs();
  });
  const std::vector<std::string> expected = {"task 1", "msg 1025 7 8", "task 2", "msg 1026 0 0", "task 3"};
  ASSERT_TRUE(loop.thread.postTask([&loop] { loop.record("task 1"); }));
  ASSERT_TRUE(loop.thread.postMessage(1025, 7, 8));
  ASSERT_TRUE(loop.thread.postTask([&loop] { loop.record("task 2"); }));
  ASSERT_TRUE(loop.thread.postMessage(1026));
  ASSERT_TRUE(loop.thread.postTask([&loop] { loop.record("task 3"); }));
  // Queued last, so the five entries ahead of it are still delivered before the loop ends.
  ASSERT_TRUE(loop.thread.stopProcessingMsgs());
  loop.ready.set_value();
  ASSERT_TRUE(loop.thread.waitFor(kvt::test::eventDeadlineMs));
  EXPECT_EQ(loop.snapshot(), expected);
  EXPECT_FALSE(loop.thread.postTask([] {})) << "an ended thread takes nothing";
  EXPECT_FALSE(loop.thread.isStarted());
}

TEST(ThreadQueue, EachPostersOrderHoldsUnderLoad)
{
  LoopThread loop;
  loop.start();
  constexpr int posters = 4, perPoster = 5000;
  // Sized up front and never resized, so the posted tasks can index it safely. Only the target
  // thread appends to the inner vectors, hence no lock; the test reads them after waitFor.
  std::vector<std::vector<int>> received(posters);
  std::vector<std::thread> threads;
  for (int p = 0; p < posters; ++p)
    threads.emplace_back([&, p] {
      for (int i = 0; i < perPoster; ++i)
        loop.thread.postTask([&received, p, i] { received[p].push_back(i); });
    });
  for (auto &t : threads)
    t.join();
  // Requested after the joins, so the stop lies behind all 4 x 5000 = 20000 tasks. Asked for
  // earlier, it could end the loop with tasks still queued.
  loop.thread.stopProcessingMsgs();
  ASSERT_TRUE(loop.thread.waitFor(kvt::test::eventDeadlineMs));
  for (int p = 0; p < posters; ++p) {
    ASSERT_EQ(received[p].size(), std::size_t(perPoster));
    for (int i = 0; i < perPoster; ++i)
      ASSERT_EQ(received[p][i], i) << "poster " << p;
  }
}

// Both passes are queued before the thread is let go: a, quit, b, quit. The first loop must take
// exactly "a" and its quit, leaving "b" for the second; a loop that drained the queue on quitting
// would lose "b" or run it too soon.
TEST(ThreadQueue, QuitEndsOneLoopAndLaterEntriesWaitForTheNext)
{
  // The receiver runs its loop once per pass; what arrives after the quit
  // belongs to the next pass.
  std::vector<std::string> seen;
  std::promise<void> go;
  IThread thread([&] {
    go.get_future().wait();
    IThread::current().processMsgs();
    seen.push_back("pass 1 over");
    IThread::current().processMsgs();
    seen.push_back("pass 2 over");
  });
  thread.postTask([&] { seen.push_back("a"); });
  thread.postMessage(KVT_WM_QUIT);
  thread.postTask([&] { seen.push_back("b"); });
  thread.postMessage(KVT_WM_QUIT);
  go.set_value();
  ASSERT_TRUE(thread.waitFor(kvt::test::eventDeadlineMs));
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "pass 1 over", "b", "pass 2 over"}));
}

// Passing false as the last constructor argument starts the thread without a queue. The go gate
// keeps it from entering a loop while the refusals are checked, so these cannot race with the
// queue being created.
TEST(ThreadQueue, ThreadWithoutQueueRefusesPostsUntilItRunsALoop)
{
  std::promise<void> go, looping;
  IThread thread(
      [&] {
        go.get_future().wait();
        // The condition doubles as a signal that the loop has been entered and the queue exists.
        // It returns true at its first evaluation, which ends this loop at once; a second
        // evaluation would set the promise twice and throw.
        IThread::current().processMsgsUntil([&] {
          looping.set_value();
          return true;
        });
        IThread::current().processMsgs();
      },
      false);
  EXPECT_FALSE(thread.hasMessageQueue());
  EXPECT_FALSE(thread.postMessage(1025));
  go.set_value();
  looping.get_future().wait();
  EXPECT_TRUE(thread.hasMessageQueue());
  EXPECT_TRUE(thread.stopProcessingMsgs());
  EXPECT_TRUE(thread.waitFor(kvt::test::eventDeadlineMs));
}

TEST(ThreadQueue, NestedLoopRunsTheSameQueueUntilItsCondition)
{
  std::vector<std::string> seen;
  // A plain bool is enough, since both the task that sets it and the condition that reads it run
  // on the same thread.
  bool dismissed = false;
  bool nestedResult = false;
  std::promise<void> go;
  IThread thread([&] {
    go.get_future().wait();
    IThread::current().processMsgs();
    seen.push_back("outer over");
  });
  thread.postTask([&] {
    seen.push_back("modal opens");
    // A modal window: its loop serves the queue until it is dismissed.
    nestedResult = IThread::current().processMsgsUntil([&] { return dismissed; });
    seen.push_back("modal returned " + std::to_string(IThread::current().loopDepth()));
  });
  thread.postTask([&] { seen.push_back("inside modal " + std::to_string(IThread::current().loopDepth())); });
  thread.postTask([&] { dismissed = true; });
  thread.postTask([&] { seen.push_back("after modal"); });
  thread.stopProcessingMsgs();
  go.set_value();
  ASSERT_TRUE(thread.waitFor(kvt::test::eventDeadlineMs));
  EXPECT_TRUE(nestedResult);
  EXPECT_EQ(seen, (std::vector<std::string>{"modal opens", "inside modal 2", "modal returned 1", "after modal",
                                            "outer over"}));
}

// The nested condition is never true, so only the quit can end that loop, and it must report
// false. The same single quit must also end the outer loop; if the nested loop used it up, the
// outer one would go on to run the last task.
TEST(ThreadQueue, QuitInsideANestedLoopEndsItAndTheOuterLoop)
{
  std::vector<std::string> seen;
  std::promise<void> go;
  IThread thread([&] {
    go.get_future().wait();
    IThread::current().processMsgs();
    seen.push_back("outer over");
  });
  thread.postTask([&] {
    bool ended = IThread::current().processMsgsUntil([] { return false; });
    seen.push_back(ended ? "modal done" : "modal ended by quit");
  });
  thread.stopProcessingMsgs();
  thread.postTask([&] { seen.push_back("never in this pass"); });
  go.set_value();
  ASSERT_TRUE(thread.waitFor(kvt::test::eventDeadlineMs));
  EXPECT_EQ(seen, (std::vector<std::string>{"modal ended by quit", "outer over"}));
}

TEST(ThreadValues, ReadAndWrittenAcrossThreads)
{
  // Values belong to the thread object and can be set before there is a running thread; the new
  // thread must find them at its start.
  IThread worker;
  worker.setVariable("StopGo", "GO");  // set before the thread runs
  std::promise<IString> seenAtStart;
  std::promise<void> clicked;
  worker.start([&] {
    seenAtStart.set_value(IThread::current().variable("StopGo"));
    IThread::current().setVariable("Canceled", "Yes");
    clicked.set_value();
    IThread::current().processMsgs();
  });
  EXPECT_EQ(seenAtStart.get_future().get(), "GO");
  // Makes sure the worker has stored "Canceled" before the test reads it from outside.
  clicked.get_future().wait();
  EXPECT_EQ(worker.variable("Canceled"), "Yes");
  EXPECT_EQ(worker.variable("never set"), "");
  EXPECT_EQ(IThread(worker.id()).variable("Canceled"), "Yes") << "a handle by id sees the same values";
  worker.setVariable("StopGo", "STOP");
  std::promise<IString> seenLater;
  // Read on the worker through a task posted after the change, so the running thread must see the
  // new value and not the one it started with.
  worker.postTask([&] { seenLater.set_value(IThread::current().variable("StopGo")); });
  EXPECT_EQ(seenLater.get_future().get(), "STOP");
  worker.stop();
}

// Each writer stores 64 copies of one letter under its own key and reads its neighbour's key,
// which another thread is rewriting. A value mixing two letters would mean a read overlapped a
// write.
TEST(ThreadValues, ConcurrentWritersAndReadersSeeWholeValues)
{
  IThread target([] { IThread::current().processMsgs(); });
  constexpr int writers = 4, rounds = 2000;
  std::atomic<bool> torn{false};
  std::vector<std::thread> threads;
  for (int w = 0; w < writers; ++w)
    threads.emplace_back([&, w] {
      const std::string key = "key" + std::to_string(w);
      for (int i = 0; i < rounds; ++i) {
        std::string value(64, char('a' + i % 26));
        target.setVariable(key, value);
        std::string back = target.variable("key" + std::to_string((w + 1) % writers)).str();
        // An empty result is accepted because the neighbour may not have written yet; otherwise
        // all characters must equal the first.
        if (!back.empty() && back != std::string(64, back[0]))
          torn = true;
      }
    });
  for (auto &t : threads)
    t.join();
  EXPECT_FALSE(torn);
  // Each key has one writer, so its last round decides the final value: 1999 % 26 is 23, which
  // gives 64 times 'x'.
  EXPECT_EQ(target.variable("key0").str(), std::string(64, char('a' + (rounds - 1) % 26)));
  target.stop();
}

TEST(ThreadLifecycle, StopEndsALoopAndASleepAndWaitForTimesOut)
{
  IThread looping([] { IThread::current().processMsgs(); });
  std::atomic<bool> sleepCut{false};
  // A false result from sleep() is taken to mean it was cut short, so sleepCut turns true only if
  // stop() woke the thread.
  IThread sleeping([&] { sleepCut = !IThread::current().sleep(600000); });
  EXPECT_FALSE(looping.waitFor(20)) << "still running";
  EXPECT_TRUE(looping.isStarted());
  EXPECT_TRUE(looping.stop(kvt::test::eventDeadlineMs));
  EXPECT_TRUE(sleeping.stop(kvt::test::eventDeadlineMs));
  EXPECT_TRUE(sleepCut);
  EXPECT_FALSE(looping.isStarted());
  // Waiting on an ended thread succeeds at once, even with no time allowed.
  EXPECT_TRUE(looping.waitFor(0));
}

TEST(ThreadLifecycle, WaitsAreSignsOfLifeUnlessTheyOnlyLookForWork)
{
  // Never signalled, so the waits below run into their time limit.
  kvt::os::Event never;
  std::promise<std::vector<unsigned long long>> counts;
  IThread thread([&] {
    std::vector<unsigned long long> seen{IThread::current().activity()};
    // These three waits must leave the activity count unchanged, while the three default waits
    // further down must add exactly one each. The count is read on the thread itself, with nothing
    // else done in between that could move it.
    for (int n = 0; n < 3; ++n) never.wait(1, kvt::os::Event::Activity::None);
    seen.push_back(IThread::current().activity());
    for (int n = 0; n < 3; ++n) never.wait(1);
    seen.push_back(IThread::current().activity());
    counts.set_value(seen);
  });
  const std::vector<unsigned long long> seen = counts.get_future().get();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[1], seen[0]);
  EXPECT_EQ(seen[2], seen[1] + 3);
  EXPECT_TRUE(thread.waitFor(kvt::test::eventDeadlineMs));
}

// The same IThread object is used for two runs. The second gets a new id, yet the value stored
// during the first is still there, so variables stay with the object across a restart.
TEST(ThreadLifecycle, StartWhileRunningThrowsAndARestartIsANewThread)
{
  std::promise<void> release;
  auto released = release.get_future().share();
  IThread thread([released] { released.wait(); });
  IThreadId first = thread.id();
  EXPECT_NE(first, 0u);
  // The first body is still blocked on released, so the thread is certainly running when the
  // second start is refused.
  EXPECT_THROW(thread.start([] {}), std::logic_error);
  thread.setVariable("kept", "1");
  release.set_value();
  ASSERT_TRUE(thread.waitFor(kvt::test::eventDeadlineMs));
  std::promise<IString> seen;
  thread.start([&] { seen.set_value(IThread::current().variable("kept")); });
  EXPECT_EQ(seen.get_future().get(), "1");
  EXPECT_NE(thread.id(), first);
  EXPECT_TRUE(thread.waitFor(kvt::test::eventDeadlineMs));
}

// Counts through pointers because the object itself is deleted before the test looks; the counters
// must outlive the thread.
struct Counter : IThreadFn {
  std::atomic<int> *runs;
  std::atomic<int> *destroyed;
  Counter(std::atomic<int> *r, std::atomic<int> *d) : runs(r), destroyed(d) {}
  ~Counter() override { ++*destroyed; }
  void run() override { ++*runs; }
};

struct Worker {
  std::atomic<IThreadId> ranOn{0};
  void body() { ranOn = IThread::current().id(); }
};

TEST(ThreadLifecycle, FunctionObjectsAndMemberFunctionsRunOnTheNewThread)
{
  std::atomic<int> runs{0}, destroyed{0};
  {
    IThread thread;
    // Ownership of the raw pointer passes to the thread, so the caller must not delete it.
    thread.start(new Counter(&runs, &destroyed));
    ASSERT_TRUE(thread.waitFor(kvt::test::eventDeadlineMs));
  }
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(destroyed, 1) << "the thread frees the function object when done";

  Worker worker;
  IThread thread;
  // Unlike the function object above, worker is only borrowed and must stay alive until the body
  // has finished, which the wait ensures. The id remains readable after the thread has ended.
  thread.start(&worker, &Worker::body);
  ASSERT_TRUE(thread.waitFor(kvt::test::eventDeadlineMs));
  EXPECT_EQ(worker.ranOn, thread.id());
  EXPECT_NE(worker.ranOn, IThread::current().id());
}

// Destroying the IThread object neither stops the thread nor waits for it. The body still refers
// to the local done, so the test must see it finish before returning.
TEST(ThreadLifecycle, ALetGoThreadRunsOnAndEnds)
{
  std::atomic<bool> done{false};
  std::promise<void> release;
  IThreadId id;
  {
    IThread thread([&, f = release.get_future().share()] {
      f.wait();
      done = true;
    });
    id = thread.id();
  }
  EXPECT_TRUE(IThread(id).isStarted());
  release.set_value();
  EXPECT_TRUE(eventually([&] { return done.load(); }));
  // Polled separately, because done is set by the body slightly before the thread counts as ended.
  EXPECT_TRUE(eventually([&] { return !IThread(id).isStarted(); }));
}

// exit() must leave the body by unwinding: the guard's destructor runs, the line after the try
// does not. The handler for std::exception must not catch it either, so whatever exit() throws
// cannot derive from that class.
TEST(ThreadLifecycle, ExitUnwindsOnlyTheCallingThread)
{
  struct Guard {
    std::atomic<bool> *flag;
    ~Guard() { *flag = true; }
  };
  // primary starts as true so that the later check for false also proves the body got as far as
  // asking.
  std::atomic<bool> unwound{false}, after{false}, primary{true};
  IThread thread([&] {
    Guard guard{&unwound};
    primary = IThread::current().isPrimary();
    try {
      IThread::current().exit(3);
    } catch (const std::exception &) {
      // The suite's own handlers do not stop the unwinding.
    }
    after = true;
  });
  ASSERT_TRUE(thread.waitFor(kvt::test::eventDeadlineMs));
  EXPECT_TRUE(unwound);
  EXPECT_FALSE(after);
  EXPECT_EQ(thread.exitCode(), 3);
  EXPECT_FALSE(primary);
  EXPECT_FALSE(thread.isStarted());
}

TEST(ThreadLifecycle, PrimaryThreadReportsItsEntryResultOrExitCode)
{
  struct Case {
    const char *name;
    std::function<int()> entry;
    int code;
  };
  // The first entry returns 7 only if it sees itself as primary; -7 would expose the opposite. The
  // second exits from a task inside its own loop, so 9 must win over the return value 0 that is
  // never reached.
  const Case cases[] = {
      {"returns", [] { return IThread::current().isPrimary() ? 7 : -7; }, 7},
      {"exits from a handler", [] {
         IThread::current().postTask([] { IThread::current().exit(9); });
         IThread::current().processMsgs();
         return 0;
       }, 9},
  };
  for (const Case &c : cases) {
    IThread primary;
    primary.startPrimary(c.entry);
    ASSERT_TRUE(primary.waitFor(kvt::test::eventDeadlineMs)) << c.name;
    EXPECT_EQ(primary.exitCode(), c.code) << c.name;
  }
}

TEST(ThreadSend, RunsOnTheTargetWhileTheSenderWaits)
{
  IThread target([] { IThread::current().processMsgs(); });
  IThreadId ranOn = 0;
  // sendTask() returns after the task has run, which is why the plain local can be read right away
  // without a lock or a future.
  ASSERT_TRUE(target.sendTask([&] { ranOn = IThread::current().id(); }));
  EXPECT_EQ(ranOn, target.id());

  // An exception thrown by the task on the target comes back to the sender instead of ending the
  // target, which is still usable afterwards.
  EXPECT_THROW(target.sendTask([] { throw std::runtime_error("no"); }), std::runtime_error);

  IThreadId inline_ = 0;
  // Sending to the own thread must run the task directly; queued, it would wait for a loop that
  // cannot proceed until the send returns.
  EXPECT_TRUE(IThread::current().sendTask([&] { inline_ = IThread::current().id(); }));
  EXPECT_EQ(inline_, IThread::current().id());
  target.stop();
}

// Passes only if a thread waiting in sendTask() still serves sends addressed to it. The count
// reaches 2: one from the task sent back to a, one from the task on b.
TEST(ThreadSend, TwoThreadsSendingToEachOtherDoNotLockUp)
{
  IThread a([] { IThread::current().processMsgs(); });
  IThread b([] { IThread::current().processMsgs(); });
  std::atomic<int> count{0};
  // a sends to b, whose task sends back to a while a is still waiting.
  std::promise<bool> result;
  a.postTask([&] {
    result.set_value(b.sendTask([&] {
      a.sendTask([&] { ++count; });
      ++count;
    }));
  });
  auto f = result.get_future();
  // Waits with a limit, since get() alone would block forever if the two threads locked up.
  ASSERT_EQ(f.wait_for(kvt::test::eventDeadline), std::future_status::ready);
  EXPECT_TRUE(f.get());
  EXPECT_EQ(count, 2);
  a.stop();
  b.stop();
}

// The send may reach the target before or after it ends, depending on scheduling. Either way the
// task is never run, and the sender must be released with false.
TEST(ThreadSend, ASendToAThreadThatEndsReturnsFalse)
{
  std::promise<void> go;
  IThread target([&] { go.get_future().wait(); });  // never runs its queue
  std::promise<bool> sent;
  std::thread sender([&] { sent.set_value(target.sendTask([] {})); });
  go.set_value();
  auto f = sent.get_future();
  ASSERT_EQ(f.wait_for(kvt::test::eventDeadline), std::future_status::ready);
  EXPECT_FALSE(f.get());
  sender.join();
}

TEST(ForEachIndex, EachIndexRunsOnceOnAFewThreadsAndTheFirstErrorComesBack)
{
  struct Case {
    std::size_t count;
    // Covers no work at all, less work than threads, a single thread, several threads, and a
    // thread count of zero, which is expected to behave like one.
    unsigned threads;
  } cases[] = {{0, 4}, {1, 4}, {1000, 1}, {1000, 4}, {3, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.count) + " on " + std::to_string(c.threads));
    std::vector<int> runs(c.count, 0);
    std::mutex lock;
    std::set<std::thread::id> ids;
    kvt::os::forEachIndex(c.count, c.threads, [&](std::size_t i) {
      // Needs no lock because each index has its own element; the shared set of ids does.
      ++runs[i];
      std::lock_guard guard(lock);
      ids.insert(std::this_thread::get_id());
    });
    EXPECT_EQ(std::count(runs.begin(), runs.end(), 1), std::ptrdiff_t(c.count));
    EXPECT_LE(ids.size(), std::max(1u, c.threads));
    // With at most one thread allowed, the work must stay on the caller's own thread.
    if (c.threads <= 1 && c.count > 0) {
      EXPECT_EQ(*ids.begin(), std::this_thread::get_id());
    }
  }

  // The error comes back from any thread; in order on one thread, no call
  // starts after it.
  for (unsigned threads : {1u, 4u}) {
    std::atomic<int> started{0};
    EXPECT_THROW(kvt::os::forEachIndex(10000, threads,
                                       [&](std::size_t i) {
                                         ++started;
                                         if (i == 5)
                                           throw std::runtime_error("index 5");
                                       }),
                 std::runtime_error);
    if (threads == 1) {
      // Indices 0 to 5 start and the last of them throws, making six. With four threads others may
      // already be under way, so the number is not checked there.
      EXPECT_EQ(started.load(), 6);
    }
  }
}

// A thread held to one core (as taskset does) gets no helpers: the work
// runs on it alone, whatever the caller allows.
TEST(ForEachIndex, ThreadsAreNoMoreThanTheCoresTheCallerMayUse)
{
  // Affinity is changed for the calling thread (pid 0) and later tests run on it too, so the old
  // mask is kept and put back before the final check.
  cpu_set_t saved;
  ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
  EXPECT_EQ(kvt::os::usableCores(), unsigned(CPU_COUNT(&saved)));
  cpu_set_t one;
  CPU_ZERO(&one);
  // Takes the first core from the current mask, as a core outside the permitted set could be
  // refused.
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &saved)) {
      CPU_SET(cpu, &one);
      break;
    }
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  EXPECT_EQ(kvt::os::usableCores(), 1u);
  std::set<std::thread::id> ids;
  kvt::os::forEachIndex(100, 8, [&](std::size_t) { ids.insert(std::this_thread::get_id()); });
  ASSERT_EQ(sched_setaffinity(0, sizeof saved, &saved), 0);
  EXPECT_EQ(ids, std::set<std::thread::id>{std::this_thread::get_id()});
}

// Calls inside calls, and calls in a child forked while threads were kept
// (it has none of them and starts none), still end with every index run
// once; the kept threads end once idle.
TEST(ForEachIndex, NestedCallsAndAForkedChildEndAndKeptThreadsGoWhenIdle)
{
  // Counts live helper threads by the name Linux shows for each task. A thread that ends between
  // the listing and the read leaves an empty name and is not counted.
  const auto helpers = [] {
    int count = 0;
    for (const auto &task : std::filesystem::directory_iterator("/proc/self/task")) {
      std::ifstream comm(task.path() / "comm");
      std::string name;
      std::getline(comm, name);
      count += name == "kvt helper";
    }
    return count;
  };
  std::atomic<int> runs{0};
  // 8 outer times 50 inner calls give 400. Outer calls occupy threads while waiting for inner
  // ones, so this would hang if an inner call depended on a free helper.
  kvt::os::forEachIndex(8, 4, [&](std::size_t) { kvt::os::forEachIndex(50, 4, [&](std::size_t) { ++runs; }); });
  EXPECT_EQ(runs.load(), 400);

  // fork() copies only the calling thread, so the child inherits the bookkeeping of helpers that
  // do not exist there; waiting for one would never end.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::atomic<int> inChild{0};
    kvt::os::forEachIndex(1000, 8, [&](std::size_t) { ++inChild; });
    // _exit() keeps the child from running the remaining tests or the parent's exit handlers; the
    // status is its only way to report the result.
    _exit(inChild.load() == 1000 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Idle threads go after some delay, so their number is polled for up to ten seconds instead of
  // being checked at once.
  while (helpers() > 0 && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(helpers(), 0);
}

// A background call runs beside its caller, which it lets go on: the call
// waits here for the caller's signal, so it cannot have run inline.
TEST(BackgroundCall, RunsBesideTheCallerAndGivesBackItsError)
{
  std::atomic<bool> callerWentOn{false};
  std::thread::id ranOn;
  kvt::os::BackgroundCall call([&] {
    while (!callerWentOn.load()) std::this_thread::yield();
    ranOn = std::this_thread::get_id();
  });
  // Read before the caller gives its signal, while the call is certainly still running.
  const bool threaded = call.hasThread();
  callerWentOn = true;
  call.wait();
  EXPECT_TRUE(threaded);
  EXPECT_NE(ranOn, std::this_thread::get_id());
  call.wait();  // once is enough

  kvt::os::BackgroundCall failing([] { throw std::runtime_error("failed"); });
  // An error in the call is kept until wait(), which throws it on the caller's thread.
  EXPECT_THROW(failing.wait(), std::runtime_error);

  // The destructor waits for the call and drops its error.
  std::atomic<bool> ended{false};
  {
    // wait() is never called here. Leaving the block must still let the call finish, and its
    // exception must not escape from the destructor.
    kvt::os::BackgroundCall dropped([&] {
      ended = true;
      throw std::runtime_error("dropped");
    });
  }
  EXPECT_TRUE(ended.load());
}

} // namespace
