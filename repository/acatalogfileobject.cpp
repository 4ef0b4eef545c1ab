/*
 * Moves a file record's own three fields, 09 to 11, between field lines and members, and hands its
 * storage to the record pool. Reading takes the base fields first, then readLinks, which only
 * parses, and stores the results last. Shelf indexes stay pending in the link members until shelf
 * pointers replace them. Writing goes the other way, but gets both shelf indexes from the caller,
 * since this code knows a shelf only as a base record.
 */
#include "repository/acatalogfileobject.h"

#include "repository/catalogfieldlines.h"
#include "repository/recordpool.h"

void *ACatalogFileObject::operator new(std::size_t size)
{
  return kvt::catalog::recordPool<ACatalogFileObject>().allocate(size);
}

void ACatalogFileObject::operator delete(void *record, std::size_t size) noexcept
{
  // The virtual destructor makes size that of the complete object, the same size operator new was
  // given, so the pool can tell its own records from a larger derived class.
  kvt::catalog::recordPool<ACatalogFileObject>().deallocate(record, size);
}

ACatalogFileObject::ACatalogFileObject() = default;

ACatalogFileObject::ACatalogFileObject(const IDate &date) : ACatalogBaseObject(date) {}

ACatalogFileObject::ACatalogFileObject(const IString &fileName, const IString &pcFileType,
                                       const IString &hostFileType, const IString &nameInRepository,
                                       const IString &title, const IDate &date, const IDate &installDate,
                                       ACatalogGroupObject *group, ACatalogGroupObject *missingFrom)
    : ACatalogBaseObject(fileName, pcFileType, hostFileType, nameInRepository, title, date, installDate),
      groupObjectPtr_(group), missingFromGroup_(missingFrom)
{
}

// The links are copied through the accessors, which give null for a pending index: a copy made
// between read and linking has no shelves.
ACatalogFileObject::ACatalogFileObject(ACatalogFileObject *other)
    : ACatalogBaseObject(other), referenceCount_(other->referenceCount_), groupObjectPtr_(other->groupObjectPtr()),
      missingFromGroup_(other->missingFromGroup())
{
}

ACatalogFileObject::~ACatalogFileObject() = default;

int ACatalogFileObject::readLinks(kvt::catalog::LineCursor &cursor, int index, Links &links)
{
  char number[24];
  const std::string_view indexText = kvt::catalog::decimal(number, index);
  LineCount counted(cursor);
  int &lines = counted.lines;
  std::string_view value;
  ++lines;
  if (!kvt::catalog::fieldValue(cursor.next(), "F", indexText, "09", value)) return 4;
  // Nine digits at most keep the count, up to 999999999, within int.
  if (!kvt::catalog::isDigits(value) || value.size() > 9) return 4;
  links.references = static_cast<int>(kvt::catalog::digitsValue(value));
  // The pointer also selects the code: group expects field 10, missingFrom field 11, in the order
  // write puts them.
  for (int *pending : {&links.group, &links.missingFrom}) {
    ++lines;
    if (!kvt::catalog::fieldValue(cursor.next(), "F", indexText, pending == &links.group ? "10" : "11", value))
      return 4;
    // Ten digits here, because the largest int, 2147483647, has ten.
    if (!kvt::catalog::isDigits(value) || value.size() > 10) return 4;
    *pending = static_cast<int>(static_cast<long>(kvt::catalog::digitsValue(value)));
  }
  return 0;
}

int ACatalogFileObject::read(kvt::catalog::LineCursor &lines)
{
  static const IString tag("F ");
  if (int rc = ACatalogBaseObject::read(lines, tag)) return rc;
  Links links;
  // The fields go into a local first, so a bad line leaves the count and links untouched, though
  // the base fields are already replaced.
  if (int rc = readLinks(lines, index(), links)) return rc;
  setReferenceCount(links.references);
  // Index 3 is held as 7, the low bit marking it as no pointer; index 0 is held as a null link.
  groupObjectPtr_.setPending(links.group);
  missingFromGroup_.setPending(links.missingFrom);
  return 0;
}

void ACatalogFileObject::setShelfFileName(const ACatalogBaseObject *shelf)
{
  // A null shelf stores an empty text, which clears an earlier name.
  setRareText(&More::shelfFileName, shelf ? shelf->fileName() : IString());
}

void ACatalogFileObject::setShelfTitle(const ACatalogBaseObject *shelf)
{
  setRareText(&More::shelfTitle, shelf ? shelf->title() : IString());
}

void ACatalogFileObject::write(std::string &out, int groupIndex, int missingIndex) const
{
  const std::string prefix = fieldPrefix("F ");
  writeFields(out, prefix);
  char number[24];
  // The number buffer serves all three fields, so each text must be appended before the next is
  // made.
  kvt::catalog::appendField(out, prefix, "09", kvt::catalog::decimal(number, referenceCount_));
  kvt::catalog::appendField(out, prefix, "10", kvt::catalog::decimal(number, groupIndex));
  kvt::catalog::appendField(out, prefix, "11", kvt::catalog::decimal(number, missingIndex));
}
