#pragma once

#include "platform/ui/imenuhandler.h"

class ICnrCtl;
class ICnrObj;

// ICnrMenuHandler: pop-up menus asked for over the containers it handles
// (and the menus of their windows). The event's mouse position is in the
// container's window; objectUnderMouse() tells which object lies there.
class ICnrMenuHandler : public IMenuHandler {
protected:
  // The object of the container under the event's mouse position, or null
  // (empty space, or the event did not come from a container).
  static ICnrObj *objectUnderMouse(const IMenuEvent &event);
};
