/*
 * Reads the edited column, the edit field and the text from the data attached to the event;
 * without data they are null, false and empty.
 */
#include "platform/ui/icnreditevent.h"

#include "platform/ui/icnreventdata.h"

ICnrEditEvent::ICnrEditEvent(const IEvent &event) : ICnrEvent(event) {}

IContainerColumn *ICnrEditEvent::column() const
{
  return kvt::ui::cnrEventData(*this).column;
}

IWindow *ICnrEditEvent::editWindow() const
{
  return kvt::ui::cnrEventData(*this).editWindow;
}

bool ICnrEditEvent::isTextStored() const
{
  return kvt::ui::cnrEventData(*this).textStored;
}

IString ICnrEditEvent::newText() const
{
  return kvt::ui::cnrEventData(*this).text;
}
