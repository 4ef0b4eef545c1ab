#pragma once

#include "platform/ui/ihandler.h"
#include "platform/ui/imouseclickevent.h"

// IMouseHandler: mouse clicks over the windows it handles. The window sees
// the click whatever the handler answers.
class IMouseHandler : public IHandler {
public:
  IMouseHandler() : IHandler(wantsMouse) {}
  bool dispatchHandlerEvent(IEvent &event) override;

protected:
  virtual bool mouseClicked(IMouseClickEvent &event);
};
