#pragma once

// The owner of a modal window, message box or file dialog is disabled for
// as long as this object lives, and enabled again at its end only if it
// still exists then: a command handled inside the nested loop may have
// deleted it.

#include "platform/ui/internal/windowstate.h"
#include "platform/ui/iwindow.h"

#include <memory>

namespace kvt::ui {

class DisabledOwner {
public:
  explicit DisabledOwner(IWindow *owner)
  {
    if (owner && owner->isEnabled()) {
      state_ = owner->windowState();
      owner->disable();
    }
  }
  ~DisabledOwner()
  {
    if (state_)
      if (IWindow *o = state_->window.load())
        o->enable();
  }
  DisabledOwner(const DisabledOwner &) = delete;
  DisabledOwner &operator=(const DisabledOwner &) = delete;

private:
  std::shared_ptr<WindowState> state_;
};

}  // namespace kvt::ui
