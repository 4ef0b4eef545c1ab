#pragma once
// The ReplacedBy rule, one for the notebook and the Files View, and
// independent of the order of the records: a group is the records of one
// collection with equal upper-cased stub and type; every record below the
// group's highest level is marked with the group's highest record (when
// several hold that level: the latest date, then the lowest name in the
// repository). Levels compare as texts, so "9" < "A".

#include <atomic>
#include <utility>
#include <vector>

class ACatalogBaseObject;

namespace kvt::maintenance {

using Mark = std::pair<ACatalogBaseObject *, ACatalogBaseObject *>;  // record, replaced by

// The marks of records (missing records left out by the caller). Stops
// with what it has when stop turns true; false then.
bool replacedByMarks(const std::vector<ACatalogBaseObject *> &records, std::vector<Mark> &marks,
                     const std::atomic<bool> *stop = nullptr);

}  // namespace kvt::maintenance
