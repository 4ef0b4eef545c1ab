#pragma once
// What the notebook and its Files Views do alike with their own window:
// the modal Service and About windows, and the selection type of a
// container with its two check marks and the profile.

#include "foundation/aprofileobject.h"

class ICnrCtl;
class IMenu;
class IWindow;

namespace kvt::maintenance {

void showServiceWindow(IWindow *owner);
void showAboutWindow(IWindow *owner);

// The container's selection style; the profile keeps it for the next
// window; the menu checks the item of the type chosen and unchecks the other.
void setSelectionType(ICnrCtl *container, AProfileObject::SelectionType type, IMenu *menu, unsigned long extendedId,
                      unsigned long multipleId);

}  // namespace kvt::maintenance
