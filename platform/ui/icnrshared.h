#pragma once

// What a container's program side and its window share, for the layer's
// own use (no Qt here).

#include "platform/base/istring.h"
#include "platform/ui/icnrdragprovider.h"
#include "platform/ui/icnrstore.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

class ICnrObj;
class IContainerColumn;
class IWindow;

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
  CnrDragItemProvider provider;
  std::unique_ptr<IWindow> editWindow;
  bool editing = false;
  ICnrObj *editObject = nullptr;
  IContainerColumn *editColumn = nullptr;
  std::vector<std::unique_ptr<ICnrObj>> copies;  // made by drops onto this container
};

// The container's operations that its window calls on the container's
// thread. Each takes the container as the window that postToOwner hands
// over. The container's side (icnraccess.cpp), which knows the window as an
// ICnrCtl, registers them as the layer loads.
struct CnrAccess {
  void (*dispatchNotes)(IWindow &container);
  void (*enter)(IWindow &container, ICnrObj *object);
  void (*scrolled)(IWindow &container);
  void (*expanded)(IWindow &container, ICnrObj *object);
  void (*beginEdit)(IWindow &container, ICnrObj *object);
  void (*endEdit)(IWindow &container, ICnrObj *object, bool stored, const IString &text);
  void (*contextMenu)(IWindow &container, long x, long y);
  // Objects dragged from the container with the window handle `source`
  // were dropped here, onto `onto` (null: empty space), at the desktop
  // point (x, y) of the window system.
  void (*drop)(IWindow &target, unsigned long source, const std::vector<ICnrObj *> &objects, ICnrObj *onto, int x,
               int y);
};

inline const CnrAccess *registeredCnrAccess = nullptr;

inline const CnrAccess &cnrAccess()
{
  return *registeredCnrAccess;
}

inline void setCnrAccess(const CnrAccess &access)
{
  registeredCnrAccess = &access;
}

} // namespace kvt::ui
