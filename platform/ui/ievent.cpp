/*
 * Holds one event's data; after construction the setters change only the result and the current
 * window.
 */
#include "platform/ui/ievent.h"

IEvent::IEvent(IWindow *window, unsigned long eventId, const IEventParameter1 &parameter1,
               const IEventParameter2 &parameter2)
    : window_(window), control_(window), eventId_(eventId), parameter1_(parameter1), parameter2_(parameter2)
{
}

IEvent::~IEvent() = default;

IEvent &IEvent::setResult(const IEventResult &result)
{
  result_ = result;
  return *this;
}

IEvent &IEvent::setWindow(IWindow *window)
{
  // control_ is left alone, so controlWindow still names where the event began.
  window_ = window;
  return *this;
}
