#include "maintenance/replacedby.h"

#include <algorithm>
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
                     const std::atomic<bool> *stop, const std::function<void()> &counted)
{
  std::unordered_map<std::string, std::vector<Entry>> groups;
  groups.reserve(records.size());
  for (ACatalogBaseObject *record : records) {
    if (stop && stop->load()) return false;
    if (counted) counted();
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

bool exceptionMarks(const std::vector<ACatalogBaseObject *> &records, const std::vector<ExceptionEntry> &entries,
                    std::vector<NameMark> &marks, const std::atomic<bool> *stop,
                    const std::function<void()> &counted)
{
  std::unordered_map<std::string, std::vector<ACatalogBaseObject *>> byStub;
  byStub.reserve(records.size());
  for (ACatalogBaseObject *record : records)
    byStub[IString::upperCase(AComparisonName(record->fileName()).stub()).str()].push_back(record);
  auto before = [](const ACatalogBaseObject *a, const ACatalogBaseObject *b) {
    if (a->fileName().str() != b->fileName().str()) return a->fileName().str() < b->fileName().str();
    if (a->pcFileType().str() != b->pcFileType().str()) return a->pcFileType().str() < b->pcFileType().str();
    return a->nameInRepository().str() < b->nameInRepository().str();
  };
  for (auto &[stub, group] : byStub) std::sort(group.begin(), group.end(), before);
  for (const ExceptionEntry &entry : entries) {
    if (stop && stop->load()) return false;
    if (counted) counted();
    const std::string name = entry.name.str();
    const std::size_t dot = name.find('.');
    if (dot == std::string::npos) continue;
    const std::string base = name.substr(0, dot);
    const std::string type = name.substr(dot + 1);
    const std::string list = entry.list.str();
    const std::string word = list.substr(0, list.find(' '));
    const std::size_t wordDot = word.find('.');
    if (word.empty() || wordDot == std::string::npos) continue;
    const AComparisonName m{IString(base)};
    const AComparisonName n{IString(word.substr(0, wordDot))};
    const auto group = byStub.find(m.stub().str());
    if (group == byStub.end()) continue;
    bool own = false;
    bool lower = false;
    for (const ACatalogBaseObject *f : group->second) {
      if (f->pcFileType().str() != type) continue;
      if (f->fileName().str() == base) own = true;
      if (AComparisonName(f->fileName()).suffix().str() < m.suffix().str()) lower = true;
    }
    if (!own || !lower) continue;
    const auto target = byStub.find(n.stub().str());
    if (target == byStub.end() || target->second.empty()) continue;
    marks.emplace_back(target->second.front(), IString(base));
  }
  return true;
}

}  // namespace kvt::maintenance
