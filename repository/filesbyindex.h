#pragma once

// The file records of a reading found by the number their shelves name
// them by: what a look-up of the files' bag by the key IString(number)
// finds (the first record in the bag's order whose index has that text),
// without making a text, hashing it or comparing keys.

#include <cstddef>
#include <utility>
#include <vector>

#include "repository/acatalogobjectssets.h"

class ACatalogFileObject;

namespace kvt::catalog {

class FilesByIndex {
public:
  // Indexes the files as they are now; later changes to the bag are not seen.
  void assign(const ACatalogFileObjectsSet &files);
  // Null when no file has that index (a number above INT_MAX names none).
  ACatalogFileObject *find(unsigned long index) const;
  // Frees the table.
  void clear();

private:
  // Indexes from 0 to some small multiple of the count (as a catalogue
  // job numbers them): one slot each. Others: sorted by index.
  std::vector<ACatalogFileObject *> direct_;
  std::vector<std::pair<int, ACatalogFileObject *>> sorted_;
};

}  // namespace kvt::catalog
