/*
 * Implements an event that threads set, reset and wait on, built from a flag, a mutex and a
 * condition variable. The flag remembers a set that comes before any wait. In automatic mode a
 * successful wait clears it, so two sets with no wait between them release one waiter; otherwise
 * it stays set until reset.
 */
#include "platform/os/event.h"

#include "platform/os/ithread.h"
#include "platform/os/oserror.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace kvt::os {

struct Event::State {
  Reset reset;
  bool signalled;
  mutable std::mutex mutex;
  std::condition_variable changed;
};

Event::Event(Reset reset, Initially initially)
    : d(new State{reset, initially == Initially::Signalled, {}, {}})
{
}

Event::~Event() = default;

Event::Reset Event::resetMode() const { return d->reset; }

void Event::set()
{
  {
    std::lock_guard lock(d->mutex);
    d->signalled = true;
  }
  if (d->reset == Reset::Automatic)
    d->changed.notify_one();
  else
    d->changed.notify_all();
  succeed();
}

void Event::reset()
{
  std::lock_guard lock(d->mutex);
  d->signalled = false;
  succeed();
}

Event::WaitResult Event::wait(unsigned long timeoutMs, Activity activity)
{
  std::unique_lock lock(d->mutex);
  const auto isSet = [this] { return d->signalled; };
  bool got;
  // 0xFFFFFFFF or more waits without limit; 0xFFFFFFFE is still a timed wait, of about 49.7 days.
  if (timeoutMs >= 0xFFFFFFFFul) {
    d->changed.wait(lock, isSet);
    got = true;
  } else if (timeoutMs == 0) {
    // A test without waiting: a timed wait on a past deadline still costs a
    // sleep of the timer's slack, which adds up for callers that test often.
    got = isSet();
  } else {
    got = d->changed.wait_until(lock,
                                std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs),
                                isSet);
  }
  // Cleared under the lock that saw it set, so no second waiter can take the same signal.
  if (got && d->reset == Reset::Automatic)
    d->signalled = false;
  const WaitResult result = got ? Signalled : TimedOut;
  lock.unlock();
  if (activity == Activity::Sign)
    ICurrentThread::noteActivity();
  setLastError(result);
  return result;
}

bool Event::isSignalled() const
{
  std::lock_guard lock(d->mutex);
  return d->signalled;
}

} // namespace kvt::os
