// What the layer keeps for one window, shared between the suite side (the
// IWindow object, on its owner thread) and the Qt side (the widget, on the
// Qt thread). Events from the widget reach the IWindow only through the
// owner thread's queue and only while the IWindow exists.
#pragma once

#include "platform/base/irectangle.h"
#include "platform/os/ithread.h"
#include "platform/ui/ifont.h"
#include "platform/ui/internal/uiservice.h"
#include "platform/ui/ipointerhandle.h"
#include "platform/ui/iwindowhandle.h"

#include <QPointer>
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class IWindow;

namespace kvt::ui {

class HandlerLink;

struct WindowState {
  // Fixed at construction.
  IThread owner;
  IWindowHandle handle = 0;
  unsigned long long order = 0;  // creation order, for "the most recent"
  bool isDesktop = false;
  bool hasWidget = true;  // false for object windows

  std::atomic<IWindow *> window{nullptr};  // cleared when the IWindow goes
  std::atomic<unsigned long> id{0};
  std::atomic<bool> interceptKeys{false};  // a keyboard handler is attached
  std::atomic<bool> reportMouse{false};    // a mouse handler is attached
  std::atomic<bool> reportPopUp{false};    // a menu handler is attached
  std::atomic<bool> reportFocus{true};

  // Suite side, under the mutex.
  std::mutex mutex;
  IWindow *parent = nullptr;
  IWindow *ownerWindow = nullptr;
  std::vector<IWindow *> children;
  std::vector<HandlerLink *> handlers;
  bool autoDelete = false;
  bool closed = false;
  IFont font;
  bool fontSet = false;
  IPointerHandle pointer;
  bool visibleFlag = false;
  bool shownOnce = false;  // show() was called at least once
  bool enabledFlag = true;
  ISize minimumSize;
  bool isFrame = false;
  bool inModalRun = false;
  bool dismissed = false;
  unsigned long modalResult = 0;
  bool countedOpen = false;  // counts among its thread's open frames
  IWindow *client = nullptr;

  // Qt side only.
  QPointer<QWidget> widget;
  QPointer<QWidget> childArea;  // where children go; the widget when unset
  QPointer<QObject> watch;      // the widget's event filter
};

// Runs fn with the window on its owner thread, if the window still exists
// then.
inline void postToOwner(const std::shared_ptr<WindowState> &state, std::function<void(IWindow &)> fn)
{
  // Widgets that go after the layer has shut down report nothing.
  if (isServiceThread() && !isServiceRunning())
    return;
  state->owner.postTask([state, fn = std::move(fn)] {
    if (IWindow *window = state->window.load())
      fn(*window);
  });
}

} // namespace kvt::ui
