/*
 * Makes a window without a widget, recording its owner and clearing its parent under the state's
 * mutex.
 */
#include "platform/ui/iobjectwindow.h"

#include "platform/ui/internal/windowregistry.h"
#include "platform/ui/internal/windowstate.h"

IObjectWindow::IObjectWindow(unsigned long id, IWindow *owner)
{
  setId(id);
  auto state = windowState();
  std::lock_guard lock(state->mutex);
  state->hasWidget = false;
  state->ownerWindow = owner;
  state->parent = nullptr;
}
