#include "repository/acataloggroupobject.h"

#include <string_view>
#include <vector>

#include "foundation/atracestream.h"
#include "foundation/texts.h"
#include "repository/acatalog.h"
#include "repository/acatalogfileobject.h"
#include "repository/catalogfieldlines.h"

namespace {

bool isWhiteSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

} // namespace

ACatalogGroupObject::ACatalogGroupObject() { makeSets(); }

ACatalogGroupObject::ACatalogGroupObject(const IDate &date) : ACatalogBaseObject(date) { makeSets(); }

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
  static const IString tag("G ");
  if (int rc = ACatalogBaseObject::read(catalog, tag)) return rc;
  char number[24];
  const std::string_view indexText = kvt::catalog::decimal(number, index());
  LineCount counted(1);
  int &lines = counted.lines;
  std::string_view value;
  if (!kvt::catalog::fieldValue(catalog->nextLine(), "G", indexText, "12", value)) {
    debug_file << "ACatalogGroupObject::read() bad return code from parseLine(): " << 4 << std::endl;
    return 4;
  }
  if (!kvt::catalog::isDigits(value)) {
    debug_file << "ACatalogGroupObject::read() fileObjectPtr " << value << " not valid." << std::endl;
    return 4;
  }
  ACatalogFileObjectsSet::Cursor cursor(*files);
  if (!files->locateElementWithKey(IString(kvt::catalog::digitsValue(value)), cursor)) {
    debug_file << "ACatalogGroupObject::read() fileObjectPtr " << value << " not found." << std::endl;
    return 4;
  }
  fileObjectPtr_ = cursor.element();
  for (ACatalogFileObjectsSet *target : {fileObjectsSet_, missingFileObjectsSet_}) {
    ++lines;
    if (!kvt::catalog::fieldValue(catalog->nextLine(), "G", indexText, target == fileObjectsSet_ ? "13" : "14", value))
      return 4;
    // Words as IString takes them: runs of anything but white space.
    std::vector<std::string_view> words;
    for (std::size_t at = 0; at < value.size();) {
      if (isWhiteSpace(value[at])) {
        ++at;
        continue;
      }
      std::size_t end = at;
      while (end < value.size() && !isWhiteSpace(value[end])) ++end;
      words.push_back(value.substr(at, end - at));
      at = end;
    }
    // Most shelves miss nothing: an empty list leaves the set at its least room.
    if (!words.empty()) target->reserve(words.size());
    for (const std::string_view word : words) {
      if (!kvt::catalog::isDigits(word) || word.size() > 10) return 4;
      if (!files->locateElementWithKey(IString(kvt::catalog::digitsValue(word)), cursor)) return 4;
      target->add(cursor.element());
    }
  }
  return 0;
}

void ACatalogGroupObject::write(std::string &out) const
{
  const std::string prefix = fieldPrefix("G ");
  writeFields(out, prefix);
  char number[24];
  kvt::catalog::appendField(out, prefix, "12",
                            kvt::catalog::decimal(number, fileObjectPtr_ ? fileObjectPtr_->index() : 0));
  for (const ACatalogFileObjectsSet *set : {fileObjectsSet_, missingFileObjectsSet_}) {
    // Written in place after the key: "13]" then the indexes, one blank
    // between them.
    out.append(prefix);
    out.append(set == fileObjectsSet_ ? "13]" : "14]");
    bool first = true;
    for (const ACatalogFileObject *file : *set) {
      if (!first) out.push_back(' ');
      first = false;
      out.append(kvt::catalog::decimal(number, file->index()));
    }
    out.append("\r\n", 2);
  }
}

int ACatalogGroupObject::write(std::ostream &out)
{
  std::string lines;
  write(lines);
  out << lines;
  return 0;
}
