/*
 * Keeps the list of objects picked for transfer and starts the transfer commands on it. Batch
 * edits take another window's container, or this one's, and go through addObject and removeObject
 * with more set, so that numbering and painting happen once at the end. Copy and FTP share
 * runTransfer. Menu items are enabled afresh from the list and its selection when a menu is about
 * to show. The window's place travels through vaskProfile, which is written on a move or resize
 * and read by defaultFramingSpec.
 */
#include "receiver/views/aprocesslistwindow.h"

#include "foundation/aprofileobject.h"
#include "foundation/baseobject.h"
#include "foundation/texts.h"
#include "foundation/viewer.h"
#include "platform/ui/icnrctl.h"
#include "platform/ui/imenu.h"
#include "platform/ui/istatictext.h"
#include "receiver/afilterwindow.h"
#include "receiver/avaskcontainer.h"
#include "receiver/savelines.h"
#include "repository/arepository.h"

namespace {

IString resourceText(unsigned long id) { return getResourceString(id); }

// The profile or its repository may be null. Either case counts as not FTP, so under library
// management the constructor then keeps Copy and deletes FTP.
bool ftpRepository()
{
  return vaskProfile && vaskProfile->repository() &&
         vaskProfile->repository()->accessMethod() == ARepository::FTP;
}

} // namespace

// Without a profile the window is 800 wide and 400 high at the origin. With one, it is the
// rectangle that dispatchNotificationEvent stores.
IRectangle AProcessListWindow::defaultFramingSpec()
{
  return vaskProfile ? vaskProfile->targWinRectangle() : IRectangle(0, 0, 800, 400);
}

IString AProcessListWindow::defaultTitle() { return resourceText(10235); }

AProcessListWindow::AProcessListWindow(IWindow *owner, unsigned long id, IWindow *parent, const IRectangle &framing,
                                       const Style &style, const char *title)
    : AVaskWindow(id, parent, owner, framing, style, title, true)
{
  container()->enableDragFrom();
  container()->enableDropOn();
  // Each call makes a new drag item, owned by whoever receives the pointer. The lambda captures
  // nothing, so it does not depend on the lifetime of this window.
  container()->setDragItemProvider(
      [](const IDMCnrItem &source) -> std::unique_ptr<IDMCnrItem> { return std::make_unique<AVaskDragItem>(source); });

  IMenuBar &m = *menuBar();
  if (usingLibraryManagement()) {
    m.deleteItem(editTitleItem);
    // Just one of the two transfer commands survives under library management, so
    // processMenuShowing must ask containsItem before it enables either.
    m.deleteItem(ftpRepository() ? copyItem : ftpItem);
  }
  m.deleteItem(nfsItem);
  m.deleteItem(sendItem);
  if (usingInternet()) m.deleteItem(openItem);
  for (unsigned long item : {addItem, viewContentsItem, fileDateSortItem, shelfDateSortItem, shelfNameSortItem,
                             orderNumberSortItem, productNumberSortItem, languageSortItem, optionsSeparator,
                             expandItem, collapseItem, viewsMenu, filterMenu})
    m.deleteItem(item);

  addColumns({titleColumn, statusColumn, categoryColumn, fileNameColumn, fileTypeColumn, sizeColumn});
  sizeStatusColumn();
  sizeTitleColumnAndSplit();
  infoText()->setText("  " + resourceText(10080));
  spacerText()->setText("  " + resourceText(10081));
  container()->refresh();
}

AProcessListWindow::~AProcessListWindow() = default;

// Refreshing is switched on before the repaint. Do not call this in the middle of a batch that has
// switched it off, or the batch starts painting early.
void AProcessListWindow::renumberAndShow()
{
  renumber(false);
  container()->setRefreshOn();
  container()->refresh();
}

// Null and duplicates are refused before anything changes. With more true the caller has to
// renumber and refresh, as addSelected does after its loop.
IBase::Boolean AProcessListWindow::addObject(baseObject *object, Boolean more)
{
  if (!object || container()->containsObject(object)) return false;
  container()->addObject(object);
  // A new row starts unselected, so it does not join the rows a later removal of the selection
  // would take.
  container()->setSelected(object, false);
  if (!more) renumberAndShow();
  return true;
}

IBase::Boolean AProcessListWindow::addSelected(ICnrCtl *source)
{
  container()->setRefreshOff();
  bool any = false;
  ICnrCtl::ObjectCursor cursor(*source, ICnrCtl::ObjectCursor::selectedObjects);
  for (cursor.setToFirst(); cursor.isValid(); cursor.setToNext()) {
    // Set before the filter test: if two objects are selected and both are filtered out, nothing
    // is added, yet text 10003 does not appear.
    any = true;
    auto *object = dynamic_cast<baseObject *>(cursor.current());
    if (object && !source->isFiltered(object)) addObject(object, true);
  }
  if (any) renumber(false);
  else showErrorMessage("%s", resourceText(10003).str().c_str());
  container()->setRefreshOn();
  container()->refresh();
  return true;
}

// The counterpart of addObject: false means null or not listed, and more true leaves numbering and
// painting to the caller.
IBase::Boolean AProcessListWindow::removeObject(baseObject *object, Boolean more)
{
  if (!object || !container()->containsObject(object)) return false;
  container()->removeObject(object);
  if (!more) renumberAndShow();
  return true;
}

IBase::Boolean AProcessListWindow::removeSelected(ICnrCtl *source)
{
  container()->setRefreshOff();
  // Collected first: removing from the list that is walked would disturb
  // the walk when the source is this window.
  std::vector<baseObject *> chosen;
  ICnrCtl::ObjectCursor cursor(*source, ICnrCtl::ObjectCursor::selectedObjects);
  for (cursor.setToFirst(); cursor.isValid(); cursor.setToNext())
    if (auto *object = dynamic_cast<baseObject *>(cursor.current())) chosen.push_back(object);
  // An object chosen in another view may not be listed here. removeObject then returns false and
  // the loop simply goes on.
  for (baseObject *object : chosen) removeObject(object, true);
  if (!chosen.empty()) renumber(false);
  else showErrorMessage("%s", resourceText(10003).str().c_str());
  container()->setRefreshOn();
  container()->refresh();
  return true;
}

// The process options window comes with the transfer processes' windows;
// until then there is nothing to confirm.
IBase::Boolean AProcessListWindow::processOptions(Transfer) { return true; }

// The copy and FTP processes are not part of this build yet: say so.
int AProcessListWindow::startTransfer(Transfer transfer)
{
  showErrorMessage("%s", transfer == Transfer::copy ? "Copying to another drive is not available yet."
                                                    : "FTP to another location is not available yet.");
  return 1;
}

// An empty list ends the command with text 12205, before any options are asked for or the pointer
// changes.
IBase::Boolean AProcessListWindow::runTransfer(Transfer transfer)
{
  if (container()->objectCount() == 0) {
    showErrorMessage("%s", resourceText(12205).str().c_str());
    return true;
  }
  // The && means processOptions is not called under library management. Elsewhere a false answer
  // ends the command before the wait pointer is set.
  if (!usingLibraryManagement() && !processOptions(transfer)) return true;
  setWaitPointer(true);
  startTransfer(transfer);
  setWaitPointer(false);
  return true;
}

IBase::Boolean AProcessListWindow::copyProcess() { return runTransfer(Transfer::copy); }
IBase::Boolean AProcessListWindow::ftpProcess() { return runTransfer(Transfer::ftp); }
IBase::Boolean AProcessListWindow::nfsProcess() { return true; }
IBase::Boolean AProcessListWindow::sendProcess() { return true; }

// Any nonzero show repaints; zero renumbers and leaves the painting to the caller.
void AProcessListWindow::renumberObjects(int show)
{
  renumber(false);
  if (show) container()->refresh();
}

// Numbers the list while it is not marked as sorted, then marks it, so a repeated call does not
// renumber. The argument is not used here.
int AProcessListWindow::finishFill(Boolean)
{
  if (!isSorted()) {
    renumber(false);
    setSorted(1);
  }
  return isSorted();
}

IString AProcessListWindow::objectLine(baseObject *object, const IString &piece)
{
  return kvt::receiver::processListLine(*object, piece, titleWidth());
}

IBase::Boolean AProcessListWindow::addToProcessList() { return true; }

// Both items start disabled, so the early return on an empty selection leaves them that way. Open
// depends on the first selected object alone: a shelf followed by a product enables it, a product
// followed by a shelf does not.
void AProcessListWindow::fileMenuShowing()
{
  IMenuBar &m = *menuBar();
  m.disableItem(removeItem);
  if (m.containsItem(openItem)) m.disableItem(openItem);
  const auto selected = selectedObjects();
  if (selected.empty()) return;
  m.enableItem(removeItem);
  const baseObject *first = selected.front();
  if (m.containsItem(openItem) && first->objectType() != "PRODUCT" &&
      (first->objectType() == "SHELF" || isBookOrShelfFile(first)))
    m.enableItem(openItem);
}

// A pop-up object outside the selection is removed alone. With three rows selected and the menu
// opened on a fourth, the fourth goes and the three stay.
IBase::Boolean AProcessListWindow::removeFromProcessList()
{
  if (popUpObject() && !popUpObjectSelected()) {
    removeObject(popUpObject(), false);
  } else {
    // This is a copy of the selection, so removing rows does not disturb the loop.
    std::vector<baseObject *> chosen = selectedObjects();
    for (baseObject *object : chosen) removeObject(object, true);
  }
  // Forget the pop-up object, or the next command from the menu bar would still be aimed at the
  // removed row.
  setPopUpObject(nullptr);
  renumberAndShow();
  return true;
}

void AProcessListWindow::findMenuShowing() { menuBar()->enableItem(findFirstItem, container()->objectCount() > 0); }

void AProcessListWindow::helpForWindow()
{
  if (usingLibraryManagement()) callViewer("KVTMGMT Transferring Bookshelves and Books to Your Repository", "DOROD");
  else callViewer("KVTVASK Working with the Process List", "DOROD");
}

// None of the disabled groups has a column among those the constructor adds. The filter window may
// be null.
void AProcessListWindow::adjustFilterWindow()
{
  if (AFilterWindow *window = filterWindow())
    window->disableOrderNumberGroup()
        .disableProductNumberGroup()
        .disableDateGroup()
        .disableLanguageGroup();
}

void AProcessListWindow::processMenuShowing()
{
  IMenuBar &m = *menuBar();
  const bool any = container()->objectCount() > 0;
  for (unsigned long item : {copyItem, ftpItem})
    if (m.containsItem(item)) m.enableItem(item, any);
}

// Sorting by file name or type needs at least one FILE object. A list of two shelves offers the
// title sort but not these two.
void AProcessListWindow::sortMenuShowing()
{
  IMenuBar &m = *menuBar();
  const bool any = container()->objectCount() > 0;
  bool files = false;
  for (ICnrObj *o : container()->objects())
    if (auto *object = dynamic_cast<baseObject *>(o); object && object->objectType() == "FILE") files = true;
  for (unsigned long item : {statusSortItem, sizeSortItem, titleSortItem, categorySortItem}) m.enableItem(item, any);
  for (unsigned long item : {fileNameSortItem, fileTypeSortItem}) m.enableItem(item, any && files);
}

bool AProcessListWindow::makePopUpMenu(IMenuEvent &event)
{
  auto *object = dynamic_cast<baseObject *>(objectUnderMouse(event));
  if (!object) return false;
  // Remembered before the menu opens, because removeFromProcessList reads it to decide what to
  // remove.
  setPopUpObject(object);
  std::vector<unsigned long> items{removeItem};
  // The same rule as in fileMenuShowing, but usingInternet() is asked directly, since this item
  // list is built anew and not taken from the menu bar.
  if (!usingInternet() && object->objectType() != "PRODUCT" &&
      (object->objectType() == "SHELF" || isBookOrShelfFile(object)))
    items.push_back(openItem);
  showPopUpMenu(event, items);
  return true;
}

IObserver &AProcessListWindow::dispatchNotificationEvent(const INotificationEvent &event)
{
  const INotificationId &id = event.notificationId();
  // The class has several bases, so this is converted to its INotifier part before the addresses
  // are compared. Notifications from other objects are ignored.
  if (&event.notifier() != static_cast<INotifier *>(static_cast<IFrameWindow *>(this))) return *this;
  if (id == IWindow::positionId || id == IWindow::sizeId) {
    // A minimized, maximized or hidden window is not recorded, so the profile keeps the last
    // normal rectangle.
    if (!isMinimized() && !isMaximized() && isVisible() && vaskProfile) vaskProfile->setTargWinRectangle(rect());
  }
  return *this;
}
