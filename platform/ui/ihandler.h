#pragma once

#include "platform/base/ibase.h"
#include "platform/ui/internal/handlerlink.h"

class IEvent;
class IWindow;

// IHandler: code attached to windows that sees their events on the
// window's owner thread. The handler attached last runs first; the first
// one that reports an event handled ends its dispatch. A handler leaves the
// windows it handles when it is destroyed.
class IHandler : public IBase, public kvt::ui::HandlerLink {
public:
  IHandler();
  IHandler(const IHandler &) = delete;
  IHandler &operator=(const IHandler &) = delete;
  virtual ~IHandler();

  virtual IHandler &handleEventsFor(IWindow *window);
  virtual IHandler &stopHandlingEventsFor(IWindow *window);

  // Named apart from IWindow's enable(), so that a window that is its own
  // handler calls either without ambiguity.
  IHandler &enableHandler(bool enable = true);
  IHandler &disableHandler() { return enableHandler(false); }
  // isHandlerEnabled() and dispatchHandlerEvent() (true when the event was
  // handled) come from HandlerLink.

protected:
  // For handlers of events that the window reports only on request.
  explicit IHandler(Interest interest);
};
