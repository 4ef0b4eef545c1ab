#pragma once

#include "platform/ui/ievent.h"

class ICnrCtl;
class ICnrObj;

// ICnrEvent: something happened in a container (Enter or a double click on
// an object or on empty space, a scroll, a tree entry opened), as the container handlers see
// it on the container's thread.
class ICnrEvent : public IEvent {
public:
  // Event ids of the container's notifications.
  enum Id : unsigned long {
    enterId = 0xC801,
    selectedChangeId,
    cursoredChangeId,
    scrolledId,
    beginEditId,
    endEditId,
    expandedId,  // the user opened an object's children in the tree view
  };

  explicit ICnrEvent(const IEvent &event);

  // The object concerned; null for empty space.
  ICnrObj *object() const;
  ICnrCtl *container() const;

  static bool isContainerEvent(unsigned long eventId) { return eventId >= enterId && eventId <= expandedId; }
};
