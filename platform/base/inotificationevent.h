#pragma once

#include "platform/base/ieventdata.h"
#include "platform/base/istring.h"

class INotifier;

// Notification ids are texts, by convention the notifier's class name, "::"
// and the event's name ("IBaseListBox::select"); they compare by text.
using INotificationId = IString;

// INotificationEvent: what a notifier tells its observers: which event, who
// sent it and one word of data.
class INotificationEvent {
public:
  INotificationEvent(const INotificationId &id, INotifier &notifier, const IEventData &eventData = IEventData())
      : id_(id), notifier_(&notifier), eventData_(eventData) {}

  const INotificationId &notificationId() const { return id_; }
  INotifier &notifier() const { return *notifier_; }
  const IEventData &eventData() const { return eventData_; }

private:
  INotificationId id_;
  INotifier *notifier_;
  IEventData eventData_;
};
