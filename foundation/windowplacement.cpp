#include "foundation/windowplacement.h"

#include <mutex>
#include <utility>
#include <vector>

#include "platform/ui/iframewindow.h"

namespace kvt::foundation {

namespace {

struct Registry {
  std::mutex mutex;
  std::vector<std::pair<IWindow *, IString>> windows;
};

Registry &registry()
{
  static Registry *r = new Registry;  // lives until the process ends
  return *r;
}

}  // namespace

bool takesFocusFrom(const IString &activeWindowTitle)
{
  return activeWindowTitle.str() == traceWindowTitle || activeWindowTitle.str() == progressWindowTitle;
}

StatusWindowRegistration::StatusWindowRegistration(IWindow *focusWindow, const IString &title)
    : focusWindow_(focusWindow)
{
  if (!focusWindow_) return;
  std::lock_guard lock(registry().mutex);
  registry().windows.emplace_back(focusWindow_, title);
}

StatusWindowRegistration::~StatusWindowRegistration()
{
  if (!focusWindow_) return;
  std::lock_guard lock(registry().mutex);
  auto &windows = registry().windows;
  for (auto it = windows.begin(); it != windows.end(); ++it) {
    if (it->first == focusWindow_) {
      windows.erase(it);
      break;
    }
  }
}

IString activeStatusWindowTitle()
{
  // The lock is held while the window system answers, so that no listed
  // window can be deleted meanwhile; the window system never waits for a
  // suite thread, so this cannot lock up.
  std::lock_guard lock(registry().mutex);
  for (const auto &[window, title] : registry().windows)
    if (window->hasFocus()) return title;
  return IString();
}

void showPlaced(IFrameWindow &frame, bool placement)
{
  const bool takeFocus = placement && takesFocusFrom(activeStatusWindowTitle());
  frame.show();
  if (takeFocus) frame.setFocus();
}

}  // namespace kvt::foundation
