/*
 * Builds the look-up table from a bag of file records, filing each under its own index().
 */
#include "repository/filesbyindex.h"

#include "repository/acatalogfileobject.h"

namespace kvt::catalog {

void FilesByIndex::assign(const ACatalogFileObjectsSet &files)
{
  IndexTable::assign(
      files, [](const ACatalogFileObject *file) { return file->index(); },
      [](ACatalogFileObject *file) { return file; });
}

}  // namespace kvt::catalog
