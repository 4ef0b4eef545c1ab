/*
 * Handles the observer's end of the registrations: starting and stopping go through the notifier,
 * which updates both records, while the destructor erases the observer from the notifiers' lists
 * itself under the shared lock.
 */
#include "platform/base/iobserver.h"

#include <algorithm>

#include "platform/base/notifierstate.h"

IObserver::IObserver() : registrations_(std::make_unique<Registrations>()) {}

IObserver::IObserver(const IObserver &) : IBase(), registrations_(std::make_unique<Registrations>()) {}

IObserver &IObserver::operator=(const IObserver &) { return *this; }

IObserver::~IObserver() {
  std::lock_guard<std::mutex> guard(kvt::notificationLock());
  for (const auto &weak : registrations_->notifiers) {
    // Empty when that notifier's State no longer exists.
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
