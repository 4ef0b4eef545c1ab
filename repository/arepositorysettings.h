#pragma once

// ARepositorySettings: how new data sets of one file type are allocated on a
// data-set host, and where files of that type are searched. The setters
// store their argument unchanged.

#include "platform/base/istring.h"

class ARepositorySettings {
public:
  enum fileTypeEnum : unsigned char { Default = 0, Book = 1, BKShelf = 2, BKLShelf = 3 };

  explicit ARepositorySettings(fileTypeEnum fileType);
  explicit ARepositorySettings(ARepositorySettings *other);
  virtual ~ARepositorySettings();
  ARepositorySettings &operator=(ARepositorySettings *other);
  ARepositorySettings(const ARepositorySettings &) = delete;
  ARepositorySettings &operator=(const ARepositorySettings &) = delete;

  virtual void setFileType(fileTypeEnum value) { fileType_ = value; }
  virtual void setDataClass(const IString &value) { dataClass_ = value; }
  virtual void setMgmtClass(const IString &value) { mgmtClass_ = value; }
  virtual void setStorClass(const IString &value) { storClass_ = value; }
  virtual void setUnit(const IString &value) { unit_ = value; }
  virtual void setVolume(const IString &value) { volume_ = value; }
  virtual void setSiteCommands(const IString &value) { siteCommands_ = value; }
  virtual void setHLQS(const IString &value) { HLQS_ = value; }
  virtual void setHLQ(const IString &value) { HLQ_ = value; }
  virtual void setBklShelfName(const IString &value) { bklShelfName_ = value; }
  virtual void setBLKSize(const IString &value) { blkSize_ = value; }

  fileTypeEnum fileType() const { return fileType_; }
  IString dataClass() const { return dataClass_; }
  IString mgmtClass() const { return mgmtClass_; }
  IString storClass() const { return storClass_; }
  IString unit() const { return unit_; }
  IString volume() const { return volume_; }
  IString siteCommands() const { return siteCommands_; }  // one command per line
  IString HLQS() const { return HLQS_; }                  // one qualifier per line
  IString HLQ() const { return HLQ_; }
  IString bklShelfName() const { return bklShelfName_; }
  // The first blank-separated word is the number; a label may follow.
  IString blkSize() const { return blkSize_; }

  // The record's name of a file type: "Default", "Book", "BKShelf", "BKLShelf".
  static const char *typeName(fileTypeEnum type);

private:
  fileTypeEnum fileType_;
  IString dataClass_;
  IString mgmtClass_;
  IString storClass_;
  IString unit_;
  IString volume_;
  IString siteCommands_;
  IString HLQS_;
  IString HLQ_;
  IString bklShelfName_;
  IString blkSize_;
};
