#pragma once

// The window of the owner of a modal window, message box or file dialog
// (the owner's top-level frame when the owner is a control in it) is
// disabled for as long as this object lives, as a dialog blocks its whole
// owner window, and enabled again at its end only if it still exists then.

#include "platform/ui/internal/windowregistry.h"
#include "platform/ui/internal/windowstate.h"
#include "platform/ui/iwindow.h"

#include <memory>

namespace kvt::ui {

class DisabledOwner {
public:
  explicit DisabledOwner(IWindow *owner)
  {
    for (IWindow *parent = owner ? owner->parent() : nullptr; parent && parent != desktop();
         parent = parent->parent())
      owner = parent;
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
