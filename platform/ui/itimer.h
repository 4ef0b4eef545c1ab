#pragma once

#include <functional>
#include <memory>

// ITimer: calls a function every interval on the thread that started it,
// through that thread's message loop. A tick that is still waiting to run
// is not queued a second time.
class ITimer {
public:
  ITimer();
  ITimer(std::function<void()> fn, unsigned long intervalMs);
  ITimer(const ITimer &) = delete;
  ITimer &operator=(const ITimer &) = delete;
  ~ITimer();

  ITimer &start(std::function<void()> fn, unsigned long intervalMs);
  ITimer &stop();
  bool isStarted() const;

  struct State;

private:
  std::shared_ptr<State> state_;
};
