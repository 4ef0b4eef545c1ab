/*
 * Reads from the event's attached data whether the emphasis was gained, false without data.
 */
#include "platform/ui/icnremphasisevent.h"

#include "platform/ui/icnreventdata.h"

ICnrEmphasisEvent::ICnrEmphasisEvent(const IEvent &event) : ICnrEvent(event) {}

bool ICnrEmphasisEvent::acquired() const
{
  return kvt::ui::cnrEventData(*this).on;
}
