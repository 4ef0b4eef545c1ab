#pragma once

// ICollection: the common part of the layer's collections: elements kept in
// a list (a std::list, or another store with its interface, such as the
// PlaceList of the hashed keyed collections), cursors, and the operations
// every collection has. A cursor stays
// usable while other elements are added or removed; when its own element is
// removed (or the collection emptied or destroyed) it becomes invalid.
// Using an invalid cursor, or one of another collection, throws
// IInvalidRequest. Collections are not thread-safe.

#include <algorithm>
#include <cstddef>
#include <list>
#include <utility>
#include <vector>

#include "platform/base/iexception.h"

template <class Element, class Store = std::list<Element>> class ICollection {
protected:
  using List = Store;
  using Iterator = typename List::iterator;

public:
  class Cursor {
  public:
    explicit Cursor(const ICollection &collection) : collection_(&collection) { attach(); }
    Cursor(const Cursor &other) : collection_(other.collection_), it_(other.it_), valid_(other.valid_) { attach(); }
    Cursor &operator=(const Cursor &other) {
      if (this != &other) {
        detach();
        collection_ = other.collection_;
        it_ = other.it_;
        valid_ = other.valid_;
        attach();
      }
      return *this;
    }
    ~Cursor() { detach(); }

    bool setToFirst() { return setTo(items().begin()); }
    bool setToLast() { return items().empty() ? setTo(items().end()) : setTo(std::prev(items().end())); }
    bool setToNext() { return valid_ ? setTo(std::next(it_)) : false; }
    bool setToPrevious() {
      if (!valid_) return false;
      if (it_ == items().begin()) {
        valid_ = false;
        return false;
      }
      return setTo(std::prev(it_));
    }
    bool isValid() const { return valid_; }
    void invalidate() { valid_ = false; }
    const Element &element() const {
      check();
      return *it_;
    }

  private:
    friend class ICollection;

    List &items() const {
      if (collection_ == nullptr) throw IInvalidRequest("The cursor's collection no longer exists.");
      return const_cast<ICollection *>(collection_)->items_;
    }
    bool setTo(Iterator it) {
      it_ = it;
      valid_ = it != items().end();
      return valid_;
    }
    void check() const {
      if (!valid_) throw IInvalidRequest("The cursor is not valid.");
    }
    void attach() {
      if (collection_) collection_->cursors_.push_back(this);
    }
    void detach() {
      if (!collection_) return;
      auto &list = collection_->cursors_;
      list.erase(std::find(list.begin(), list.end(), this));
    }

    const ICollection *collection_;
    Iterator it_{};
    bool valid_ = false;
  };

  ICollection() = default;
  ICollection(const ICollection &other) : items_(other.items_) {}
  // Copied whole before it replaces the elements: a failed copy leaves the
  // collection and its cursors as they were.
  ICollection &operator=(const ICollection &other) {
    if (this != &other) {
      List copy(other.items_);
      invalidateCursors();
      items_ = std::move(copy);
    }
    return *this;
  }
  ~ICollection() {
    for (Cursor *c : cursors_) {
      c->collection_ = nullptr;
      c->valid_ = false;
    }
  }

  unsigned long numberOfElements() const { return static_cast<unsigned long>(items_.size()); }
  bool isEmpty() const { return items_.empty(); }

  Element &elementAt(const Cursor &cursor) { return *checked(cursor); }
  const Element &elementAt(const Cursor &cursor) const { return *checked(cursor); }
  Element &firstElement() {
    checkNotEmpty();
    return items_.front();
  }
  const Element &firstElement() const {
    checkNotEmpty();
    return items_.front();
  }
  Element &lastElement() {
    checkNotEmpty();
    return items_.back();
  }
  const Element &lastElement() const {
    checkNotEmpty();
    return items_.back();
  }

  // Removes the cursor's element; the cursor becomes invalid.
  void removeAt(Cursor &cursor) { erase(checked(cursor)); }
  void removeAll() {
    invalidateCursors();
    items_.clear();
  }

  // Plain iteration in the collection's order.
  typename List::const_iterator begin() const { return items_.begin(); }
  typename List::const_iterator end() const { return items_.end(); }

protected:
  Iterator checked(const Cursor &cursor) const {
    if (cursor.collection_ != this) throw IInvalidRequest("The cursor belongs to another collection.");
    cursor.check();
    return cursor.it_;
  }
  void checkNotEmpty() const {
    if (items_.empty()) throw IInvalidRequest("The collection is empty.");
  }
  // Removes one element, invalidating every cursor on it.
  void erase(Iterator it) {
    for (Cursor *c : cursors_)
      if (c->valid_ && c->it_ == it) c->valid_ = false;
    items_.erase(it);
  }
  void invalidateCursors() {
    for (Cursor *c : cursors_) c->valid_ = false;
  }
  // After a PlaceList closed up: valid cursors follow their elements.
  void renumberCursors(const std::vector<std::size_t> &to) {
    for (Cursor *c : cursors_)
      if (c->valid_) c->it_ = items_.at(to[c->it_.place()]);
  }
  void pointTo(Cursor &cursor, Iterator it) const {
    if (cursor.collection_ != this) throw IInvalidRequest("The cursor belongs to another collection.");
    cursor.setTo(it);
  }

  List items_;

private:
  mutable std::vector<Cursor *> cursors_;
};

// Walks every element of the cursor's collection.
#define forCursor(c) for ((c).setToFirst(); (c).isValid(); (c).setToNext())
