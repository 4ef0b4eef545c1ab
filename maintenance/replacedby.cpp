#include "maintenance/replacedby.h"

#include <string>
#include <unordered_map>

#include "repository/acatalogbaseobject.h"
#include "repository/acomparisonname.h"

namespace kvt::maintenance {

namespace {

struct Entry {
  ACatalogBaseObject *record;
  std::string level;
};

// The group's replacing record: highest level, latest date, lowest name in
// the repository.
bool replaces(const Entry &a, const Entry &b)
{
  if (a.level != b.level) return a.level > b.level;
  const unsigned long da = a.record->date(0).julianDate();
  const unsigned long db = b.record->date(0).julianDate();
  if (da != db) return da > db;
  return a.record->nameInRepository().str() < b.record->nameInRepository().str();
}

}  // namespace

bool replacedByMarks(const std::vector<ACatalogBaseObject *> &records, std::vector<Mark> &marks,
                     const std::atomic<bool> *stop)
{
  std::unordered_map<std::string, std::vector<Entry>> groups;
  groups.reserve(records.size());
  for (ACatalogBaseObject *record : records) {
    if (stop && stop->load()) return false;
    const AComparisonName name(record->fileName());
    std::string key = IString::upperCase(name.stub()).str();
    key += '\0';
    key += IString::upperCase(record->pcFileType()).str();
    groups[key].push_back(Entry{record, IString::upperCase(name.suffix()).str()});
  }
  for (auto &[key, entries] : groups) {
    if (stop && stop->load()) return false;
    if (entries.size() < 2) continue;
    const Entry *top = &entries.front();
    for (const Entry &e : entries)
      if (replaces(e, *top)) top = &e;
    for (const Entry &e : entries)
      if (e.level < top->level) marks.emplace_back(e.record, top->record);
  }
  return true;
}

}  // namespace kvt::maintenance
