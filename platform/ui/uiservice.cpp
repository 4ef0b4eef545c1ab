#include "platform/ui/internal/uiservice.h"

#include "platform/os/ithread.h"
#include "platform/ui/iheldcalls.h"

#include <QCoreApplication>
#include <QObject>
#include <QSocketNotifier>

#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace kvt::ui {
namespace {

// Runs a call on the Qt thread; a call that fails is reported and the
// service goes on with the next.
void runCall(const std::function<void()> &fn)
{
  try {
    fn();
  } catch (const std::exception &error) {
    std::fprintf(stderr, "window service: a call failed: %s\n", error.what());
  } catch (...) {
    std::fprintf(stderr, "window service: a call failed\n");
  }
}

// Lives on the Qt thread. Calls are collected in one vector and run in
// batches: one wake-up per batch, not per call, keeps a queued call at a
// fraction of a microsecond. Suite threads wake the Qt thread through an
// eventfd, so they never call into Qt (whose own locks a thread checker
// cannot see).
class Service : public QObject {
public:
  Service() : wake_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), notifier_(wake_, QSocketNotifier::Read)
  {
    QObject::connect(&notifier_, &QSocketNotifier::activated, this, [this] {
      eventfd_t value;
      eventfd_read(wake_, &value);
      drain();
    });
  }

  void push(std::function<void()> fn)
  {
    bool schedule = false;
    {
      std::lock_guard lock(mutex_);
      if (stopped_)
        return;
      pending_.push_back(std::move(fn));
      if (!scheduled_) {
        scheduled_ = true;
        schedule = true;
      }
    }
    if (schedule)
      eventfd_write(wake_, 1);
  }

  // Calls run so far: a caller that waits behind others sees the service
  // at work.
  unsigned long long served() const { return served_.load(std::memory_order_relaxed); }

  bool isStopped()
  {
    std::lock_guard lock(mutex_);
    return stopped_;
  }

  void stop()
  {
    drain();
    std::lock_guard lock(mutex_);
    stopped_ = true;
    pending_.clear();
  }

private:
  void drain()
  {
    // A nested Qt event loop inside a call must not run later calls before
    // the rest of this batch; the outer drain picks them up in order.
    if (draining_)
      return;
    draining_ = true;
    for (;;) {
      std::vector<std::function<void()>> batch;
      {
        std::lock_guard lock(mutex_);
        batch.swap(pending_);
        if (batch.empty()) {
          scheduled_ = false;
          break;
        }
      }
      for (auto &fn : batch) {
        served_.fetch_add(1, std::memory_order_relaxed);
        runCall(fn);
      }
    }
    draining_ = false;
  }

  int wake_;
  QSocketNotifier notifier_;
  std::mutex mutex_;
  std::vector<std::function<void()>> pending_;
  bool scheduled_ = false;
  bool stopped_ = false;
  bool draining_ = false;  // Qt thread only
  std::atomic<unsigned long long> served_{0};
};

std::atomic<Service *> service{nullptr};
std::atomic<bool> serviceThreadKnown{false};
std::thread::id serviceThread;  // written once before serviceThreadKnown

} // namespace

void startService()
{
  if (service.load())
    return;
  serviceThread = std::this_thread::get_id();
  serviceThreadKnown = true;
  service = new Service;
}

void stopService()
{
  if (Service *s = service.load())
    s->stop();
}

bool isServiceRunning()
{
  Service *s = service.load();
  return s && !s->isStopped();
}

bool isServiceThread()
{
  return serviceThreadKnown.load() && std::this_thread::get_id() == serviceThread;
}

namespace {

// The calls an IHeldCalls of this thread holds; null while none lives.
thread_local std::vector<std::function<void()>> *heldCalls = nullptr;

void push(std::function<void()> fn)
{
  if (Service *s = service.load())
    s->push(std::move(fn));
}

// Hands the held calls to the service as one call.
void handOverHeldCalls()
{
  if (!heldCalls || heldCalls->empty())
    return;
  push([calls = std::move(*heldCalls)] {
    for (const auto &call : calls)
      runCall(call);
  });
  heldCalls->clear();
}

} // namespace

void post(std::function<void()> fn)
{
  if (isServiceThread()) {
    fn();
    return;
  }
  if (heldCalls) {
    heldCalls->push_back(std::move(fn));
    return;
  }
  push(std::move(fn));
}

namespace {

struct Waiter {
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
  bool ran = false;
  std::exception_ptr error;
};

// Releases the waiter whether the call ran or was dropped by a stopping
// service.
struct Release {
  std::shared_ptr<Waiter> waiter;
  explicit Release(std::shared_ptr<Waiter> w) : waiter(std::move(w)) {}
  Release(const Release &) = delete;
  Release &operator=(const Release &) = delete;
  ~Release()
  {
    {
      std::lock_guard lock(waiter->mutex);
      waiter->finished = true;
    }
    waiter->done.notify_all();
  }
};

} // namespace

bool postAndWait(const std::function<void()> &fn)
{
  if (isServiceThread()) {
    fn();
    return true;
  }
  Service *s = service.load();
  if (!s || s->isStopped())
    return false;
  handOverHeldCalls();
  auto waiter = std::make_shared<Waiter>();
  {
    auto release = std::make_shared<Release>(waiter);
    s->push([&fn, release] {
      try {
        fn();
        release->waiter->ran = true;
      } catch (...) {
        release->waiter->error = std::current_exception();
      }
    });
  }
  // While the service works through calls queued before this one, the
  // caller counts as working too: a thread that waits for its windows is
  // not stuck because the machine is busy.
  std::unique_lock lock(waiter->mutex);
  unsigned long long served = s->served();
  while (!waiter->done.wait_for(lock, std::chrono::seconds(1), [&] { return waiter->finished; })) {
    if (const unsigned long long now = s->served(); now != served) {
      served = now;
      ICurrentThread::noteActivity();
    }
  }
  lock.unlock();
  ICurrentThread::noteActivity();
  if (waiter->error)
    std::rethrow_exception(waiter->error);
  return waiter->ran;
}

} // namespace kvt::ui

IHeldCalls::IHeldCalls() : outermost_(kvt::ui::heldCalls == nullptr)
{
  if (outermost_)
    kvt::ui::heldCalls = new std::vector<std::function<void()>>;
}

IHeldCalls::~IHeldCalls()
{
  if (!outermost_)
    return;
  kvt::ui::handOverHeldCalls();
  delete kvt::ui::heldCalls;
  kvt::ui::heldCalls = nullptr;
}
