#pragma once

// A map from object addresses to values whose entries come from blocks and
// are found through a PointerIndex: adding some hundred thousand objects
// to a container makes no allocation per object and no division per
// look-up. find() answers the entry or null; entries keep their places
// until they are erased.

#include "platform/ui/internal/blockslots.h"
#include "platform/ui/internal/pointerindex.h"

#include <stdexcept>
#include <utility>

namespace kvt::ui {

template <class Key, class Value>
class PointerMap {
public:
  struct Entry {
    Key *first = nullptr;  // null: a free entry
    Value second{};
  };

  Entry *find(const Key *key) const { return index_.find(key); }
  std::size_t count(const Key *key) const { return find(key) ? 1 : 0; }

  Value &at(const Key *key) const
  {
    Entry *entry = find(key);
    if (!entry)
      throw std::out_of_range("no such object");
    return entry->second;
  }

  // Adds the key with the value unless it is there; the entry and whether
  // it was added.
  std::pair<Entry *, bool> emplace(Key *key, Value &&value)
  {
    if (Entry *entry = find(key))
      return {entry, false};
    Entry *entry = entries_.take();
    entry->first = key;
    entry->second = std::move(value);
    index_.insert(key, entry);
    return {entry, true};
  }

  std::size_t erase(const Key *key)
  {
    Entry *entry = find(key);
    if (!entry)
      return 0;
    index_.erase(key);
    entries_.giveBack(entry);
    return 1;
  }

  void clear()
  {
    index_.clear();
    entries_.clear();
  }

  void reserve(std::size_t count) { index_.reserve(count); }
  std::size_t size() const { return index_.size(); }
  bool empty() const { return index_.size() == 0; }

  // The entries in use, in the order of their blocks.
  class Iterator {
  public:
    Iterator(const PointerMap *map, std::size_t position) : map_(map), position_(position) { skipFree(); }
    Entry &operator*() const { return map_->entries_[position_]; }
    Entry *operator->() const { return &map_->entries_[position_]; }
    Iterator &operator++()
    {
      ++position_;
      skipFree();
      return *this;
    }
    bool operator!=(const Iterator &other) const { return position_ != other.position_; }
    bool operator==(const Iterator &other) const { return position_ == other.position_; }

  private:
    void skipFree()
    {
      while (position_ < map_->entries_.count() && !map_->entries_[position_].first)
        ++position_;
    }
    const PointerMap *map_;
    std::size_t position_;
  };
  Iterator begin() const { return Iterator(this, 0); }
  Iterator end() const { return Iterator(this, entries_.count()); }

private:
  PointerIndex<Entry> index_;
  BlockSlots<Entry> entries_;
};

} // namespace kvt::ui
