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

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/base/icollection.h"
#include "platform/base/iplacelist.h"
#include "platform/base/linearprobe.h"

template <class Element, class Key> struct IKeyOf {
  Key operator()(const Element &element) const { return key(element); }
};

namespace kvt::detail {
enum class KeyOrder { added, sorted };
enum class KeyCount { one, many };
// A hashed collection only adds at the end: its elements lie in a vector,
// with no node each; a sorted one inserts anywhere and keeps a list.
template <class Element, KeyOrder Order>
using KeyStore = std::conditional_t<Order == KeyOrder::added, PlaceList<Element>, std::list<Element>>;
}  // namespace kvt::detail

// The hash of a hashed index.
template <class Key> struct IKeyHash {
  std::size_t operator()(const Key &k) const { return std::hash<Key>()(k); }
};

namespace kvt::detail {

// The hashed index of a keyed collection: its entries (key and group) lie
// one after another in a vector. Up to kScanMax entries are found by a scan
// of the vector (the bag of one shelf holds a handful); past that, through
// a table of slots that each hold 32 bits of a hash and an entry's place
// (8 bytes; under 2^32 entries), probed linearly. The table may have any
// size: reserve makes it twice the keys to come, so a bag made for a
// known count holds two slots a key at every count; past that it doubles.
// A look-up then touches one slot and one entry; adding a key allocates
// nothing until the vectors grow. Adding or erasing an entry moves others:
// iterators last until the next change. Stored is Key (a copy of each key)
// or const Key * (the key an element holds: the element must outlive its
// entry, and its key must not change until the index is made again).
template <class Key, class Group, class Stored = Key> class FlatKeyIndex {
public:
  using value_type = std::pair<Stored, Group>;
  using iterator = value_type *;
  using const_iterator = const value_type *;

  FlatKeyIndex() = default;  // no slot table until it holds more than kScanMax keys

  iterator begin() { return entries_.data(); }
  iterator end() { return entries_.data() + entries_.size(); }
  const_iterator begin() const { return entries_.data(); }
  const_iterator end() const { return entries_.data() + entries_.size(); }
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }

  iterator find(const Key &k) { return slots_.empty() ? scan(k) : entryAt(slotOf(k, hashOf(k))); }
  const_iterator find(const Key &k) const { return const_cast<FlatKeyIndex *>(this)->find(k); }

  template <class K> std::pair<iterator, bool> try_emplace(K &&k) {
    if (slots_.empty()) {
      if (iterator found = scan(k); found != end()) return {found, false};
      if (entries_.size() < kScanMax) {
        entries_.emplace_back(std::piecewise_construct, std::forward_as_tuple(std::forward<K>(k)), std::tuple<>());
        return {&entries_.back(), true};
      }
      grow(kMinSlots);
    }
    const std::uint32_t hash = hashOf(k);
    std::size_t slot = slotOf(k, hash);
    if (slots_[slot].entry) return {entries_.data() + slots_[slot].entry - 1, false};
    if (entries_.size() >= UINT32_MAX) throw std::length_error("A keyed collection holds 2^32 - 1 keys at most.");
    if ((entries_.size() + 1) * 2 > slots_.size()) {
      grow(slots_.size() * 2);
      slot = slotOf(k, hash);
    }
    entries_.emplace_back(std::piecewise_construct, std::forward_as_tuple(std::forward<K>(k)), std::tuple<>());
    slots_[slot] = {hash, static_cast<std::uint32_t>(entries_.size())};
    return {&entries_.back(), true};
  }
  Group &operator[](const Key &k) { return try_emplace(k).first->second; }

  // The last entry moves into the erased one's place.
  void erase(iterator position) {
    const std::size_t entry = static_cast<std::size_t>(position - entries_.data());
    const std::size_t last = entries_.size() - 1;
    if (slots_.empty()) {
      if (entry != last) entries_[entry] = std::move(entries_[last]);
      entries_.pop_back();
      return;
    }
    kvt::probe::erase(slots_, slotHolding(entry), [this](const Slot &slot) { return home(slot.hash); }, held);
    if (entry != last) {
      Slot &moved = slots_[slotHolding(last)];
      entries_[entry] = std::move(entries_[last]);
      moved.entry = static_cast<std::uint32_t>(entry + 1);
    }
    entries_.pop_back();
  }

  void clear() {
    entries_.clear();
    std::fill(slots_.begin(), slots_.end(), Slot{});
  }
  // Nothing for n = 0: most small bags of a catalogue stay empty.
  void reserve(std::size_t n) {
    if (n == 0) return;
    entries_.reserve(n);
    if (n <= kScanMax) return;
    const std::size_t wanted = std::max(kMinSlots, n * 2);
    if (wanted > slots_.size()) grow(wanted);
  }

private:
  static constexpr std::size_t kScanMax = 16;
  static constexpr std::size_t kMinSlots = 4 * kScanMax;  // the first table, for more than kScanMax keys
  struct Slot {
    std::uint32_t hash = 0;
    std::uint32_t entry = 0;  // the entry's place + 1; 0: free
  };

  static const Key &view(const Key &k) { return k; }
  static const Key &view(const Key *k) { return *k; }
  static std::uint32_t hashOf(const Key &k) {
    const std::uint64_t hash = IKeyHash<Key>()(k);
    return static_cast<std::uint32_t>(hash ^ hash >> 32);
  }
  static std::uint32_t hashOf(const Key *k) { return hashOf(*k); }
  // A hash's first slot: its bits mixed (an integer key hashes to itself)
  // and scaled to the table's size.
  std::size_t home(std::uint32_t hash) const { return kvt::probe::scaled(hash * 0x9E3779B9u, slots_.size()); }
  std::size_t next(std::size_t slot) const { return kvt::probe::next(slot, slots_.size()); }
  static bool held(const Slot &slot) { return slot.entry != 0; }
  template <class K> iterator scan(const K &k) {
    for (value_type &entry : entries_)
      if (view(entry.first) == view(k)) return &entry;
    return end();
  }
  // The slot holding k, or the free slot where it would go.
  template <class K> std::size_t slotOf(const K &k, std::uint32_t hash) const {
    for (std::size_t i = home(hash);; i = next(i)) {
      const Slot &slot = slots_[i];
      if (!slot.entry || (slot.hash == hash && view(entries_[slot.entry - 1].first) == view(k))) return i;
    }
  }
  // The slot of an entry, found by its place: right even when the key it
  // refers to changed since it was added (the whole table is searched then).
  std::size_t slotHolding(std::size_t entry) const {
    for (std::size_t i = home(hashOf(entries_[entry].first)); slots_[i].entry; i = next(i))
      if (slots_[i].entry == entry + 1) return i;
    for (std::size_t i = 0;; ++i)
      if (slots_[i].entry == entry + 1) return i;
  }
  iterator entryAt(std::size_t slot) {
    return slots_[slot].entry ? entries_.data() + slots_[slot].entry - 1 : end();
  }
  // A table of count slots; the first one is made from the entries.
  void grow(std::size_t count) {
    std::vector<Slot> old(count);
    old.swap(slots_);
    const auto place = [this](const Slot &slot) { kvt::probe::place(slots_, home(slot.hash), slot, held); };
    if (old.empty()) {
      for (std::size_t e = 0; e < entries_.size(); ++e)
        place(Slot{hashOf(entries_[e].first), static_cast<std::uint32_t>(e + 1)});
    } else {
      for (const Slot &slot : old)
        if (slot.entry) place(slot);
    }
  }

  std::vector<value_type> entries_;
  std::vector<Slot> slots_;
};

}  // namespace kvt::detail

// The positions (list iterators, or places) of the elements of one key, in
// collection order. Most
// keys have one element: it is held in place, further ones in a vector
// made for the second. 16 bytes: a bag of a million records holds a
// million groups.
template <class Iterator> class IKeyGroup {
  using More = std::vector<Iterator>;

public:
  IKeyGroup() = default;
  IKeyGroup(IKeyGroup &&other) noexcept : first_(other.first_), more_(std::exchange(other.more_, nullptr)) {}
  IKeyGroup &operator=(IKeyGroup &&other) noexcept {
    if (this != &other) {
      release();
      first_ = other.first_;
      more_ = std::exchange(other.more_, nullptr);
    }
    return *this;
  }
  IKeyGroup(const IKeyGroup &other)
      : first_(other.first_), more_(other.hasMore() ? new More(*other.more_) : other.more_) {}
  IKeyGroup &operator=(const IKeyGroup &other) {
    if (this != &other) *this = IKeyGroup(other);
    return *this;
  }
  ~IKeyGroup() { release(); }

  std::size_t size() const { return !more_ ? 0 : more_ == one() ? 1 : 1 + more_->size(); }
  bool empty() const { return !more_; }
  Iterator front() const { return first_; }
  Iterator at(std::size_t i) const { return i == 0 ? first_ : (*more_)[i - 1]; }
  // Places after a PlaceList closed up.
  void renumber(const std::vector<std::size_t> &to) {
    if (!more_) return;
    first_ = to[first_];
    if (hasMore())
      for (Iterator &place : *more_) place = to[place];
  }
  void clear() {
    release();
    more_ = nullptr;
  }
  void push_back(Iterator it) {
    if (!more_) {
      first_ = it;
      more_ = one();
    } else if (more_ == one()) {
      more_ = new More{it};
    } else {
      more_->push_back(it);
    }
  }
  // The place of it, or size() when it is not there.
  std::size_t find(Iterator it) const {
    if (!more_) return 0;
    if (first_ == it) return 0;
    if (more_ == one()) return 1;
    auto pos = std::find(more_->begin(), more_->end(), it);
    return static_cast<std::size_t>(pos - more_->begin()) + 1;
  }
  void erase(std::size_t i) {
    if (more_ == one()) {
      more_ = nullptr;
      return;
    }
    if (i == 0) {
      first_ = more_->front();
      more_->erase(more_->begin());
    } else {
      more_->erase(more_->begin() + static_cast<std::ptrdiff_t>(i - 1));
    }
    if (more_->empty()) {
      delete more_;
      more_ = one();
    }
  }

private:
  // more_ is null for no element, one() for first_ alone, else the
  // elements after first_.
  static More *one() { return &oneMark_; }
  bool hasMore() const { return more_ && more_ != one(); }
  void release() {
    if (hasMore()) delete more_;
  }

  static inline More oneMark_;
  Iterator first_{};
  More *more_ = nullptr;
};

template <class Element, class Key, kvt::detail::KeyOrder Order, kvt::detail::KeyCount Count,
          class KeyOf = IKeyOf<Element, Key>>
class IKeyCollection : public ICollection<Element, kvt::detail::KeyStore<Element, Order>> {
  using Base = ICollection<Element, kvt::detail::KeyStore<Element, Order>>;
  using Iterator = typename Base::Iterator;
  // A hashed collection's groups hold places, a sorted one's list iterators.
  static constexpr bool kPlaces = Order == kvt::detail::KeyOrder::added;
  using Handle = std::conditional_t<kPlaces, std::size_t, Iterator>;
  using Group = IKeyGroup<Handle>;  // the elements of one key, in collection order
  // A hashed index of pointers refers to the key the object pointed to
  // holds when KeyOf gives a reference to it, rather than copying it.
  static constexpr bool kKeyHeld = Order == kvt::detail::KeyOrder::added && std::is_pointer_v<Element> &&
                                   std::is_lvalue_reference_v<decltype(KeyOf()(std::declval<const Element &>()))>;
  using Stored = std::conditional_t<kKeyHeld, const Key *, Key>;
  using Index = std::conditional_t<Order == kvt::detail::KeyOrder::sorted, std::map<Key, Group>,
                                   kvt::detail::FlatKeyIndex<Key, Group, Stored>>;

public:
  using Cursor = typename Base::Cursor;

  IKeyCollection() = default;
  explicit IKeyCollection(unsigned long sizeHint) { reserve(sizeHint); }
  IKeyCollection(const IKeyCollection &other) : Base(other) {
    if (!other.small()) rebuildIndex();
  }
  // A hashed collection's copy holds its elements in the same places: the
  // index is made first, so a failure leaves the collection as it was.
  IKeyCollection &operator=(const IKeyCollection &other) {
    if (this != &other) {
      if constexpr (kPlaces) {
        Index fresh;
        if (!other.small()) other.fillIndex(fresh);
        Base::operator=(other);
        index_ = std::move(fresh);
      } else {
        Base::operator=(other);
        index_.clear();
        rebuildIndex();
      }
    }
    return *this;
  }

  // True when added; a set refuses an element whose key is present.
  bool add(const Element &element) {
    Iterator it;
    return addAt(element, it);
  }
  // As add; the cursor points to the new element, or for a set that refused
  // it, to the element with that key.
  bool add(const Element &element, Cursor &cursor) {
    Iterator it;
    const bool added = addAt(element, it);
    this->pointTo(cursor, it);
    return added;
  }
  // Adds the element only when no element has its key, with one look-up of
  // the key; true when added.
  bool addUnlessKeyPresent(const Element &element) {
    if constexpr (Order == kvt::detail::KeyOrder::sorted) {
      if (containsElementWithKey(keyOf(element))) return false;
      return add(element);
    } else {
      if (small()) {
        if (scanFrom(firstIt(), KeyOf()(element)) != none()) return false;
        return add(element);
      }
      auto [found, fresh] = index_.try_emplace(storedKey(element));
      if (!fresh) return false;
      try {
        Iterator it = this->items_.insert(this->items_.end(), element);
        found->second.push_back(handleOf(it));
      } catch (...) {
        index_.erase(found);
        throw;
      }
      return true;
    }
  }
  // Replaces the first element with the element's key, or adds it. True when
  // it was added.
  bool addOrReplaceElementWithKey(const Element &element) {
    if (small()) {
      const Iterator it = scanFrom(firstIt(), KeyOf()(element));
      if (it == none()) return add(element);
      *it = element;
      return false;
    }
    auto found = index_.find(keyOf(element));
    if (found == index_.end()) return add(element);
    *iteratorOf(found->second.front()) = element;
    if constexpr (kKeyHeld) found->first = storedKey(element);
    return false;
  }

  bool containsElementWithKey(const Key &k) const {
    if (small()) return scanFrom(firstIt(), k) != none();
    return index_.find(k) != index_.end();
  }
  unsigned long numberOfElementsWithKey(const Key &k) const {
    if (small()) {
      unsigned long n = 0;
      for (Iterator it = scanFrom(firstIt(), k); it != none(); it = scanFrom(std::next(it), k)) ++n;
      return n;
    }
    auto found = index_.find(k);
    return found == index_.end() ? 0 : static_cast<unsigned long>(found->second.size());
  }
  // The first element with the key; the cursor is invalid when there is none.
  bool locateElementWithKey(const Key &k, Cursor &cursor) const {
    if (small()) {
      const Iterator it = scanFrom(firstIt(), k);
      this->pointTo(cursor, it);
      return it != none();
    }
    auto found = index_.find(k);
    this->pointTo(cursor, found == index_.end() ? none() : iteratorOf(found->second.front()));
    return found != index_.end();
  }
  // From the cursor's element, the next element with the key.
  bool locateNextElementWithKey(const Key &k, Cursor &cursor) const {
    Iterator current = this->checked(cursor);
    if (small()) {
      const Iterator next = hasKey(*current, k) ? scanFrom(std::next(current), k) : none();
      this->pointTo(cursor, next);
      return next != none();
    }
    auto found = index_.find(k);
    Iterator next = none();
    if (found != index_.end()) {
      const Group &group = found->second;
      const std::size_t pos = group.find(handleOf(current));
      if (pos + 1 < group.size()) next = iteratorOf(group.at(pos + 1));
    }
    this->pointTo(cursor, next);
    return next != none();
  }
  // Calls f(element) for each element with the key, in collection order,
  // until f returns true; the element it stopped at, or null when none.
  template <class F> const Element *findElementWithKey(const Key &k, F f) const {
    if (small()) {
      for (Iterator it = scanFrom(firstIt(), k); it != none(); it = scanFrom(std::next(it), k))
        if (f(*it)) return &*it;
      return nullptr;
    }
    auto found = index_.find(k);
    if (found == index_.end()) return nullptr;
    const Group &group = found->second;
    for (std::size_t i = 0; i < group.size(); ++i)
      if (const Element &element = *iteratorOf(group.at(i)); f(element)) return &element;
    return nullptr;
  }
  // The first element with the key; throws IInvalidRequest when there is none.
  Element &elementWithKey(const Key &k) { return *first(k); }
  const Element &elementWithKey(const Key &k) const { return *first(k); }

  // Removes the first element with the key; false when there is none.
  bool removeElementWithKey(const Key &k) {
    if (small()) {
      const Iterator it = scanFrom(firstIt(), k);
      if (it == none()) return false;
      roomForHole(it);
      this->erase(it);
      closeUp();
      return true;
    }
    auto found = index_.find(k);
    if (found == index_.end()) return false;
    removeFromIndex(found, iteratorOf(found->second.front()));
    return true;
  }
  unsigned long removeAllElementsWithKey(const Key &k) {
    if (small()) {
      // A copy: k may be the key of an element that goes, which a removal
      // resets in its place.
      const Key key = k;
      Iterator it = scanFrom(firstIt(), key);
      if (it == none()) return 0;
      roomForHoles();
      unsigned long n = 0;
      for (; it != none(); ++n) {
        const Iterator gone = it;
        it = scanFrom(std::next(it), key);
        this->erase(gone);
      }
      closeUp();
      return n;
    }
    auto found = index_.find(k);
    if (found == index_.end()) return 0;
    roomForHoles();
    Group group = std::move(found->second);
    index_.erase(found);
    for (std::size_t i = 0; i < group.size(); ++i) this->erase(iteratorOf(group.at(i)));
    closeUp();
    return static_cast<unsigned long>(group.size());
  }
  void removeAt(Cursor &cursor) {
    Iterator it = this->checked(cursor);
    if (small()) {
      roomForHole(it);
      this->erase(it);
      closeUp();
    } else {
      removeFromIndex(groupOf(it), it);
    }
  }
  void removeAll() {
    index_.clear();
    Base::removeAll();
  }

  Key key(const Element &element) const { return keyOf(element); }

  // Makes room in a hashed index for sizeHint elements in all, so adding
  // that many does not grow it step by step; sorted collections ignore it.
  void reserve(unsigned long sizeHint) {
    if constexpr (kPlaces) {
      if (sizeHint > kSmall) index_.reserve(sizeHint);
      this->items_.reserve(sizeHint);
    } else {
      (void)sizeHint;
    }
  }

  // Reads every element's key again, after keys changed: the elements stay
  // where they are (a sorted collection is sorted again, equal keys in their
  // order); a set keeps the first element of a key and removes the others.
  // Cursors stay on their elements.
  void reindex() {
    if constexpr (Count == kvt::detail::KeyCount::one) roomForHoles();  // a set removes
    if constexpr (Order == kvt::detail::KeyOrder::sorted)
      this->items_.sort([](const Element &a, const Element &b) { return keyOf(a) < keyOf(b); });
    if constexpr (Order == kvt::detail::KeyOrder::added) {
      index_.clear();
      if (this->items_.size() <= kSmall) {
        // Small: no index; a set drops each element whose key an earlier one has.
        if constexpr (Count == kvt::detail::KeyCount::one) {
          for (auto it = this->items_.begin(); it != this->items_.end();) {
            const auto gone = it++;
            if (scanFrom(firstIt(), KeyOf()(*gone)) != gone) this->erase(gone);
          }
          closeUp();
        }
        return;
      }
      try {
        index_.reserve(this->items_.size());
        for (auto it = this->items_.begin(); it != this->items_.end();) {
          auto [found, fresh] = index_.try_emplace(storedKey(*it));
          if (Count == kvt::detail::KeyCount::one && !fresh) {
            auto gone = it++;
            this->erase(gone);
            continue;
          }
          found->second.push_back(handleOf(it));
          ++it;
        }
      } catch (...) {
        index_.clear();  // without an index every element is found by reading
        throw;
      }
      closeUp();
    } else {
      // The index's nodes are taken out and put back under the new keys: no
      // node is freed and made again.
      std::vector<typename Index::node_type> spare;
      spare.reserve(index_.size());
      while (!index_.empty()) spare.push_back(index_.extract(index_.begin()));
      for (auto it = this->items_.begin(); it != this->items_.end();) {
        typename Index::iterator found;
        bool fresh = false;
        if (spare.empty()) {
          std::tie(found, fresh) = index_.try_emplace(keyOf(*it));
        } else {
          typename Index::node_type &node = spare.back();
          node.key() = keyOf(*it);
          node.mapped().clear();
          auto placed = index_.insert(std::move(node));
          found = placed.position;
          fresh = placed.inserted;
          if (fresh) spare.pop_back();
          else node = std::move(placed.node);
        }
        if (Count == kvt::detail::KeyCount::one && !fresh) {
          auto gone = it++;
          this->erase(gone);
          continue;
        }
        found->second.push_back(it);
        ++it;
      }
    }
  }

private:
  static Key keyOf(const Element &element) { return KeyOf()(element); }
  static Stored storedKey(const Element &element) {
    if constexpr (kKeyHeld) return &KeyOf()(element);
    else return KeyOf()(element);
  }
  Iterator none() const { return const_cast<IKeyCollection *>(this)->items_.end(); }
  Iterator firstIt() const { return const_cast<IKeyCollection *>(this)->items_.begin(); }

  // A hashed collection of up to kSmall elements has no index (most bags of
  // a catalogue's shelves hold a handful): a look-up reads the elements'
  // keys in order. The index is made for the element after kSmall, and
  // kept until the collection is emptied.
  static constexpr std::size_t kSmall = 16;
  bool small() const {
    if constexpr (kPlaces) return index_.empty();
    else return false;
  }
  static bool hasKey(const Element &element, const Key &k) { return KeyOf()(element) == k; }
  // The first element from it on with the key, or none().
  Iterator scanFrom(Iterator it, const Key &k) const {
    while (it != none() && !hasKey(*it, k)) ++it;
    return it;
  }
  static Handle handleOf(Iterator it) {
    if constexpr (kPlaces) return it.place();
    else return it;
  }
  Iterator iteratorOf(Handle handle) const {
    if constexpr (kPlaces) return const_cast<IKeyCollection *>(this)->items_.at(handle);
    else return handle;
  }
  // The one step of a removal that may fail, taken before the index or a
  // cursor changes.
  void roomForHoles() {
    if constexpr (kPlaces) this->items_.makeRoomForHoles();
  }
  void roomForHole(Iterator it) {
    if constexpr (kPlaces) this->items_.makeRoomForHole(it);
  }
  // Closes up a PlaceList whose holes outnumber its elements, and renumbers
  // the places the groups and cursors hold. Called once a removal is done
  // with its places.
  void closeUp() {
    if constexpr (kPlaces) {
      if (!this->items_.wantsClosing()) return;
      const std::vector<std::size_t> to = this->items_.closeUp();
      this->renumberCursors(to);
      for (auto &entry : index_) entry.second.renumber(to);
    }
  }

  // One lookup of the key: it is the new element, or for a set that refused
  // it, the element with that key.
  bool addAt(const Element &element, Iterator &it) {
    Key k = keyOf(element);
    if constexpr (Order == kvt::detail::KeyOrder::sorted) {
      [[maybe_unused]] auto found = index_.find(k);
      if constexpr (Count == kvt::detail::KeyCount::one) {
        if (found != index_.end()) {
          it = iteratorOf(found->second.front());
          return false;
        }
      }
      it = this->items_.insert(insertPosition(k), element);
      try {
        index_[std::move(k)].push_back(handleOf(it));
      } catch (...) {
        this->items_.erase(it);
        throw;
      }
    } else {
      if (small()) {
        if (this->items_.size() < kSmall) {
          if constexpr (Count == kvt::detail::KeyCount::one) {
            if (Iterator present = scanFrom(firstIt(), k); present != none()) {
              it = present;
              return false;
            }
          }
          it = this->items_.insert(this->items_.end(), element);
          return true;
        }
        rebuildIndex();
      }
      auto [found, fresh] = [&] {
        if constexpr (kKeyHeld) return index_.try_emplace(storedKey(element));
        else return index_.try_emplace(std::move(k));
      }();
      if constexpr (Count == kvt::detail::KeyCount::one) {
        if (!fresh) {
          it = iteratorOf(found->second.front());
          return false;
        }
      }
      try {
        it = this->items_.insert(this->items_.end(), element);
        try {
          found->second.push_back(handleOf(it));
        } catch (...) {
          this->items_.erase(it);
          throw;
        }
      } catch (...) {
        if (fresh) index_.erase(found);
        throw;
      }
    }
    return true;
  }

  Iterator first(const Key &k) const {
    if (small()) {
      const Iterator it = scanFrom(firstIt(), k);
      if (it == none()) throw IInvalidRequest("The collection has no element with this key.");
      return it;
    }
    auto found = index_.find(k);
    if (found == index_.end()) throw IInvalidRequest("The collection has no element with this key.");
    return iteratorOf(found->second.front());
  }

  // Sorted: after the last element with a key not greater than k.
  Iterator insertPosition(const Key &k) {
    auto greater = index_.upper_bound(k);
    return greater == index_.end() ? this->items_.end() : iteratorOf(greater->second.front());
  }

  // The index entry holding it; found by its key unless the key changed
  // since it was added.
  typename Index::iterator groupOf(Iterator it) {
    auto found = index_.find(keyOf(*it));
    const Handle handle = handleOf(it);
    if (found != index_.end() && found->second.find(handle) < found->second.size()) return found;
    for (found = index_.begin(); found != index_.end(); ++found)
      if (found->second.find(handle) < found->second.size()) break;
    return found;
  }

  void removeFromIndex(typename Index::iterator found, Iterator it) {
    roomForHole(it);
    Group &group = found->second;
    group.erase(group.find(handleOf(it)));
    if (group.empty()) index_.erase(found);
    else if constexpr (kKeyHeld) found->first = storedKey(*iteratorOf(group.front()));  // it may go with its element
    this->erase(it);
    closeUp();
  }

  // Indexes every element in index_, which is empty here (a small
  // collection's, keeping the room reserve made for it, or a copy's); a
  // failure empties it again.
  void rebuildIndex() {
    try {
      fillIndex(index_);
    } catch (...) {
      index_.clear();
      throw;
    }
  }
  // Adds every element to an empty index.
  void fillIndex(Index &index) const {
    if constexpr (kPlaces) index.reserve(this->items_.size());
    for (Iterator it = firstIt(); it != none(); ++it) {
      if constexpr (kPlaces) index.try_emplace(storedKey(*it)).first->second.push_back(handleOf(it));
      else index[keyOf(*it)].push_back(it);
    }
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
