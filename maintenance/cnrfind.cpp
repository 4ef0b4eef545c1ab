/*
 * Steps through a snapshot of a container's objects in search of a text and keeps the Find next
 * and Find previous items in line with what is left to find. findFirst takes the snapshot,
 * findAgain moves position_ through it, and forget empties it when its pointers may be stale. Both
 * searches hold mutex_ for the whole walk and take the record mutex inside it, anew for each
 * object, so the lock order is mutex_ first, then records.
 */
#include "maintenance/cnrfind.h"

#include <algorithm>
#include <optional>

#include "foundation/texts.h"
#include "platform/ui/icnrctl.h"
#include "platform/ui/icontainercolumn.h"
#include "platform/ui/ifont.h"
#include "platform/ui/imenu.h"
#include "platform/ui/imessagebox.h"
#include "receiver/afindtext.h"
#include "receiver/afindwindow.h"
#include "receiver/detailsmatch.h"

namespace kvt::maintenance {

bool ContainerFind::findText(ICnrCtl *container, const IString &text, ICnrObj *object, IPoint &target)
{
  if (text.isEmpty() || !container) return false;
  const std::optional<IPoint> centre = kvt::receiver::scrollToDetailsMatch(*container, text, object);
  // Without a match neither target nor the mouse pointer is touched.
  if (!centre) return false;
  target = IWindow::mapPoint(*centre, container, IWindow::desktopWindow());
  IWindow::movePointerTo(target);
  return true;
}

bool ContainerFind::visible(ICnrObj *object)
{
  std::unique_lock<std::recursive_mutex> lock;
  // The atomic is read once into a local, so the mutex tested is the one locked even if
  // setRecordMutex is called in between.
  if (std::recursive_mutex *records = records_) lock = std::unique_lock<std::recursive_mutex>(*records);
  // containsObject has to come first: the object may have been freed since the snapshot, and then
  // it must not be asked for its filter state.
  return container_->containsObject(object) && !container_->isFiltered(object);
}

bool ContainerFind::test(const IString &text, ICnrObj *object)
{
  std::unique_lock<std::recursive_mutex> lock;
  if (std::recursive_mutex *records = records_) lock = std::unique_lock<std::recursive_mutex>(*records);
  // Asked again although visible has just said yes: the record mutex was free in between, and a
  // delete may have taken the object.
  if (!container_->containsObject(object)) return false;
  IPoint target;
  if (!findText(container_, text, object, target)) return false;
  lastPointerTarget_ = target;
  container_->setFocus();
  container_->setCursor(object);
  return true;
}

void ContainerFind::notFound(const IString &text, unsigned long titleText, unsigned long sentenceText)
{
  IMessageBox box(container_);
  box.setTitle(getResourceString(titleText));
  std::string said = "\"" + text.str() + "\" " + getResourceString(3022).str();
  if (sentenceText != 0) {
    said = getResourceString(sentenceText).str();
    if (const auto at = said.find("%s"); at != std::string::npos) said.replace(at, 2, "\"" + text.str() + "\"");
  }
  box.show(said, IMessageBox::okButton | IMessageBox::informationIcon);
}

void ContainerFind::findFirst(IWindow *owner, AFindText &text, ICnrCtl *container, const Items &items)
{
  {
    AFindWindow window(&text, owner, AFindWindow::windowId, IWindow::desktopWindow(),
                       AFindWindow::defaultFramingSpec(), AFindWindow::defaultStyle(), AFindWindow::defaultTitle());
    window.initializePart();
    // Any result but 1 ends the find with the earlier position and menu items unchanged; it still
    // counts as ended.
    if (window.showModally() != 1) {
      ++findsEnded_;
      return;
    }
  }
  const IString searched = text.searchText();
  bool found = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    items.menu->disableItem(items.previous);
    container_ = container;
    objects_ = container->objects();
    active_ = true;
    for (position_ = 0; position_ < static_cast<long>(objects_.size()); ++position_) {
      if (!visible(objects_[position_])) continue;
      // Enabled at the first visible object, before its test; when the whole walk finds nothing it
      // is disabled again below.
      items.menu->enableItem(items.next);
      if ((found = test(searched, objects_[position_]))) break;
    }
    if (!found) items.menu->disableItem(items.next);
  }
  if (!found) notFound(searched, 3021);
  ++findsEnded_;
}

void ContainerFind::findAgain(bool forward, const AFindText &text, const Items &items)
{
  bool found = false;
  IString searched;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!active_) {
      ++findsEnded_;
      return;
    }
    const unsigned long other = forward ? items.previous : items.next;
    const long count = static_cast<long>(objects_.size());
    // The clamp lets position_ rest one place outside the list but no further. With 3 objects a
    // failed forward search ends at 3; another one steps to 4, is clamped to 3 and ends at once,
    // while a backward one starts at 2.
    for (position_ = std::clamp(position_ + (forward ? 1 : -1), -1L, count); position_ >= 0 && position_ < count;
         position_ += forward ? 1 : -1) {
      if (!visible(objects_[position_])) continue;
      items.menu->enableItem(other);
      searched = text.searchText();
      if ((found = test(searched, objects_[position_]))) break;
    }
    if (!found) {
      items.menu->disableItem(forward ? items.next : items.previous);
      items.menu->enableItem(other);
      searched = text.searchText();
    }
  }
  // The cursor stays on the match it was on: the last one going forward,
  // the first going back.
  if (!found) notFound(searched, forward ? 3023 : 3024, forward ? 10093 : 10094);
  ++findsEnded_;
}

void ContainerFind::forget()
{
  // Waits for a walk in progress, which holds mutex_. Afterwards findAgain returns at once until
  // the next findFirst.
  std::lock_guard<std::mutex> lock(mutex_);
  active_ = false;
  objects_.clear();
}

ICnrCtl *ContainerFind::container() const
{
  std::lock_guard<std::mutex> lock(mutex_);
  return container_;
}

IPoint ContainerFind::lastPointerTarget() const
{
  std::lock_guard<std::mutex> lock(mutex_);
  return lastPointerTarget_;
}

}  // namespace kvt::maintenance
