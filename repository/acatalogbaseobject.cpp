#include "repository/acatalogbaseobject.h"

#include "platform/os/blockpool.h"
#include "repository/acatalog.h"
#include "repository/acatalogfileobject.h"
#include "repository/acataloggroupobject.h"
#include "repository/acatalogreadobject.h"

std::atomic<int> ACatalogBaseObject::indexCounter_{0};
std::atomic<int> ACatalogBaseObject::lineCounter_{0};

namespace {

// The pool for records of the size, or null. The pools live as long as the
// process: records may be freed by static destructors.
kvt::os::BlockPool *poolFor(std::size_t size)
{
  static auto *const files = new kvt::os::BlockPool(sizeof(ACatalogFileObject));
  static auto *const groups = new kvt::os::BlockPool(sizeof(ACatalogGroupObject));
  return size == sizeof(ACatalogFileObject) ? files : size == sizeof(ACatalogGroupObject) ? groups : nullptr;
}

bool isNumber(const IString &text) { return !text.isEmpty() && text.isDigits(); }

bool isBlankChar(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

} // namespace

void *ACatalogBaseObject::operator new(std::size_t size)
{
  kvt::os::BlockPool *pool = poolFor(size);
  return pool ? pool->allocate(size) : ::operator new(size);
}

void ACatalogBaseObject::operator delete(void *record, std::size_t size) noexcept
{
  kvt::os::BlockPool *pool = poolFor(size);
  if (pool) pool->deallocate(record, size);
  else ::operator delete(record);
}

ACatalogBaseObject::ACatalogBaseObject() = default;

ACatalogBaseObject::ACatalogBaseObject(const IString &fileName, const IString &pcFileType,
                                       const IString &hostFileType, const IString &nameInRepository,
                                       const IString &title, const IDate &date, const IDate &installDate)
    : index_(nextIndex()), installDate_(installDate), date_(date)
{
  setFileName(fileName);
  setPcFileType(pcFileType);
  setHostFileType(hostFileType);
  setNameInRepository(nameInRepository);
  setTitle(title);
}

ACatalogBaseObject::ACatalogBaseObject(ACatalogBaseObject *other)
    : index_(nextIndex()), installDate_(other->installDate_), fileName_(other->fileName_),
      pcFileType_(other->pcFileType_), hostFileType_(other->hostFileType_),
      nameInRepository_(other->nameInRepository_), replacesPointer_(other->replacesPointer_),
      replacesFileName_(other->replacesFileName_), replacedByPointer_(other->replacedByPointer_),
      replacedByFileName_(other->replacedByFileName_), title_(other->title_), date_(other->date_)
{
}

ACatalogBaseObject::~ACatalogBaseObject() = default;

int ACatalogBaseObject::nextIndex() { return ++indexCounter_; }

void ACatalogBaseObject::resetIndexCounter(int n)
{
  int current = indexCounter_.load();
  if (n == 0 || n > current) indexCounter_ = n;
}

IDate ACatalogBaseObject::date(int useInstallDate) const
{
  if (useInstallDate && date_.julianDate() == 0) return installDate_;
  return date_;
}

IDate ACatalogBaseObject::dateFromText(const IString &yyyymmdd)
{
  const int year = static_cast<int>(yyyymmdd.subString(1, 4).asInt());
  const int month = static_cast<int>(yyyymmdd.subString(5, 2).asInt());
  const int day = static_cast<int>(yyyymmdd.subString(7, 2).asInt());
  return IDate(static_cast<IDate::Month>(month), day, year);
}

int ACatalogBaseObject::parseLine(const IString &line, const IString &tag, const IString &index, const IString &code)
{
  return parseLine(std::string_view(line.str()), tag, index, code);
}

int ACatalogBaseObject::parseLine(std::string_view line, const IString &tag, const IString &index, const IString &code)
{
  ++lineCounter_;
  // As ACatalogReadObject::matches, on views of the line: a catalogue has
  // a dozen lines a record.
  const ACatalogReadObject::Parts parts = ACatalogReadObject::split(line);
  std::string_view expectedTag = tag.str();
  while (!expectedTag.empty() && isBlankChar(expectedTag.front())) expectedTag.remove_prefix(1);
  while (!expectedTag.empty() && isBlankChar(expectedTag.back())) expectedTag.remove_suffix(1);
  if (parts.tag != expectedTag || parts.code != std::string_view(code.str())) return 4;
  if (index.str() != "0" && parts.index != std::string_view(index.str())) return 4;
  lineValue_ = IString(parts.value.data(), parts.value.size());
  return 0;
}

int ACatalogBaseObject::read(ACatalog *catalog, const IString &tag)
{
  if (parseLine(catalog->nextLine(), tag, "0", "01")) return 4;
  if (!isNumber(lineValue_) || lineValue_.length() > 10) return 4;
  index_ = static_cast<int>(lineValue_.asInt());
  const IString indexText = lineValue_;
  resetIndexCounter(index_);
  static const char *const codes[] = {"02", "03", "04", "05", "06", "07", "08"};
  for (const char *code : codes) {
    if (parseLine(catalog->nextLine(), tag, indexText, code)) return 4;
    if (lineValue_.isEmpty()) continue;
    switch (code[1]) {
    case '2': setFileName(lineValue_); break;
    case '3': setPcFileType(lineValue_); break;
    case '4': setTitle(lineValue_); break;
    case '5': setHostFileType(lineValue_); break;
    case '6': setNameInRepository(lineValue_); break;
    case '7': setDate(lineValue_.isDigits() ? lineValue_.asUnsigned() : 0UL); break;
    case '8': setInstallDate(lineValue_.isDigits() ? lineValue_.asUnsigned() : 0UL); break;
    }
  }
  return 0;
}

std::string ACatalogBaseObject::fieldPrefix(const IString &tag) const
{
  return "[" + tag.str() + IString(index_).str() + " ";
}

void ACatalogBaseObject::writeField(std::ostream &out, const std::string &prefix, const char *code,
                                    const IString &value)
{
  out << prefix << code << ']';
  const std::string &text = value.str();
  // A line end inside a value would split the record: it is written as a blank.
  if (text.find_first_of("\r\n") == std::string::npos) {
    out << text;
  } else {
    std::string oneLine = text;
    for (char &c : oneLine)
      if (c == '\r' || c == '\n') c = ' ';
    out << oneLine;
  }
  out << "\r\n";
}

int ACatalogBaseObject::write(std::ostream &out, const IString &tag)
{
  const std::string prefix = fieldPrefix(tag);
  writeField(out, prefix, "01", IString(index_));
  writeField(out, prefix, "02", fileName_);
  writeField(out, prefix, "03", pcFileType_);
  writeField(out, prefix, "04", title_);
  writeField(out, prefix, "05", hostFileType_);
  writeField(out, prefix, "06", nameInRepository_);
  writeField(out, prefix, "07", IString(date_.julianDate()));
  writeField(out, prefix, "08", IString(installDate_.julianDate()));
  return 0;
}
