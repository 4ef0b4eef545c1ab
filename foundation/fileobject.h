#pragma once

// fileObject: one file of the softcopy (a shelf file, a shelf index or a
// book), as a descriptor element describes it.

#include "foundation/baseobject.h"
#include "platform/base/idate.h"

class groupObject;

class fileObject : public baseObject {
public:
  // The int and the text before the date are not used; fileNum and
  // groupObjectPtr are set later through their setters.
  fileObject(const IString &chgStat, const IString &title, const IString &orderNumber, const IString &fileName,
             const IString &fileType, int unused, double size, const IString &unusedText, const IDate &date,
             const IString &language, const IString &path, const IString &displaced, const IString &block,
             unsigned long lrecl, const IString &mode);
  // Copies every attribute, the shelf pointer and titleUpdated; not the
  // sequence numbers.
  fileObject(const fileObject &other);
  ~fileObject() override;

  baseObject *objectCopy() override;
  baseObject &initializePart() override;
  int makeConnections() override;
  int sequenceNumber() const override;
  void setSequenceNumber(int n) override;

  virtual int explodeSequenceNumber() const;
  virtual IString fileDateString() const;
  virtual IDate fileDateDate() const;
  virtual groupObject *groupObjectPtr() const;
  virtual IString language() const;
  virtual IString orderNumber() const;
  virtual IString filePath() const;
  virtual IString fileDisplaced() const;
  virtual IString fileBlock() const;
  virtual unsigned long lrecl() const;
  virtual IString fileMode() const;
  virtual int fileNum() const;
  // The date and its text in the national date format.
  virtual void setFileDate(const IDate &date);
  // From eight digits of year, month and day ("%Y%m%d").
  virtual void setFileDate(const IString &yyyymmdd);
  virtual void setGroupObjectPtr(groupObject *group);
  virtual void setLanguage(const IString &language);
  virtual void setOrderNumber(const IString &orderNumber);
  virtual void setFilePath(const IString &path);
  virtual void setFileDisplaced(const IString &displaced);
  virtual void setFileBlock(const IString &block);
  virtual void setLrecl(unsigned long lrecl);
  virtual void setFileMode(const IString &mode);
  virtual void setFileNum(int fileNum);
  virtual void setExplodeSequenceNumber(int n);
  virtual void setTitleUpdated(int updated);
  virtual int titleUpdated() const;
  // A book its shelf names that the source lacks: a transfer names it as
  // not transferred and does not look for it.
  bool missingOnSource() const { return missingOnSource_; }
  void setMissingOnSource(bool missing) { missingOnSource_ = missing; }

  // Compare the file numbers.
  int operator==(const fileObject &other) const { return fileNum_ == other.fileNum_; }
  int operator<(const fileObject &other) const { return fileNum_ < other.fileNum_; }

private:
  IString fileDateString_;
  IDate fileDate_{0ul};  // set by every constructor
  groupObject *groupObjectPtr_ = nullptr;
  IString language_;
  IString orderNumber_;
  IString filePath_;
  IString fileDisplaced_;
  IString fileBlock_;
  int fileNum_ = 0;
  unsigned long lrecl_ = 0;
  IString fileMode_;
  int sequenceNumber_ = 0;
  int explodeSequenceNumber_ = 0;
  int titleUpdated_ = 0;
  bool missingOnSource_ = false;
};

// The date of an eight-digit year-month-day text; "no date" when its parts
// do not form a calendar date.
IDate softcopyDateFromDigits(const IString &yyyymmdd);
