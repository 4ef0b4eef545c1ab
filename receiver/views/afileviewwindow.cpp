/*
 * Builds the list window for files in two forms: the file view and, through the second
 * constructor, the contents form. Both go through buildView, which cuts the shared menu down to
 * what suits the form, the source and library management, then adds the columns. Later calls read
 * contentsForm_ again to choose the way of closing, the help topic and the sequence number.
 * Objects that are not files are left to AVaskWindow.
 */
#include "receiver/views/afileviewwindow.h"
#include "receiver/views/contentswindow.h"

#include "foundation/aprofileobject.h"
#include "foundation/fileobject.h"
#include "foundation/texts.h"
#include "foundation/viewer.h"
#include "platform/ui/imenu.h"
#include "receiver/afilterwindow.h"
#include "receiver/avaskcontainer.h"
#include "receiver/savelines.h"

IString AFileViewWindow::defaultTitle() { return getResourceString(10231); }

AFileViewWindow::AFileViewWindow(IWindow *owner, unsigned long id, IWindow *parent, const IRectangle &framing,
                                 const Style &style, const char *title)
    : AVaskWindow(id, parent, owner, framing, style, title, true)
{
  buildView();
}

AFileViewWindow::AFileViewWindow(unsigned long id, IWindow *owner, const IString &title)
    : AVaskWindow(id, IWindow::desktopWindow(), owner, centredViewRectangle(), contentsStyle(), title, false),
      contentsForm_(true)
{
  // contentsForm_ is set in the initializer list, before buildView reads it to choose the menu.
  buildView();
}

AFileViewWindow::~AFileViewWindow() = default;

void AFileViewWindow::buildView()
{
  container()->enableDragFrom();
  container()->enableDropOn();
  IMenuBar &m = *menuBar();
  m.deleteItem(viewContentsItem);
  // Files from an internet source cannot be opened from here. Later code has to allow for the item
  // being gone, as fileMenuShowing does.
  if (usingInternet()) m.deleteItem(openItem);
  for (unsigned long item : {productNumberSortItem, categorySortItem, shelfDateSortItem, shelfNameSortItem,
                             expandItem, collapseItem})
    m.deleteItem(item);
  if (usingLibraryManagement()) {
    m.deleteItem(editTitleItem);
    m.deleteItem(productsItem);
    m.deleteItem(treeItem);
  }
  if (contentsForm_) {
    m.deleteItem(viewsMenu);
    // Tested first, because not every menu has this item at this point.
    if (m.containsItem(openSourceItem)) m.deleteItem(openSourceItem);
    m.deleteItem(closeItem);
    // The close item is taken out and added again under the same id, so the command stays the same
    // while the text becomes 10077.
    m.addText(closeItem, getResourceString(10077), fileMenu);
  } else {
    m.disableItem(filesItem);
  }
  m.deleteItem(processMenu);
  addColumns({titleColumn, statusColumn, orderNumberColumn, fileNameColumn, fileTypeColumn, sizeColumn,
              fileDateColumn, languageColumn});
  sizeStatusColumn();
  sizeTitleColumnAndSplit();
  container()->refresh();
  // The same 40 that objectLine passes to fileLine; change both together, or title pieces and the
  // title column no longer fit each other.
  setTitleWidth(40);
}

void AFileViewWindow::closeView()
{
  // The qualified call goes straight to the frame's close and passes over AVaskWindow::closeView.
  if (contentsForm_) IFrameWindow::close();
  else AVaskWindow::closeView();
}

IString AFileViewWindow::objectLine(baseObject *object, const IString &piece)
{
  if (auto *file = dynamic_cast<fileObject *>(object)) return kvt::receiver::fileLine(*file, piece, 40);
  return AVaskWindow::objectLine(object, piece);
}

void AFileViewWindow::fileMenuShowing()
{
  IMenuBar &m = *menuBar();
  // The open item may have been deleted by buildView, so it is touched only when it is there.
  const bool open = m.containsItem(openItem) && !usingInternet();
  // All items are disabled first and enabled again as the selection allows, so nothing remains
  // enabled from an earlier showing.
  m.disableItem(addItem);
  m.disableItem(removeItem);
  if (open) m.disableItem(openItem);
  const auto selected = selectedObjects();
  if (selected.empty()) return;
  m.enableItem(addItem);
  m.enableItem(removeItem);
  // The first selected object alone decides whether open is offered, even when several are
  // selected.
  if (open && isBookOrShelfFile(selected.front())) m.enableItem(openItem);
}

void AFileViewWindow::helpForWindow()
{
  // Library management is tested first, so both forms show the same topic there.
  if (usingLibraryManagement()) callViewer("KVTMGMT Transferring Bookshelves and Books to Your Repository", "DOROD");
  else callViewer(contentsForm_ ? "KVTVASK View Contents" : "KVTVASK File View", "DOROD");
}

void AFileViewWindow::adjustFilterWindow()
{
  // There may be no filter window. This list has no product number column, so that group is
  // switched off.
  if (AFilterWindow *window = filterWindow()) window->disableProductNumberGroup();
}

int AFileViewWindow::sequenceNumber(baseObject *object) const
{
  auto *file = dynamic_cast<fileObject *>(object);
  if (!file) return AVaskWindow::sequenceNumber(object);
  // Reading and writing both pass contentsForm_, so the two forms must not be mixed when a number
  // is set and read back.
  return kvt::receiver::sequenceNumberIn(*file, contentsForm_);
}

void AFileViewWindow::setSequenceNumber(baseObject *object, int number)
{
  auto *file = dynamic_cast<fileObject *>(object);
  if (!file) AVaskWindow::setSequenceNumber(object, number);
  else kvt::receiver::setSequenceNumberIn(*file, contentsForm_, number);
}

bool AFileViewWindow::makePopUpMenu(IMenuEvent &event)
{
  auto *object = dynamic_cast<baseObject *>(objectUnderMouse(event));
  // False means that no object lies under the mouse and no menu was shown.
  if (!object) return false;
  setPopUpObject(object);
  container()->setEmphasis(object, ICnrCtl::sourceEmphasis);
  std::vector<unsigned long> items{addItem, removeItem};
  // The same conditions as in fileMenuShowing, but tested on the object under the mouse instead of
  // the selection.
  if (isBookOrShelfFile(object) && !usingInternet()) items.push_back(openItem);
  showPopUpMenu(event, items);
  return true;
}
