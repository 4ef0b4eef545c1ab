/*
 * Keeps one shelf: its own attributes, the entries for its files and a separate stated file count.
 * The constructor gives baseObject placeholders for file name and type, then fills in the shelf's
 * values through the setters. Entries arrive with the constructor's list or later through addItem,
 * and they point to file objects that others must keep alive while the shelf uses them. Copies
 * share those file objects.
 */
#include "foundation/groupobject.h"

#include "foundation/fileobject.h"

groupObject::groupObject(const IString &chgStat, const IString &title, const IString &groupName, int files,
                         int fileNum, double size, const IString &, const IDate &date,
                         const ISequenceAsList<associatedFile> &list)
    : baseObject(chgStat, title, "N/A", "N/A", size, " ", "SHELF")
{
  setGroupDate(date);
  // Must follow the base constructor, since it replaces the "N/A" passed there as the file name;
  // the type keeps its "N/A".
  setGroupName(groupName);
  setFiles(files);
  fileList = list;
  setFileNum(fileNum);
  setTitleUpdated(0);
}

groupObject::groupObject(const groupObject &other)
    : baseObject(other), fileList(other.fileList), files_(other.files_), groupName_(other.groupName_),
      groupDateString_(other.groupDateString_), groupDate_(other.groupDate_), fileNum_(other.fileNum_),
      titleUpdated_(other.titleUpdated_), fileObjectPtr_(other.fileObjectPtr_)
{
}

groupObject::~groupObject() = default;

baseObject *groupObject::objectCopy() { return new groupObject(*this); }

baseObject &groupObject::initializePart()
{
  makeConnections();
  return *this;
}

int groupObject::makeConnections() { return baseObject::makeConnections(); }

int groupObject::sequenceNumber() const { return sequenceNumber_; }
void groupObject::setSequenceNumber(int n) { sequenceNumber_ = n; }
int groupObject::explodeSequenceNumber() const { return explodeSequenceNumber_; }
int groupObject::files() const { return static_cast<int>(files_.asInt()); }
int groupObject::fileNum() const { return fileNum_; }
fileObject *groupObject::fileObjectPtr() const { return fileObjectPtr_; }
IString groupObject::groupDateString() const { return groupDateString_; }
IDate groupObject::groupDateDate() const { return groupDate_; }
IString groupObject::groupName() const { return groupName_; }
int groupObject::titleUpdated() const { return titleUpdated_; }

void groupObject::setGroupDate(const IString &yyyymmdd) { setGroupDate(softcopyDateFromDigits(yyyymmdd)); }

// Both forms of the setter end here, which keeps the date and its text in step.
void groupObject::setGroupDate(const IDate &date)
{
  groupDate_ = date;
  groupDateString_ = date.asString(softcopyDateFormat());
}

void groupObject::setGroupName(const IString &name)
{
  groupName_ = name;
  setFileName(name);
}

// The count is kept as text and is independent of fileList: after setFiles(3) and one addItem,
// files() still gives 3.
void groupObject::setFiles(int files) { files_ = IString(files); }
// Only the shelf's side of the link is made; the file's groupObjectPtr has to be set separately.
void groupObject::addItem(fileObject *file) { fileList.addAsLast(associatedFile(file)); }
void groupObject::setExplodeSequenceNumber(int n) { explodeSequenceNumber_ = n; }
void groupObject::setFileNum(int fileNum) { fileNum_ = fileNum; }
void groupObject::setFileObjectPtr(fileObject *file) { fileObjectPtr_ = file; }
void groupObject::setTitleUpdated(int updated) { titleUpdated_ = updated; }
