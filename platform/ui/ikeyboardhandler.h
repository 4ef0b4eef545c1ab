#pragma once

#include "platform/ui/ihandler.h"
#include "platform/ui/ikeyboardevent.h"

// IKeyboardHandler: keys typed into the windows it handles. A key that a
// handler reports handled does not reach the window; others go on to it.
class IKeyboardHandler : public IHandler {
public:
  IKeyboardHandler() : IHandler(wantsKeys) {}
  bool dispatchHandlerEvent(IEvent &event) override;

protected:
  virtual bool key(IKeyboardEvent &event);
  virtual bool characterKey(IKeyboardEvent &event);
  virtual bool virtualKey(IKeyboardEvent &event);
};
