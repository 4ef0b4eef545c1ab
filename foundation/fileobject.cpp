/*
 * Keeps the attributes of one softcopy file as plain values on top of what baseObject holds. The
 * constructor hands the general attributes to the base and sends the rest through this class's own
 * setters, so a new object and a later change take the same path. The date is held twice, as an
 * IDate and as formatted text, and one setter writes both. The shelf pointer is only stored:
 * nothing here creates or deletes the shelf. softcopyDateFromDigits also serves groupObject, so a
 * change to it affects shelf dates too.
 */
#include "foundation/fileobject.h"

#include <cstdlib>

fileObject::fileObject(const IString &chgStat, const IString &title, const IString &orderNumber,
                       const IString &fileName, const IString &fileType, int, double size, const IString &,
                       const IDate &date, const IString &language, const IString &path,
                       const IString &displaced, const IString &block, unsigned long lrecl, const IString &mode)
    : baseObject(chgStat, title, fileName, fileType, size, " ", "FILE")
{
  // These setters are virtual, but while this constructor runs the calls reach the versions of
  // this class, not an override in a derived class.
  setOrderNumber(orderNumber);
  setFileDate(date);
  setLanguage(language);
  setFilePath(path);
  setFileDisplaced(displaced);
  setFileBlock(block);
  setLrecl(lrecl);
  setFileMode(mode);
  setTitleUpdated(0);
}

// The shelf pointer is copied as it is, so both objects refer to the same shelf. The sequence
// numbers are not in the list and therefore start at 0 in the copy.
fileObject::fileObject(const fileObject &other)
    : baseObject(other), fileDateString_(other.fileDateString_), fileDate_(other.fileDate_),
      groupObjectPtr_(other.groupObjectPtr_), language_(other.language_), orderNumber_(other.orderNumber_),
      filePath_(other.filePath_), fileDisplaced_(other.fileDisplaced_), fileBlock_(other.fileBlock_),
      fileNum_(other.fileNum_), lrecl_(other.lrecl_), fileMode_(other.fileMode_),
      titleUpdated_(other.titleUpdated_)
{
}

fileObject::~fileObject() = default;

baseObject *fileObject::objectCopy() { return new fileObject(*this); }

baseObject &fileObject::initializePart()
{
  makeConnections();
  return *this;
}

int fileObject::makeConnections() { return baseObject::makeConnections(); }

int fileObject::sequenceNumber() const { return sequenceNumber_; }
void fileObject::setSequenceNumber(int n) { sequenceNumber_ = n; }
int fileObject::explodeSequenceNumber() const { return explodeSequenceNumber_; }
IString fileObject::fileDateString() const { return fileDateString_; }
IDate fileObject::fileDateDate() const { return fileDate_; }
groupObject *fileObject::groupObjectPtr() const { return groupObjectPtr_; }
IString fileObject::language() const { return language_; }
IString fileObject::orderNumber() const { return orderNumber_; }
IString fileObject::filePath() const { return filePath_; }
IString fileObject::fileDisplaced() const { return fileDisplaced_; }
IString fileObject::fileBlock() const { return fileBlock_; }
unsigned long fileObject::lrecl() const { return lrecl_; }
IString fileObject::fileMode() const { return fileMode_; }
int fileObject::fileNum() const { return fileNum_; }
int fileObject::titleUpdated() const { return titleUpdated_; }

void fileObject::setFileDate(const IDate &date)
{
  fileDate_ = date;
  // The text is made once, with the format in force now; fileDateString() returns it without
  // formatting again.
  fileDateString_ = date.asString(softcopyDateFormat());
}

void fileObject::setFileDate(const IString &yyyymmdd) { setFileDate(softcopyDateFromDigits(yyyymmdd)); }

void fileObject::setGroupObjectPtr(groupObject *group) { groupObjectPtr_ = group; }
void fileObject::setLanguage(const IString &language) { language_ = language; }
void fileObject::setOrderNumber(const IString &orderNumber) { orderNumber_ = orderNumber; }
void fileObject::setFilePath(const IString &path) { filePath_ = path; }
void fileObject::setFileDisplaced(const IString &displaced) { fileDisplaced_ = displaced; }
void fileObject::setFileBlock(const IString &block) { fileBlock_ = block; }
void fileObject::setLrecl(unsigned long lrecl) { lrecl_ = lrecl; }
void fileObject::setFileMode(const IString &mode) { fileMode_ = mode; }
void fileObject::setFileNum(int fileNum) { fileNum_ = fileNum; }
void fileObject::setExplodeSequenceNumber(int n) { explodeSequenceNumber_ = n; }
void fileObject::setTitleUpdated(int updated) { titleUpdated_ = updated; }

// Positions count from 1: "20261214" gives year 2026, month 12 and day 14. Characters after the
// eighth are ignored.
IDate softcopyDateFromDigits(const IString &yyyymmdd)
{
  const IString padded = yyyymmdd.subString(1, 8);
  const int year = std::atoi(padded.subString(1, 4));
  const int month = std::atoi(padded.subString(5, 2));
  const int day = std::atoi(padded.subString(7, 2));
  // atoi gives 0 for text without leading digits, so an empty text fails on month 0. The month
  // range is tested first so that only 1 to 12 is cast to IDate::Month; "20260230" passes that
  // test and is refused by isValid.
  if (month < 1 || month > 12 || !IDate::isValid(static_cast<IDate::Month>(month), day, year)) return IDate(0ul);
  return IDate(static_cast<IDate::Month>(month), day, year);
}
