#include "foundation/windowplacement.h"

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/ui/iframewindow.h"

namespace kvt::foundation {

namespace {

struct Registry {
  std::mutex mutex;
  std::vector<std::pair<IFrameWindow *, IString>> windows;
  // The progress windows' places: true while held.
  std::vector<bool> progressPlaces;
};

// Between two progress windows, one above the other: room for the title
// bar that a window manager draws above the lower one.
constexpr long progressGap = 40;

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

StatusWindowRegistration::StatusWindowRegistration(IFrameWindow *frame, const IString &title) : frame_(frame)
{
  if (!frame_) return;
  std::lock_guard lock(registry().mutex);
  registry().windows.emplace_back(frame_, title);
}

StatusWindowRegistration::~StatusWindowRegistration()
{
  if (!frame_) return;
  std::lock_guard lock(registry().mutex);
  auto &windows = registry().windows;
  for (auto it = windows.begin(); it != windows.end(); ++it) {
    if (it->first == frame_) {
      windows.erase(it);
      break;
    }
  }
}

ProgressPlace::ProgressPlace(const IRectangle &first) : rectangle_(first)
{
  std::lock_guard lock(registry().mutex);
  std::vector<bool> &held = registry().progressPlaces;
  slot_ = 0;
  while (slot_ < held.size() && held[slot_]) ++slot_;
  if (slot_ == held.size()) held.push_back(false);
  held[slot_] = true;
  const long fit = first.bottom() / (first.height() + progressGap) + 1;
  const long below = static_cast<long>(slot_) % std::max(1L, fit);
  rectangle_.moveBy(IPoint(0, -below * (first.height() + progressGap)));
}

ProgressPlace::~ProgressPlace()
{
  std::lock_guard lock(registry().mutex);
  registry().progressPlaces[slot_] = false;
}

IString activeStatusWindowTitle()
{
  // The active window is only compared with the listed frames, never used:
  // it may be deleted by its own thread at any moment.
  const IWindow *active = IWindow::activeWindow();
  if (!active) return IString();
  std::lock_guard lock(registry().mutex);
  for (const auto &[frame, title] : registry().windows)
    if (frame == active) return title;
  return IString();
}

void showPlaced(IFrameWindow &frame, bool placement)
{
  if (!placement) {
    frame.show();
    return;
  }
  if (takesFocusFrom(activeStatusWindowTitle())) {
    frame.show();
    frame.setFocus();
  } else {
    frame.showWithoutActivating();
  }
}

}  // namespace kvt::foundation
