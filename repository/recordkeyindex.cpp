#include "repository/recordkeyindex.h"

#include <algorithm>
#include <bit>
#include <functional>

#include "repository/acatalogfileobject.h"

namespace kvt::catalog {

namespace {

// Slots at least twice the records: probes stay short.
std::size_t capacityFor(std::size_t records) { return std::bit_ceil(std::max<std::size_t>(16, records * 2)); }

std::string_view keyOf(const ACatalogFileObject *record) { return record->keyField().str(); }

}  // namespace

RecordKeyIndex::RecordKeyIndex(std::size_t expected) : slots_(capacityFor(expected)), mask_(slots_.size() - 1) {}

std::size_t RecordKeyIndex::hashOf(std::string_view key) { return std::hash<std::string_view>()(key); }

std::size_t RecordKeyIndex::slotOf(std::string_view key, std::size_t hash) const
{
  for (std::size_t i = hash & mask_;; i = (i + 1) & mask_) {
    const Slot &slot = slots_[i];
    if (!slot.record || (slot.hash == hash && keyOf(slot.record) == key))
      return i;
  }
}

bool RecordKeyIndex::add(ACatalogFileObject *record)
{
  if ((count_ + 1) * 2 > slots_.size())
    grow();
  const std::string_view key = keyOf(record);
  const std::size_t hash = hashOf(key);
  Slot &slot = slots_[slotOf(key, hash)];
  if (slot.record)
    return false;
  slot = {hash, record};
  ++count_;
  return true;
}

ACatalogFileObject *RecordKeyIndex::find(std::string_view key) const
{
  return slots_[slotOf(key, hashOf(key))].record;
}

void RecordKeyIndex::findEach(std::span<const std::string_view> keys, std::span<ACatalogFileObject *> found) const
{
  constexpr std::size_t kBatch = 32;
  std::size_t hashes[kBatch];
  for (std::size_t first = 0; first < keys.size(); first += kBatch) {
    const std::size_t n = std::min(kBatch, keys.size() - first);
    for (std::size_t i = 0; i < n; ++i) {
      hashes[i] = hashOf(keys[first + i]);
      __builtin_prefetch(&slots_[hashes[i] & mask_]);
    }
    for (std::size_t i = 0; i < n; ++i)
      if (const ACatalogFileObject *record = slots_[hashes[i] & mask_].record)
        __builtin_prefetch(&record->keyField());
    for (std::size_t i = 0; i < n; ++i)
      found[first + i] = slots_[slotOf(keys[first + i], hashes[i])].record;
  }
}

bool RecordKeyIndex::remove(ACatalogFileObject *record)
{
  const std::string_view key = keyOf(record);
  std::size_t hole = slotOf(key, hashOf(key));
  if (slots_[hole].record != record)
    return false;
  // Later slots of the run move back into the hole when their home lies
  // at or before it, so every probe still finds its key.
  for (std::size_t next = (hole + 1) & mask_; slots_[next].record; next = (next + 1) & mask_) {
    const std::size_t home = slots_[next].hash & mask_;
    if (((next - home) & mask_) >= ((next - hole) & mask_)) {
      slots_[hole] = slots_[next];
      hole = next;
    }
  }
  slots_[hole] = Slot{};
  --count_;
  return true;
}

void RecordKeyIndex::grow()
{
  std::vector<Slot> old(slots_.size() * 2);
  old.swap(slots_);
  mask_ = slots_.size() - 1;
  for (const Slot &slot : old)
    if (slot.record) {
      std::size_t i = slot.hash & mask_;
      while (slots_[i].record)
        i = (i + 1) & mask_;
      slots_[i] = slot;
    }
}

}  // namespace kvt::catalog
