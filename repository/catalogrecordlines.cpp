/*
 * Writes both record kinds through one overloaded call, resolving a file's two shelf pointers to
 * indexes first.
 */
#include "repository/catalogrecordlines.h"

#include "repository/acatalogfileobject.h"
#include "repository/acataloggroupobject.h"

namespace kvt::catalog {

namespace {

// A null shelf gives 0, meaning no shelf.
int indexOf(const ACatalogGroupObject *shelf) { return shelf ? shelf->index() : 0; }

} // namespace

void appendRecordLines(std::string &out, const ACatalogFileObject &file)
{
  file.write(out, indexOf(file.groupObjectPtr()), indexOf(file.missingFromGroup()));
}

void appendRecordLines(std::string &out, const ACatalogGroupObject &shelf) { shelf.write(out); }

} // namespace kvt::catalog
