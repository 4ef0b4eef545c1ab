/*
 * Links handlers and windows in both directions: each window's state lists its handlers, and each
 * handler lists its windows. Registering, unregistering and destroying a handler edit the window's
 * list under its mutex and then recompute which events the Qt side reports. The destructor walks
 * the handler's own list, so a window must not be left there after its deletion.
 */
#include "platform/ui/ihandler.h"

#include "platform/ui/internal/windowstate.h"
#include "platform/ui/iwindow.h"

#include <algorithm>

namespace {

// Keeps the window's flags that tell the Qt side which events to report.
void updateInterest(kvt::ui::WindowState &state)
{
  // Rebuilt from the whole list, because another handler may still want what a removed one wanted.
  // Callers hold the state's mutex.
  unsigned wanted = kvt::ui::HandlerLink::anyEvent;
  for (const kvt::ui::HandlerLink *h : state.handlers)
    wanted |= h->interest();
  state.interceptKeys = (wanted & kvt::ui::HandlerLink::wantsKeys) != 0;
  state.reportMouse = (wanted & kvt::ui::HandlerLink::wantsMouse) != 0;
  state.reportPopUp = (wanted & kvt::ui::HandlerLink::wantsPopUp) != 0;
}

} // namespace

IHandler::IHandler() : HandlerLink(anyEvent) {}

IHandler::IHandler(Interest interest) : HandlerLink(interest) {}

IHandler::~IHandler()
{
  // Windows that are still here forget this handler.
  std::vector<IWindow *> windows;
  windows.swap(windows_);
  for (IWindow *window : windows) {
    auto &state = *window->windowState();
    std::lock_guard lock(state.mutex);
    auto &list = state.handlers;
    list.erase(std::remove(list.begin(), list.end(), static_cast<kvt::ui::HandlerLink *>(this)), list.end());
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
    kvt::ui::HandlerLink *link = this;
    // A second registration for the same window changes nothing, so both lists hold the pair once.
    if (std::find(state.handlers.begin(), state.handlers.end(), link) != state.handlers.end())
      return *this;
    state.handlers.push_back(link);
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
  // For a window that was not registered, both removals find nothing and the lists stay as they
  // are.
  list.erase(std::remove(list.begin(), list.end(), static_cast<kvt::ui::HandlerLink *>(this)), list.end());
  windows_.erase(std::remove(windows_.begin(), windows_.end(), window), windows_.end());
  updateInterest(state);
  return *this;
}

IHandler &IHandler::enableHandler(bool enable)
{
  // Registrations and the windows' interest flags stay in place, so enabling again needs no new
  // handleEventsFor().
  enabled_ = enable;
  return *this;
}
