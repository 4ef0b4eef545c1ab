#pragma once

// INotifier: sends notification events to the observers registered with it.
// Notification starts disabled; a part switches it on when it is complete
// (enableNotification). Events are delivered synchronously on the calling
// thread, in the order the observers were added. Observers may register,
// unregister, or destroy themselves or the notifier while an event is being
// delivered: an observer removed meanwhile gets nothing more, and delivery
// stops when the notifier goes away.
//
// Copying a notifier copies neither its observers nor its enabled state.

#include <memory>

#include "platform/base/ibase.h"
#include "platform/base/inotificationevent.h"

class IObserver;

class INotifier : public IBase {
public:
  INotifier();
  INotifier(const INotifier &);
  INotifier &operator=(const INotifier &);
  virtual ~INotifier();

  virtual INotifier &enableNotification(bool enable = true);
  virtual INotifier &disableNotification();
  virtual bool isEnabledForNotification() const;

  virtual INotifier &addObserver(IObserver &observer);
  virtual INotifier &removeObserver(IObserver &observer);
  virtual INotifier &removeAllObservers();
  unsigned long numberOfObservers() const;

  // Delivers the event to each observer when notification is enabled.
  virtual INotifier &notifyObservers(const INotificationEvent &event);
  INotifier &notifyObservers(const INotificationId &id, const IEventData &eventData = IEventData());

  struct State;  // shared with observers; private to the implementation

private:
  std::shared_ptr<State> state_;
};
