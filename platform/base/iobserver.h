#pragma once

// IObserver: receives the notifications of the notifiers it handles. An
// observer that is destroyed leaves every notifier it was registered with.
// Copying an observer does not copy its registrations.

#include <memory>

#include "platform/base/ibase.h"
#include "platform/base/inotificationevent.h"

class INotifier;

class IObserver : public IBase {
public:
  IObserver();
  IObserver(const IObserver &);
  IObserver &operator=(const IObserver &);
  virtual ~IObserver();

  virtual IObserver &handleNotificationsFor(INotifier &notifier);
  virtual IObserver &stopHandlingNotificationsFor(INotifier &notifier);
  virtual IObserver &dispatchNotificationEvent(const INotificationEvent &event) = 0;

  struct Registrations;  // private to the implementation

private:
  friend class INotifier;
  std::unique_ptr<Registrations> registrations_;
};
