// What a window's dispatch sees of a handler attached to it: whether it is
// on, its dispatch, which events the window must report for it, and the
// windows it is attached to. IHandler is one; the window side needs only
// this, so that windows and handlers do not include each other.
#pragma once

#include <algorithm>
#include <vector>

class IEvent;
class IWindow;

namespace kvt::ui {

class HandlerLink {
public:
  // Events that only some handlers want the window system to report.
  enum Interest : unsigned { anyEvent = 0, wantsKeys = 1, wantsMouse = 2, wantsPopUp = 4 };

  HandlerLink(const HandlerLink &) = delete;
  HandlerLink &operator=(const HandlerLink &) = delete;

  // True when the event was handled.
  virtual bool dispatchHandlerEvent(IEvent &event) = 0;
  bool isHandlerEnabled() const { return enabled_; }
  unsigned interest() const { return interest_; }

  // The window is going away.
  void forgetWindow(IWindow *window)
  {
    windows_.erase(std::remove(windows_.begin(), windows_.end(), window), windows_.end());
  }

protected:
  explicit HandlerLink(unsigned interest) : interest_(interest) {}
  ~HandlerLink() = default;

  std::vector<IWindow *> windows_;
  bool enabled_ = true;

private:
  unsigned interest_;
};

} // namespace kvt::ui
