// An event: the signal through which threads hand work to each other.
#pragma once

#include <memory>

namespace kvt::os {

class Event {
public:
  // Automatic: a successful wait takes the signal away, so one set releases
  // exactly one waiter. Manual: the event stays signalled until reset.
  enum class Reset { Automatic, Manual };
  enum class Initially { NotSignalled, Signalled };

  // Wait results, with the numbers that the suite compares.
  enum WaitResult : unsigned long { Signalled = 0, TimedOut = 258, Failed = ~0ul };
  // A time-out with all bits set waits without limit; so does one of 32 bits
  // with all bits set (0xFFFFFFFF), the form that the suite's code writes,
  // and any longer one.
  static constexpr unsigned long Infinite = ~0ul;

  explicit Event(Reset reset = Reset::Automatic, Initially initially = Initially::NotSignalled);
  ~Event();
  Event(const Event &) = delete;
  Event &operator=(const Event &) = delete;

  Reset resetMode() const;

  // Signal the event; the last-error word becomes 0.
  void set();
  // Take the signal away; the last-error word becomes 0.
  void reset();
  // Whether coming back from a wait counts as a sign of life of the
  // calling thread (IThread::activity). A thread that looks for work at
  // short intervals while it waits for another thread's signal waits with
  // None: otherwise a thread that waits for it could never see it stuck.
  enum class Activity { Sign, None };
  // Wait until the event is signalled or timeoutMs have passed. The result
  // is also left in the calling thread's last-error word.
  WaitResult wait(unsigned long timeoutMs, Activity activity = Activity::Sign);
  bool isSignalled() const;

private:
  struct State;
  std::unique_ptr<State> d;
};

} // namespace kvt::os
