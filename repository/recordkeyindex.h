#pragma once

// RecordKeyIndex: file records of a catalogue found by their keyField in
// one probe of a flat table, for the bulk look-ups of a catalogue build.
// It holds one record per key (the first added) and reads a record's key
// when it is added and looked up: records must not change key, nor be
// freed, while the index holds them. A slot is 12 bytes, and a table made
// for its records holds some 1.5 slots a record.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "platform/base/linearprobe.h"

class ACatalogFileObject;

namespace kvt::catalog {

class RecordKeyIndex {
public:
  explicit RecordKeyIndex(std::size_t expected = 0);

  // Adds record under its key; false, leaving the index as it was, when a
  // record with that key is there.
  bool add(ACatalogFileObject *record);
  // add for each record in order: the keys are hashed in pieces on up to
  // maxThreads threads, then placed here.
  void addAll(std::span<ACatalogFileObject *const> records, unsigned maxThreads);
  // The record with the key, or null.
  ACatalogFileObject *find(std::string_view key) const;
  // find for each key, into found (as many as keys): the look-ups of a
  // batch wait for memory together, not one after another.
  void findEach(std::span<const std::string_view> keys, std::span<ACatalogFileObject *> found) const;
  // Takes record out; false when the index does not hold it.
  bool remove(ACatalogFileObject *record);
  std::size_t size() const { return count_; }

private:
  // The record's address in two halves: 4-byte alignment, no padding.
  struct Slot {
    std::uint32_t hash = 0;
    std::uint32_t low = 0, high = 0;  // 0: empty

    ACatalogFileObject *record() const;
    void hold(ACatalogFileObject *record);
  };
  static std::uint32_t hashOf(std::string_view key);
  // Where a key of hash is first looked for.
  std::size_t home(std::uint32_t hash) const;
  std::size_t next(std::size_t slot) const { return kvt::probe::next(slot, slots_.size()); }
  static bool held(const Slot &slot) { return slot.record() != nullptr; }
  // The slot holding key, or the empty slot where it would go.
  std::size_t slotOf(std::string_view key, std::uint32_t hash) const;
  // add with the key's hash given.
  bool add(ACatalogFileObject *record, std::uint32_t hash);
  void grow();

  std::vector<Slot> slots_;
  std::size_t count_ = 0;
};

}  // namespace kvt::catalog
