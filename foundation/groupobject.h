#pragma once

// groupObject: one shelf of the softcopy with the files it lists.

#include "foundation/baseobject.h"
#include "platform/base/idate.h"
#include "platform/base/isequence.h"

class fileObject;

// One member file of a shelf; owns nothing.
class associatedFile {
public:
  explicit associatedFile(fileObject *file) : file_(file) {}
  fileObject *fileptr() const { return file_; }
  friend bool operator==(const associatedFile &, const associatedFile &) = default;

private:
  fileObject *file_;
};

class groupObject : public baseObject {
public:
  // The text before the date is not used; fileObjectPtr is set later.
  groupObject(const IString &chgStat, const IString &title, const IString &groupName, int files, int fileNum,
              double size, const IString &unusedText, const IDate &date, const ISequenceAsList<associatedFile> &list);
  // Copies every attribute and the list entries (the copy shares the files);
  // not the sequence numbers.
  groupObject(const groupObject &other);
  ~groupObject() override;

  // The shelf's index and books in the order added; owns the entries, not
  // the files they point to.
  ISequenceAsList<associatedFile> fileList;

  baseObject *objectCopy() override;
  baseObject &initializePart() override;
  int makeConnections() override;
  int sequenceNumber() const override;
  void setSequenceNumber(int n) override;

  virtual int explodeSequenceNumber() const;
  // The number of files, read from its text (leading digits).
  virtual int files() const;
  IString filesText() const { return files_; }
  virtual int fileNum() const;
  virtual fileObject *fileObjectPtr() const;
  virtual IString groupDateString() const;
  virtual IDate groupDateDate() const;
  virtual IString groupName() const;
  // From eight digits of year, month and day ("%Y%m%d").
  virtual void setGroupDate(const IString &yyyymmdd);
  virtual void setGroupDate(const IDate &date);
  // Also makes the name the object's fileName.
  virtual void setGroupName(const IString &name);
  virtual void setFiles(int files);
  virtual void addItem(fileObject *file);
  virtual void setExplodeSequenceNumber(int n);
  virtual void setFileNum(int fileNum);
  virtual void setFileObjectPtr(fileObject *file);
  virtual void setTitleUpdated(int updated);
  virtual int titleUpdated() const;

  // Compare the file numbers.
  int operator==(const groupObject &other) const { return fileNum_ == other.fileNum_; }
  int operator<(const groupObject &other) const { return fileNum_ < other.fileNum_; }

private:
  IString files_;
  IString groupName_;
  IString groupDateString_;
  IDate groupDate_{0ul};  // set by every constructor
  int fileNum_ = 0;
  int explodeSequenceNumber_ = 0;
  int sequenceNumber_ = 0;
  int titleUpdated_ = 0;
  fileObject *fileObjectPtr_ = nullptr;
};
