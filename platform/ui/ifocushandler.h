#pragma once

#include "platform/ui/ihandler.h"

// IFocusHandler: the windows it handles gaining and losing the input focus.
class IFocusHandler : public IHandler {
public:
  bool dispatchHandlerEvent(IEvent &event) override;

protected:
  virtual bool gotFocus(IEvent &event);
  virtual bool lostFocus(IEvent &event);
};
