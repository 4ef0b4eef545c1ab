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

void AVaskWindow::findMenuShowing() {}

void AVaskWindow::findFirst()
{
  DialogSlot slot(*this);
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
    Turn turn(*this, takeTicket());
    setWaitPointer(true);
    menuBar_->disableItem(findPreviousItem);
    findCursor_ = std::make_unique<ICnrCtl::TextCursor>(*container_, text);
    for (bool more = findCursor_->setToFirst(); more; more = findCursor_->setToNext()) {
      auto *object = dynamic_cast<baseObject *>(findCursor_->current());
      if (!object || container_->isFiltered(object)) continue;
      menuBar_->enableItem(findNextItem);
      if (showFindMatch(text, object)) {
        container_->setFocus();
        container_->setCursor(object);
        found = true;
        break;
      }
    }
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
  Boolean found = false;
  for (bool more = forward ? findCursor_->setToNext() : findCursor_->setToPrevious(); more;
       more = forward ? findCursor_->setToNext() : findCursor_->setToPrevious()) {
    auto *object = dynamic_cast<baseObject *>(findCursor_->current());
    if (!object || container_->isFiltered(object)) continue;
    menuBar_->enableItem(enable);
    if (showFindMatch(text, object)) {
      container_->setFocus();
      container_->setCursor(object);
      found = true;
      break;
    }
  }
  if (found) return;
  menuBar_->disableItem(forward ? findNextItem : findPreviousItem);
  // A dialog opened meanwhile stays the only one; the menu says the rest.
  DialogSlot slot(*this);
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
