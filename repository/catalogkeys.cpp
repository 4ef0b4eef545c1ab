/*
 * Derives a record's key text from the field its key type selects, upper-casing the file name type
 * and repository name so case differences don't split equal keys.
 */
#include "repository/catalogkeys.h"

#include "repository/acatalogbaseobject.h"
#include "repository/acomparisonname.h"

IString CatalogKeys::keyFor(const ACatalogBaseObject *record, keyType key)
{
  switch (key) {
  case stubKey: return AComparisonName(record->fileName()).stub();
  case nameTypeKey: return IString::upperCase(record->fileNameType());
  case indexKey: return IString(record->index());
  case repositoryNameKey: return IString::upperCase(record->nameInRepository());
  default: return record->keyField();
  }
}
