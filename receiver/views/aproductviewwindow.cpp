/*
 * Lists products and opens a nested window with the shelves of the chosen ones. The menu command
 * and the enter event both end in viewContents, which gives showChosenContents one function to
 * create the window and another to dispose of it; contents_ holds the window in between. Line text
 * and sequence numbers come from prodObject, and objects of another type are left to AVaskWindow.
 */
#include "receiver/views/aproductviewwindow.h"

#include "foundation/aprofileobject.h"
#include "foundation/prodobject.h"
#include "foundation/texts.h"
#include "foundation/viewer.h"
#include "platform/base/iexception.h"
#include "platform/ui/icontainercolumn.h"
#include "platform/ui/imenu.h"
#include "platform/ui/imessagebox.h"
#include "receiver/afilterwindow.h"
#include "receiver/avaskcontainer.h"
#include "receiver/savelines.h"
#include "receiver/views/ashelfviewwindow.h"
#include "receiver/views/contentswindow.h"

IString AProductViewWindow::defaultTitle() { return getResourceString(10233); }

AProductViewWindow::AProductViewWindow(IWindow *owner, unsigned long id, IWindow *parent, const IRectangle &framing,
                                       const Style &style, const char *title)
    : AVaskWindow(id, parent, owner, framing, style, title, true)
{
  container()->enableDragFrom();
  container()->enableDropOn();
  IMenuBar &m = *menuBar();
  if (usingLibraryManagement()) m.deleteItem(editTitleItem);
  for (unsigned long item : {openItem, categorySortItem, fileDateSortItem, shelfDateSortItem, fileNameSortItem,
                             shelfNameSortItem, languageSortItem, orderNumberSortItem, fileTypeSortItem, expandItem,
                             collapseItem})
    m.deleteItem(item);
  // Disabled and not deleted, as this is the view the item stands for.
  m.disableItem(productsItem);
  m.deleteItem(processMenu);
  addColumns({titleColumn, statusColumn, productNumberColumn, levelColumn, sizeColumn, shelvesColumn});
  // Outside library management the status column gets a fixed width: with a characterWidth() of 8
  // it is 40.
  if (!usingLibraryManagement()) column(statusColumn)->setDisplayWidth(5 * characterWidth());
  sizeTitleColumnAndSplit();
  container()->refresh();
  setTitleWidth(40);
}

AProductViewWindow::~AProductViewWindow()
{
  if (contents_) {
    // The qualified name calls IWindow's own close and bypasses overrides in the contents window's
    // class. The object is then deleted here, as this window owns it.
    contents_->IWindow::close();
    delete contents_;
    contents_ = nullptr;
  }
}

IString AProductViewWindow::objectLine(baseObject *object, const IString &piece)
{
  if (auto *product = dynamic_cast<prodObject *>(object)) return kvt::receiver::productLine(*product, piece, titleWidth());
  return AVaskWindow::objectLine(object, piece);
}

void AProductViewWindow::fileMenuShowing()
{
  const bool any = !selectedObjects().empty();
  for (unsigned long item : {addItem, removeItem, viewContentsItem}) menuBar()->enableItem(item, any);
}

IBase::Boolean AProductViewWindow::createContentsWindow(AVaskWindow *&window)
{
  // The factory makes this window the owner of the shelves window.
  return kvt::receiver::makeContentsWindow(contents_, window, [this] {
    return new AShelfViewWindow(18001, this, getResourceString(10234));
  });
}

IBase::Boolean AProductViewWindow::viewContents()
{
  return showChosenContents([this](AVaskWindow *&window) { return createContentsWindow(window); }, true, [this] {
    // Clearing the pointer after the delete keeps the destructor from closing and deleting the
    // same window again.
    delete contents_;
    contents_ = nullptr;
  });
}

void AProductViewWindow::helpForWindow() { callViewer("KVTVASK Product View", "DOROD"); }

// The filter window comes with the filter functions.
void AProductViewWindow::adjustFilterWindow()
{
  if (AFilterWindow *window = filterWindow())
    window->disableFileNameGroup()
        .disableFileTypeGroup()
        .disableOrderNumberGroup()
        .disableDateGroup()
        .disableLanguageGroup();
}

// This and the setter must pick between prodObject and the base class by the same test, or a
// number would be stored in one place and read from another.
int AProductViewWindow::sequenceNumber(baseObject *object) const
{
  auto *product = dynamic_cast<prodObject *>(object);
  return product ? product->sequenceNumber() : AVaskWindow::sequenceNumber(object);
}

void AProductViewWindow::setSequenceNumber(baseObject *object, int number)
{
  if (auto *product = dynamic_cast<prodObject *>(object)) product->setSequenceNumber(number);
  else AVaskWindow::setSequenceNumber(object, number);
}

bool AProductViewWindow::enter(ICnrEvent &event)
{
  // An enter event without an object under it is left unhandled.
  if (!event.object()) return false;
  viewContents();
  return true;
}

bool AProductViewWindow::makePopUpMenu(IMenuEvent &event)
{
  auto *object = dynamic_cast<baseObject *>(objectUnderMouse(event));
  if (!object) return false;
  // Set before the menu shows, so that the chosen command can find the object it was opened on.
  setPopUpObject(object);
  showPopUpMenu(event, {addItem, removeItem, viewContentsItem});
  return true;
}
