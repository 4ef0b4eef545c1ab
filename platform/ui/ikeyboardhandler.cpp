/*
 * Passes a character event to characterKey and then virtualKey, which subclasses override; the
 * defaults decline.
 */
#include "platform/ui/ikeyboardhandler.h"

#include "platform/ui/internal/eventids.h"

bool IKeyboardHandler::dispatchHandlerEvent(IEvent &event)
{
  if (event.eventId() != kvt::ui::eventChar)
    return false;
  IKeyboardEvent key(event);
  return this->key(key);
}

bool IKeyboardHandler::key(IKeyboardEvent &event)
{
  // A key with both parts reaches virtualKey only when characterKey has declined it.
  if (event.isCharacter() && characterKey(event))
    return true;
  return event.isVirtual() && virtualKey(event);
}

bool IKeyboardHandler::characterKey(IKeyboardEvent &)
{
  return false;
}

bool IKeyboardHandler::virtualKey(IKeyboardEvent &)
{
  return false;
}
