/*
 * Finds file records by key in an open-addressed table with linear probes. Adding, finding and
 * removing all go through slotOf, which ends at the key's slot or at the first empty one, and the
 * caller tells which by whether the slot has a record. The hash kept in a slot spares most reads
 * of other records' keys, and lets slots be moved without reading keys at all. The bulk calls give
 * the same results as single ones.
 */
#include "repository/recordkeyindex.h"

#include <algorithm>
#include <functional>

#include "platform/os/parallel.h"
#include "repository/acatalogfileobject.h"

namespace kvt::catalog {

namespace {

// Slots for records at a load of two thirds at most: linear probes stay
// short (some two slots for a key found, five for one missing).
std::size_t slotsFor(std::size_t records) { return std::max<std::size_t>(16, records + records / 2 + 1); }
// Two thirds in whole numbers: of 16 slots, 10 records pass (30 against 32) and 11 do not. A table
// made for 100 records has 151 slots and takes them without growing.
bool full(std::size_t records, std::size_t slots) { return records * 3 > slots * 2; }

std::string_view keyOf(const ACatalogFileObject *record) { return record->keyField().str(); }

}  // namespace

ACatalogFileObject *RecordKeyIndex::Slot::record() const
{
  return reinterpret_cast<ACatalogFileObject *>(static_cast<std::uintptr_t>(high) << 32 | low);
}

void RecordKeyIndex::Slot::hold(ACatalogFileObject *record)
{
  const auto address = reinterpret_cast<std::uintptr_t>(record);
  low = static_cast<std::uint32_t>(address);
  high = static_cast<std::uint32_t>(static_cast<std::uint64_t>(address) >> 32);
}

RecordKeyIndex::RecordKeyIndex(std::size_t expected) : slots_(slotsFor(expected)) {}

std::uint32_t RecordKeyIndex::hashOf(std::string_view key)
{
  const std::uint64_t hash = std::hash<std::string_view>()(key);
  return static_cast<std::uint32_t>(hash ^ hash >> 32);
}

std::size_t RecordKeyIndex::home(std::uint32_t hash) const { return kvt::probe::scaled(hash, slots_.size()); }

std::size_t RecordKeyIndex::slotOf(std::string_view key, std::uint32_t hash) const
{
  // There is no other end to the loop: it relies on add keeping some slots empty. The hash is
  // compared first, as reading the key means going to the record.
  for (std::size_t i = home(hash);; i = next(i)) {
    const Slot &slot = slots_[i];
    const ACatalogFileObject *record = slot.record();
    if (!record || (slot.hash == hash && keyOf(record) == key))
      return i;
  }
}

bool RecordKeyIndex::add(ACatalogFileObject *record) { return add(record, hashOf(keyOf(record))); }

bool RecordKeyIndex::add(ACatalogFileObject *record, std::uint32_t hash)
{
  // Before the slot is looked for, since growing moves the slots.
  if (full(count_ + 1, slots_.size()))
    grow();
  Slot &slot = slots_[slotOf(keyOf(record), hash)];
  if (slot.record())
    return false;
  slot.hash = hash;
  slot.hold(record);
  ++count_;
  return true;
}

void RecordKeyIndex::addAll(std::span<ACatalogFileObject *const> records, unsigned maxThreads)
{
  // Reading each record's key is most of an add; a piece is large enough
  // that a thread costs little beside it.
  constexpr std::size_t kHashPiece = 16384;
  std::vector<std::uint32_t> hashes(records.size());
  // Each piece writes its own stretch of hashes, so no lock is needed: 40000 records make 3
  // pieces, the last from 32768.
  kvt::os::forEachIndex((records.size() + kHashPiece - 1) / kHashPiece, maxThreads, [&](std::size_t p) {
    const std::size_t end = std::min(records.size(), (p + 1) * kHashPiece);
    for (std::size_t i = p * kHashPiece; i < end; ++i) hashes[i] = hashOf(keyOf(records[i]));
  });
  // The slots a few records ahead are fetched while these are placed.
  constexpr std::size_t kAhead = 16;
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (i + kAhead < records.size()) __builtin_prefetch(&slots_[home(hashes[i + kAhead])], 1);
    // Placed in order on this thread, so the first of two records with one key is the one kept.
    add(records[i], hashes[i]);
  }
}

ACatalogFileObject *RecordKeyIndex::find(std::string_view key) const
{
  return slots_[slotOf(key, hashOf(key))].record();
}

void RecordKeyIndex::findEach(std::span<const std::string_view> keys, std::span<ACatalogFileObject *> found) const
{
  constexpr std::size_t kBatch = 32;
  std::uint32_t hashes[kBatch];
  for (std::size_t first = 0; first < keys.size(); first += kBatch) {
    const std::size_t n = std::min(kBatch, keys.size() - first);
    for (std::size_t i = 0; i < n; ++i) {
      hashes[i] = hashOf(keys[first + i]);
      __builtin_prefetch(&slots_[home(hashes[i])]);
    }
    // Needs the slots fetched above. Only the home slot is looked at; a record further along is
    // simply waited for in the last pass.
    for (std::size_t i = 0; i < n; ++i)
      if (const ACatalogFileObject *record = slots_[home(hashes[i])].record())
        __builtin_prefetch(&record->keyField());
    for (std::size_t i = 0; i < n; ++i)
      found[first + i] = slots_[slotOf(keys[first + i], hashes[i])].record();
  }
}

bool RecordKeyIndex::remove(ACatalogFileObject *record)
{
  const std::string_view key = keyOf(record);
  const std::size_t hole = slotOf(key, hashOf(key));
  // Compared by address: an empty slot, or another record with the same key, is left alone.
  if (slots_[hole].record() != record)
    return false;
  // Merely emptying the slot would break a run of probes, and slotOf would stop there before
  // records placed beyond it.
  kvt::probe::erase(slots_, hole, [this](const Slot &slot) { return home(slot.hash); }, held);
  --count_;
  return true;
}

void RecordKeyIndex::grow()
{
  // After the swap, old holds the former slots. Homes depend on the table's size, so each record
  // is placed anew.
  std::vector<Slot> old(slots_.size() * 2);
  old.swap(slots_);
  for (const Slot &slot : old)
    if (held(slot))
      kvt::probe::place(slots_, home(slot.hash), slot, held);
}

}  // namespace kvt::catalog
