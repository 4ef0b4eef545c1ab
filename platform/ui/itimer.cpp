/*
 * Runs a QTimer on the Qt thread and hands its ticks to the message queue of the thread that
 * called start. Each start makes a new shared state, so ticks left over from an earlier run see
 * their own cleared running flag and do nothing.
 */
#include "platform/ui/itimer.h"

#include "platform/os/ithread.h"
#include "platform/ui/internal/qtbridge.h"

#include <QTimer>

#include <atomic>

struct ITimer::State {
  IThread owner;
  std::function<void()> fn;  // owner thread only
  std::atomic<bool> running{false};
  std::atomic<bool> tickQueued{false};
  QPointer<QTimer> timer;  // Qt thread only
};

ITimer::ITimer() = default;

ITimer::ITimer(std::function<void()> fn, unsigned long intervalMs)
{
  start(std::move(fn), intervalMs);
}

ITimer::~ITimer()
{
  stop();
}

ITimer &ITimer::start(std::function<void()> fn, unsigned long intervalMs)
{
  stop();
  auto state = std::make_shared<State>();
  state->owner = IThread::current().createMessageQueue();
  state->fn = std::move(fn);
  state->running = true;
  state_ = state;
  kvt::ui::post([state, intervalMs] {
    // stop() may have been called before this ran; then no timer is made.
    if (!state->running)
      return;
    auto *timer = new QTimer;
    timer->setInterval(static_cast<int>(intervalMs));
    QObject::connect(timer, &QTimer::timeout, timer, [state] {
      // A slow owner thread gets one waiting tick, not a pile of them.
      if (state->tickQueued.exchange(true))
        return;
      state->owner.postTask([state] {
        // Cleared before the function runs, so a timeout during a long call can queue the next
        // tick.
        state->tickQueued = false;
        if (state->running && state->fn)
          state->fn();
      });
    });
    state->timer = timer;
    timer->start();
  });
  return *this;
}

ITimer &ITimer::stop()
{
  if (!state_)
    return *this;
  // Takes effect at once for waiting ticks, while the QTimer itself must be deleted on the Qt
  // thread.
  state_->running = false;
  kvt::ui::post([state = state_] {
    if (state->timer)
      state->timer->deleteLater();
  });
  state_.reset();
  return *this;
}

bool ITimer::isStarted() const
{
  return state_ && state_->running;
}
