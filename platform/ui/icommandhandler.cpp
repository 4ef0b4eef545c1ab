/*
 * Sorts events by id into command and systemCommand; other events return false and stay unhandled.
 */
#include "platform/ui/icommandhandler.h"

#include "platform/ui/iwindow.h"

bool ICommandHandler::dispatchHandlerEvent(IEvent &event)
{
  if (event.eventId() == IWindow::commandEvent) {
    // The typed event is a copy, so a result that the override sets must be carried back to the
    // original event.
    ICommandEvent command(event);
    bool handled = this->command(command);
    event.setResult(command.result());
    return handled;
  }
  if (event.eventId() == IWindow::systemCommandEvent) {
    ICommandEvent command(event);
    bool handled = systemCommand(command);
    event.setResult(command.result());
    return handled;
  }
  return false;
}

bool ICommandHandler::command(ICommandEvent &)
{
  return false;
}

bool ICommandHandler::systemCommand(ICommandEvent &)
{
  return false;
}
