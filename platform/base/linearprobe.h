#pragma once

// Slot arithmetic of open-addressing tables probed linearly, for tables of
// any size: a 32-bit hash is scaled to the table, probes wrap round its
// end, and an erase closes its hole (no tombstones).

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kvt::probe {

// The slot of a table of size slots where a hash is first looked for.
inline std::size_t scaled(std::uint32_t hash, std::size_t size)
{
  return static_cast<std::size_t>((static_cast<std::uint64_t>(hash) * size) >> 32);
}

inline std::size_t next(std::size_t slot, std::size_t size) { return slot + 1 == size ? 0 : slot + 1; }

// Slots from `from` forward to `to`, round the end of the table.
inline std::size_t distance(std::size_t from, std::size_t to, std::size_t size)
{
  return to >= from ? to - from : to + size - from;
}

// Empties slot hole: later slots of its run move back into the hole when
// their home lies at or before it, so every probe still finds its key.
// home(slot) is a held slot's first slot, held(slot) whether it holds a
// key; Slot{} is an empty slot.
template <class Slot, class Home, class Held>
void erase(std::vector<Slot> &slots, std::size_t hole, Home home, Held held)
{
  const std::size_t size = slots.size();
  for (std::size_t at = next(hole, size); held(slots[at]); at = next(at, size)) {
    if (distance(home(slots[at]), at, size) >= distance(hole, at, size)) {
      slots[hole] = slots[at];
      hole = at;
    }
  }
  slots[hole] = Slot{};
}

// Puts slot in the first free slot from home on (a table filled anew,
// where no key is there twice).
template <class Slot, class Held>
void place(std::vector<Slot> &slots, std::size_t home, const Slot &slot, Held held)
{
  while (held(slots[home])) home = next(home, slots.size());
  slots[home] = slot;
}

}  // namespace kvt::probe
