/*
 * Drives the splash window AInitWindow through its phases and checks the phase text, elapsed time
 * and visibility after each. open() builds the window on an owner thread and returns once the
 * timer is held in the injected step callback. step() then sets a flag and a clock value, lets one
 * timer step through and waits until the timer is held again or has ended. Counters under one
 * mutex carry this handshake, so the tests depend on no real delay. open() has to run before
 * step(), text(), phase() or shown(), which all use the window it publishes.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stop_token>

#include "foundation/ainitwindow.h"
#include "foundation/anationallanguageobject.h"
#include "platform/ui/istatictext.h"
#include "windowtestsupport.h"

using kvt::uitest::waitUntil;
using W = AInitWindow;

namespace {

constexpr unsigned long frameId = 15000;

// The splash window on an owner thread of its own, with a timer whose
// 900 ms steps and clock the test drives.
class SplashTest : public WindowTest {
protected:
  SplashTest() : nls_("%m/%d/%Y", ".", "%H:%M:%S"), previousNls_(aNationalLanguageObject)
  {
    aNationalLanguageObject = &nls_;
    profile_ = makeProfile();
    vaskProfile = profile_.get();
  }
  ~SplashTest() override
  {
    if (owner_) {
      // A hidden window leaves its message loop running, so the loop is told to stop first;
      // otherwise join() would wait for a thread that has no reason to end.
      if (window_ && owner_->isRunning()) IThread(owner_->id()).stopProcessingMsgs();
      owner_->join();
    }
    // The globals change only after the join, because the window may use them for as long as its
    // thread runs.
    vaskProfile = nullptr;
    aNationalLanguageObject = previousNls_;
  }

  void open()
  {
    W::Timing timing;
    timing.step = [this] {
      std::unique_lock lock(mutex_);
      ++entered_;
      changed_.notify_all();
      // Waits with the timer thread's stop token, so a stop request also wakes it. The result is
      // false only if no step has been granted by then, and the callback passes that on.
      if (!changed_.wait(lock, IThread::current().stopToken(), [&] { return allowed_ > taken_; })) return false;
      ++taken_;
      return true;
    };
    timing.now = [this] { return ITime(clock_.load()); };
    owner_ = std::make_unique<Worker>([this, timing] {
      IThread *threads[] = {&timer_};
      auto *window = new W(threads, frameId, IWindow::desktopWindow(), nullptr, W::defaultFramingSpec(),
                           W::defaultStyle(), W::defaultTitle(), timing);
      window->initializePart();
      window->show();
      window_ = window;
      IThread::current().processMsgs();
      // Cleared before the delete, so a load from here on gives null and not a dangling pointer.
      window_ = nullptr;
      delete window;
    });
    ASSERT_TRUE(waitUntil([&] { return window_.load() != nullptr; }));
    // The count of 1 means the timer is held in its first step: no phase has been handled yet, and
    // the first step() starts from a known state.
    ASSERT_TRUE(waitUntil([&] { return stepsEntered() == 1; }));
  }
  int stepsEntered()
  {
    std::lock_guard lock(mutex_);
    return entered_;
  }
  // Sets the phase, lets the timer take one step and waits until it waits
  // for the next (or has ended).
  void step(const char *flag, unsigned long clock)
  {
    // Flag and clock are both set before the step is granted, so the timer finds the new values
    // when it wakes.
    timer_.setVariable("timerFlag", flag);
    clock_ = clock;
    int before;
    {
      // The count is read under the same lock that grants the step. Read later, it could already
      // include the timer's next entry, and the wait below would miss it.
      std::lock_guard lock(mutex_);
      before = entered_;
      ++allowed_;
    }
    changed_.notify_all();
    ASSERT_TRUE(waitUntil([&] { return stepsEntered() > before || !timer_.isStarted(); }));
    // A timer that ended may have closed the window: the caller looks.
    if (timer_.isStarted()) ASSERT_TRUE(drainOwner(*window_.load()));
  }
  IStaticText *text(unsigned long offset) { return controlOf<IStaticText>(window_.load(), frameId + offset); }
  std::string phase() { return text(W::phaseTextId)->text().str(); }
  bool shown() { return kvt::uitest::isShown(*window_.load()); }

  ANationalLanguageObject nls_;
  ANationalLanguageObject *previousNls_;
  std::unique_ptr<AProfileObject> profile_;
  IThread timer_;
  std::unique_ptr<Worker> owner_;
  std::atomic<W *> window_{nullptr};
  std::mutex mutex_;
  std::condition_variable_any changed_;
  // Guarded by mutex_: steps the timer has asked for, steps the test has granted and steps used
  // up. The timer is held while allowed_ equals taken_.
  int entered_ = 0, allowed_ = 0, taken_ = 0;
  std::atomic<unsigned long> clock_{0};
};

}  // namespace

TEST_F(SplashTest, PhasesChangeTheTextTheClockAndTheVisibility)
{
  const unsigned long start = 10 * 3600;
  clock_ = start;
  open();
  EXPECT_EQ(window_.load()->text().str(), "VASK - Initializing");
  EXPECT_EQ(phase(), "Initializing...");
  EXPECT_EQ(text(W::versionId)->text().str(), "Version 9.9t");
  EXPECT_EQ(text(W::elapsedTimeId)->text().str(), "00:00:00");
  EXPECT_TRUE(kvt::uitest::grab(*window_.load(), screenshotPath("splash.png")));

  const struct {
    const char *flag;
    unsigned long clock;
    const char *phase;
    bool shown;
    unsigned long elapsed;
  } steps[] = {
      {"6", start + 2, "Initializing...", false, 2},
      {"7", start + 30, "Reading the CD-ROM descriptor file...", true, 0},  // the clock restarts
      {"7", start + 40, "Reading the CD-ROM descriptor file...", true, 0},  // and stays at zero
      {"3", start + 41, "Creating the windows...", true, 1},
      {"4", start + 42, "Adding the item lists to the windows...", true, 2},
      {"5", start + 43, "Sorting the lists...", true, 3},
      {"8", start + 44, "Creating descriptor file...", true, 4},
      {"2", start + 45, "Reading the CD-ROM descriptor file...", true, 5},
      {"1", start + 46, "Reading the CD-ROM descriptor file...", true, 6},  // only the clock
      {"9", start + 47, "Reading the CD-ROM descriptor file...", true, 7},
      {"6", start + 48, "Reading the CD-ROM descriptor file...", false, 8},
  };
  // The rows build on each other: the second "7" restarts the clock at start + 40, so "3" at start
  // + 41 shows 1 second.
  for (const auto &s : steps) {
    SCOPED_TRACE(s.flag);
    step(s.flag, s.clock);
    EXPECT_EQ(phase(), s.phase);
    EXPECT_EQ(shown(), s.shown);
    EXPECT_EQ(window_.load()->elapsed().asSeconds(), s.elapsed);
  }
  step("0", start + 50);
  ASSERT_TRUE(waitUntil([&] { return !timer_.isStarted(); }));
  ASSERT_TRUE(drainOwner(*window_.load()));
  EXPECT_FALSE(shown());
  EXPECT_TRUE(window_.load()->isValid());  // hidden, not closed
}

TEST_F(SplashTest, ClockRunsAcrossMidnight)
{
  // 23:59:50 is second 86390 of the day. The step at second 5 of the next day gives 86400 - 86390
  // + 5 = 15.
  clock_ = 23 * 3600 + 59 * 60 + 50;
  open();
  step("9", 5);
  EXPECT_EQ(window_.load()->elapsed().asSeconds(), 15u);
  EXPECT_EQ(text(W::elapsedTimeId)->text().str(), "00:00:15");
}

TEST_F(SplashTest, EndingValuesHideOrCloseTheWindow)
{
  const struct {
    const char *flag;
    int libraryManagement;
  } cases[] = {{"0", 0}, {"", 0}, {"text", 0}, {"0", 1}};
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string("\"") + c.flag + "\" " + std::to_string(c.libraryManagement));
    profile_->setUsingLibraryManagement(c.libraryManagement);
    timer_ = IThread();
    // open() waits for entered_ to be exactly 1, so each case has to start from zero.
    entered_ = allowed_ = taken_ = 0;
    open();
    step(c.flag, 0);
    ASSERT_TRUE(waitUntil([&] { return !timer_.isStarted(); }));
    if (c.libraryManagement) {
      // Closing the only frame of the owner thread ends its loop.
      ASSERT_TRUE(owner_->join());
    } else {
      ASSERT_TRUE(drainOwner(*window_.load()));
      EXPECT_FALSE(shown());
      EXPECT_TRUE(owner_->isRunning());
      IThread(owner_->id()).stopProcessingMsgs();
      ASSERT_TRUE(owner_->join());
    }
    owner_.reset();
    window_ = nullptr;
  }
}
