#include "platform/ui/internal/windowregistry.h"

#include "platform/ui/internal/qtbridge.h"
#include "platform/ui/iwindow.h"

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

// The desktop: the parent of top-level windows. It has no widget; its size
// is the primary screen's.
class DesktopWindow : public IWindow {
public:
  DesktopWindow()
  {
    windowState()->isDesktop = true;
    windowState()->hasWidget = false;
    windowState()->visibleFlag = true;
  }
};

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
  return it == reg.windows.end() ? nullptr : it->second.lock();
}

unsigned long long nextWindowOrder()
{
  Registry &reg = registry();
  std::lock_guard lock(reg.mutex);
  return reg.nextOrder;
}

IWindow *desktop()
{
  static IWindow *instance = new DesktopWindow;  // never destroyed
  return instance;
}

ISize desktopSize()
{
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

std::vector<std::shared_ptr<WindowState>> topLevelStates(unsigned long id)
{
  IWindow *dsk = desktop();
  std::vector<std::shared_ptr<WindowState>> states;
  {
    Registry &reg = registry();
    std::lock_guard lock(reg.mutex);
    for (auto &[handle, weak] : reg.windows)
      if (auto s = weak.lock())
        states.push_back(std::move(s));
  }
  std::vector<std::shared_ptr<WindowState>> found;
  for (auto &s : states) {
    if (s->id.load() != id || s->isDesktop)
      continue;
    std::lock_guard lock(s->mutex);
    if (s->window.load() && s->parent == dsk && !s->closed)
      found.push_back(s);
  }
  std::sort(found.begin(), found.end(), [](const auto &a, const auto &b) { return a->order < b->order; });
  return found;
}

std::vector<IWindow *> topLevelWindows(unsigned long id)
{
  std::vector<IWindow *> windows;
  for (auto &s : topLevelStates(id))
    if (IWindow *w = s->window.load())
      windows.push_back(w);
  return windows;
}

IWindow *findWindow(unsigned long id, const IWindow *parent)
{
  if (!parent || parent->windowState()->isDesktop) {
    // The most recent one.
    const std::vector<std::shared_ptr<WindowState>> states = topLevelStates(id);
    return states.empty() ? nullptr : states.back()->window.load();
  }
  // Breadth first: direct children before grandchildren.
  std::vector<const IWindow *> level{parent};
  while (!level.empty()) {
    std::vector<const IWindow *> next;
    for (const IWindow *w : level) {
      std::vector<IWindow *> children;
      {
        std::lock_guard lock(w->windowState()->mutex);
        children = w->windowState()->children;
      }
      for (IWindow *child : children)
        if (child->id() == id)
          return child;
      next.insert(next.end(), children.begin(), children.end());
    }
    level.swap(next);
  }
  return nullptr;
}

void deliverSystemCommand(IWindow &window, unsigned long command)
{
  auto state = window.windowState();
  window.notifyObservers(IWindow::systemCommandId, IEventData(command));
  if (IWindow *w = state->window.load()) {
    IEvent event(w, IWindow::systemCommandEvent, IEventParameter1(command));
    dispatchEvent(*w, event, false);
  }
}

void closeWindow(IWindow &window)
{
  auto state = window.windowState();
  bool autoDelete;
  {
    std::lock_guard lock(state->mutex);
    if (state->closed)
      return;
    state->closed = true;
    autoDelete = state->autoDelete;
  }
  destroyWidget(state);
  if (autoDelete)
    delete &window;
}

} // namespace kvt::ui
