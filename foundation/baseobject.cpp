/*
 * Keeps a softcopy object's attributes as text and turns the size into a number and back on
 * demand. The main constructor fills the object through the setters, and the copy constructor
 * takes the stored texts as they are. setSize writes the national decimal point that size later
 * undoes, so both must run under the same national setting. No constructor enables notification;
 * that waits for initializePart.
 */
#include "foundation/baseobject.h"

#include <charconv>
#include <string>

#include "foundation/anationallanguageobject.h"

namespace {

IString nationalDecimalPoint()
{
  // An empty point counts as none, so the callers always have a character to search for.
  const IString point = aNationalLanguageObject ? aNationalLanguageObject->decimalPoint() : IString();
  return point.isEmpty() ? IString(".") : point;
}

}  // namespace

IString softcopyDateFormat()
{
  return aNationalLanguageObject ? aNationalLanguageObject->dateFormat() : IString("%m/%d/%Y");
}

baseObject::baseObject(const IString &chgStat, const IString &title, const IString &fileName,
                       const IString &fileType, double size, const IString &groupAffiliation,
                       const IString &objectType)
{
  // In a constructor these virtual calls reach baseObject's own setters, not a derived class's
  // overrides.
  setChgStat(chgStat);
  setTitle(title);
  setFileName(fileName);
  setFileType(fileType);
  setSize(size);
  setGroupAffiliation(groupAffiliation);
  setObjectType(objectType);
}

// The size is copied as text, so it is not rounded or reformatted again. INotifier starts afresh,
// and the members left out keep their initial 0.
baseObject::baseObject(const baseObject &other)
    : ICnrObj(other), INotifier(), chgStat_(other.chgStat_), fileName_(other.fileName_), fileType_(other.fileType_),
      groupAffiliation_(other.groupAffiliation_), title_(other.title_), size_(other.size_),
      objectType_(other.objectType_)
{
}

baseObject::~baseObject() = default;

baseObject *baseObject::objectCopy() { return new baseObject(*this); }

void baseObject::handleCursoredChange(ICnrCtl *container, Boolean acquired)
{
  ICnrObj::handleCursoredChange(container, acquired);
  setAcquired(acquired ? 1 : 0);
}

baseObject &baseObject::initializePart()
{
  makeConnections();
  return *this;
}

int baseObject::makeConnections()
{
  enableNotification();
  return 1;
}

int baseObject::acquired() const { return acquired_; }
IString baseObject::chgStat() const { return chgStat_; }
IString baseObject::fileName() const { return fileName_; }
IString baseObject::fileType() const { return fileType_; }
IString baseObject::objectType() const { return objectType_; }
int baseObject::treeSequenceNumber() const { return treeSequenceNumber_; }
int baseObject::sequenceNumber() const { return sequenceNumber_; }
IString baseObject::title() const { return title_; }
IString baseObject::groupAffiliation() const { return groupAffiliation_; }

double baseObject::size() const
{
  // Parsed without regard to the process's locale: the national decimal
  // point is turned back into "." first.
  IString text = size_;
  const IString point = nationalDecimalPoint();
  if (point != ".") text.change(point, ".");
  return text.asDouble();
}

IString baseObject::formatTitleForOutput(int width, char separator) const
{
  // At least 1, so that each pass of the loop below removes a character and the loop ends.
  const std::size_t w = width < 1 ? 1 : static_cast<std::size_t>(width);
  IString rest = title_;
  rest.space();
  IString result;
  // With width 12 and separator '|', "Annual report for users" is cut after the blanks at 7 and
  // then 11, giving "Annual|report for|users".
  while (rest.length() > w) {
    std::size_t cut = rest.lastIndexOf(' ', w);  // 1-based, 0 when none
    // A word longer than the width is split: "ABCDEFG" at width 3 becomes ABC, DEF, G.
    if (cut == 0) cut = w;
    IString line = rest.subString(1, cut);
    line.strip();
    result += separator;
    result += line;
    rest = rest.subString(cut + 1);
  }
  result += separator;
  result += rest;
  // Every line was added with a separator before it; this takes off the first.
  result.strip(separator);
  return result;
}

void baseObject::setAcquired(int acquired) { acquired_ = acquired; }
void baseObject::setChgStat(const IString &chgStat) { chgStat_ = chgStat; }
void baseObject::setObjectType(const IString &objectType) { objectType_ = objectType; }
void baseObject::setTitle(const IString &title)
{
  title_ = title;
  setIconText(title);
}
void baseObject::setFileType(const IString &fileType) { fileType_ = fileType; }
void baseObject::setFileName(const IString &fileName) { fileName_ = fileName; }
void baseObject::setGroupAffiliation(const IString &groupAffiliation) { groupAffiliation_ = groupAffiliation; }
void baseObject::setTreeSequenceNumber(int n) { treeSequenceNumber_ = n; }
void baseObject::setSequenceNumber(int n) { sequenceNumber_ = n; }

void baseObject::setSize(double megabytes)
{
  // "%.2f" without the process's locale, then the national decimal point.
  char buffer[64];
  // to_chars writes no terminating null, hence the end pointer. A number too long for the buffer
  // becomes "0.00". With a decimal comma, 2.346 is stored as "2,35", and size gives 2.35.
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, megabytes, std::chars_format::fixed, 2);
  IString text(r.ec == std::errc() ? std::string(buffer, r.ptr) : std::string("0.00"));
  const IString point = nationalDecimalPoint();
  if (point != ".") text.change(".", point);
  size_ = text;
}
