/*
 * Asks the container that the menu event came from for the object at the mouse position, or gives
 * null when the control window is no container.
 */
#include "platform/ui/icnrmenuhandler.h"

#include "platform/ui/icnrctl.h"

ICnrObj *ICnrMenuHandler::objectUnderMouse(const IMenuEvent &event)
{
  auto *container = dynamic_cast<ICnrCtl *>(event.controlWindow());
  return container ? container->objectAt(event.mousePosition()) : nullptr;
}
