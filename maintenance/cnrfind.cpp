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
#include "receiver/treematch.h"

namespace kvt::maintenance {

bool ContainerFind::findText(ICnrCtl *container, const IString &text, ICnrObj *object, IPoint &target)
{
  const IString search = IString::upperCase(text);
  if (search.isEmpty() || !container) return false;
  IContainerColumn *hitColumn = nullptr;
  IString shown;
  std::size_t p = 0;
  for (IContainerColumn *column : container->columns()) {
    shown = column->dataAsString(object);
    p = IString::upperCase(shown).indexOf(search);
    if (p > 0) {
      hitColumn = column;
      break;
    }
  }
  if (!hitColumn) return false;
  const IFont font(container);
  const unsigned long before = font.textWidth(shown.subString(1, p - 1));
  const unsigned long matched = font.textWidth(shown.subString(p, search.length()));
  const bool right = container->isColumnRight(hitColumn);
  const IRectangle area = container->visibleArea(right);
  const long columnWidth = static_cast<long>(container->columnWidth(hitColumn));
  auto hitRect = [&]() -> std::optional<IRectangle> {
    const IRectangle cell = container->detailsObjectRectangle(object, hitColumn);
    if (cell == IRectangle()) return std::nullopt;
    const long left = cell.left() + (static_cast<long>(cell.width()) - columnWidth);
    return kvt::receiver::matchRectangle(IRectangle(left, cell.bottom(), cell.right(), cell.top()), before, matched);
  };
  auto hit = hitRect();
  if (!hit) return false;
  const bool inView = area.contains(IPoint(hit->left(), hit->bottom())) &&
                      area.contains(IPoint(hit->right() - 1, hit->top() - 1));
  if (!inView) {
    for (int check = 0; check < 4; ++check) {
      const auto step = kvt::receiver::scrollFor(check, area, *hit);
      if (!step) continue;
      if (step->vertical) container->scrollVertically(step->amount);
      else container->scrollHorizontally(step->amount, right);
      if (auto again = hitRect()) hit = again;
    }
  }
  target = IWindow::mapPoint(kvt::receiver::centreOf(*hit), container, IWindow::desktopWindow());
  IWindow::movePointerTo(target);
  return true;
}

bool ContainerFind::visible(ICnrObj *object)
{
  std::unique_lock<std::recursive_mutex> lock;
  if (std::recursive_mutex *records = records_) lock = std::unique_lock<std::recursive_mutex>(*records);
  return container_->containsObject(object) && !container_->isFiltered(object);
}

bool ContainerFind::test(const IString &text, ICnrObj *object)
{
  std::unique_lock<std::recursive_mutex> lock;
  if (std::recursive_mutex *records = records_) lock = std::unique_lock<std::recursive_mutex>(*records);
  if (!container_->containsObject(object)) return false;
  IPoint target;
  if (!findText(container_, text, object, target)) return false;
  lastPointerTarget_ = target;
  container_->setFocus();
  container_->setCursor(object);
  return true;
}

void ContainerFind::notFound(const IString &text, unsigned long titleText)
{
  IMessageBox box(container_);
  box.setTitle(getResourceString(titleText));
  box.show("\"" + text.str() + "\" " + getResourceString(3022).str(),
           IMessageBox::okButton | IMessageBox::informationIcon);
}

void ContainerFind::findFirst(IWindow *owner, AFindText &text, ICnrCtl *container, const Items &items)
{
  {
    AFindWindow window(&text, owner, AFindWindow::windowId, IWindow::desktopWindow(),
                       AFindWindow::defaultFramingSpec(), AFindWindow::defaultStyle(), AFindWindow::defaultTitle());
    window.initializePart();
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
  if (!found) notFound(searched, forward ? 3023 : 3024);
  ++findsEnded_;
}

void ContainerFind::forget()
{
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
