#include "repository/acatalogfileobject.h"

#include "repository/acatalog.h"
#include "repository/acataloggroupobject.h"

ACatalogFileObject::ACatalogFileObject() = default;

ACatalogFileObject::ACatalogFileObject(const IString &fileName, const IString &pcFileType,
                                       const IString &hostFileType, const IString &nameInRepository,
                                       const IString &title, const IDate &date, const IDate &installDate,
                                       ACatalogGroupObject *group, ACatalogGroupObject *missingFrom)
    : ACatalogBaseObject(fileName, pcFileType, hostFileType, nameInRepository, title, date, installDate),
      groupObjectPtr_(group), missingFromGroup_(missingFrom)
{
}

ACatalogFileObject::ACatalogFileObject(ACatalogFileObject *other)
    : ACatalogBaseObject(other), referenceCount_(other->referenceCount_), groupObjectPtr_(other->groupObjectPtr_),
      missingFromGroup_(other->missingFromGroup_)
{
}

ACatalogFileObject::~ACatalogFileObject() = default;

void ACatalogFileObject::setShelfFileName(ACatalogGroupObject *group)
{
  shelfFileName_ = group ? group->fileName() : IString();
}

void ACatalogFileObject::setShelfTitle(ACatalogGroupObject *group) { shelfTitle_ = group ? group->title() : IString(); }

int ACatalogFileObject::read(ACatalog *catalog)
{
  if (int rc = ACatalogBaseObject::read(catalog, "F ")) return rc;
  const IString indexText(index());
  if (parseLine(catalog->nextLine(), "F ", indexText, "09")) return 4;
  if (lineValue().isEmpty() || !lineValue().isDigits() || lineValue().length() > 9) return 4;
  setReferenceCount(static_cast<int>(lineValue().asInt()));
  for (int *pending : {&pendingGroup_, &pendingMissing_}) {
    if (parseLine(catalog->nextLine(), "F ", indexText, pending == &pendingGroup_ ? "10" : "11")) return 4;
    if (!lineValue().isDigits() || lineValue().length() > 10) return 4;
    *pending = static_cast<int>(lineValue().asInt());
  }
  return 0;
}

int ACatalogFileObject::write(std::ostream &out)
{
  ACatalogBaseObject::write(out, "F ");
  const std::string prefix = fieldPrefix("F ");
  writeField(out, prefix, "09", IString(referenceCount_));
  writeField(out, prefix, "10", IString(groupObjectPtr_ ? groupObjectPtr_->index() : 0));
  writeField(out, prefix, "11", IString(missingFromGroup_ ? missingFromGroup_->index() : 0));
  return 0;
}
