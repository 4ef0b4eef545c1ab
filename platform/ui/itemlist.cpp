/*
 * Keeps the texts of a list on the program side, where counts, texts and searches are answered,
 * and mirrors changes to the Qt widget through queued calls. Appends are collected and inserted
 * together; another kind of change first sends the collected ones, so the widget sees changes in
 * the order they were made. mutex_ is taken before the pending mutex, and the queued append call
 * takes just the latter, so it does not wait for a caller that holds mutex_.
 */
#include "platform/ui/internal/itemlist.h"

#include "platform/ui/internal/qtbridge.h"

namespace kvt::ui {

// The operations and the pending appends are shared with queued calls, which can outlive this
// object.
ItemList::ItemList(std::shared_ptr<WindowState> state, ItemOps ops)
    : state_(std::move(state)), ops_(std::make_shared<ItemOps>(std::move(ops))), pending_(std::make_shared<Pending>())
{
}

// The caller holds mutex_, so calls enter the queue in the same order as items_ changes.
void ItemList::postLocked(std::function<void(QWidget &)> fn)
{
  post([state = state_, fn = std::move(fn)] {
    if (QWidget *w = state->widget)
      fn(*w);
  });
}

namespace {

QStringList toQtList(const std::vector<IString> &texts)
{
  QStringList list;
  list.reserve(static_cast<qsizetype>(texts.size()));
  for (const IString &t : texts)
    list.append(toQt(t));
  return list;
}

} // namespace

// Takes over the waiting appends and queues them ahead of the caller's change. Raising the
// generation makes the append call that is already queued give up its turn.
void ItemList::flushLocked()
{
  auto texts = std::make_shared<std::vector<IString>>();
  {
    std::lock_guard lock(pending_->mutex);
    texts->swap(pending_->texts);
    if (pending_->flushPosted) {
      pending_->flushPosted = false;
      ++pending_->generation;
    }
  }
  if (texts->empty())
    return;
  auto ops = ops_;
  // Index -1 stands for the end of the list.
  postLocked([ops, texts](QWidget &w) { ops->insert(w, -1, toQtList(*texts)); });
}

unsigned long ItemList::append(const IString &text)
{
  std::lock_guard lock(mutex_);
  return appendLocked(text);
}

unsigned long ItemList::appendLocked(const IString &text)
{
  items_.push_back(text);
  bool post = false;
  unsigned long generation = 0;
  {
    std::lock_guard lock(pending_->mutex);
    pending_->texts.push_back(text);
    if (!pending_->flushPosted) {
      post = pending_->flushPosted = true;
      generation = pending_->generation;
    }
  }
  if (post) {
    // One queued call takes every append made until it runs.
    kvt::ui::post([state = state_, ops = ops_, pending = pending_, generation] {
      std::vector<IString> texts;
      {
        std::lock_guard lock(pending->mutex);
        // Say "a" is appended at generation 0 and a remove follows: flushLocked takes "a" and
        // moves to generation 1. This call then sees 1 against 0 and leaves, so it cannot insert
        // newer appends ahead of "a".
        if (pending->generation != generation)
          return;  // its texts went with a later change
        texts.swap(pending->texts);
        pending->flushPosted = false;
        ++pending->generation;
      }
      if (QWidget *w = state->widget; w && !texts.empty())
        ops->insert(*w, -1, toQtList(texts));
    });
  }
  return items_.size() - 1;
}

unsigned long ItemList::insert(unsigned long index, const IString &text)
{
  std::lock_guard lock(mutex_);
  // An index at or past the end becomes an append, and the index returned is the real one.
  if (index >= items_.size())
    return appendLocked(text);
  flushLocked();
  items_.insert(items_.begin() + static_cast<long>(index), text);
  auto ops = ops_;
  postLocked([ops, index, text](QWidget &w) { ops->insert(w, static_cast<int>(index), QStringList{toQt(text)}); });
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
  {
    std::lock_guard lock(pending_->mutex);
    // Appends not yet sent are dropped, as the widget is about to be emptied anyway.
    pending_->texts.clear();
    if (pending_->flushPosted) {
      pending_->flushPosted = false;
      ++pending_->generation;
    }
  }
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
  auto ops = ops_;
  postLocked([ops, index, text](QWidget &w) { ops->setText(w, static_cast<int>(index), toQt(text)); });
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

// Returns the first match at or after start. Without case, both sides are compared in upper case.
unsigned long ItemList::locate(const IString &text, unsigned long start, bool caseSensitive, bool prefix) const
{
  std::lock_guard lock(mutex_);
  IString wanted = caseSensitive ? text : IString::upperCase(text);
  for (unsigned long i = start; i < items_.size(); ++i) {
    IString item = caseSensitive ? items_[i] : IString::upperCase(items_[i]);
    // rfind with position 0 tries just the start of the item, which makes it a prefix test.
    if (prefix ? item.str().rfind(wanted.str(), 0) == 0 : item == wanted)
      return i;
  }
  return notFound;
}

// Runs fn on the widget after the changes made so far, including appends that were still waiting.
void ItemList::afterChanges(std::function<void(QWidget &)> fn)
{
  std::lock_guard lock(mutex_);
  flushLocked();
  postLocked(std::move(fn));
}

} // namespace kvt::ui
