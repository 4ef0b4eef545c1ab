#pragma once

// Slots for values of one type, cut from blocks that never move: a value
// keeps its address until its slot is given back, a slot given back serves
// the next take, and some hundred thousand rows of a container cost one
// allocation per block of 1,024 instead of one per row. The blocks go with
// the owner or with clear().

#include <cstddef>
#include <memory>
#include <vector>

namespace kvt::ui {

template <class T>
class BlockSlots {
public:
  static constexpr std::size_t slotsPerBlock = 1024;

  // A slot holding a default value: the last one given back, else the next
  // one after every slot taken.
  T *take()
  {
    if (!free_.empty()) {
      T *slot = free_.back();
      free_.pop_back();
      return slot;
    }
    if (usedInBlock_ == slotsPerBlock) {
      blocks_.push_back(std::make_unique<T[]>(slotsPerBlock));
      usedInBlock_ = 0;
    }
    return &blocks_.back()[usedInBlock_++];
  }

  // Resets the slot's value and keeps the slot for the next take().
  void giveBack(T *slot)
  {
    *slot = T();
    free_.push_back(slot);
  }

  // Drops every value; earlier slots' addresses are no longer valid.
  void clear()
  {
    free_.clear();
    blocks_.clear();
    usedInBlock_ = slotsPerBlock;
  }

  // The slots taken since the last clear(), given back or not, by position
  // in the order of their blocks.
  std::size_t count() const { return blocks_.empty() ? 0 : (blocks_.size() - 1) * slotsPerBlock + usedInBlock_; }
  T &operator[](std::size_t position) const { return blocks_[position / slotsPerBlock][position % slotsPerBlock]; }

private:
  std::vector<std::unique_ptr<T[]>> blocks_;
  std::size_t usedInBlock_ = slotsPerBlock;
  std::vector<T *> free_;
};

} // namespace kvt::ui
