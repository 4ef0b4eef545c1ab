#include "platform/ui/ihandler.h"

#include "platform/ui/ikeyboardhandler.h"
#include "platform/ui/imenuhandler.h"
#include "platform/ui/imousehandler.h"
#include "platform/ui/internal/windowstate.h"
#include "platform/ui/iwindow.h"

#include <algorithm>

namespace {

// Keeps the window's flags that tell the Qt side which events to report.
void updateInterest(kvt::ui::WindowState &state)
{
  bool keys = false, mouse = false, popUp = false;
  for (IHandler *h : state.handlers) {
    keys = keys || dynamic_cast<IKeyboardHandler *>(h);
    mouse = mouse || dynamic_cast<IMouseHandler *>(h);
    popUp = popUp || dynamic_cast<IMenuHandler *>(h);
  }
  state.interceptKeys = keys;
  state.reportMouse = mouse;
  state.reportPopUp = popUp;
}

} // namespace

IHandler::IHandler() = default;

IHandler::~IHandler()
{
  // Windows that are still here forget this handler.
  std::vector<IWindow *> windows;
  windows.swap(windows_);
  for (IWindow *window : windows) {
    auto &state = *window->windowState();
    std::lock_guard lock(state.mutex);
    auto &list = state.handlers;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    updateInterest(state);
  }
}

IHandler &IHandler::handleEventsFor(IWindow *window)
{
  if (!window)
    return *this;
  auto &state = *window->windowState();
  {
    std::lock_guard lock(state.mutex);
    if (std::find(state.handlers.begin(), state.handlers.end(), this) != state.handlers.end())
      return *this;
    state.handlers.push_back(this);
    windows_.push_back(window);
    updateInterest(state);
  }
  return *this;
}

IHandler &IHandler::stopHandlingEventsFor(IWindow *window)
{
  if (!window)
    return *this;
  auto &state = *window->windowState();
  std::lock_guard lock(state.mutex);
  auto &list = state.handlers;
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
  windows_.erase(std::remove(windows_.begin(), windows_.end(), window), windows_.end());
  updateInterest(state);
  return *this;
}

IHandler &IHandler::enableHandler(bool enable)
{
  enabled_ = enable;
  return *this;
}
