/*
 * Passes on what happens in the view, such as entering an object, scrolling or a drop, by posting
 * calls to the window's owner thread, and offers the drop menu. Posted calls carry their own
 * copies of keys, object lists and points, since they run after the reporting method may have
 * returned. showDropMenu instead hands its answer to a callback, taken from an installed hook or
 * from a popup menu.
 */
#include "platform/ui/icnrview.h"

#include "platform/ui/idmcnritem.h"
#include "platform/ui/internal/qtbridge.h"
#include "resources/stringtable.h"

#include <QMenu>
#include <QTimer>

#include <mutex>

namespace kvt::ui {

namespace {

std::mutex &dropHookMutex()
{
  // Built on first use, so a hook can be set even while other files' statics are still being
  // constructed.
  static std::mutex mutex;
  return mutex;
}

std::function<unsigned(const std::vector<IString> &)> &dropHook()
{
  static std::function<unsigned(const std::vector<IString> &)> hook;
  return hook;
}

IString dropText(unsigned long id, const char *fallback)
{
  // The fallback stands in when the string table has no text for the id.
  const char *text = kvt::resourceText(id);
  return IString(text ? text : fallback);
}

} // namespace

void setDropMenuAnswers(std::function<unsigned(const std::vector<IString> &)> answer)
{
  std::lock_guard guard(dropHookMutex());
  dropHook() = std::move(answer);
}

void CnrView::reportEnter(const QModelIndex &index)
{
  // Stays null when the index has no node; the report is posted all the same.
  ICnrObj *key = nullptr;
  if (auto *node = model_->nodeOf(index))
    key = node->key;
  postToOwner(shared_->state, [key](IWindow &window) { cnrAccess().enter(window, key); });
}

void CnrView::reportContextMenu(QWidget *from, QPoint position)
{
  QPoint p = from->mapTo(this, position);
  // Flipped to count from the bottom edge, as container coordinates do.
  long x = p.x(), y = height() - p.y();
  postToOwner(shared_->state,
              [x, y](IWindow &window) { cnrAccess().contextMenu(window, x, y); });
}

void CnrView::reportScroll()
{
  // Only the call that turns the flag from false to true posts. Until the flag is cleared, further
  // scrolling adds no calls, so a fast drag does not flood the owner thread.
  if (shared_->scrollPending.exchange(true))
    return;
  postToOwner(shared_->state, [](IWindow &window) { cnrAccess().scrolled(window); });
}

void CnrView::dropArrived(unsigned long sourceHandle, const std::vector<ICnrObj *> &objects, ICnrObj *onto,
                          QPoint global)
{
  postToOwner(shared_->state, [sourceHandle, objects, onto, global](IWindow &window) {
    cnrAccess().drop(window, sourceHandle, objects, onto, global.x(), global.y());
  });
}

void CnrView::showDropMenu(QPoint global, unsigned operations, std::function<void(unsigned)> chosen)
{
  std::vector<std::pair<IString, unsigned>> items;
  if (operations & IDMCnrItem::move)
    items.emplace_back(dropText(28996, "&Move Here"), IDMCnrItem::move);
  if (operations & IDMCnrItem::copy)
    items.emplace_back(dropText(28997, "C&opy Here"), IDMCnrItem::copy);
  // Cancel carries 0, the same value that a refused answer or a dismissed menu gives.
  items.emplace_back(dropText(28999, "&Cancel"), 0u);

  std::function<unsigned(const std::vector<IString> &)> hook;
  {
    std::lock_guard guard(dropHookMutex());
    // Copied under the lock and called after it is released, so a hook that itself calls
    // setDropMenuAnswers does not deadlock.
    hook = dropHook();
  }
  if (hook) {
    std::vector<IString> texts;
    for (const auto &item : items)
      texts.push_back(item.first);
    unsigned answer = hook(texts);
    // An answer counts only if all its bits were offered: with copy (1) alone on offer, 2 and 3
    // both become 0.
    chosen((answer & operations) == answer ? answer : 0);
    return;
  }
  auto *menu = new QMenu(this);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  // Shared by the handlers because the menu deletes itself on closing, and the delayed check must
  // still be able to read the flag. It also keeps chosen from being called a second time with 0.
  auto done = std::make_shared<bool>(false);
  for (const auto &[text, operation] : items) {
    QAction *action = menu->addAction(toQt(text));
    unsigned op = operation;
    connect(action, &QAction::triggered, menu, [done, chosen, op] {
      *done = true;
      chosen(op);
    });
  }
  // A menu closed without a choice is a Cancel; the choice, when there is
  // one, arrives after the menu hid.
  connect(menu, &QMenu::aboutToHide, this, [done, chosen] {
    QTimer::singleShot(0, [done, chosen] {
      if (!*done) {
        *done = true;
        chosen(0);
      }
    });
  });
  menu->popup(global);
}

} // namespace kvt::ui
