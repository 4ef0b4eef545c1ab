/*
 * Keeps analysis marks outside the records, in one shared table per catalogue address, and looks
 * them up by record. The registry holds weak pointers, so a table lives only as long as its users
 * hold it. assign puts the marks in record order and swaps them in; the lookups are binary
 * searches that rely on that order. One mutex guards the registry and the marks of every table.
 * forget must run before records are freed, because a lookup reads the replacing record.
 */
#include "maintenance/replacedbytable.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "maintenance/replacedby.h"
#include "repository/acatalogbaseobject.h"

namespace kvt::maintenance {

namespace {

// The tables alive, by catalogue; one lock for them and their marks.
std::mutex &tablesMutex()
{
  static std::mutex mutex;
  return mutex;
}

std::map<const ACatalog *, std::weak_ptr<ReplacedByTable>> &tables()
{
  static std::map<const ACatalog *, std::weak_ptr<ReplacedByTable>> all;
  return all;
}

// The entry of record in a vector of pairs ordered by record, or end.
template <class Pairs> auto findRecord(Pairs &pairs, const ACatalogBaseObject *record)
{
  const auto at = std::lower_bound(pairs.begin(), pairs.end(), record,
                                   [](const auto &pair, const ACatalogBaseObject *r) { return pair.first < r; });
  return at != pairs.end() && at->first == record ? at : pairs.end();
}

// The live tables; expired entries are dropped on the way.
template <class Fn> void forEachTable(Fn &&fn)
{
  // The caller holds tablesMutex; fn returning true ends the walk.
  auto &all = tables();
  for (auto it = all.begin(); it != all.end();) {
    if (const std::shared_ptr<ReplacedByTable> table = it->second.lock()) {
      if (fn(*table)) return;
      ++it;
    } else {
      it = all.erase(it);
    }
  }
}

}  // namespace

std::shared_ptr<ReplacedByTable> ReplacedByTable::of(const ACatalog &catalog)
{
  std::lock_guard<std::mutex> lock(tablesMutex());
  // A new catalogue gets an empty slot here, which locks to null just as an expired one does, so
  // both take the path below.
  std::weak_ptr<ReplacedByTable> &slot = tables()[&catalog];
  std::shared_ptr<ReplacedByTable> table = slot.lock();
  if (!table) {
    table = std::make_shared<ReplacedByTable>();
    slot = table;
  }
  return table;
}

// Unlike of, makes no table: null when none is alive.
std::shared_ptr<ReplacedByTable> ReplacedByTable::held(const ACatalog &catalog)
{
  std::lock_guard<std::mutex> lock(tablesMutex());
  const auto it = tables().find(&catalog);
  return it == tables().end() ? nullptr : it->second.lock();
}

void ReplacedByTable::assign(CatalogMarks &marks)
{
  const auto byRecord = [](const auto &a, const auto &b) { return a.first < b.first; };
  // The analysis makes its marks in record order; others may not.
  for (std::vector<Mark> *list : {&marks.files, &marks.shelves})
    if (!std::is_sorted(list->begin(), list->end(), byRecord)) std::sort(list->begin(), list->end(), byRecord);
  // A record named by several entries keeps the last, as a later entry
  // overwrote an earlier one's mark.
  std::vector<NameMark> names;
  names.swap(marks.names);
  std::stable_sort(names.begin(), names.end(), byRecord);
  const auto sameRecord = [](const NameMark &a, const NameMark &b) { return a.first == b.first; };
  // unique keeps the first of equal neighbours, so the order is turned round: A then B for one
  // record becomes B, A, and B stays. The second reverse restores the ascending order findRecord
  // needs.
  std::reverse(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end(), sameRecord), names.end());
  std::reverse(names.begin(), names.end());
  std::vector<Mark> files;
  std::vector<Mark> shelves;
  files.swap(marks.files);
  shelves.swap(marks.shelves);
  {
    // Only the swaps need the lock; the old marks end up in the locals and are freed after it is
    // released.
    std::lock_guard<std::mutex> lock(tablesMutex());
    files_.swap(files);
    shelves_.swap(shelves);
    names_.swap(names);
  }
}

void ReplacedByTable::forget(const std::unordered_set<const ACatalogBaseObject *> &gone)
{
  std::lock_guard<std::mutex> lock(tablesMutex());
  for (std::vector<Mark> *list : {&files_, &shelves_})
    std::erase_if(*list, [&gone](const Mark &m) { return gone.count(m.first) || gone.count(m.second); });
  // A name mark holds text and no replacing record, so only its own record counts.
  std::erase_if(names_, [&gone](const NameMark &m) { return gone.count(m.first) != 0; });
}

// Called under tablesMutex; the pointer is good only until the lists change.
const Mark *ReplacedByTable::markOf(const ACatalogBaseObject *record) const
{
  for (const std::vector<Mark> *list : {&files_, &shelves_})
    if (const auto mark = findRecord(*list, record); mark != list->end()) return &*mark;
  return nullptr;
}

IString ReplacedByTable::name(const ACatalogBaseObject *record)
{
  IString found;
  std::lock_guard<std::mutex> lock(tablesMutex());
  forEachTable([&](ReplacedByTable &table) {
    // Within one table a name mark goes before a record mark.
    if (const auto named = findRecord(table.names_, record); named != table.names_.end())
      return found = named->second, true;
    if (const Mark *mark = table.markOf(record)) return found = mark->second->fileName(), true;
    return false;
  });
  return found;
}

// Name marks are not consulted: a record marked only by name gives null here, though name finds
// its text.
ACatalogBaseObject *ReplacedByTable::by(const ACatalogBaseObject *record)
{
  ACatalogBaseObject *found = nullptr;
  std::lock_guard<std::mutex> lock(tablesMutex());
  forEachTable([&](ReplacedByTable &table) {
    const Mark *mark = table.markOf(record);
    return mark && (found = mark->second, true);
  });
  return found;
}

}  // namespace kvt::maintenance
