#pragma once

// The keyed bags of a catalogue: records found by their keyField, hashed;
// several records may share a key. A bag reads a record's key when it is
// added, so after keys change the bag must be rebuilt (ACatalog::changeKey).

#include "platform/base/ikeycollection.h"
#include "platform/base/istring.h"

class ACatalogFileObject;
class ACatalogGroupObject;

struct ACatalogKeyOf {
  template <class Record> IString operator()(Record *const &record) const { return record->keyField(); }
};

class ACatalogFileObjectsSet : public IKeyBag<ACatalogFileObject *, IString, ACatalogKeyOf> {
public:
  explicit ACatalogFileObjectsSet(unsigned long sizeHint = 10)
      : IKeyBag<ACatalogFileObject *, IString, ACatalogKeyOf>(sizeHint) {}
};

class ACatalogGroupObjectsSet : public IKeyBag<ACatalogGroupObject *, IString, ACatalogKeyOf> {
public:
  explicit ACatalogGroupObjectsSet(unsigned long sizeHint = 10)
      : IKeyBag<ACatalogGroupObject *, IString, ACatalogKeyOf>(sizeHint) {}
};
