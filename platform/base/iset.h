#pragma once

// ISet: each element at most once (by ==), in the order added.

#include "platform/base/icollection.h"

template <class Element> class ISet : public ICollection<Element> {
  using Base = ICollection<Element>;

public:
  using Cursor = typename Base::Cursor;

  ISet() = default;
  explicit ISet(unsigned long sizeHint) { (void)sizeHint; }  // a hint only

  // True when added; false when an equal element was there already.
  bool add(const Element &element) {
    if (contains(element)) return false;
    this->items_.push_back(element);
    return true;
  }
  // As add; the cursor points to the new element or to the equal one.
  bool add(const Element &element, Cursor &cursor) {
    if (locate(element, cursor)) return false;
    this->items_.push_back(element);
    this->pointTo(cursor, std::prev(this->items_.end()));
    return true;
  }
  bool contains(const Element &element) const { return find(element) != this->items_.end(); }
  bool locate(const Element &element, Cursor &cursor) const {
    auto it = find(element);
    this->pointTo(cursor, it);
    return it != this->items_.end();
  }
  bool remove(const Element &element) {
    auto it = find(element);
    if (it == this->items_.end()) return false;
    this->erase(it);
    return true;
  }

private:
  typename Base::Iterator find(const Element &element) const {
    auto &items = const_cast<ISet *>(this)->items_;
    return std::find(items.begin(), items.end(), element);
  }
};

// Element operations tag and the set cursor under the names that code
// declaring a cursor type in full uses.
template <class Element> struct ICOps {};
template <class Element, class Ops = ICOps<Element>> using IGSetCursor = typename ISet<Element>::Cursor;
