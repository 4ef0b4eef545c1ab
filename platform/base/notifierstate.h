#pragma once

// Shared bookkeeping between notifiers and observers; not part of the
// interface. One lock guards every registration, and no event is delivered
// while it is held, so observers may call back into notifiers freely.

#include <memory>
#include <mutex>
#include <vector>

#include "platform/base/inotifier.h"
#include "platform/base/iobserver.h"

struct INotifier::State {
  std::vector<IObserver *> observers;  // in the order added
  bool enabled = false;
  bool alive = true;
};

struct IObserver::Registrations {
  std::vector<std::weak_ptr<INotifier::State>> notifiers;
};

namespace kvt {
std::mutex &notificationLock();
}  // namespace kvt
