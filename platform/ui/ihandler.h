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

  IHandler &enable(bool enable = true);
  IHandler &disable() { return enable(false); }
  bool isEnabled() const { return enabled_; }

  // True when the event was handled.
  virtual bool dispatchHandlerEvent(IEvent &event) = 0;

private:
  std::vector<IWindow *> windows_;
  bool enabled_ = true;
  friend class IWindow;
};
