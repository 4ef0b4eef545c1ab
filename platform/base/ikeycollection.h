#pragma once

// Keyed collections: elements found by a key that each element carries.
//
//   IKeySet<E, K>        one element per key, in the order added, hashed
//   IKeyBag<E, K>        several elements may share a key, order added, hashed
//   IKeySortedSet<E, K>  one element per key, ordered by key
//   IKeySortedBag<E, K>  several per key, ordered by key; equal keys keep
//                        the order in which they were added
//
// The key of an element is what a free function key(element) returns,
// found at the point of use (declare `const IString &key(ListObject *const &)`
// next to the element type), or what a KeyOf function object given as third
// argument returns. Keys are read once, when the element is added: after an
// element's key changes, the collection must be rebuilt. Sorted collections
// order keys with <, hashed ones need std::hash<K> and ==.

#include <functional>
#include <map>
#include <unordered_map>

#include "platform/base/icollection.h"

template <class Element, class Key> struct IKeyOf {
  Key operator()(const Element &element) const { return key(element); }
};

namespace kvt::detail {
enum class KeyOrder { added, sorted };
enum class KeyCount { one, many };
}  // namespace kvt::detail

template <class Element, class Key, kvt::detail::KeyOrder Order, kvt::detail::KeyCount Count,
          class KeyOf = IKeyOf<Element, Key>>
class IKeyCollection : public ICollection<Element> {
  using Base = ICollection<Element>;
  using Iterator = typename Base::Iterator;
  using Group = std::vector<Iterator>;  // the elements of one key, in collection order
  using Index = std::conditional_t<Order == kvt::detail::KeyOrder::sorted, std::map<Key, Group>,
                                   std::unordered_map<Key, Group>>;

public:
  using Cursor = typename Base::Cursor;

  IKeyCollection() = default;
  explicit IKeyCollection(unsigned long sizeHint) { reserve(sizeHint); }
  IKeyCollection(const IKeyCollection &other) : Base(other) { rebuildIndex(); }
  IKeyCollection &operator=(const IKeyCollection &other) {
    if (this != &other) {
      Base::operator=(other);
      rebuildIndex();
    }
    return *this;
  }

  // True when added; a set refuses an element whose key is present.
  bool add(const Element &element) {
    Cursor cursor(*this);
    return add(element, cursor);
  }
  // As add; the cursor points to the new element, or for a set that refused
  // it, to the element with that key.
  bool add(const Element &element, Cursor &cursor) {
    Key k = keyOf(element);
    auto found = index_.find(k);
    if constexpr (Count == kvt::detail::KeyCount::one) {
      if (found != index_.end()) {
        this->pointTo(cursor, found->second.front());
        return false;
      }
    }
    Iterator it = this->items_.insert(insertPosition(k, found), element);
    index_[k].push_back(it);
    this->pointTo(cursor, it);
    return true;
  }
  // Replaces the first element with the element's key, or adds it. True when
  // it was added.
  bool addOrReplaceElementWithKey(const Element &element) {
    auto found = index_.find(keyOf(element));
    if (found == index_.end()) return add(element);
    *found->second.front() = element;
    return false;
  }

  bool containsElementWithKey(const Key &k) const { return index_.find(k) != index_.end(); }
  unsigned long numberOfElementsWithKey(const Key &k) const {
    auto found = index_.find(k);
    return found == index_.end() ? 0 : static_cast<unsigned long>(found->second.size());
  }
  // The first element with the key; the cursor is invalid when there is none.
  bool locateElementWithKey(const Key &k, Cursor &cursor) const {
    auto found = index_.find(k);
    this->pointTo(cursor, found == index_.end() ? none() : found->second.front());
    return found != index_.end();
  }
  // From the cursor's element, the next element with the key.
  bool locateNextElementWithKey(const Key &k, Cursor &cursor) const {
    Iterator current = this->checked(cursor);
    auto found = index_.find(k);
    Iterator next = none();
    if (found != index_.end()) {
      const Group &group = found->second;
      auto pos = std::find(group.begin(), group.end(), current);
      if (pos != group.end() && std::next(pos) != group.end()) next = *std::next(pos);
    }
    this->pointTo(cursor, next);
    return next != none();
  }
  // The first element with the key; throws IInvalidRequest when there is none.
  Element &elementWithKey(const Key &k) { return *first(k); }
  const Element &elementWithKey(const Key &k) const { return *first(k); }

  // Removes the first element with the key; false when there is none.
  bool removeElementWithKey(const Key &k) {
    auto found = index_.find(k);
    if (found == index_.end()) return false;
    removeFromIndex(found, found->second.front());
    return true;
  }
  unsigned long removeAllElementsWithKey(const Key &k) {
    auto found = index_.find(k);
    if (found == index_.end()) return 0;
    Group group = std::move(found->second);
    index_.erase(found);
    for (Iterator it : group) this->erase(it);
    return static_cast<unsigned long>(group.size());
  }
  void removeAt(Cursor &cursor) {
    Iterator it = this->checked(cursor);
    removeFromIndex(groupOf(it), it);
  }
  void removeAll() {
    index_.clear();
    Base::removeAll();
  }

  Key key(const Element &element) const { return keyOf(element); }

private:
  static Key keyOf(const Element &element) { return KeyOf()(element); }
  Iterator none() const { return const_cast<IKeyCollection *>(this)->items_.end(); }

  Iterator first(const Key &k) const {
    auto found = index_.find(k);
    if (found == index_.end()) throw IInvalidRequest("The collection has no element with this key.");
    return found->second.front();
  }

  // Sorted: after the last element with a key not greater than k. Otherwise
  // at the end.
  Iterator insertPosition(const Key &k, typename Index::iterator found) {
    if constexpr (Order == kvt::detail::KeyOrder::sorted) {
      (void)found;
      auto greater = index_.upper_bound(k);
      return greater == index_.end() ? this->items_.end() : greater->second.front();
    } else {
      (void)k;
      (void)found;
      return this->items_.end();
    }
  }

  // The index entry holding it; found by its key unless the key changed
  // since it was added.
  typename Index::iterator groupOf(Iterator it) {
    auto found = index_.find(keyOf(*it));
    if (found != index_.end() && std::find(found->second.begin(), found->second.end(), it) != found->second.end())
      return found;
    for (found = index_.begin(); found != index_.end(); ++found)
      if (std::find(found->second.begin(), found->second.end(), it) != found->second.end()) break;
    return found;
  }

  void removeFromIndex(typename Index::iterator found, Iterator it) {
    Group &group = found->second;
    group.erase(std::find(group.begin(), group.end(), it));
    if (group.empty()) index_.erase(found);
    this->erase(it);
  }

  void rebuildIndex() {
    index_.clear();
    for (auto it = this->items_.begin(); it != this->items_.end(); ++it) index_[keyOf(*it)].push_back(it);
  }

  void reserve(unsigned long sizeHint) {
    if constexpr (Order == kvt::detail::KeyOrder::added) index_.reserve(sizeHint);
    else (void)sizeHint;
  }

  Index index_;
};

template <class Element, class Key, class KeyOf = IKeyOf<Element, Key>>
using IKeySet = IKeyCollection<Element, Key, kvt::detail::KeyOrder::added, kvt::detail::KeyCount::one, KeyOf>;
template <class Element, class Key, class KeyOf = IKeyOf<Element, Key>>
using IKeyBag = IKeyCollection<Element, Key, kvt::detail::KeyOrder::added, kvt::detail::KeyCount::many, KeyOf>;
template <class Element, class Key, class KeyOf = IKeyOf<Element, Key>>
using IKeySortedSet = IKeyCollection<Element, Key, kvt::detail::KeyOrder::sorted, kvt::detail::KeyCount::one, KeyOf>;
template <class Element, class Key, class KeyOf = IKeyOf<Element, Key>>
using IKeySortedBag =
    IKeyCollection<Element, Key, kvt::detail::KeyOrder::sorted, kvt::detail::KeyCount::many, KeyOf>;
