#include "repository/acataloggroupobject.h"


#include "foundation/texts.h"
#include "repository/acatalog.h"
#include "repository/acatalogfileobject.h"

#include "foundation/atracestream.h"

ACatalogGroupObject::ACatalogGroupObject() { makeSets(); }

ACatalogGroupObject::ACatalogGroupObject(const IString &fileName, const IString &pcFileType,
                                         const IString &hostFileType, const IString &nameInRepository,
                                         const IString &title, const IDate &date, const IDate &installDate)
    : ACatalogBaseObject(fileName, pcFileType, hostFileType, nameInRepository, title, date, installDate)
{
  makeSets();
}

ACatalogGroupObject::ACatalogGroupObject(ACatalogFileObject *f) : ACatalogBaseObject(f), fileObjectPtr_(f)
{
  makeSets();
}

ACatalogGroupObject::ACatalogGroupObject(ACatalogGroupObject *other) : ACatalogBaseObject(other) { makeSets(); }

ACatalogGroupObject::~ACatalogGroupObject()
{
  delete fileObjectsSet_;
  delete missingFileObjectsSet_;
}

void ACatalogGroupObject::makeSets()
{
  fileObjectsSet_ = new ACatalogFileObjectsSet(10);
  // Most shelves miss nothing: the least room.
  missingFileObjectsSet_ = new ACatalogFileObjectsSet(0);
}

int ACatalogGroupObject::read(ACatalog *catalog, ACatalogFileObjectsSet *files)
{
  if (int rc = ACatalogBaseObject::read(catalog, "G ")) return rc;
  const IString indexText(index());
  if (int rc = parseLine(catalog->nextLine(), "G ", indexText, "12")) {
    debug_file << "ACatalogGroupObject::read() bad return code from parseLine(): " << rc << std::endl;
    return rc;
  }
  const IString own = lineValue();
  if (own.isEmpty() || !own.isDigits()) {
    debug_file << "ACatalogGroupObject::read() fileObjectPtr " << own.str() << " not valid." << std::endl;
    return 4;
  }
  ACatalogFileObjectsSet::Cursor cursor(*files);
  if (!files->locateElementWithKey(IString(own.asUnsigned()), cursor)) {
    debug_file << "ACatalogGroupObject::read() fileObjectPtr " << own.str() << " not found." << std::endl;
    return 4;
  }
  fileObjectPtr_ = cursor.element();
  for (ACatalogFileObjectsSet *target : {fileObjectsSet_, missingFileObjectsSet_}) {
    if (parseLine(catalog->nextLine(), "G ", indexText, target == fileObjectsSet_ ? "13" : "14")) return 4;
    const IString list = lineValue();
    for (std::size_t i = 1, n = list.numWords(); i <= n; ++i) {
      const IString word = list.word(i);
      if (!word.isDigits() || word.length() > 10) return 4;
      if (!files->locateElementWithKey(IString(word.asUnsigned()), cursor)) return 4;
      target->add(cursor.element());
    }
  }
  return 0;
}

int ACatalogGroupObject::write(std::ostream &out)
{
  ACatalogBaseObject::write(out, "G ");
  const std::string prefix = fieldPrefix("G ");
  writeField(out, prefix, "12", IString(fileObjectPtr_ ? fileObjectPtr_->index() : 0));
  for (ACatalogFileObjectsSet *set : {fileObjectsSet_, missingFileObjectsSet_}) {
    std::string list;
    ACatalogFileObjectsSet::Cursor cursor(*set);
    for (cursor.setToFirst(); cursor.isValid(); cursor.setToNext()) {
      if (!list.empty()) list += ' ';
      list += IString(cursor.element()->index()).str();
    }
    writeField(out, prefix, set == fileObjectsSet_ ? "13" : "14", list);
  }
  return 0;
}
