/*
 * Sorts container events by id and passes each kind it knows to a virtual operation, whose answer
 * becomes the result of the dispatch. Selection and cursor changes are wrapped as emphasis events
 * so that acquired() can be asked. The operations return false unless overridden.
 */
#include "platform/ui/icnrhandler.h"

bool ICnrHandler::dispatchHandlerEvent(IEvent &event)
{
  switch (event.eventId()) {
  case ICnrEvent::enterId: {
    ICnrEvent e(event);
    return enter(e);
  }
  case ICnrEvent::selectedChangeId: {
    ICnrEmphasisEvent e(event);
    return selectedChanged(e);
  }
  case ICnrEvent::cursoredChangeId: {
    ICnrEmphasisEvent e(event);
    return cursoredChanged(e);
  }
  case ICnrEvent::scrolledId: {
    ICnrEvent e(event);
    return scrolled(e);
  }
  case ICnrEvent::expandedId: {
    ICnrEvent e(event);
    return treeExpanded(e);
  }
  // The two edit ids also end here; ICnrEditHandler takes those.
  default:
    return false;
  }
}

bool ICnrHandler::enter(ICnrEvent &)
{
  return false;
}

bool ICnrHandler::selectedChanged(ICnrEmphasisEvent &)
{
  return false;
}

bool ICnrHandler::cursoredChanged(ICnrEmphasisEvent &)
{
  return false;
}

bool ICnrHandler::scrolled(ICnrEvent &)
{
  return false;
}

bool ICnrHandler::treeExpanded(ICnrEvent &)
{
  return false;
}
