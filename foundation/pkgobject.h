#pragma once

// pkgObject: the package of the current descriptor file: its PACKAGE data
// and three small sets gathered while the descriptor is read: the file types
// with their host settings and destinations, the languages, and the
// change-status choices that translate between the descriptor's codes, the
// texts the views show and the filter's entries. One package per process,
// reached through `package`.
//
// The sets keep the order in which entries were added and hold each entry
// once; every reader walks them in that order, so the k-th file type is the
// same for the views, the copy process and the stored settings.

#include "platform/base/iset.h"
#include "platform/base/istring.h"

class IComboBox;
class IListBox;

// One file type of the package.
class associatedItems {
public:
  explicit associatedItems(const IString &item);  // the other texts empty

  IString getItem() const { return item_; }
  IString getPath() const { return copyPath_; }
  IString getBlocksize() const { return blocksize_; }
  IString getDPXFmt() const { return dpxFmt_; }
  IString getDPXLen() const { return dpxLen_; }
  void setCopyPath(const IString &path) { copyPath_ = path; }
  // Keeps the first blank-delimited word ("20480 3390" stores 20480).
  void setBlocksize(const IString &text);
  void setDPXFmt(const IString &format) { dpxFmt_ = format; }
  void setDPXLen(const IString &length) { dpxLen_ = length; }

  // An entry is identified by its file type.
  friend bool operator==(const associatedItems &a, const associatedItems &b) { return a.item_ == b.item_; }

private:
  IString item_;
  IString copyPath_;
  IString blocksize_;
  IString dpxFmt_;
  IString dpxLen_;
};

// One language of the package.
class associatedLangs {
public:
  explicit associatedLangs(const IString &language) : item_(language) {}
  IString getItem() const { return item_; }
  friend bool operator==(const associatedLangs &a, const associatedLangs &b) { return a.item_ == b.item_; }

private:
  IString item_;
};

// One change-status choice: the status text objects carry (view), the
// filter's entry (include), the filter's first choice and the descriptor's
// code.
class associatedChoices {
public:
  associatedChoices(const IString &view, const IString &include, const IString &defaultChoice,
                    const IString &dfValue);
  IString getView() const { return view_; }
  IString getInclude() const { return include_; }
  IString getDefaultChoice() const { return defaultChoice_; }
  IString getDFValue() const { return dfValue_; }
  friend bool operator==(const associatedChoices &, const associatedChoices &) = default;

private:
  IString view_;
  IString include_;
  IString defaultChoice_;
  IString dfValue_;
};

class pkgObject {
public:
  pkgObject(const IString &packageName, const IString &packageNumber, const IString &packageDate,
            const IString &productCount, const IString &groupCount, const IString &fileCount,
            const IString &numOfVols, const IString &volNum, const ISet<associatedItems> &items = {},
            const ISet<associatedLangs> &langs = {}, const ISet<associatedChoices> &choices = {});
  virtual ~pkgObject();

  ISet<associatedItems> itemSet;
  ISet<associatedLangs> langSet;
  ISet<associatedChoices> choiceSet;

  virtual IString packageNumber() const { return packageNumber_; }
  virtual IString packageName() const { return packageName_; }
  virtual IString packageDate() const { return packageDate_; }
  virtual IString productCount() const { return productCount_; }
  virtual IString groupCount() const { return groupCount_; }
  virtual IString fileCount() const { return fileCount_; }
  virtual IString numOfVols() const { return numOfVols_; }
  virtual IString volNum() const { return volNum_; }
  virtual void setPackageName(const IString &text) { packageName_ = text; }
  virtual void setPackageNumber(const IString &text) { packageNumber_ = text; }
  virtual void setPackageDate(const IString &text) { packageDate_ = text; }
  virtual void setProductCount(const IString &text) { productCount_ = text; }
  virtual void setGroupCount(const IString &text) { groupCount_ = text; }
  virtual void setFileCount(const IString &text) { fileCount_ = text; }
  virtual void setNumOfVols(const IString &text) { numOfVols_ = text; }
  virtual void setVolNum(const IString &text) { volNum_ = text; }

  // Adds an entry for the file type unless one exists: block size 8200 for
  // record format "V", else 24576; copy path the SOFTCOPY directory of the
  // suite's data directory, or the directory of the profile's last aux pair
  // that names the type.
  virtual void addType(const IString &type, const IString &format, const IString &length);
  virtual void addLang(const IString &language);
  // Adds the choices of the receiver, or of library management when the
  // profile says the librarian drives this run.
  virtual void createChgStatSet();
  // Adds the include text of every choice to the filter's box and returns
  // the first choice's default choice ("" when there is no choice).
  virtual IString fillTextSpinButtonChgStat(IComboBox *box) const;
  // Add every language, or every file type, to the list box.
  virtual void fillListBoxLanguage(IListBox *box) const;
  virtual void fillListBoxFileType(IListBox *box) const;
  // The view text of the first choice with that descriptor code, or " ".
  virtual IString findChgStatIViewforDF(const IString &code) const;
  // The view text of the first choice with that filter text, or " ".
  virtual IString findChgStatIViewforInclude(const IString &include) const;
  // The block size of the type's entry as a number; 0 when there is none.
  virtual unsigned long blocksize(const IString &type) const;

private:
  IString packageNumber_;
  IString packageName_;
  IString packageDate_;
  IString productCount_;
  IString groupCount_;
  IString fileCount_;
  IString numOfVols_;
  IString volNum_;
};

extern pkgObject *package;
