#pragma once

#include "platform/ui/iwindow.h"

// IObjectWindow: an invisible window that only receives events (posted and
// sent events, commands) on its owner thread, and notifies its observers.
class IObjectWindow : public IWindow {
public:
  explicit IObjectWindow(unsigned long id = 0, IWindow *owner = nullptr);
};
