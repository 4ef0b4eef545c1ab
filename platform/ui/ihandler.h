#pragma once

#include "platform/base/ibase.h"

#include <vector>

class IEvent;
class IWindow;

// IHandler: code attached to windows that sees their events on the
// window's owner thread. The handler attached last runs first; the first
// one that reports an event handled ends its dispatch. A handler leaves the
// windows it handles when it is destroyed.
class IHandler : public IBase {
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
  bool isHandlerEnabled() const { return enabled_; }

  // True when the event was handled.
  virtual bool dispatchHandlerEvent(IEvent &event) = 0;

private:
  std::vector<IWindow *> windows_;
  bool enabled_ = true;
  friend class IWindow;
};
