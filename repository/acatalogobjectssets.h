#pragma once

// The keyed bags of a catalogue: records found by their keyField, hashed;
// several records may share a key. A bag refers to each record's own key
// rather than copying it, so after keys change the bag must be rebuilt
// (ACatalog::changeKey) before it is searched.

#include "platform/base/ikeycollection.h"
#include "platform/base/istring.h"

class ACatalogFileObject;
class ACatalogGroupObject;

struct ACatalogKeyOf {
  template <class Record> const IString &operator()(Record *const &record) const { return record->keyField(); }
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
