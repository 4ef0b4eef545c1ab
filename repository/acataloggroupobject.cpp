/*
 * Reads and writes shelf records, turning the file indexes in fields 12 to 14 into links and back.
 * The parsing in readLinks knows nothing of where the links go: it hands each index to a callback,
 * and read supplies one that looks the file up and fills the own-file pointer or one of the two
 * bags. File records must therefore be read before the shelves that name them. The write method
 * puts out the same fields in the same order, taking each index from the linked record.
 */
#include "repository/acataloggroupobject.h"

#include <string_view>
#include <vector>

#include "foundation/atracestream.h"
#include "foundation/texts.h"
#include "repository/acatalogfileobject.h"
#include "repository/catalogfieldlines.h"
#include "repository/filesbyindex.h"
#include "repository/recordpool.h"

void *ACatalogGroupObject::operator new(std::size_t size)
{
  return kvt::catalog::recordPool<ACatalogGroupObject>().allocate(size);
}

void ACatalogGroupObject::operator delete(void *record, std::size_t size) noexcept
{
  kvt::catalog::recordPool<ACatalogGroupObject>().deallocate(record, size);
}

namespace {

bool isWhiteSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

} // namespace

ACatalogGroupObject::ACatalogGroupObject() = default;

ACatalogGroupObject::ACatalogGroupObject(const IDate &date) : ACatalogBaseObject(date) {}

ACatalogGroupObject::ACatalogGroupObject(const IString &fileName, const IString &pcFileType,
                                         const IString &hostFileType, const IString &nameInRepository,
                                         const IString &title, const IDate &date, const IDate &installDate)
    : ACatalogBaseObject(fileName, pcFileType, hostFileType, nameInRepository, title, date, installDate)
{
}

// The base copies the common fields of f, and the pointer keeps f itself as the shelf's own file;
// the destructor does not delete it.
ACatalogGroupObject::ACatalogGroupObject(ACatalogFileObject *f) : ACatalogBaseObject(f), fileObjectPtr_(f) {}

ACatalogGroupObject::ACatalogGroupObject(ACatalogGroupObject *other) : ACatalogBaseObject(other) {}

ACatalogGroupObject::~ACatalogGroupObject() = default;

// Stops at the first bad line or unknown file. Files found before that have already gone to find,
// so after a 4 the caller may hold a partly linked shelf.
int ACatalogGroupObject::readLinks(kvt::catalog::LineCursor &cursor, int index, const FileFinder &find)
{
  char number[24];
  const std::string_view indexText = kvt::catalog::decimal(number, index);
  // Starts at 1 for the line of field 12, which is always taken; the loop below adds one for each
  // list, making three on success.
  LineCount counted(cursor, 1);
  int &lines = counted.lines;
  std::string_view value;
  if (!kvt::catalog::fieldValue(cursor.next(), "G", indexText, "12", value)) {
    if (!cursor.quiet)
      debug_file << "ACatalogGroupObject::read() bad return code from parseLine(): " << 4 << std::endl;
    return 4;
  }
  if (!kvt::catalog::isDigits(value)) {
    if (!cursor.quiet)
      debug_file << "ACatalogGroupObject::read() fileObjectPtr " << value << " not valid." << std::endl;
    return 4;
  }
  if (!find(List::own, kvt::catalog::digitsValue(value), 1)) {
    if (!cursor.quiet)
      debug_file << "ACatalogGroupObject::read() fileObjectPtr " << value << " not found." << std::endl;
    return 4;
  }
  std::vector<std::string_view> words;
  for (const List list : {List::present, List::missing}) {
    ++lines;
    if (!kvt::catalog::fieldValue(cursor.next(), "G", indexText, list == List::present ? "13" : "14", value))
      return 4;
    // Words as IString takes them: runs of anything but white space.
    words.clear();
    // A value of "12  7" gives the words "12" and "7"; an empty or blank value gives none, and the
    // list is then valid and empty.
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
    // The words are collected before any lookup because find is told the length of the whole list
    // with each file.
    for (const std::string_view word : words) {
      // The length is tested before the conversion, so an overlong number is refused rather than
      // converted.
      if (!kvt::catalog::isDigits(word) || word.size() > 10) return 4;
      if (!find(list, kvt::catalog::digitsValue(word), words.size())) return 4;
    }
  }
  return 0;
}

int ACatalogGroupObject::read(kvt::catalog::LineCursor &lines, const kvt::catalog::FilesByIndex &files)
{
  static const IString tag("G ");
  if (int rc = ACatalogBaseObject::read(lines, tag)) return rc;
  // A false from this callback makes readLinks return 4, so one index without a file record fails
  // the whole shelf.
  return readLinks(lines, index(), [&](List list, unsigned long file, std::size_t count) {
    ACatalogFileObject *const found = files.find(file);
    if (!found) return false;
    if (list == List::own) {
      fileObjectPtr_ = found;
      return true;
    }
    // Room is made only before the first file of a list, for the full count, so the later adds
    // need no growth.
    ACatalogFileObjectsSet *target = list == List::present ? &fileObjects_ : &missingFileObjects_;
    // Most shelves miss nothing: an empty list leaves the set at its least room.
    if (target->numberOfElements() == 0) target->reserve(count);
    // The bag uses the file's own key, so that key must already be read and must not change while
    // the bag is searched.
    target->add(found);
    return true;
  });
}

void ACatalogGroupObject::write(std::string &out) const
{
  const std::string prefix = fieldPrefix("G ");
  writeFields(out, prefix);
  char number[24];
  // A shelf without a file record is written with index 0.
  kvt::catalog::appendField(out, prefix, "12",
                            kvt::catalog::decimal(number, fileObjectPtr_ ? fileObjectPtr_->index() : 0));
  for (const ACatalogFileObjectsSet *set : {&fileObjects_, &missingFileObjects_}) {
    // Written in place after the key: "13]" then the indexes, one blank
    // between them.
    out.append(prefix);
    out.append(set == &fileObjects_ ? "13]" : "14]");
    bool first = true;
    for (const ACatalogFileObject *file : *set) {
      // The blank goes before each index but the first: files 4 and 9 give "13]4 9", and an empty
      // bag ends right after the bracket.
      if (!first) out.push_back(' ');
      first = false;
      out.append(kvt::catalog::decimal(number, file->index()));
    }
    out.append("\r\n", 2);
  }
}

