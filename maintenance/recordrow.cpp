#include "maintenance/recordrow.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "platform/ui/icnrctl.h"

namespace {

// The windows' row sets alive, for forgetRows.
std::mutex &registryMutex()
{
  static std::mutex mutex;
  return mutex;
}

std::vector<RecordRows *> &registry()
{
  static std::vector<RecordRows *> sets;
  return sets;
}

}  // namespace

ACatalogBaseObject *recordOf(const ICnrObj *object)
{
  const auto *row = dynamic_cast<const RecordRow *>(object);
  return row ? row->record() : nullptr;
}

RecordRows::RecordRows()
{
  std::lock_guard<std::mutex> lock(registryMutex());
  registry().push_back(this);
}

RecordRows::~RecordRows()
{
  std::lock_guard<std::mutex> lock(registryMutex());
  std::erase(registry(), this);
}

RecordRow *RecordRows::make(ACatalogBaseObject *record)
{
  std::lock_guard<std::mutex> lock(mutex_);
  return &made_.emplace_back(record);
}

std::vector<ICnrObj *> RecordRows::rowsFor(const std::vector<ACatalogBaseObject *> &records)
{
  std::lock_guard<std::mutex> lock(mutex_);
  std::unordered_map<const ACatalogBaseObject *, RecordRow *> had;
  for (RecordRow &row : made_)
    if (const ACatalogBaseObject *record = row.record()) had.emplace(record, &row);
  std::vector<ICnrObj *> rows;
  rows.reserve(records.size());
  for (ACatalogBaseObject *record : records) {
    RecordRow *&row = had[record];
    if (!row) row = &made_.emplace_back(record);
    rows.push_back(row);
  }
  return rows;
}

void RecordRows::forgetRows(const std::vector<ACatalogBaseObject *> &records)
{
  // The registry stays locked until the rows are out, so no window frees
  // its rows meanwhile; a set's own lock is not held while they are taken
  // out, since that waits for walks of their containers, whose handlers
  // may ask for rows.
  const std::unordered_set<const ACatalogBaseObject *> gone(records.begin(), records.end());
  std::lock_guard<std::mutex> lock(registryMutex());
  std::vector<RecordRow *> rows;
  for (RecordRows *set : registry()) {
    std::lock_guard<std::mutex> rowsLock(set->mutex_);
    for (RecordRow &row : set->made_)
      if (const ACatalogBaseObject *record = row.record(); record && gone.count(record)) {
        row.record_.store(nullptr, std::memory_order_release);
        rows.push_back(&row);
      }
  }
  for (RecordRow *row : rows) ICnrCtl::removeObjectFromAllContainers(row);
}
