#include "platform/ui/internal/uiservice.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <mutex>
#include <vector>

namespace kvt::ui {
namespace {

const QEvent::Type drainEventType = static_cast<QEvent::Type>(QEvent::registerEventType());

// Lives on the Qt thread. Calls are collected in one vector and run in
// batches: one posted Qt event per batch, not per call, keeps a queued call
// at a fraction of a microsecond.
class Service : public QObject {
public:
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
      QCoreApplication::postEvent(this, new QEvent(drainEventType));
  }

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

  bool event(QEvent *event) override
  {
    if (event->type() != drainEventType)
      return QObject::event(event);
    drain();
    return true;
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
        try {
          fn();
        } catch (const std::exception &error) {
          std::fprintf(stderr, "window service: a call failed: %s\n", error.what());
        } catch (...) {
          std::fprintf(stderr, "window service: a call failed\n");
        }
      }
    }
    draining_ = false;
  }

  std::mutex mutex_;
  std::vector<std::function<void()>> pending_;
  bool scheduled_ = false;
  bool stopped_ = false;
  bool draining_ = false;  // Qt thread only
};

std::atomic<Service *> service{nullptr};

} // namespace

void startService()
{
  if (!service.load())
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
  QCoreApplication *app = QCoreApplication::instance();
  return app && QThread::currentThread() == app->thread();
}

void post(std::function<void()> fn)
{
  if (isServiceThread()) {
    fn();
    return;
  }
  if (Service *s = service.load())
    s->push(std::move(fn));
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
  std::unique_lock lock(waiter->mutex);
  waiter->done.wait(lock, [&] { return waiter->finished; });
  if (waiter->error)
    std::rethrow_exception(waiter->error);
  return waiter->ran;
}

} // namespace kvt::ui
