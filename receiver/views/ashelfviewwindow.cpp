/*
 * Lists shelves, either as a main view or as a contents window, and lets a title be edited in
 * place. The constructors differ in contentsForm_ and share buildView, which trims the menus to
 * the form. A title edit runs from editTitle through beginEdit and editKey to endEdit; the shelf
 * is passed along as the pop-up object and the outcome as its titleUpdated flag. Viewing contents
 * opens a file window, held in contents_ while it exists.
 */
#include "receiver/views/ashelfviewwindow.h"

#include "foundation/aprofileobject.h"
#include "foundation/fileobject.h"
#include "foundation/groupobject.h"
#include "foundation/texts.h"
#include "foundation/viewer.h"
#include "platform/base/iexception.h"
#include "platform/ui/icnreditevent.h"
#include "platform/ui/icontainercolumn.h"
#include "platform/ui/ikeyboardevent.h"
#include "platform/ui/imenu.h"
#include "platform/ui/imessagebox.h"
#include "receiver/afilterwindow.h"
#include "receiver/avaskcontainer.h"
#include "receiver/savelines.h"
#include "receiver/views/afileviewwindow.h"
#include "receiver/views/contentswindow.h"

// Unwanted characters are dropped with nothing in their place: "Red", CR, LF, "Book" becomes
// "RedBook".
IString editedTitle(const IString &text)
{
  std::string out;
  // Unsigned matters: a byte such as 0xE4 compares as 228 and is kept, while as a negative signed
  // char it would fail the test against 0x20.
  for (unsigned char c : text.str())
    if (c >= 0x20 && c != 0x7f) out += static_cast<char>(c);
  return out;
}

// Passes the container's edit events to the window's private methods. Returning false lets normal
// processing of the event go on. The window owns the handler, so the reference stays valid.
class AShelfViewWindow::EditHandler : public ICnrEditHandler {
public:
  explicit EditHandler(AShelfViewWindow &view) : view_(view) {}

protected:
  bool beginEdit(ICnrEditEvent &) override
  {
    view_.beginEdit();
    return false;
  }
  bool endEdit(ICnrEditEvent &) override
  {
    view_.endEdit();
    return false;
  }

private:
  AShelfViewWindow &view_;
};

// Attached to the edit field just for the length of an edit. Characters pass through to the field;
// for virtual keys editKey decides, and true keeps the key from going further.
class AShelfViewWindow::KeyHandler : public IKeyboardHandler {
public:
  explicit KeyHandler(AShelfViewWindow &view) : view_(view) {}

protected:
  bool characterKey(IKeyboardEvent &) override { return false; }
  bool virtualKey(IKeyboardEvent &event) override { return view_.editKey(event.virtualKey()); }

private:
  AShelfViewWindow &view_;
};

IString AShelfViewWindow::defaultTitle() { return getResourceString(10232); }

AShelfViewWindow::AShelfViewWindow(IWindow *owner, unsigned long id, IWindow *parent, const IRectangle &framing,
                                   const Style &style, const char *title)
    : AVaskWindow(id, parent, owner, framing, style, title, true),
      editHandler_(std::make_unique<EditHandler>(*this)), keyHandler_(std::make_unique<KeyHandler>(*this))
{
  buildView();
}

// contentsForm_ has to be set in the initializer list, because buildView in the body already reads
// it.
AShelfViewWindow::AShelfViewWindow(unsigned long id, IWindow *owner, const IString &title)
    : AVaskWindow(id, IWindow::desktopWindow(), owner, centredViewRectangle(), contentsStyle(), title, false),
      editHandler_(std::make_unique<EditHandler>(*this)), keyHandler_(std::make_unique<KeyHandler>(*this)),
      contentsForm_(true)
{
  buildView();
}

AShelfViewWindow::~AShelfViewWindow()
{
  if (contents_) {
    contents_->IWindow::close();
    delete contents_;
    contents_ = nullptr;
  }
  // An edit may still be open. The handlers are detached here because the unique_ptr members
  // destroy them next, and the controls must not call them afterwards.
  if (IWindow *edit = container()->editWindow()) keyHandler_->stopHandlingEventsFor(edit);
  editHandler_->stopHandlingEventsFor(container());
}

void AShelfViewWindow::buildView()
{
  container()->enableDragFrom();
  container()->enableDropOn();
  IMenuBar &m = *menuBar();
  if (usingInternet()) m.deleteItem(openItem);
  for (unsigned long item : {fileDateSortItem, fileTypeSortItem, fileNameSortItem, languageSortItem,
                             orderNumberSortItem, productNumberSortItem, categorySortItem, expandItem, collapseItem})
    m.deleteItem(item);
  if (usingLibraryManagement()) {
    m.deleteItem(productsItem);
    m.deleteItem(treeItem);
  }
  if (contentsForm_) {
    m.deleteItem(viewsMenu);
    // This item is not present in each setup, hence the question before the delete.
    if (m.containsItem(openSourceItem)) m.deleteItem(openSourceItem);
    // Deleted and added again under the same id, so the command stays the same and just its text
    // changes to 10077.
    m.deleteItem(closeItem);
    m.addText(closeItem, getResourceString(10077), fileMenu);
  } else {
    m.disableItem(shelvesItem);
  }
  m.deleteItem(processMenu);
  addColumns({titleColumn, statusColumn, shelfNameColumn, shelfDateColumn, sizeColumn, filesColumn});
  sizeStatusColumn();
  sizeTitleColumnAndSplit();
  container()->refresh();
  setTitleWidth(60);
}

// Without this attachment the container's edit events would not reach beginEdit and endEdit.
IBase::Boolean AShelfViewWindow::makeConnections()
{
  editHandler_->handleEventsFor(container());
  return AVaskWindow::makeConnections();
}

// A contents window closes its frame directly; the main view leaves closing to AVaskWindow.
void AShelfViewWindow::closeView()
{
  if (contentsForm_) IFrameWindow::close();
  else AVaskWindow::closeView();
}

IString AShelfViewWindow::objectLine(baseObject *object, const IString &piece)
{
  return kvt::receiver::shelfLine(*object, piece, titleWidth());
}

void AShelfViewWindow::fileMenuShowing()
{
  IMenuBar &m = *menuBar();
  const bool any = !selectedObjects().empty();
  for (unsigned long item : {addItem, removeItem, openItem, viewContentsItem})
    if (m.containsItem(item)) m.enableItem(item, any);
}

// Edits the pop-up object, or else the first selected one, which then becomes the pop-up object
// because editKey and endEdit look the shelf up there. An object that is not a groupObject is not
// edited.
void AShelfViewWindow::editTitle()
{
  baseObject *shelf = popUpObject();
  if (!shelf) {
    const auto selected = selectedObjects();
    if (selected.empty()) {
      showErrorMessage("%s", getResourceString(10003).str().c_str());
      return;
    }
    shelf = selected.front();
    setPopUpObject(shelf);
  }
  auto *group = dynamic_cast<groupObject *>(shelf);
  if (!group) return;
  group->enableDataUpdate();
  column(titleColumn)->enableDataUpdate();
  // Starts at 0, so an edit that ends by any way other than Enter or Return counts as dropped.
  group->setTitleUpdated(0);
  container()->editObject(group, column(titleColumn));
}

// The key handler can be attached no earlier, since the edit field exists just while an edit is
// open.
void AShelfViewWindow::beginEdit()
{
  if (IWindow *edit = container()->editWindow()) keyHandler_->handleEventsFor(edit);
  editingTitle_ = true;
}

bool AShelfViewWindow::editKey(unsigned long virtualKey)
{
  using K = IKeyboardEvent;
  switch (virtualKey) {
    case K::newLine:
    case K::enter:
      // Must come before closeEdit: endEdit reads the flag to decide whether the new title stays.
      if (auto *group = dynamic_cast<groupObject *>(popUpObject())) group->setTitleUpdated(1);
      container()->closeEdit();
      return true;
    // These keys, and F1 to F12 below, are swallowed without effect during an edit. Others, such
    // as Esc, return false and get their normal handling.
    case K::pageUp:
    case K::pageDown:
    case K::up:
    case K::down:
      return true;
    default:
      return virtualKey >= K::f1 && virtualKey <= K::f12;
  }
}

// Settles the edit. A kept title is cleaned and copied to the shelf's file object, which is marked
// as updated. A dropped one is overwritten from the file object, whose title was not touched by
// the edit.
void AShelfViewWindow::endEdit()
{
  if (IWindow *edit = container()->editWindow()) keyHandler_->stopHandlingEventsFor(edit);
  auto *group = dynamic_cast<groupObject *>(popUpObject());
  if (group) {
    fileObject *file = group->fileObjectPtr();
    if (group->titleUpdated()) {
      group->setTitle(editedTitle(group->title()));
      if (file) {
        file->setTitle(group->title());
        file->setTitleUpdated(1);
      }
    } else if (file) {
      group->setTitle(file->title());
    }
    container()->refresh(group);
  }
  // Cleared last, as the lookup above needs it. The next editTitle from the menu bar then starts
  // from the selection again.
  setPopUpObject(nullptr);
  editingTitle_ = false;
}

IBase::Boolean AShelfViewWindow::createContentsWindow(AVaskWindow *&window)
{
  return kvt::receiver::makeContentsWindow(contents_, window, [this] {
    return new AFileViewWindow(17001, this, getResourceString(10234));
  });
}

IBase::Boolean AShelfViewWindow::viewContents()
{
  return showChosenContents([this](AVaskWindow *&window) { return createContentsWindow(window); }, false, [this] {
    // The window is deleted and the pointer cleared together, so the destructor finds nothing left
    // to close.
    delete contents_;
    contents_ = nullptr;
  });
}

void AShelfViewWindow::helpForWindow()
{
  if (usingLibraryManagement()) callViewer("KVTMGMT Transferring Bookshelves and Books to Your Repository", "DOROD");
  else callViewer(contentsForm_ ? "KVTVASK View Contents" : "KVTVASK Shelf View", "DOROD");
}

void AShelfViewWindow::adjustFilterWindow()
{
  if (AFilterWindow *window = filterWindow())
    window->disableFileTypeGroup()
        .disableOrderNumberGroup()
        .disableProductNumberGroup()
        .disableLanguageGroup();
}

// The form is passed here and in the setter alike, so a number is read back for the same form it
// was stored for.
int AShelfViewWindow::sequenceNumber(baseObject *object) const
{
  auto *shelf = dynamic_cast<groupObject *>(object);
  if (!shelf) return AVaskWindow::sequenceNumber(object);
  return kvt::receiver::sequenceNumberIn(*shelf, contentsForm_);
}

void AShelfViewWindow::setSequenceNumber(baseObject *object, int number)
{
  auto *shelf = dynamic_cast<groupObject *>(object);
  if (!shelf) AVaskWindow::setSequenceNumber(object, number);
  else kvt::receiver::setSequenceNumberIn(*shelf, contentsForm_, number);
}

bool AShelfViewWindow::enter(ICnrEvent &event)
{
  if (!event.object()) return false;
  viewContents();
  return true;
}

bool AShelfViewWindow::makePopUpMenu(IMenuEvent &event)
{
  auto *object = dynamic_cast<baseObject *>(objectUnderMouse(event));
  if (!object) return false;
  setPopUpObject(object);
  std::vector<unsigned long> items{addItem, removeItem};
  // Title editing is offered under library management alone, and Open is left out when the
  // Internet is used.
  if (usingLibraryManagement()) items.push_back(editTitleItem);
  if (!usingInternet()) items.push_back(openItem);
  items.push_back(viewContentsItem);
  showPopUpMenu(event, items);
  return true;
}
