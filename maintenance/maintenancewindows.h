#pragma once
// What the notebook and its Files Views do alike with their own window:
// the modal Service and About windows, the selection type of a container
// with its two check marks and the profile, and the columns of file records.

#include "foundation/aprofileobject.h"
#include "maintenance/notebookdelete.h"

class ICnrCtl;
class IContainerColumn;
class IMenu;
class IMessageBox;
class IWindow;

namespace kvt::maintenance {

void showServiceWindow(IWindow *owner);
void showAboutWindow(IWindow *owner);

// The container's selection style; the profile keeps it for the next
// window; the menu checks the item of the type chosen and unchecks the other.
void setSelectionType(ICnrCtl *container, AProfileObject::SelectionType type, IMenu *menu, unsigned long extendedId,
                      unsigned long multipleId);
// The profile's selection type; extended without a profile.
AProfileObject::SelectionType profileSelectionType();

// New columns of catalogue records: title, file name, replaced by, file
// type, and with referenceCount a fifth, the reference count as a number.
void makeRecordColumns(IContainerColumn **columns, bool referenceCount);

// The question of a delete that holds shelves (shelfDeleteQuestion), with
// Yes, No and Cancel.
NotebookDelete::ShelfAnswer askShelfDelete(IMessageBox &box, const IString &question);

}  // namespace kvt::maintenance
