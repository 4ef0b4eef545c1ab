#include "platform/os/parallel.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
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

namespace {

// Threads kept between calls of forEachIndex, so that a caller calling it
// often (a batch at a time) does not start and end threads each time: they
// wait while idle and end after kIdle without work. The caller always works
// too, so a call ends even when no kept thread comes (all busy, none to be
// started, or in a child after fork, which has none).
class Helpers {
public:
  struct Task {
    const std::function<void()> *work = nullptr;
    std::size_t wanted = 0; // helpers still to come
    std::size_t active = 0; // helpers at work
    std::condition_variable done;
  };

  static Helpers &instance()
  {
    // Never destroyed: a kept thread may still be waiting at exit.
    static Helpers *helpers = [] {
      auto *made = new Helpers;
      ::pthread_atfork([] { instance().lock_.lock(); }, [] { instance().lock_.unlock(); },
                       [] {
                         Helpers &h = instance();
                         // Threads kept in the parent are not here; a child
                         // of a process with threads starts none of its own.
                         h.forked_ = h.forked_ || h.threads_ > 0;
                         h.tasks_.clear();
                         h.threads_ = 0;
                         h.idle_ = 0;
                         h.starting_ = 0;
                         h.lock_.unlock();
                       });
      return made;
    }();
    return *helpers;
  }

  void post(Task &task)
  {
    std::lock_guard guard(lock_);
    tasks_.push_back(&task);
    for (std::size_t wanted = queuedWanted(); !forked_ && wanted > idle_ + starting_ && threads_ < kMaxThreads;
         ++threads_) {
      try {
        std::thread([this] { run(); }).detach();
        ++starting_;
      } catch (...) {
        break; // fewer helpers, the same work
      }
    }
    // Only a waiting helper is woken (one starting sees the task before it
    // waits). In a forked child none waits, and the condition variable,
    // copied with the parent's waiters in it, is never touched: waking
    // waiters that do not exist there can block for ever.
    if (idle_ > 0)
      wake_.notify_all();
  }

  // No more helpers join task; returns once those that joined are done.
  void retract(Task &task)
  {
    std::unique_lock guard(lock_);
    if (task.wanted > 0) {
      task.wanted = 0;
      tasks_.erase(std::find(tasks_.begin(), tasks_.end(), &task));
    }
    task.done.wait(guard, [&] { return task.active == 0; });
  }

private:
  static constexpr unsigned kMaxThreads = 64;
  static constexpr std::chrono::seconds kIdle{1};

  std::size_t queuedWanted() const
  {
    std::size_t wanted = 0;
    for (const Task *task : tasks_) wanted += task->wanted;
    return wanted;
  }

  void run()
  {
    ::pthread_setname_np(::pthread_self(), "kvt helper");
    std::unique_lock guard(lock_);
    --starting_;
    for (;;) {
      ++idle_;
      const bool work = wake_.wait_for(guard, kIdle, [this] { return !tasks_.empty(); });
      --idle_;
      if (!work) {
        --threads_;
        return;
      }
      Task &task = *tasks_.front();
      if (--task.wanted == 0) tasks_.pop_front();
      ++task.active;
      guard.unlock();
      (*task.work)();
      guard.lock();
      // The task lives on its caller's stack until retract sees this.
      if (--task.active == 0) task.done.notify_all();
    }
  }

  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<Task *> tasks_;
  std::size_t threads_ = 0;
  std::size_t idle_ = 0;
  std::size_t starting_ = 0;
  bool forked_ = false;
};

} // namespace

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
  if (threads > 1) {
    const std::function<void()> shared = work;
    Helpers::Task task;
    task.work = &shared;
    task.wanted = threads - 1;
    Helpers &helpers = Helpers::instance();
    helpers.post(task);
    work();
    helpers.retract(task);
  } else {
    work();
  }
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
