// The window service: everything that touches a widget runs on the Qt
// thread (the process's main thread), which runs no suite code. Calls from
// suite threads are queued in one first-in-first-out order; calls that need
// an answer wait for it. The Qt thread never waits for a suite thread.
#pragma once

#include <functional>
#include <optional>
#include <utility>

namespace kvt::ui {

// Starts the service on the calling thread, which must be the Qt
// application's thread; stop() runs what is still queued and then refuses
// further calls.
void startService();
void stopService();
bool isServiceRunning();
bool isServiceThread();

// Runs fn on the Qt thread after everything queued before it; no wait.
// Inline when called on the Qt thread. Dropped when the service is stopped.
void post(std::function<void()> fn);

// Runs fn on the Qt thread and waits until it ran. False when the service
// is not running (fn did not run). An exception of fn reaches the caller.
bool postAndWait(const std::function<void()> &fn);

// The value fn computes on the Qt thread; fallback when the service is
// not running.
template <class R, class Fn>
R query(Fn &&fn, R fallback = R())
{
  std::optional<R> result;
  if (!postAndWait([&] { result.emplace(fn()); }) || !result)
    return fallback;
  return std::move(*result);
}

} // namespace kvt::ui
