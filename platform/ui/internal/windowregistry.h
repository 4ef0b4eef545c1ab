// All windows of the process by handle, and the desktop's size.
#pragma once

#include "platform/base/isize.h"
#include "platform/ui/internal/windowstate.h"

#include <memory>
#include <vector>

namespace kvt::ui {

// Gives the window its handle and creation order.
void registerWindow(const std::shared_ptr<WindowState> &state);
void unregisterWindow(IWindowHandle handle);
std::shared_ptr<WindowState> stateByHandle(IWindowHandle handle);
// Every registered window's state, in no order.
std::vector<std::shared_ptr<WindowState>> allWindowStates();
ISize desktopSize();
// The creation order the next window gets.
unsigned long long nextWindowOrder();

} // namespace kvt::ui
