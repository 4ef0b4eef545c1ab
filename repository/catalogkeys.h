#pragma once

// The keys a catalogue's bags hold their records under, and a record's key
// text for each. The store (ACatalog) re-keys its bags to one of them;
// what a build carries over (PreviousRecords) is keyed the same way.

#include "platform/base/istring.h"

class ACatalogBaseObject;

struct CatalogKeys {
  enum keyType : unsigned char { noKey = 1, stubKey = 2, nameTypeKey = 3, indexKey = 4, repositoryNameKey = 5 };

  // The key text of a record for a key type; for noKey and other values
  // its present key.
  static IString keyFor(const ACatalogBaseObject *record, keyType key);
};
