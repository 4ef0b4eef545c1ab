// AVaskWindow: Find, Find next and Find previous.
#include "receiver/avaskwindow.h"

#include "foundation/baseobject.h"
#include "foundation/texts.h"
#include "platform/ui/beep.h"
#include "platform/ui/imenu.h"
#include "platform/ui/imessagebox.h"
#include "receiver/afindwindow.h"
#include "receiver/avaskcontainer.h"
#include "receiver/avaskwindowguards.h"

namespace {

using CursorStep = bool (ICnrCtl::TextCursor::*)();

// Moves the find cursor (first, then by next) to the first shown object
// whose match the window can show, and puts the container's cursor there.
// Each shown object passed on the way enables the menu item enable.
bool stepToMatch(AVaskWindow &window, ICnrCtl::TextCursor &cursor, const IString &text, CursorStep first,
                 CursorStep next, unsigned long enable)
{
  AVaskContainer &container = *window.container();
  for (bool more = (cursor.*first)(); more; more = (cursor.*next)()) {
    auto *object = dynamic_cast<baseObject *>(cursor.current());
    if (!object || container.isFiltered(object)) continue;
    window.menuBar()->enableItem(enable);
    if (window.showFindMatch(text, object)) {
      container.setFocus();
      container.setCursor(object);
      return true;
    }
  }
  return false;
}

} // namespace

void AVaskWindow::findMenuShowing() {}

void AVaskWindow::findFirst()
{
  kvt::receiver::DialogSlot slot(dialogShown_);
  if (!slot.taken()) {
    kvt::beep();
    return;
  }
  {
    AFindWindow window(&findText_, this, AFindWindow::windowId, IWindow::desktopWindow(),
                       AFindWindow::defaultFramingSpec(), AFindWindow::defaultStyle(),
                       AFindWindow::defaultTitle());
    window.initializePart();
    if (window.showModally() != 1) return;
  }
  Boolean found = false;
  const IString text = findText_.searchText();
  {
    kvt::receiver::TicketTurns::Turn turn(turns_, turns_.takeTicket());
    setWaitPointer(true);
    menuBar_->disableItem(findPreviousItem);
    findCursor_ = std::make_unique<ICnrCtl::TextCursor>(*container_, text);
    found = stepToMatch(*this, *findCursor_, text, &ICnrCtl::TextCursor::setToFirst,
                        &ICnrCtl::TextCursor::setToNext, findNextItem);
    setWaitPointer(false);
    if (!found) menuBar_->disableItem(findNextItem);
  }
  if (!found) {
    IMessageBox box(container_);
    box.setTitle(getResourceString(10601));
    box.show("\"" + text.str() + "\" " + getResourceString(10009).str(), IMessageBox::okButton | IMessageBox::informationIcon);
  }
}

void AVaskWindow::findNext()
{
  if (isDialogShown()) return kvt::beep();
  startOperation([this] { findAgain(true); });
}

void AVaskWindow::findPrevious()
{
  if (isDialogShown()) return kvt::beep();
  startOperation([this] { findAgain(false); });
}

// Runs in the window's turn: the find cursor moves from where it was.
void AVaskWindow::findAgain(bool forward)
{
  if (!findCursor_) return;
  const IString text = findText_.searchText();
  const unsigned long enable = forward ? findPreviousItem : findNextItem;
  const auto step = forward ? &ICnrCtl::TextCursor::setToNext : &ICnrCtl::TextCursor::setToPrevious;
  const Boolean found = stepToMatch(*this, *findCursor_, text, step, step, enable);
  if (found) return;
  menuBar_->disableItem(forward ? findNextItem : findPreviousItem);
  // A dialog opened meanwhile stays the only one; the menu says the rest.
  kvt::receiver::DialogSlot slot(dialogShown_);
  if (!slot.taken()) return;
  // The cursor stays on the match it was on: the last one going forward,
  // the first going back.
  IMessageBox box(container_);
  box.setTitle(getResourceString(forward ? 10010 : 10011));
  std::string said = getResourceString(forward ? 10093 : 10094).str();
  if (const auto at = said.find("%s"); at != std::string::npos) said.replace(at, 2, "\"" + text.str() + "\"");
  box.show(said, IMessageBox::okButton | IMessageBox::informationIcon);
}

void AVaskWindow::disableFindAgain()
{
  menuBar_->disableItem(findNextItem);
  menuBar_->disableItem(findPreviousItem);
}
