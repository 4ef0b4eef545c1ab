#pragma once

// Records of a reading found by the number their shelves name them by:
// what a look-up of a bag by the key IString(number) finds (the first
// record in the bag's order whose index has that text), without making a
// text, hashing it or comparing keys. IndexTable keeps the rule for any
// value a reading finds (a record, a position); FilesByIndex is the table
// of a bag of file records.

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "repository/acatalogobjectssets.h"

class ACatalogFileObject;

namespace kvt::catalog {

// Found: what a look-up gives; none: what it gives for an index no entry
// has.
template <class Found, Found none = Found{}> class IndexTable {
public:
  // Indexes the entries of range in its order, entry e under indexOf(e),
  // giving foundOf(e).
  template <class Range, class IndexOf, class FoundOf>
  void assign(const Range &range, IndexOf indexOf, FoundOf foundOf)
  {
    clear();
    int highest = -1;
    bool negative = false;
    std::size_t count = 0;
    for (const auto &entry : range) {
      const int index = indexOf(entry);
      highest = std::max(highest, index);
      negative = negative || index < 0;
      ++count;
    }
    if (!negative && highest >= 0 &&
        static_cast<std::size_t>(highest) < kSlotsPerEntry * count + kSlotsAlways) {
      direct_.assign(static_cast<std::size_t>(highest) + 1, none);
      for (const auto &entry : range) {
        Found &slot = direct_[static_cast<std::size_t>(indexOf(entry))];
        if (slot == none) slot = foundOf(entry);
      }
      return;
    }
    sorted_.reserve(count);
    for (const auto &entry : range) sorted_.emplace_back(indexOf(entry), foundOf(entry));
    // Stable: of several entries with one index, the first in the range's
    // order comes first.
    std::stable_sort(sorted_.begin(), sorted_.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
  }
  // The first entry with index, or none.
  Found find(int index) const
  {
    if (!direct_.empty() || sorted_.empty())
      return index >= 0 && static_cast<std::size_t>(index) < direct_.size() ? direct_[static_cast<std::size_t>(index)]
                                                                             : none;
    const auto at = std::lower_bound(sorted_.begin(), sorted_.end(), index,
                                     [](const auto &entry, int value) { return entry.first < value; });
    return at != sorted_.end() && at->first == index ? at->second : none;
  }
  // The same for a number as a shelf's link list gives it: one above
  // INT_MAX names none.
  Found find(unsigned long number) const
  {
    return number > static_cast<unsigned long>(INT_MAX) ? none : find(static_cast<int>(number));
  }
  // Frees the table.
  void clear()
  {
    std::vector<Found>().swap(direct_);
    std::vector<std::pair<int, Found>>().swap(sorted_);
  }

private:
  // A direct table is kept while it has at most this many slots an entry,
  // plus a little for small catalogues. Indexes as a catalogue job numbers
  // them (from 0 to some small multiple of the count) take one slot each;
  // others are sorted by index.
  static constexpr std::size_t kSlotsPerEntry = 4;
  static constexpr std::size_t kSlotsAlways = 1024;

  std::vector<Found> direct_;
  std::vector<std::pair<int, Found>> sorted_;
};

// The positions 0 to count - 1, as a range for IndexTable::assign.
struct PositionRange {
  struct Position {
    std::uint32_t at;
    std::uint32_t operator*() const { return at; }
    Position &operator++()
    {
      ++at;
      return *this;
    }
    bool operator!=(const Position &other) const { return at != other.at; }
  };
  std::uint32_t count;
  Position begin() const { return {0}; }
  Position end() const { return {count}; }
};

class FilesByIndex : public IndexTable<ACatalogFileObject *> {
public:
  // Indexes the files as they are now; later changes to the bag are not seen.
  void assign(const ACatalogFileObjectsSet &files);
};

}  // namespace kvt::catalog
