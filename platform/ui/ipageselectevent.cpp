/*
 * Reads a page change from an event: parameter 1 carries the page; notebook() is null for other
 * controls.
 */
#include "platform/ui/ipageselectevent.h"

#include "platform/ui/inotebook.h"

IPageSelectEvent::IPageSelectEvent(const IEvent &event) : IEvent(event) {}

IPageHandle IPageSelectEvent::pageHandle() const
{
  return IPageHandle(parameter1().asUnsignedLong());
}

INotebook *IPageSelectEvent::notebook() const
{
  return dynamic_cast<INotebook *>(controlWindow());
}
