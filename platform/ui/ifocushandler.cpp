/*
 * Sends focus-gained and focus-lost events to two overridable methods; these return false by
 * default, as does dispatch for other events.
 */
#include "platform/ui/ifocushandler.h"

#include "platform/ui/ievent.h"
#include "platform/ui/internal/eventids.h"

bool IFocusHandler::dispatchHandlerEvent(IEvent &event)
{
  if (event.eventId() == kvt::ui::eventSetFocus)
    return gotFocus(event);
  if (event.eventId() == kvt::ui::eventKillFocus)
    return lostFocus(event);
  return false;
}

bool IFocusHandler::gotFocus(IEvent &)
{
  return false;
}

bool IFocusHandler::lostFocus(IEvent &)
{
  return false;
}
