#pragma once

// Short runs of independent work on a few threads of their own.

#include <cstddef>
#include <exception>
#include <functional>
#include <thread>

namespace kvt::os {

// The cores this thread may run on (its affinity mask), at least 1: what
// `taskset` or a container grants, not all the machine has.
unsigned usableCores();

// Calls body(i) once for each i below count, on at most maxThreads threads
// and at most usableCores() (the calling thread among them), and returns
// when every call has ended and every helper thread has left this call
// (helpers are kept for later calls, not joined). Each call must touch only
// what is its own. The first exception a call throws is thrown again here
// once the helpers have left; no new calls start after it. With one
// thread, or when no thread can be started, the calls run in order on the
// calling thread.
void forEachIndex(std::size_t count, unsigned maxThreads, const std::function<void(std::size_t)> &body);

// One call run on a thread of its own while the caller goes on with other
// work. wait() returns once the call has ended and throws again what it
// threw; the destructor waits too (and drops an exception). When no thread
// can be started, the call runs in wait() on the calling thread.
class BackgroundCall {
public:
  explicit BackgroundCall(std::function<void()> body);
  ~BackgroundCall();
  BackgroundCall(const BackgroundCall &) = delete;
  BackgroundCall &operator=(const BackgroundCall &) = delete;

  void wait();
  // False when the call waits for wait() instead.
  bool hasThread() const { return started_; }

private:
  std::function<void()> body_;
  std::thread thread_;
  std::exception_ptr error_;
  bool started_ = false;
  bool done_ = false;
};

}  // namespace kvt::os
