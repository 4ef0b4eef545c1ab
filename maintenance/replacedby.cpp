#include "maintenance/replacedby.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/os/blockpool.h"
#include "repository/acatalogbaseobject.h"
#include "repository/acomparisonname.h"

namespace kvt::maintenance {

namespace {

// A record's name and type, with its stub and level as AComparisonName
// splits the name: longer than 2 characters, the last one is the level;
// otherwise the level is "0". Compared case-blind, as upper-cased.
struct GroupKey {
  std::string name, type;
  std::string_view stub() const { return name.size() > 2 ? std::string_view(name).substr(0, name.size() - 1) : name; }
  char level() const { return name.size() > 2 ? IString::upperCaseOf(name.back()) : '0'; }
  explicit GroupKey(const ACatalogBaseObject &record) : name(record.fileName().str()), type(record.pcFileType().str()) {}
};

// Case-blind three-way comparison of the groups' texts.
int compareUpper(std::string_view a, std::string_view b)
{
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t k = 0; k < n; ++k) {
    const unsigned char x = IString::upperCaseOf(a[k]), y = IString::upperCaseOf(b[k]);
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

int compareGroups(const GroupKey &a, const GroupKey &b)
{
  const int stub = compareUpper(a.stub(), b.stub());
  return stub != 0 ? stub : compareUpper(a.type, b.type);
}

// One record in the grouping, 16 bytes and no text: a million records'
// grouping takes 16 MB.
struct Entry {
  ACatalogBaseObject *record;
  std::uint32_t hash;  // once grouped, of a marked entry: its replacer's place
  char level;
  bool marked;
};

Entry entryOf(ACatalogBaseObject *record)
{
  const GroupKey key(*record);
  std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
  const auto mix = [&hash](std::string_view text) {
    for (char c : text) hash = (hash ^ static_cast<unsigned char>(IString::upperCaseOf(c))) * 1099511628211ull;
  };
  mix(key.stub());
  hash = (hash ^ 0x100u) * 1099511628211ull;  // no byte: stub and type apart
  mix(key.type);
  return Entry{record, static_cast<std::uint32_t>(hash ^ (hash >> 32)), key.level(), false};
}

// The group's replacing record: highest level, latest date, lowest name in
// the repository.
bool replaces(const Entry &a, const Entry &b)
{
  if (a.level != b.level) return static_cast<unsigned char>(a.level) > static_cast<unsigned char>(b.level);
  const unsigned long da = a.record->date(0).julianDate();
  const unsigned long db = b.record->date(0).julianDate();
  if (da != db) return da > db;
  return a.record->nameInRepository().str() < b.record->nameInRepository().str();
}

// The records with their groups' hashes and levels; false when stop ended it.
bool groupEntries(const std::vector<ACatalogBaseObject *> &records, std::vector<Entry> &entries,
                  const std::atomic<bool> *stop, const std::function<void()> &counted)
{
  entries.reserve(records.size());
  for (ACatalogBaseObject *record : records) {
    if (stop && stop->load()) return false;
    if (counted) counted();
    entries.push_back(entryOf(record));
  }
  return true;
}

// The marks of the grouped entries, added to marks in record order.
bool marksOf(std::vector<Entry> &entries, std::vector<Mark> &marks, const std::atomic<bool> *stop)
{
  // Equal hashes side by side; a hash shared by two groups (rare) has its
  // run sorted by the groups' texts, so each group is one stretch.
  std::sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) { return a.hash < b.hash; });
  std::size_t count = 0;
  const auto markGroup = [&entries, &count](std::size_t first, std::size_t end) {
    if (end - first < 2) return;
    std::size_t top = first;
    for (std::size_t k = first; k < end; ++k)
      if (replaces(entries[k], entries[top])) top = k;
    for (std::size_t k = first; k < end; ++k)
      if (static_cast<unsigned char>(entries[k].level) < static_cast<unsigned char>(entries[top].level)) {
        entries[k].marked = true;
        entries[k].hash = static_cast<std::uint32_t>(top);
        ++count;
      }
  };
  for (std::size_t first = 0; first < entries.size();) {
    if (stop && stop->load()) return false;
    std::size_t end = first + 1;
    while (end < entries.size() && entries[end].hash == entries[first].hash) ++end;
    bool oneGroup = true;
    if (end - first > 1) {
      const GroupKey key(*entries[first].record);
      for (std::size_t k = first + 1; k < end && oneGroup; ++k)
        oneGroup = compareGroups(GroupKey(*entries[k].record), key) == 0;
    }
    if (oneGroup) {
      markGroup(first, end);
    } else {
      std::sort(entries.begin() + static_cast<std::ptrdiff_t>(first), entries.begin() + static_cast<std::ptrdiff_t>(end),
                [](const Entry &a, const Entry &b) { return compareGroups(GroupKey(*a.record), GroupKey(*b.record)) < 0; });
      for (std::size_t group = first; group < end;) {
        const GroupKey key(*entries[group].record);
        std::size_t groupEnd = group + 1;
        while (groupEnd < end && compareGroups(GroupKey(*entries[groupEnd].record), key) == 0) ++groupEnd;
        markGroup(group, groupEnd);
        group = groupEnd;
      }
    }
    first = end;
  }
  // Counted first: the marks' room is made once, at its size.
  const std::size_t first = marks.size();
  marks.reserve(first + count);
  for (const Entry &e : entries)
    if (e.marked) marks.emplace_back(e.record, entries[e.hash].record);
  std::sort(marks.begin() + static_cast<std::ptrdiff_t>(first), marks.end(),
            [](const Mark &a, const Mark &b) { return a.first < b.first; });
  return true;
}

}  // namespace

bool replacedByMarks(const std::vector<ACatalogBaseObject *> &records, std::vector<Mark> &marks,
                     const std::atomic<bool> *stop, const std::function<void()> &counted)
{
  std::vector<Entry> entries;
  return groupEntries(records, entries, stop, counted) && marksOf(entries, marks, stop);
}

bool replacedByMarks(std::vector<ACatalogBaseObject *> &&records, std::vector<Mark> &marks,
                     const std::atomic<bool> *stop, const std::function<void()> &counted)
{
  std::vector<Entry> entries;
  const bool grouped = groupEntries(records, entries, stop, counted);
  // The list's pages go back to the system (and those of an earlier
  // call's grouping), so the marks made next need no new ones.
  std::vector<ACatalogBaseObject *>().swap(records);
  kvt::os::releaseFreeHeapMemory();
  return grouped && marksOf(entries, marks, stop);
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
