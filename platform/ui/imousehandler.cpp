/*
 * Turns a mouse click event into a call of mouseClicked and leaves other events unhandled.
 */
#include "platform/ui/imousehandler.h"

#include "platform/ui/internal/eventids.h"

bool IMouseHandler::dispatchHandlerEvent(IEvent &event)
{
  if (event.eventId() != kvt::ui::eventMouseClick)
    return false;
  IMouseClickEvent click(event);
  return mouseClicked(click);
}

bool IMouseHandler::mouseClicked(IMouseClickEvent &)
{
  return false;
}
