#include "platform/os/parallel.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace kvt::os {

unsigned usableCores()
{
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0)
    return std::max(1, CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}

void forEachIndex(std::size_t count, unsigned maxThreads, const std::function<void(std::size_t)> &body)
{
  const std::size_t threads = count <= 1 ? count : std::min<std::size_t>({count, std::max(1u, maxThreads), usableCores()});
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  std::mutex errorLock;
  std::exception_ptr error;
  const auto work = [&] {
    while (!failed.load()) {
      const std::size_t i = next.fetch_add(1);
      if (i >= count)
        return;
      try {
        body(i);
      } catch (...) {
        std::lock_guard guard(errorLock);
        if (!error)
          error = std::current_exception();
        failed = true;
      }
    }
  };
  std::vector<std::thread> pool;
  for (std::size_t t = 1; t < threads; ++t) {
    try {
      pool.emplace_back(work);
    } catch (...) {
      break;  // fewer threads, the same work
    }
  }
  work();
  for (std::thread &thread : pool)
    thread.join();
  if (error)
    std::rethrow_exception(error);
}

BackgroundCall::BackgroundCall(std::function<void()> body) : body_(std::move(body))
{
  try {
    thread_ = std::thread([this] {
      try {
        body_();
      } catch (...) {
        error_ = std::current_exception();
      }
    });
    started_ = true;
  } catch (...) {
    // No thread: the call waits for wait().
  }
}

BackgroundCall::~BackgroundCall()
{
  try {
    wait();
  } catch (...) {
  }
}

void BackgroundCall::wait()
{
  if (done_)
    return;
  done_ = true;
  if (thread_.joinable())
    thread_.join();
  else
    body_();
  if (error_)
    std::rethrow_exception(std::exchange(error_, nullptr));
}

}  // namespace kvt::os
