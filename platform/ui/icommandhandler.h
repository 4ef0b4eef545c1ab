#pragma once

#include "platform/ui/icommandevent.h"
#include "platform/ui/ihandler.h"

// ICommandHandler: commands and system commands of the windows it handles
// (and of their controls: a command that a control's handlers leave goes on
// to its parent).
class ICommandHandler : public IHandler {
public:
  bool dispatchHandlerEvent(IEvent &event) override;

protected:
  virtual bool command(ICommandEvent &event);
  virtual bool systemCommand(ICommandEvent &event);
};
