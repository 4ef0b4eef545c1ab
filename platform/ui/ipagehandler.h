#pragma once

#include "platform/ui/ihandler.h"
#include "platform/ui/ipageselectevent.h"

// IPageHandler: page changes of the notebooks it handles, on the
// notebooks' thread.
class IPageHandler : public IHandler {
public:
  bool dispatchHandlerEvent(IEvent &event) override;

protected:
  // The notebook shows another page now; true when handled.
  virtual bool select(IPageSelectEvent &event);
};
