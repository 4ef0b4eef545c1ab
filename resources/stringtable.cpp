#include "resources/stringtable.h"

#include <algorithm>
#include <atomic>

namespace kvt {

namespace {

// Set once at static initialisation of the executable and read by any
// thread afterwards.
std::atomic<const ResourceTextTable *> currentTable{nullptr};

} // namespace

void registerStringTable(const ResourceTextTable &table)
{
  currentTable.store(&table, std::memory_order_release);
}

const char *resourceText(unsigned long id)
{
  const ResourceTextTable *table = currentTable.load(std::memory_order_acquire);
  if (!table)
    return nullptr;
  if (id == versionTextId)
    return table->version;
  const ResourceText *end = table->entries + table->count;
  const ResourceText *found = std::lower_bound(
      table->entries, end, id,
      [](const ResourceText &entry, unsigned long wanted) { return entry.id < wanted; });
  if (found == end || found->id != id)
    return nullptr;
  return found->text;
}

} // namespace kvt
