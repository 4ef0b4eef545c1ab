#pragma once

#include "platform/ui/ievent.h"
#include "platform/ui/ipagehandle.h"

class INotebook;

// IPageSelectEvent: a notebook turned to another page (the user chose its
// tab, or the program turned to it).
class IPageSelectEvent : public IEvent {
public:
  static constexpr unsigned long pageSelectId = kvt::ui::pageSelectEventId;

  explicit IPageSelectEvent(const IEvent &event);
  IPageHandle pageHandle() const;
  INotebook *notebook() const;
};
