#pragma once

#include "platform/base/ipoint.h"
#include "platform/ui/ievent.h"
#include "platform/ui/ihandler.h"

class ISubmenu;

// IMenuEvent: a menu of a window is about to show (itemId is the submenu's
// item id), or the user asked for a pop-up menu at mousePosition.
class IMenuEvent : public IEvent {
public:
  explicit IMenuEvent(const IEvent &event);
  unsigned long itemId() const { return parameter1().asUnsignedLong(); }
  IPoint mousePosition() const;
};

// IMenuHandler: menus about to show, and requests for pop-up menus (right
// click or the menu key) over the windows it handles.
class IMenuHandler : public IHandler {
public:
  IMenuHandler() : IHandler(wantsPopUp) {}
  bool dispatchHandlerEvent(IEvent &event) override;

protected:
  virtual bool menuShowing(IMenuEvent &event, ISubmenu &submenuAboutToShow);
  virtual bool makePopUpMenu(IMenuEvent &event);
};
