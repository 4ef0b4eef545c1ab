#pragma once

#include "platform/base/istring.h"
#include "platform/ui/icnrevent.h"

class IContainerColumn;
class IWindow;

// ICnrEditEvent: an in-place edit of an object's text begins or ends.
class ICnrEditEvent : public ICnrEvent {
public:
  explicit ICnrEditEvent(const IEvent &event);
  bool isBegin() const { return eventId() == beginEditId; }
  bool isEnd() const { return eventId() == endEditId; }
  // The column edited; null for the icon text.
  IContainerColumn *column() const;
  // The edit field (at the begin; null at the end).
  IWindow *editWindow() const;
  // At the end: whether the edit was ended so that its text was kept (and
  // stored into the object), and that text.
  bool isTextStored() const;
  IString newText() const;
};
