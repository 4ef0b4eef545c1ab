/*
 * Walks a container's objects in two ways. ObjectCursor copies the matching objects once, when it
 * is set to the first or last, and then moves an index through that copy; TextCursor remembers
 * only its current object and reads the container's order again at each step. Both keep a plain
 * pointer to the container, which must outlive them.
 */
#include "platform/ui/icnrctl.h"

#include "platform/ui/icnrobj.h"
#include "platform/ui/icnrshared.h"

#include <algorithm>

using kvt::ui::CnrStore;

ICnrCtl::ObjectCursor::ObjectCursor(const ICnrCtl &container, Which which, bool shownOnly)
    : container_(&container), which_(which), shownOnly_(shownOnly)
{
}

bool ICnrCtl::ObjectCursor::setToFirst()
{
  Which which = which_;
  bool shownOnly = shownOnly_;
  objects_ = container_->c_->store->objectsWhere([which, shownOnly](const CnrStore &store, ICnrObj *object) {
    if (shownOnly && !store.isShownLocked(object))
      return false;
    switch (which) {
    case allObjects: return true;
    case selectedObjects: return store.hasEmphasisLocked(object, CnrStore::Emphasis::selected);
    case cursoredObject: return store.hasEmphasisLocked(object, CnrStore::Emphasis::cursored);
    case sourceObjects: return store.hasEmphasisLocked(object, CnrStore::Emphasis::source);
    case inUseObjects: return store.hasEmphasisLocked(object, CnrStore::Emphasis::inUse);
    }
    // A value outside the enumeration matches nothing.
    return false;
  });
  position_ = -1;
  return step(1);
}

bool ICnrCtl::ObjectCursor::setToLast()
{
  // Called to build the list; the position it finds is overwritten. With 5 objects the position
  // becomes 5, and the step back tries index 4 first.
  setToFirst();
  position_ = static_cast<long>(objects_.size());
  return step(-1);
}

bool ICnrCtl::ObjectCursor::setToNext()
{
  // Off the list this stays false and does not start again, unlike TextCursor.
  return isValid() && step(1);
}

bool ICnrCtl::ObjectCursor::setToPrevious()
{
  return isValid() && step(-1);
}

bool ICnrCtl::ObjectCursor::step(long direction)
{
  auto size = static_cast<long>(objects_.size());
  for (position_ += direction; position_ >= 0 && position_ < size; position_ += direction)
    if (container_->containsObject(objects_[static_cast<std::size_t>(position_)]))
      return true;
  // Running off either end gives the same invalid position, so after the last object
  // setToPrevious() fails too.
  position_ = -1;
  return false;
}

bool ICnrCtl::ObjectCursor::isValid() const
{
  return position_ >= 0 && position_ < static_cast<long>(objects_.size());
}

void ICnrCtl::ObjectCursor::invalidate()
{
  position_ = -1;
}

ICnrObj *ICnrCtl::ObjectCursor::current() const
{
  return isValid() ? objects_[static_cast<std::size_t>(position_)] : nullptr;
}

ICnrObj *ICnrCtl::ObjectCursor::first()
{
  setToFirst();
  return current();
}

// The text is put in upper case once here, and step() does the same to each icon text.
ICnrCtl::TextCursor::TextCursor(const ICnrCtl &container, const IString &text, bool caseSensitive)
    : container_(&container), text_(caseSensitive ? text : IString::upperCase(text)), caseSensitive_(caseSensitive)
{
}

bool ICnrCtl::TextCursor::setToFirst()
{
  current_ = nullptr;
  return step(true, true);
}

bool ICnrCtl::TextCursor::setToLast()
{
  current_ = nullptr;
  return step(false, true);
}

bool ICnrCtl::TextCursor::setToNext()
{
  return step(true, current_ == nullptr);
}

bool ICnrCtl::TextCursor::setToPrevious()
{
  return step(false, current_ == nullptr);
}

bool ICnrCtl::TextCursor::step(bool forward, bool fromEnd)
{
  // Read anew, so a sort between two steps changes which match comes next.
  std::vector<ICnrObj *> all = container_->objects();
  auto size = static_cast<long>(all.size());
  long position = forward ? -1 : size;
  if (!fromEnd) {
    auto it = std::find(all.begin(), all.end(), current_);
    if (it == all.end()) {
      // The current object left the container: off the list.
      current_ = nullptr;
      return false;
    }
    position = static_cast<long>(it - all.begin());
  }
  // Cleared before the search, so that finding no match leaves the cursor off the list.
  current_ = nullptr;
  if (text_.isEmpty())
    return false;
  auto &store = *container_->c_->store;
  // The start itself is not tested: forward from -1 begins at 0, and backward from a size of 4
  // begins at 3.
  for (position += forward ? 1 : -1; position >= 0 && position < size; position += forward ? 1 : -1) {
    ICnrObj *object = all[static_cast<std::size_t>(position)];
    IString text = store.iconTextOf(object);
    if (!caseSensitive_)
      text.upperCase();
    if (text.includes(text_)) {
      current_ = object;
      return true;
    }
  }
  return false;
}
