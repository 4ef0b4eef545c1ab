#pragma once
// AFilterCriteria: what a list window's filter keeps of its objects, each
// group with a flag that says whether it applies to the view. A plain value:
// a filter pass tests a copy taken when it starts.
//
// ACriteriaFilterFn tests one object against a copy of the criteria;
// AAcceptAllFilterFn shows every object; ASelectAllFn sets the selection of
// the shown objects only.
#include <vector>

#include "platform/base/idate.h"
#include "platform/base/istring.h"
#include "platform/ui/icnrctl.h"

class AFilterCriteria {
public:
  AFilterCriteria() = default;

  int onlyDisplayedItems() const { return onlyDisplayedItems_; }
  int allItems() const { return allItems_; }
  IString status() const { return status_; }
  int isStatusEnabled() const { return statusEnabled_; }
  IString titleText1() const { return titleText1_; }
  IString titleText2() const { return titleText2_; }
  int orTitles() const { return orTitles_; }
  int andTitles() const { return andTitles_; }
  int isTitleEnabled() const { return titleEnabled_; }
  IString orderNumber() const { return orderNumber_; }
  int isOrderNumberEnabled() const { return orderNumberEnabled_; }
  IString productNumber() const { return productNumber_; }
  int isProductNumberEnabled() const { return productNumberEnabled_; }
  IString fileName() const { return fileName_; }
  int isFileNameEnabled() const { return fileNameEnabled_; }
  int isFileTypeEnabled() const { return fileTypeEnabled_; }
  IString afterDate1() const { return after_[0]; }
  IString afterDate2() const { return after_[1]; }
  IString afterDate3() const { return after_[2]; }
  IString beforeDate1() const { return before_[0]; }
  IString beforeDate2() const { return before_[1]; }
  IString beforeDate3() const { return before_[2]; }
  int isDateEnabled() const { return dateEnabled_; }
  int isLanguageEnabled() const { return languageEnabled_; }
  // The chosen file types' and languages' texts, each once.
  const std::vector<IString> &fileTypes() const { return fileTypes_; }
  const std::vector<IString> &languages() const { return languages_; }

  // Every group applies again.
  AFilterCriteria &enableAllCriteria()
  {
    statusEnabled_ = titleEnabled_ = orderNumberEnabled_ = productNumberEnabled_ = 1;
    fileNameEnabled_ = fileTypeEnabled_ = dateEnabled_ = languageEnabled_ = 1;
    return *this;
  }
  AFilterCriteria &setOnlyDisplayedItems(int on) { onlyDisplayedItems_ = on; return *this; }
  AFilterCriteria &setAllItems(int on) { allItems_ = on; return *this; }
  AFilterCriteria &setStatus(const IString &status) { status_ = status; return *this; }
  AFilterCriteria &enableStatus(int on) { statusEnabled_ = on; return *this; }
  AFilterCriteria &setTitleText1(const IString &text) { titleText1_ = text; return *this; }
  AFilterCriteria &setTitleText2(const IString &text) { titleText2_ = text; return *this; }
  AFilterCriteria &setOrTitles(int on) { orTitles_ = on; return *this; }
  AFilterCriteria &setAndTitles(int on) { andTitles_ = on; return *this; }
  AFilterCriteria &enableTitle(int on) { titleEnabled_ = on; return *this; }
  AFilterCriteria &setOrderNumber(const IString &text) { orderNumber_ = text; return *this; }
  AFilterCriteria &enableOrderNumber(int on) { orderNumberEnabled_ = on; return *this; }
  AFilterCriteria &setProductNumber(const IString &text) { productNumber_ = text; return *this; }
  AFilterCriteria &enableProductNumber(int on) { productNumberEnabled_ = on; return *this; }
  AFilterCriteria &setFileName(const IString &text) { fileName_ = text; return *this; }
  AFilterCriteria &enableFileName(int on) { fileNameEnabled_ = on; return *this; }
  AFilterCriteria &enableFileType(int on) { fileTypeEnabled_ = on; return *this; }
  AFilterCriteria &setAfterDate(const IString &f1, const IString &f2, const IString &f3);
  AFilterCriteria &setBeforeDate(const IString &f1, const IString &f2, const IString &f3);
  AFilterCriteria &enableDate(int on) { dateEnabled_ = on; return *this; }
  AFilterCriteria &enableLanguage(int on) { languageEnabled_ = on; return *this; }
  // False when the text is there already.
  bool addFileType(const IString &item);
  bool addLanguage(const IString &language);
  AFilterCriteria &removeAllFileTypes() { fileTypes_.clear(); return *this; }
  AFilterCriteria &removeAllLanguages() { languages_.clear(); return *this; }

private:
  int onlyDisplayedItems_ = 0;
  int allItems_ = 1;
  IString status_ = " ";
  int statusEnabled_ = 1;
  IString titleText1_;
  int orTitles_ = 0;
  int andTitles_ = 1;
  IString titleText2_;
  int titleEnabled_ = 1;
  IString orderNumber_;
  int orderNumberEnabled_ = 1;
  IString productNumber_;
  int productNumberEnabled_ = 1;
  IString fileName_;
  int fileNameEnabled_ = 1;
  int fileTypeEnabled_ = 1;
  IString after_[3];
  IString before_[3];
  int dateEnabled_ = 1;
  int languageEnabled_ = 1;
  std::vector<IString> fileTypes_;
  std::vector<IString> languages_;
};

namespace kvt::receiver {
// The date of three date fields in the date order `sequence` (0-5, the
// national-language object's code): an empty field reads as 0, the month is
// clamped to 1-12 and the day to 1 through the month's last day; the year
// stays as typed.
IDate filterDate(const IString &field1, const IString &field2, const IString &field3, int sequence);
} // namespace kvt::receiver

class ACriteriaFilterFn : public ICnrCtl::FilterFn {
public:
  // `dateSequence` is the date order in which the fields were typed.
  ACriteriaFilterFn(const AFilterCriteria &criteria, int dateSequence);
  Boolean isMemberOf(ICnrObj *object, ICnrCtl *container) const override;

private:
  AFilterCriteria criteria_;
  IString status_, view_;
  IString title1_, title2_, orderNumber_, productNumber_, fileName_;
  unsigned long lower_, upper_;
};

class AAcceptAllFilterFn : public ICnrCtl::FilterFn {
public:
  Boolean isMemberOf(ICnrObj *, ICnrCtl *) const override { return true; }
};

class ASelectAllFn : public ICnrCtl::ApplyFn {
public:
  ASelectAllFn(ICnrCtl *container, Boolean select) : container_(container), select_(select) {}
  Boolean apply(ICnrObj *object) override;

private:
  ICnrCtl *container_;
  Boolean select_;
};
