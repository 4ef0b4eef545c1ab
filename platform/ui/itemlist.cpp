#include "platform/ui/internal/itemlist.h"

#include "platform/ui/internal/qtbridge.h"

namespace kvt::ui {

ItemList::ItemList(std::shared_ptr<WindowState> state, ItemOps ops)
    : state_(std::move(state)), ops_(std::make_shared<ItemOps>(std::move(ops))),
      pending_(std::make_shared<QStringList>()), flushPosted_(std::make_shared<bool>(false))
{
}

void ItemList::postLocked(std::function<void(QWidget &)> fn)
{
  post([state = state_, fn = std::move(fn)] {
    if (QWidget *w = state->widget)
      fn(*w);
  });
}

void ItemList::flushLocked()
{
  if (pending_->isEmpty())
    return;
  auto texts = std::make_shared<QStringList>();
  texts->swap(*pending_);
  auto ops = ops_;
  postLocked([ops, texts](QWidget &w) { ops->insert(w, -1, *texts); });
}

unsigned long ItemList::append(const IString &text)
{
  std::lock_guard lock(mutex_);
  return appendLocked(text);
}

unsigned long ItemList::appendLocked(const IString &text)
{
  items_.push_back(text);
  pending_->append(toQt(text));
  if (!*flushPosted_) {
    // One queued call takes every append made until it runs.
    *flushPosted_ = true;
    auto ops = ops_;
    auto pending = pending_;
    auto posted = flushPosted_;
    auto *mutex = &mutex_;
    auto state = state_;
    post([state, ops, pending, posted, mutex] {
      QStringList texts;
      {
        std::lock_guard lock(*mutex);
        texts.swap(*pending);
        *posted = false;
      }
      if (QWidget *w = state->widget; w && !texts.isEmpty())
        ops->insert(*w, -1, texts);
    });
  }
  return items_.size() - 1;
}

unsigned long ItemList::insert(unsigned long index, const IString &text)
{
  std::lock_guard lock(mutex_);
  if (index >= items_.size())
    return appendLocked(text);
  flushLocked();
  items_.insert(items_.begin() + static_cast<long>(index), text);
  QString t = toQt(text);
  auto ops = ops_;
  postLocked([ops, index, t](QWidget &w) { ops->insert(w, static_cast<int>(index), QStringList{t}); });
  return index;
}

bool ItemList::remove(unsigned long index)
{
  std::lock_guard lock(mutex_);
  if (index >= items_.size())
    return false;
  flushLocked();
  items_.erase(items_.begin() + static_cast<long>(index));
  auto ops = ops_;
  postLocked([ops, index](QWidget &w) { ops->remove(w, static_cast<int>(index)); });
  return true;
}

void ItemList::removeAll()
{
  std::lock_guard lock(mutex_);
  items_.clear();
  pending_->clear();
  auto ops = ops_;
  postLocked([ops](QWidget &w) { ops->removeAll(w); });
}

bool ItemList::setText(unsigned long index, const IString &text)
{
  std::lock_guard lock(mutex_);
  if (index >= items_.size())
    return false;
  flushLocked();
  items_[index] = text;
  QString t = toQt(text);
  auto ops = ops_;
  postLocked([ops, index, t](QWidget &w) { ops->setText(w, static_cast<int>(index), t); });
  return true;
}

unsigned long ItemList::count() const
{
  std::lock_guard lock(mutex_);
  return items_.size();
}

IString ItemList::text(unsigned long index) const
{
  std::lock_guard lock(mutex_);
  return index < items_.size() ? items_[index] : IString();
}

unsigned long ItemList::locate(const IString &text, unsigned long start, bool caseSensitive, bool prefix) const
{
  std::lock_guard lock(mutex_);
  IString wanted = caseSensitive ? text : IString::upperCase(text);
  for (unsigned long i = start; i < items_.size(); ++i) {
    IString item = caseSensitive ? items_[i] : IString::upperCase(items_[i]);
    if (prefix ? item.str().rfind(wanted.str(), 0) == 0 : item == wanted)
      return i;
  }
  return notFound;
}

void ItemList::afterChanges(std::function<void(QWidget &)> fn)
{
  std::lock_guard lock(mutex_);
  flushLocked();
  postLocked(std::move(fn));
}

} // namespace kvt::ui
