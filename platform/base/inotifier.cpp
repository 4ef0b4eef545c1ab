/*
 * Delivers events from notifiers to observers and keeps the records of both sides in step. A
 * notifier's State lists its observers by plain pointer, and an observer's Registrations points
 * back weakly, so whichever side is destroyed first can take itself out of the other. Delivery
 * copies the list under the lock, then looks each observer up in the current list before calling
 * it without the lock.
 */
#include "platform/base/inotifier.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/base/iobserver.h"

// INotifier and IObserver are one unit: both sides keep the same
// registrations. One lock guards every registration, and no event is
// delivered while it is held, so observers may call back into notifiers
// freely.

struct INotifier::State {
  // Plain pointers can stay here because ~IObserver erases itself from this list.
  std::vector<IObserver *> observers;  // in the order added
  bool enabled = false;
  // Cleared by ~INotifier; a delivery still running reads it through its own shared_ptr.
  bool alive = true;
};

struct IObserver::Registrations {
  std::vector<std::weak_ptr<INotifier::State>> notifiers;
};

namespace kvt {
// Made on first use, so notifiers that are static objects can lock it during start-up. The mutex
// is not recursive: code that holds it must not call a method that takes it.
std::mutex &notificationLock() {
  static std::mutex lock;
  return lock;
}
}  // namespace kvt

namespace {

// Drops the observer's record of state; the lock is held.
void forget(IObserver::Registrations &registrations, const std::shared_ptr<INotifier::State> &state) {
  auto &list = registrations.notifiers;
  // The sweep also drops entries whose notifier State is already gone.
  list.erase(std::remove_if(list.begin(), list.end(),
                            [&](const std::weak_ptr<INotifier::State> &w) {
                              auto s = w.lock();
                              return !s || s == state;
                            }),
             list.end());
}

}  // namespace

INotifier::INotifier() : state_(std::make_shared<State>()) {}

INotifier::INotifier(const INotifier &) : IBase(), state_(std::make_shared<State>()) {}

INotifier &INotifier::operator=(const INotifier &) { return *this; }

INotifier::~INotifier() {
  std::lock_guard<std::mutex> guard(kvt::notificationLock());
  state_->alive = false;
  // forget changes the observer's own list, not the one this loop walks.
  for (IObserver *observer : state_->observers) forget(*observer->registrations_, state_);
  state_->observers.clear();
}

INotifier &INotifier::enableNotification(bool enable) {
  std::lock_guard<std::mutex> guard(kvt::notificationLock());
  state_->enabled = enable;
  return *this;
}

INotifier &INotifier::disableNotification() { return enableNotification(false); }

bool INotifier::isEnabledForNotification() const {
  std::lock_guard<std::mutex> guard(kvt::notificationLock());
  return state_->enabled;
}

INotifier &INotifier::addObserver(IObserver &observer) {
  std::lock_guard<std::mutex> guard(kvt::notificationLock());
  auto &observers = state_->observers;
  // An observer added twice is listed once: it gets one call an event, and one removeObserver
  // undoes both adds.
  if (std::find(observers.begin(), observers.end(), &observer) == observers.end()) {
    observers.push_back(&observer);
    observer.registrations_->notifiers.push_back(state_);
  }
  return *this;
}

INotifier &INotifier::removeObserver(IObserver &observer) {
  std::lock_guard<std::mutex> guard(kvt::notificationLock());
  auto &observers = state_->observers;
  auto it = std::find(observers.begin(), observers.end(), &observer);
  if (it != observers.end()) {
    observers.erase(it);
    forget(*observer.registrations_, state_);
  }
  return *this;
}

INotifier &INotifier::removeAllObservers() {
  std::lock_guard<std::mutex> guard(kvt::notificationLock());
  for (IObserver *observer : state_->observers) forget(*observer->registrations_, state_);
  state_->observers.clear();
  return *this;
}

unsigned long INotifier::numberOfObservers() const {
  std::lock_guard<std::mutex> guard(kvt::notificationLock());
  return static_cast<unsigned long>(state_->observers.size());
}

INotifier &INotifier::notifyObservers(const INotificationEvent &event) {
  std::shared_ptr<State> state;
  std::vector<IObserver *> snapshot;
  {
    std::lock_guard<std::mutex> guard(kvt::notificationLock());
    if (!state_->enabled) return *this;
    // This second owner keeps the State readable if an observer destroys the notifier during the
    // loop.
    state = state_;
    // An observer added during delivery is not in this copy, so it first hears the next event.
    snapshot = state_->observers;
  }
  for (IObserver *observer : snapshot) {
    {
      std::lock_guard<std::mutex> guard(kvt::notificationLock());
      if (!state->alive) break;  // an earlier observer destroyed the notifier
      auto &current = state->observers;
      // The pointer is compared, not followed, until it is found in the current list; an observer
      // that was destroyed meanwhile has left that list.
      if (std::find(current.begin(), current.end(), observer) == current.end()) continue;
    }
    observer->dispatchNotificationEvent(event);
  }
  return *this;
}

INotifier &INotifier::notifyObservers(const INotificationId &id, const IEventData &eventData) {
  // Goes through the virtual overload, so a class that overrides that one sees these events too.
  return notifyObservers(INotificationEvent(id, *this, eventData));
}

// IObserver: the other end of the same registrations, under the same lock.

IObserver::IObserver() : registrations_(std::make_unique<Registrations>()) {}

IObserver::IObserver(const IObserver &) : IBase(), registrations_(std::make_unique<Registrations>()) {}

IObserver &IObserver::operator=(const IObserver &) { return *this; }

IObserver::~IObserver() {
  std::lock_guard<std::mutex> guard(kvt::notificationLock());
  for (const auto &weak : registrations_->notifiers) {
    // Yields nothing when the notifier is already gone, and then there is no list to leave.
    if (auto state = weak.lock()) {
      auto &observers = state->observers;
      observers.erase(std::remove(observers.begin(), observers.end(), this), observers.end());
    }
  }
}

IObserver &IObserver::handleNotificationsFor(INotifier &notifier) {
  notifier.addObserver(*this);
  return *this;
}

IObserver &IObserver::stopHandlingNotificationsFor(INotifier &notifier) {
  notifier.removeObserver(*this);
  return *this;
}
