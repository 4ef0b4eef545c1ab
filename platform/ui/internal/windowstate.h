// What the layer keeps for one window, shared between the suite side (the
// IWindow object, on its owner thread) and the Qt side (the widget, on the
// Qt thread). Events from the widget reach the IWindow only through the
// owner thread's queue and only while the IWindow exists.
#pragma once

#include "platform/base/irectangle.h"
#include "platform/os/ithread.h"
#include "platform/ui/ifont.h"
#include "platform/ui/ipointerhandle.h"
#include "platform/ui/iwindow.h"

#include <QPointer>
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace kvt::ui {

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
  std::vector<IHandler *> handlers;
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
void postToOwner(const std::shared_ptr<WindowState> &state, std::function<void(IWindow &)> fn);

// Lets the handlers of the window, then of its parents while unhandled
// (when bubble is set), see the event; then, unless withDefault is off, the
// window's own default processing. True when handled.
bool dispatchEvent(IWindow &window, IEvent &event, bool bubble, bool withDefault = true);

// The widget where a child of this window goes (Qt thread).
QWidget *childArea(WindowState &state);

// Registry of windows by handle.
std::shared_ptr<WindowState> stateByHandle(IWindowHandle handle);

} // namespace kvt::ui
