#pragma once

// RecordKeyIndex: file records of a catalogue found by their keyField in
// one probe of a flat table, for the bulk look-ups of a catalogue build.
// It holds one record per key (the first added) and reads a record's key
// when it is added and looked up: records must not change key, nor be
// freed, while the index holds them.

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

class ACatalogFileObject;

namespace kvt::catalog {

class RecordKeyIndex {
public:
  explicit RecordKeyIndex(std::size_t expected = 0);

  // Adds record under its key; false, leaving the index as it was, when a
  // record with that key is there.
  bool add(ACatalogFileObject *record);
  // The record with the key, or null.
  ACatalogFileObject *find(std::string_view key) const;
  // find for each key, into found (as many as keys): the look-ups of a
  // batch wait for memory together, not one after another.
  void findEach(std::span<const std::string_view> keys, std::span<ACatalogFileObject *> found) const;
  // Takes record out; false when the index does not hold it.
  bool remove(ACatalogFileObject *record);
  std::size_t size() const { return count_; }

private:
  struct Slot {
    std::size_t hash = 0;
    ACatalogFileObject *record = nullptr;  // null: empty
  };
  static std::size_t hashOf(std::string_view key);
  // The slot holding key, or the empty slot where it would go.
  std::size_t slotOf(std::string_view key, std::size_t hash) const;
  void grow();

  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
  std::size_t count_ = 0;
};

}  // namespace kvt::catalog
