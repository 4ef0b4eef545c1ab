// The fields of a file record that come from its shelves: the name and
// title of the shelf it is missing from, and the indexes of its shelves in
// its field lines. Apart from the record's other members, so that the file
// record's unit needs nothing of the shelf record's.
#include <string>

#include "repository/acatalogfileobject.h"
#include "repository/acataloggroupobject.h"
#include "repository/catalogfieldlines.h"

void ACatalogFileObject::setShelfFileName(ACatalogGroupObject *group)
{
  setRareText(&More::shelfFileName, group ? group->fileName() : IString());
}

void ACatalogFileObject::setShelfTitle(ACatalogGroupObject *group)
{
  setRareText(&More::shelfTitle, group ? group->title() : IString());
}

void ACatalogFileObject::write(std::string &out) const
{
  const std::string prefix = fieldPrefix("F ");
  writeFields(out, prefix);
  char number[24];
  kvt::catalog::appendField(out, prefix, "09", kvt::catalog::decimal(number, referenceCount_));
  kvt::catalog::appendField(out, prefix, "10",
                            kvt::catalog::decimal(number, groupObjectPtr() ? groupObjectPtr()->index() : 0));
  kvt::catalog::appendField(out, prefix, "11",
                            kvt::catalog::decimal(number, missingFromGroup() ? missingFromGroup()->index() : 0));
}
