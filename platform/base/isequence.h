/*
 * Adds access by position to the element list kept by ICollection. Methods that take a position
 * check it first and then have at() step there from the front; removals go through the inherited
 * erase, and cursors are set with pointTo.
 */
#pragma once

// ISequence: elements in the order the caller gives them; positions count
// from 1. A position outside 1..numberOfElements (1..numberOfElements+1
// where an element is added) throws IInvalidParameter.

#include <iterator>

#include "platform/base/icollection.h"

template <class Element> class ISequence : public ICollection<Element> {
  using Base = ICollection<Element>;

public:
  using Cursor = typename Base::Cursor;

  ISequence() = default;
  explicit ISequence(unsigned long sizeHint) { (void)sizeHint; }  // a hint only

  void add(const Element &element) { addAsLast(element); }
  void addAsLast(const Element &element) { this->items_.push_back(element); }
  void addAsFirst(const Element &element) { this->items_.push_front(element); }
  void addAtPosition(unsigned long position, const Element &element) {
    // One past the last is allowed here: with 3 elements, position 4 makes at() return end(), and
    // the insert appends.
    checkPosition(position, this->numberOfElements() + 1);
    this->items_.insert(at(position), element);
  }

  Element &elementAtPosition(unsigned long position) {
    checkPosition(position, this->numberOfElements());
    return *at(position);
  }
  const Element &elementAtPosition(unsigned long position) const {
    checkPosition(position, this->numberOfElements());
    // at() is not const; the element still leaves as a const reference.
    return *const_cast<ISequence *>(this)->at(position);
  }
  void replaceAtPosition(unsigned long position, const Element &element) { elementAtPosition(position) = element; }
  void removeAtPosition(unsigned long position) {
    checkPosition(position, this->numberOfElements());
    this->erase(at(position));
  }
  void removeFirst() {
    this->checkNotEmpty();
    this->erase(this->items_.begin());
  }
  void removeLast() {
    this->checkNotEmpty();
    // std::prev on an empty list is undefined, so the check above must come first.
    this->erase(std::prev(this->items_.end()));
  }

  // Cursor and position: position(cursor) is 1-based.
  unsigned long position(const Cursor &cursor) const {
    auto it = this->checked(cursor);
    // The conversion gives std::distance two iterators of one type; the first element has distance
    // 0 and so position 1.
    return static_cast<unsigned long>(std::distance(this->items_.begin(), typename Base::List::const_iterator(it))) + 1;
  }
  void setToPosition(unsigned long position, Cursor &cursor) const {
    // Checked before the cursor is touched, so a bad position leaves it as it was.
    checkPosition(position, this->numberOfElements());
    this->pointTo(cursor, const_cast<ISequence *>(this)->at(position));
  }

  bool contains(const Element &element) const {
    return std::find(this->items_.begin(), this->items_.end(), element) != this->items_.end();
  }
  // Finds the first equal element; on a miss the cursor is set to end().
  bool locate(const Element &element, Cursor &cursor) const {
    auto &items = const_cast<ISequence *>(this)->items_;
    auto it = std::find(items.begin(), items.end(), element);
    this->pointTo(cursor, it);
    return it != items.end();
  }

private:
  // Callers check the position first: 0 would wrap in the subtraction.
  typename Base::Iterator at(unsigned long position) {
    return std::next(this->items_.begin(), static_cast<long>(position - 1));
  }
  // Both ends are inclusive. In an empty sequence last is 0 for access, which refuses every
  // position, and 1 for adding.
  static void checkPosition(unsigned long position, unsigned long last) {
    if (position < 1 || position > last) throw IInvalidParameter("The position is outside the sequence.");
  }
};

// The list-based sequence: the same class.
template <class Element> using ISequenceAsList = ISequence<Element>;
