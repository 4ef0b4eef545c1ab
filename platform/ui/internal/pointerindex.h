#pragma once

// A map from object addresses to values' addresses in one array (open
// addressing, linear probing): a container's window looks up some hundred
// thousand rows by their objects without an allocation per row.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kvt::ui {

template <class Value>
class PointerIndex {
public:
  Value *find(const void *key) const
  {
    if (size_ == 0)
      return nullptr;
    for (std::size_t i = slotOf(key);; i = (i + 1) & mask()) {
      const Slot &slot = slots_[i];
      if (slot.key == key)
        return slot.value;
      if (!slot.key)
        return nullptr;
    }
  }

  // Sets the key's value, adding the key when it is not there.
  void insert(const void *key, Value *value)
  {
    if (4 * (size_ + 1) > 3 * slots_.size())
      grow(std::max<std::size_t>(16, 2 * slots_.size()));
    place(key, value);
  }

  bool erase(const void *key)
  {
    if (size_ == 0)
      return false;
    std::size_t i = slotOf(key);
    for (;; i = (i + 1) & mask()) {
      if (slots_[i].key == key)
        break;
      if (!slots_[i].key)
        return false;
    }
    // Moves back the entries after the hole that would no longer be found.
    for (std::size_t j = (i + 1) & mask(); slots_[j].key; j = (j + 1) & mask()) {
      const std::size_t home = slotOf(slots_[j].key);
      const bool between = i <= j ? (i < home && home <= j) : (i < home || home <= j);
      if (!between) {
        slots_[i] = slots_[j];
        i = j;
      }
    }
    slots_[i] = Slot();
    --size_;
    return true;
  }

  // Room for count entries without growing.
  void reserve(std::size_t count)
  {
    if (4 * count <= 3 * slots_.size())
      return;
    std::size_t capacity = std::max<std::size_t>(16, 2 * slots_.size());
    while (3 * capacity < 4 * count)
      capacity *= 2;
    grow(capacity);
  }

  void clear()
  {
    std::vector<Slot>().swap(slots_);
    size_ = 0;
  }

  std::size_t size() const { return size_; }

  template <class Fn>
  void forEach(Fn fn) const
  {
    for (const Slot &slot : slots_)
      if (slot.key)
        fn(slot.value);
  }

private:
  struct Slot {
    const void *key = nullptr;
    Value *value = nullptr;
  };

  std::size_t mask() const { return slots_.size() - 1; }

  std::size_t slotOf(const void *key) const
  {
    auto x = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(key));
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    x ^= x >> 33;
    return static_cast<std::size_t>(x) & mask();
  }

  void place(const void *key, Value *value)
  {
    for (std::size_t i = slotOf(key);; i = (i + 1) & mask()) {
      Slot &slot = slots_[i];
      if (slot.key == key) {
        slot.value = value;
        return;
      }
      if (!slot.key) {
        slot.key = key;
        slot.value = value;
        ++size_;
        return;
      }
    }
  }

  void grow(std::size_t capacity)
  {
    std::vector<Slot> old(capacity);
    old.swap(slots_);
    size_ = 0;
    for (const Slot &slot : old)
      if (slot.key)
        place(slot.key, slot.value);
  }

  std::vector<Slot> slots_;
  std::size_t size_ = 0;
};

} // namespace kvt::ui
