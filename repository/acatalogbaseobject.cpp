/*
 * Carries the fields shared by catalogue records between memory and the catalogue's text lines. On
 * reading, readFields checks eight lines in order and collects views into the text, and read then
 * copies the values that are not empty into the record. On writing, fieldPrefix builds the common
 * start of the lines and writeFields appends the same eight codes. The counters for indexes,
 * serials and lines are atomics shared by the whole process.
 */
#include "repository/acatalogbaseobject.h"

#include <iterator>

#include "repository/catalogfieldlines.h"

// Index and serial counters are raised before use, so the first number drawn is 1 and index 0 is
// left for records that drew none.
std::atomic<int> ACatalogBaseObject::indexCounter_{0};
std::atomic<int> ACatalogBaseObject::lineCounter_{0};
std::atomic<std::uint64_t> ACatalogBaseObject::serialCounter_{0};

namespace {

bool isBlankChar(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// The record tag as a field line's first word: "F " gives F.
std::string_view tagWord(const IString &tag)
{
  // The result is a view into tag, which must outlive it.
  std::string_view word = tag.str();
  while (!word.empty() && isBlankChar(word.front())) word.remove_prefix(1);
  while (!word.empty() && isBlankChar(word.back())) word.remove_suffix(1);
  return word;
}

IString upperCaseText(std::string_view text)
{
  IString upper(text.data(), text.size());
  upper.upperCase();
  return upper;
}

} // namespace

ACatalogBaseObject::ACatalogBaseObject() : ACatalogBaseObject(IDate()) {}

ACatalogBaseObject::ACatalogBaseObject(const IDate &date)
{
  setDate(date);
  setInstallDate(date);
}

ACatalogBaseObject::ACatalogBaseObject(const IString &fileName, const IString &pcFileType,
                                       const IString &hostFileType, const IString &nameInRepository,
                                       const IString &title, const IDate &date, const IDate &installDate)
    : index_(nextIndex())
{
  setDate(date);
  setInstallDate(installDate);
  setFileName(fileName);
  setPcFileType(pcFileType);
  setHostFileType(hostFileType);
  setNameInRepository(nameInRepository);
  setTitle(title);
}

// Names and types are copied as held, being in upper case already. The copy gets its own serial,
// and a block for rare fields only when the other record replaces a file.
ACatalogBaseObject::ACatalogBaseObject(ACatalogBaseObject *other)
    : types_(other->types_), nameInRepository_(other->nameInRepository_), fileName_(other->fileName_),
      title_(other->title_), index_(nextIndex())
{
  setDate(other->date());
  setInstallDate(other->installDate());
  if (const Rare *rare = other->rare()) setReplacesFileName(rare->replacesFileName.text());
}

ACatalogBaseObject::~ACatalogBaseObject() = default;

int ACatalogBaseObject::nextIndex() { return ++indexCounter_; }

// Relaxed order is enough because only uniqueness matters. fetch_add returns the old value, hence
// the + 1.
std::uint64_t ACatalogBaseObject::nextSerial() { return serialCounter_.fetch_add(1, std::memory_order_relaxed) + 1; }

void ACatalogBaseObject::resetIndexCounter(int n)
{
  int current = indexCounter_.load();
  // Zero starts the numbering again; another value can only raise it. With the counter at 40, 25
  // changes nothing, while 57 makes the next index 58.
  if (n == 0 || n > current) indexCounter_ = n;
}

IDate ACatalogBaseObject::date(int useInstallDate) const
{
  // Day 0 means no date; a day too large for 32 bits is held as kWideDay and so is not mistaken
  // for it.
  if (useInstallDate && date_ == 0) return installDate();
  return IDate(dayOf(date_, &More::wideDate));
}

IDate ACatalogBaseObject::dateFromText(const IString &yyyymmdd)
{
  // Positions count from 1: 19970315 gives year 1997, month 3, day 15.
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
  // Counted before the test, so a line that does not match counts too; it leaves the previous
  // lineValue() in place.
  ++lineCounter_;
  std::string_view value;
  if (!kvt::catalog::fieldValue(line, tagWord(tag), index.str(), code.str(), value)) return 4;
  setRareText(&More::lineValue, IString(value.data(), value.size()));
  return 0;
}

int ACatalogBaseObject::readFields(kvt::catalog::LineCursor &cursor, std::string_view tag, FieldValues &fields)
{
  // Counted once a record: the counter is shared by every thread.
  LineCount counted(cursor);
  // The count goes to the shared counter when counted is destroyed, so early returns are covered.
  // If the line for code 03 does not match, 3 lines are counted and the cursor has passed them.
  int &lines = counted.lines;
  std::string_view value;
  ++lines;
  // The record's index is not known before this line is read, so 0 is passed in its place; the
  // later lines are checked against the index text found here.
  if (!kvt::catalog::fieldValue(cursor.next(), tag, "0", "01", value)) return 4;
  if (!kvt::catalog::isDigits(value) || value.size() > 10) return 4;
  fields.index = static_cast<int>(static_cast<long>(kvt::catalog::digitsValue(value)));
  // A view into the catalogue's text, which stays until the reading ends.
  fields.indexText = value;
  // Raised so that records made later draw an index above those read. It stays raised even if one
  // of the next lines fails.
  if (cursor.raisesIndexCounter) resetIndexCounter(fields.index);
  // The order must match the FieldValues enumerators, since the position in this table is also the
  // position in values.
  static constexpr std::string_view codes[] = {"02", "03", "04", "05", "06", "07", "08"};
  for (std::size_t i = 0; i < std::size(codes); ++i) {
    ++lines;
    if (!kvt::catalog::fieldValue(cursor.next(), tag, fields.indexText, codes[i], fields.values[i])) return 4;
  }
  return 0;
}

IDate ACatalogBaseObject::dateValue(std::string_view value)
{
  return IDate(kvt::catalog::isDigits(value) ? kvt::catalog::digitsValue(value) : 0UL);
}

int ACatalogBaseObject::read(kvt::catalog::LineCursor &lines, const IString &tag)
{
  FieldValues fields;
  // Nothing in the record changes until all eight lines have matched, so a failed read leaves it
  // as it was. The key is not set here.
  if (int rc = readFields(lines, tagWord(tag), fields)) return rc;
  index_ = fields.index;
  for (std::size_t i = 0; i < std::size(fields.values); ++i) {
    const std::string_view value = fields.values[i];
    if (value.empty()) continue;
    switch (i) {
    case FieldValues::fileName: fileName_.assign(upperCaseText(value).str()); break;
    case FieldValues::pcFileType: types_.setPc(upperCaseText(value).str()); break;
    case FieldValues::title: title_.assign(value); break;
    case FieldValues::hostFileType: types_.setHost(upperCaseText(value).str()); break;
    case FieldValues::nameInRepository: nameInRepository_.assign(value); break;
    case FieldValues::date: setDate(dateValue(value)); break;
    case FieldValues::installDate: setInstallDate(dateValue(value)); break;
    }
  }
  return 0;
}

std::string ACatalogBaseObject::fieldPrefix(std::string_view tag) const
{
  char number[24];
  std::string prefix;
  // 13 is the bracket, the blank and up to 11 characters for a 32-bit index with its sign. Tag "F
  // " and index 12 give "[F 12 ".
  prefix.reserve(tag.size() + 13);
  prefix.push_back('[');
  prefix.append(tag);
  prefix.append(kvt::catalog::decimal(number, index_));
  prefix.push_back(' ');
  return prefix;
}

void ACatalogBaseObject::writeFields(std::string &out, std::string_view prefix) const
{
  char number[24];
  kvt::catalog::appendField(out, prefix, "01", kvt::catalog::decimal(number, index_));
  kvt::catalog::appendField(out, prefix, "02", fileName_.view());
  kvt::catalog::appendField(out, prefix, "03", types_.pc());
  kvt::catalog::appendField(out, prefix, "04", title_.view());
  kvt::catalog::appendField(out, prefix, "05", types_.host());
  thread_local std::string name;
  // The string is kept per thread to reuse its memory. appendTo adds to the end, so without clear
  // the previous record's name would stay in front.
  name.clear();
  nameInRepository_.appendTo(name);
  kvt::catalog::appendField(out, prefix, "06", name);
  // Dates are written as day numbers, the form that dateValue reads back.
  kvt::catalog::appendField(out, prefix, "07", kvt::catalog::decimal(number, date().julianDate()));
  kvt::catalog::appendField(out, prefix, "08", kvt::catalog::decimal(number, installDate().julianDate()));
}

int ACatalogBaseObject::write(std::ostream &out, const IString &tag)
{
  std::string lines;
  writeFields(lines, fieldPrefix(tag.str()));
  // The eight lines go out in one insertion; the result is 0 in every case, and the stream's own
  // state tells whether the output worked.
  out << lines;
  return 0;
}
