/*
 * Turns two kinds of event into calls of menuShowing and makePopUpMenu, which subclasses override;
 * the defaults decline, and other events are not handled.
 */
#include "platform/ui/imenuhandler.h"

#include "platform/ui/imenu.h"
#include "platform/ui/imouseclickevent.h"
#include "platform/ui/internal/eventids.h"
#include "platform/ui/internal/menustate.h"

IMenuEvent::IMenuEvent(const IEvent &event) : IEvent(event) {}

IPoint IMenuEvent::mousePosition() const
{
  // The position is read the way a mouse click event reads it.
  return IMouseClickEvent(*this).mousePosition();
}

bool IMenuHandler::dispatchHandlerEvent(IEvent &event)
{
  if (event.eventId() == kvt::ui::eventMenuShowing) {
    auto *state = static_cast<kvt::ui::MenuState *>(event.parameter2().asPointer());
    if (!state)
      return false;
    IMenuEvent menuEvent(event);
    // Regains shared ownership from the event's bare pointer, so the submenu handle keeps the
    // menu's state alive.
    ISubmenu submenu(state->shared_from_this(), menuEvent.itemId());
    return menuShowing(menuEvent, submenu);
  }
  if (event.eventId() == kvt::ui::eventContextMenu) {
    IMenuEvent menuEvent(event);
    return makePopUpMenu(menuEvent);
  }
  return false;
}

bool IMenuHandler::menuShowing(IMenuEvent &, ISubmenu &)
{
  return false;
}

bool IMenuHandler::makePopUpMenu(IMenuEvent &)
{
  return false;
}
