/*
 * Hands page-select events to select() and returns its answer; other events return false,
 * unhandled.
 */
#include "platform/ui/ipagehandler.h"

bool IPageHandler::dispatchHandlerEvent(IEvent &event)
{
  if (event.eventId() != IPageSelectEvent::pageSelectId)
    return false;
  IPageSelectEvent select(event);
  return this->select(select);
}

bool IPageHandler::select(IPageSelectEvent &)
{
  return false;
}
