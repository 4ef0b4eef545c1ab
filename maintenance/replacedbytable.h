#pragma once
// ReplacedByTable: the ReplacedBy marks of one catalogue's records, kept
// beside the records rather than in them. An analysis marks most records
// of a large catalogue (nine in ten of a job's 1.3 million); a mark held
// in its record took a 64-byte block each, here it takes 16 bytes.
//
// The table lives while a window that shows the catalogue holds it (the
// notebook's analysis, a Files View); the windows of one catalogue share
// it. A record's mark is looked up by the record alone, so columns, sorts
// and reports need no table at hand. Any thread may read and write.

#include <memory>
#include <unordered_set>
#include <vector>

#include "maintenance/replacedby.h"
#include "platform/base/istring.h"

class ACatalog;
class ACatalogBaseObject;

namespace kvt::maintenance {

struct CatalogMarks;

class ReplacedByTable {
public:
  // The catalogue's table, made when no window holds one.
  static std::shared_ptr<ReplacedByTable> of(const ACatalog &catalog);
  // The catalogue's table, or null when no window holds one.
  static std::shared_ptr<ReplacedByTable> held(const ACatalog &catalog);

  // Every mark of the catalogue replaced by these; marks is left empty.
  void assign(CatalogMarks &marks);
  // Before records are freed: their marks go, and marks that point at them.
  void forget(const std::unordered_set<const ACatalogBaseObject *> &gone);

  // The name of the record replacing record, empty when unmarked; the
  // record replacing it, null when unmarked or marked by name only.
  static IString name(const ACatalogBaseObject *record);
  static ACatalogBaseObject *by(const ACatalogBaseObject *record);

private:
  // The record's mark, or null; under the tables' lock.
  const Mark *markOf(const ACatalogBaseObject *record) const;

  // Each by record: the file records' marks, the shelf records', and
  // those by name (one a record).
  std::vector<Mark> files_;
  std::vector<Mark> shelves_;
  std::vector<NameMark> names_;
};

}  // namespace kvt::maintenance
