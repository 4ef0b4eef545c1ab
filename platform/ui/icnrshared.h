#pragma once

// What a container's program side and its window share, for the layer's
// own use (no Qt here).

#include "platform/ui/icnrctl.h"
#include "platform/ui/icnrstore.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace kvt::ui {

struct WindowState;

struct CnrShared {
  std::shared_ptr<CnrStore> store = std::make_shared<CnrStore>();
  std::shared_ptr<WindowState> state;
  std::atomic<bool> scrollPending{false};

  // Program side, under mutex.
  mutable std::mutex mutex;
  std::vector<IContainerColumn *> columns;
  IContainerColumn *split = nullptr;
  unsigned long splitPosition = 0;
  bool tree = false;
  bool refreshOn = true;
  IString title;
  bool dragFrom = false;
  bool dropOn = false;
  ICnrCtl::DragItemProvider provider;
  std::unique_ptr<IWindow> editWindow;
  bool editing = false;
  ICnrObj *editObject = nullptr;
  IContainerColumn *editColumn = nullptr;
  std::vector<std::unique_ptr<ICnrObj>> copies;  // made by drops onto this container
};

// The container's operations that its window calls on the container's
// thread.
struct CnrAccess {
  static void dispatchNotes(ICnrCtl &container);
  static void enter(ICnrCtl &container, ICnrObj *object);
  static void scrolled(ICnrCtl &container);
  static void expanded(ICnrCtl &container, ICnrObj *object);
  static void beginEdit(ICnrCtl &container, ICnrObj *object);
  static void endEdit(ICnrCtl &container, ICnrObj *object, bool stored, const IString &text);
  static void contextMenu(ICnrCtl &container, long x, long y);
  // Objects dragged from the container with the window handle `source`
  // were dropped here, onto `onto` (null: empty space), at the desktop
  // point (x, y) of the window system.
  static void drop(ICnrCtl &target, unsigned long source, const std::vector<ICnrObj *> &objects, ICnrObj *onto,
                   int x, int y);
};

} // namespace kvt::ui
