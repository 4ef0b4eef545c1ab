/*
 * Passes the begin and the end of an edit to their own virtual operations; other ids, and the
 * operations unless overridden, return false.
 */
#include "platform/ui/icnredithandler.h"

bool ICnrEditHandler::dispatchHandlerEvent(IEvent &event)
{
  if (event.eventId() == ICnrEvent::beginEditId) {
    ICnrEditEvent e(event);
    return beginEdit(e);
  }
  if (event.eventId() == ICnrEvent::endEditId) {
    ICnrEditEvent e(event);
    return endEdit(e);
  }
  return false;
}

bool ICnrEditHandler::beginEdit(ICnrEditEvent &)
{
  return false;
}

bool ICnrEditHandler::endEdit(ICnrEditEvent &)
{
  return false;
}
