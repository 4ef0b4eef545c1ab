/*
 * Takes the object and the container from the event's attached data, both null without it.
 */
#include "platform/ui/icnrevent.h"

#include "platform/ui/icnreventdata.h"

ICnrEvent::ICnrEvent(const IEvent &event) : IEvent(event) {}

ICnrObj *ICnrEvent::object() const
{
  return kvt::ui::cnrEventData(*this).object;
}

ICnrCtl *ICnrEvent::container() const
{
  return kvt::ui::cnrEventData(*this).container;
}
