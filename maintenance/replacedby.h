#pragma once
// The ReplacedBy rule, one for the notebook and the Files View, and
// independent of the order of the records: a group is the records of one
// collection with equal upper-cased stub and type; every record below the
// group's highest level is marked with the group's highest record (when
// several hold that level: the latest date, then the lowest name in the
// repository). Levels compare as texts, so "9" < "A".

#include <atomic>
#include <functional>
#include <utility>
#include <vector>

#include "platform/base/istring.h"

class ACatalogBaseObject;

namespace kvt::maintenance {

using Mark = std::pair<ACatalogBaseObject *, ACatalogBaseObject *>;  // record, replaced by

// The marks of records (missing records left out by the caller), added to
// marks in record order (by address). Stops with what it has when stop
// turns true; false then. counted is called once per record.
bool replacedByMarks(const std::vector<ACatalogBaseObject *> &records, std::vector<Mark> &marks,
                     const std::atomic<bool> *stop = nullptr, const std::function<void()> &counted = {});
// The same; the list of records is freed and its memory given back once
// they are grouped, before the marks are made (a million records' list is
// 8 MB).
bool replacedByMarks(std::vector<ACatalogBaseObject *> &&records, std::vector<Mark> &marks,
                     const std::atomic<bool> *stop = nullptr, const std::function<void()> &counted = {});

// One entry of the master exception list: "NAME.TYPE" and its word list.
struct ExceptionEntry {
  IString name;
  IString list;
};
using NameMark = std::pair<ACatalogBaseObject *, IString>;  // record, replaced-by name

// The exception comparison, independent of record order: an entry
// "BASE.TYPE" whose stub group (same upper-cased stub) holds BASE of type
// TYPE and a lower level of it, both exactly as written, marks the first
// record (in name, type, name-in-repository order) under the stub of its
// first listed name with BASE. Entries without a "." in the name or the
// first listed word are passed over. Marks only names, never pointers.
// counted is called once per entry.
bool exceptionMarks(const std::vector<ACatalogBaseObject *> &records, const std::vector<ExceptionEntry> &entries,
                    std::vector<NameMark> &marks, const std::atomic<bool> *stop = nullptr,
                    const std::function<void()> &counted = {});

// The marks of one analysis: of file records, of shelf records, and by name.
struct CatalogMarks {
  std::vector<Mark> files;
  std::vector<Mark> shelves;
  std::vector<NameMark> names;
  // Their room too: a million records' marks are not kept for the next run.
  void clear()
  {
    std::vector<Mark>().swap(files);
    std::vector<Mark>().swap(shelves);
    std::vector<NameMark>().swap(names);
  }
};

}  // namespace kvt::maintenance
