/*
 * Keeps one process-wide table of windows by handle, with a mutex around every access so that
 * several threads can register, look up and list windows. The table holds weak references:
 * registering does not keep a window state alive, and a lookup hands out shared ownership or null.
 */
#include "platform/ui/internal/windowregistry.h"

#include "platform/ui/internal/uiservice.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <map>
#include <mutex>

namespace kvt::ui {
namespace {

struct Registry {
  std::mutex mutex;
  std::map<IWindowHandle, std::weak_ptr<WindowState>> windows;
  IWindowHandle nextHandle = 1;
  unsigned long long nextOrder = 1;
};

Registry &registry()
{
  static Registry *instance = new Registry;  // outlives every window
  return *instance;
}

} // namespace

void registerWindow(const std::shared_ptr<WindowState> &state)
{
  Registry &reg = registry();
  std::lock_guard lock(reg.mutex);
  state->handle = reg.nextHandle++;
  state->order = reg.nextOrder++;
  reg.windows[state->handle] = state;
}

void unregisterWindow(IWindowHandle handle)
{
  Registry &reg = registry();
  std::lock_guard lock(reg.mutex);
  reg.windows.erase(handle);
}

std::shared_ptr<WindowState> stateByHandle(IWindowHandle handle)
{
  Registry &reg = registry();
  std::lock_guard lock(reg.mutex);
  auto it = reg.windows.find(handle);
  // Null for an unknown handle, and also for a state whose last owner is gone while its entry is
  // still in the table.
  return it == reg.windows.end() ? nullptr : it->second.lock();
}

// Tells the order the next registered window will get, without using it up.
unsigned long long nextWindowOrder()
{
  Registry &reg = registry();
  std::lock_guard lock(reg.mutex);
  return reg.nextOrder;
}

ISize desktopSize()
{
  // Worked out on the first call and kept, so a later change of the screen is not seen.
  static ISize size = [] {
    return query<ISize>([] {
      QScreen *screen = QGuiApplication::primaryScreen();
      if (!screen)
        return ISize(1024, 768);
      return ISize(screen->geometry().width(), screen->geometry().height());
    }, ISize(1024, 768));
  }();
  return size;
}

std::vector<std::shared_ptr<WindowState>> allWindowStates()
{
  std::vector<std::shared_ptr<WindowState>> states;
  Registry &reg = registry();
  std::lock_guard lock(reg.mutex);
  states.reserve(reg.windows.size());
  // The map is sorted by handle and handles only grow, so the list comes in order of registration.
  for (auto &[handle, weak] : reg.windows)
    if (auto s = weak.lock())
      states.push_back(std::move(s));
  return states;
}

} // namespace kvt::ui
