/*
 * Lets threads signal each other through handles that are only keys into one process-wide table.
 * Each call on a handle looks up its event under the table's mutex and then works on a shared
 * reference with the mutex released, so a long wait holds up no other call. The outcome goes to
 * twdLastError, which is separate for each thread.
 */
#include "foundation/events.h"

#include <memory>
#include <mutex>
#include <unordered_map>

#include "foundation/filehelpers.h"
#include "platform/os/clock.h"
#include "platform/os/event.h"
#include "platform/os/oserror.h"

namespace {

// Handles are looked up, never dereferenced: a closed or foreign handle is
// refused instead of touching freed memory, and a wait keeps its event
// alive even when another thread closes the handle meanwhile.
class EventRegistry {
public:
  void *add(std::shared_ptr<kvt::os::Event> event)
  {
    std::lock_guard lock(mutex_);
    // Read before the move below, which leaves the pointer null.
    void *handle = event.get();
    events_.emplace(handle, std::move(event));
    return handle;
  }
  std::shared_ptr<kvt::os::Event> find(void *handle)
  {
    std::lock_guard lock(mutex_);
    const auto it = events_.find(handle);
    return it == events_.end() ? nullptr : it->second;
  }
  bool remove(void *handle)
  {
    // Declared before the lock because locals are destroyed in reverse order: the mutex is
    // released first.
    std::shared_ptr<kvt::os::Event> removed;  // destroyed outside the lock
    std::lock_guard lock(mutex_);
    const auto it = events_.find(handle);
    if (it == events_.end()) return false;
    removed = std::move(it->second);
    events_.erase(it);
    return true;
  }

private:
  std::mutex mutex_;
  std::unordered_map<void *, std::shared_ptr<kvt::os::Event>> events_;
};

EventRegistry &registry()
{
  // Never deleted, so threads still running while the process exits find the mutex and the table
  // intact.
  static EventRegistry *r = new EventRegistry;  // lives until the process ends
  return *r;
}

}  // namespace

void *createEvent()
{
  auto event = std::make_shared<kvt::os::Event>(kvt::os::Event::Reset::Automatic,
                                                kvt::os::Event::Initially::NotSignalled);
  twdLastError = 0;
  return registry().add(std::move(event));
}

int setEvent(void *handle)
{
  const auto event = registry().find(handle);
  if (!event) {
    twdLastError = KVT_ERROR_INVALID_HANDLE;
    return 0;
  }
  event->set();
  twdLastError = 0;
  return 1;
}

int resetEvent(void *handle)
{
  const auto event = registry().find(handle);
  if (!event) {
    twdLastError = KVT_ERROR_INVALID_HANDLE;
    return 0;
  }
  // A signal that no wait has taken yet is lost here.
  event->reset();
  twdLastError = 0;
  return 1;
}

namespace {

int waitFor(void *handle, unsigned long timeoutMs, kvt::os::Event::Activity activity)
{
  // Closing the handle does not wake this wait, and a later setEvent no longer finds the event, so
  // close only when no one waits without a limit.
  const auto event = registry().find(handle);
  if (!event) {
    twdLastError = KVT_WAIT_FAILED;
    return 0;
  }
  const auto result = event->wait(timeoutMs, activity);
  twdLastError = result;
  return result == kvt::os::Event::Signalled ? 1 : 0;
}

}  // namespace

int waitEvent(void *handle, unsigned long timeoutMs)
{
  return waitFor(handle, timeoutMs, kvt::os::Event::Activity::Sign);
}

int pollEvent(void *handle, unsigned long timeoutMs)
{
  return waitFor(handle, timeoutMs, kvt::os::Event::Activity::None);
}

int closeEvent(void *handle)
{
  const int closed = registry().remove(handle) ? 1 : 0;
  // The reverse of the other functions: 1 means closed, and 0 an unknown or already closed handle.
  twdLastError = static_cast<unsigned long>(closed);
  return closed;
}

unsigned long getTickCount() { return kvt::os::tickCount(); }
