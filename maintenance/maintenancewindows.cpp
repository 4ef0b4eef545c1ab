/*
 * Helpers that work on the window, container or menu passed in and keep no state of their own; the
 * selection type goes to the profile, when there is one. The column functions take a row, not a
 * record, and look up its record at each call.
 */
#include "maintenance/maintenancewindows.h"

#include "foundation/aaboutwindow.h"
#include "foundation/aservicewindow.h"
#include "foundation/texts.h"
#include "maintenance/recordrow.h"
#include "maintenance/replacedbytable.h"
#include "platform/ui/icnrctl.h"
#include "platform/ui/icontainercolumn.h"
#include "repository/acatalogfileobject.h"
#include "platform/ui/imenu.h"
#include "platform/ui/imessagebox.h"

namespace kvt::maintenance {

void showServiceWindow(IWindow *owner)
{
  AServiceWindow service(owner, 15000, IWindow::desktopWindow(), AServiceWindow::defaultFramingSpec(),
                         AServiceWindow::defaultStyle(), AServiceWindow::defaultTitle());
  service.initializePart();
  service.setFocus();
  // service is a local, so the call has to be modal: the window must have closed before this
  // function returns.
  service.showModally();
}

void showAboutWindow(IWindow *owner)
{
  AAboutWindow about(owner, AAboutWindow::librarian, 15000, IWindow::desktopWindow(),
                     AAboutWindow::defaultFramingSpec(), AAboutWindow::defaultStyle(), AAboutWindow::defaultTitle());
  about.initializePart();
  about.setFocus();
  about.showModally();
}

void setSelectionType(ICnrCtl *container, AProfileObject::SelectionType type, IMenu *menu, unsigned long extendedId,
                      unsigned long multipleId)
{
  // Any type but extendedSelection counts as multiple. The one flag drives the container's style
  // and both check marks, so they agree.
  const bool extended = type == AProfileObject::extendedSelection;
  if (extended) container->setExtendedSelection();
  else container->setMultipleSelection();
  // Without a profile the choice holds for this container only.
  if (vaskProfile) vaskProfile->setSelectionType(type);
  menu->checkItem(extendedId, extended);
  menu->checkItem(multipleId, !extended);
}

AProfileObject::SelectionType profileSelectionType()
{
  return vaskProfile ? vaskProfile->selectionType() : AProfileObject::extendedSelection;
}

// The array needs room for four pointers, or five with referenceCount; without it columns[4] is
// not written. The caller owns the columns, as mChildWin does, which deletes them in its
// destructor.
void makeRecordColumns(IContainerColumn **columns, bool referenceCount)
{
  using B = ACatalogBaseObject;
  auto text = [](IString (B::*getter)() const, unsigned long heading) {
    return new IContainerColumn(recordText<B>(getter), getResourceString(heading));
  };
  columns[0] = text(&B::title, 3002);
  columns[1] = text(&B::fileName, 3000);
  // The mark is kept in the table, not in the record, so this column has no getter of the record
  // to use.
  columns[2] = new IContainerColumn(
      [](const ICnrObj &row) { return ReplacedByTable::name(recordOf(&row)); }, getResourceString(3004));
  columns[3] = text(&B::hostFileType, 3001);
  if (!referenceCount) return;
  columns[4] = new IContainerColumn(
      [](const ICnrObj &row) {
        // A row without a file record gives an empty cell rather than a count.
        const auto *file = recordAs<const ACatalogFileObject>(&row);
        return file ? IString(file->referenceCount()) : IString();
      },
      getResourceString(3005), IContainerColumn::DataStyle::number, IContainerColumn::Alignment::right);
}

NotebookDelete::ShelfAnswer askShelfDelete(IMessageBox &box, const IString &question)
{
  using Answer = NotebookDelete::ShelfAnswer;
  const auto answer = box.show(question, IMessageBox::yesNoCancelButton | IMessageBox::warningIcon);
  // Any answer other than Yes or No becomes Cancel, with which the Files View deletes nothing; No
  // takes the shelves' file records without the shelves.
  return answer == IMessageBox::yes ? Answer::shelves : answer == IMessageBox::no ? Answer::files : Answer::cancel;
}

}  // namespace kvt::maintenance
