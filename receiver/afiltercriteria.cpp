/*
 * Decides which objects of a list a filter pass keeps. The ACriteriaFilterFn constructor prepares
 * the criteria once, upper-casing the texts and turning the typed dates into a range of day
 * numbers through filterDate; isMemberOf then tests an object against them. The groups are joined
 * by "and": the first that fails rejects the object. A disabled group is passed over, and so is a
 * text or list group left empty.
 */
#include "receiver/afiltercriteria.h"

#include <algorithm>

#include "foundation/fileobject.h"
#include "foundation/groupobject.h"
#include "foundation/pkgobject.h"
#include "foundation/prodobject.h"
#include "foundation/texts.h"

AFilterCriteria &AFilterCriteria::setAfterDate(const IString &f1, const IString &f2, const IString &f3)
{
  after_[0] = f1;
  after_[1] = f2;
  after_[2] = f3;
  return *this;
}

AFilterCriteria &AFilterCriteria::setBeforeDate(const IString &f1, const IString &f2, const IString &f3)
{
  before_[0] = f1;
  before_[1] = f2;
  before_[2] = f3;
  return *this;
}

bool AFilterCriteria::addFileType(const IString &item)
{
  if (std::find(fileTypes_.begin(), fileTypes_.end(), item) != fileTypes_.end()) return false;
  fileTypes_.push_back(item);
  return true;
}

bool AFilterCriteria::addLanguage(const IString &language)
{
  if (std::find(languages_.begin(), languages_.end(), language) != languages_.end()) return false;
  languages_.push_back(language);
  return true;
}

namespace kvt::receiver {

IDate filterDate(const IString &field1, const IString &field2, const IString &field3, int sequence)
{
  const long f[3] = {IString(field1).strip().asInt(), IString(field2).strip().asInt(), IString(field3).strip().asInt()};
  // Field index of day, month and year per date order.
  static constexpr int places[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {2, 0, 1}, {1, 2, 0}, {2, 1, 0}};
  // A row gives the field that holds the day, the month and the year: row 3 is {2, 0, 1}, so its
  // fields read month, year, day. Codes outside 0-5 count as 0, as in AFilterWindow.
  const auto &p = places[(sequence >= 0 && sequence <= 5) ? sequence : 0];
  const long year = f[p[2]];
  const long month = std::clamp(f[p[1]], 1L, 12L);
  // The year is replaced only for counting the month's days, where 2000 gives February 29 days.
  // With order 2 the fields 2, 31, 2023 become 28 February 2023.
  const int yearForDays = (year >= 1 && year <= 9999) ? static_cast<int>(year) : 2000;
  const long last = IDate::daysInMonth(static_cast<IDate::Month>(month), yearForDays);
  const long day = std::clamp(f[p[0]], 1L, last);
  return IDate(static_cast<IDate::Month>(month), static_cast<int>(day), static_cast<int>(year));
}

} // namespace kvt::receiver

namespace {

IString upper(const IString &text) { return IString::upperCase(text); }

} // namespace

ACriteriaFilterFn::ACriteriaFilterFn(const AFilterCriteria &criteria, int dateSequence)
    : criteria_(criteria), status_(criteria.status()), title1_(upper(criteria.titleText1())),
      title2_(upper(criteria.titleText2())), orderNumber_(upper(criteria.orderNumber())),
      productNumber_(upper(criteria.productNumber())), fileName_(upper(criteria.fileName()))
{
  view_ = package ? package->findChgStatIViewforInclude(status_) : IString(" ");
  // This range holds when no date was typed. The first field alone tells whether a limit was
  // given, and both ends belong to the range.
  lower_ = IDate(IDate::January, 1, 1901).julianDate();
  upper_ = IDate(IDate::January, 1, 2050).julianDate();
  if (!criteria.afterDate1().isEmpty())
    lower_ = kvt::receiver::filterDate(criteria.afterDate1(), criteria.afterDate2(), criteria.afterDate3(),
                                       dateSequence).julianDate();
  if (!criteria.beforeDate1().isEmpty())
    upper_ = kvt::receiver::filterDate(criteria.beforeDate1(), criteria.beforeDate2(), criteria.beforeDate3(),
                                       dateSequence).julianDate();
}

IBase::Boolean ACriteriaFilterFn::isMemberOf(ICnrObj *cnrObject, ICnrCtl *container) const
{
  auto *object = dynamic_cast<baseObject *>(cnrObject);
  if (!object) return false;
  // objectType tells files from groups, and the pointer that does not fit stays null; the tests
  // below use this to reject objects that lack the property asked for.
  auto *file = object->objectType() == "FILE" ? dynamic_cast<fileObject *>(object) : nullptr;
  auto *shelf = object->objectType() != "FILE" ? dynamic_cast<groupObject *>(object) : nullptr;
  auto *product = dynamic_cast<prodObject *>(object);
  const AFilterCriteria &c = criteria_;

  // Only displayed items: an earlier filter's choice stands.
  if (!c.allItems() && container && container->isFiltered(object)) return false;

  // The choice with the text of resource 10404 skips this test. "New or Updated" accepts either
  // status; other choices must equal view_.
  if (c.isStatusEnabled() && status_ != getResourceString(10404)) {
    const IString stat = object->chgStat();
    if (status_ == "New or Updated") {
      if (stat != "New" && stat != "Updated") return false;
    } else if (stat != view_) {
      return false;
    }
  }
  if (c.isTitleEnabled() && !(title1_.isEmpty() && title2_.isEmpty())) {
    const IString title = upper(object->title());
    if (!title1_.isEmpty() && !title2_.isEmpty()) {
      const bool one = title.includes(title1_), two = title.includes(title2_);
      // With both texts given, andTitles decides: for "Guide" and "Admin", the title "Admin Notes"
      // fails when it is set and passes when it is 0.
      if (c.andTitles() ? !(one && two) : !(one || two)) return false;
    } else if (!title.includes(title1_.isEmpty() ? title2_ : title1_)) {
      return false;
    }
  }
  if (c.isOrderNumberEnabled() && !orderNumber_.isEmpty())
    if (!file || !file->orderNumber().includes(orderNumber_)) return false;
  if (c.isProductNumberEnabled() && !productNumber_.isEmpty())
    if (!product || !product->productNumber().includes(productNumber_)) return false;
  if (c.isFileNameEnabled() && !fileName_.isEmpty()) {
    if (!file && !shelf) return false;
    const IString name = file ? file->fileName() : shelf->groupName();
    if (!name.includes(fileName_)) return false;
  }
  if (c.isFileTypeEnabled() && !c.fileTypes().empty()) {
    const IString type = object->fileType();
    // One matching entry is enough, and it may be just a part of the object's type text.
    if (std::none_of(c.fileTypes().begin(), c.fileTypes().end(), [&](const IString &t) { return type.includes(t); }))
      return false;
  }
  if (c.isDateEnabled()) {
    if (!file && !shelf) return false;
    const unsigned long day = file ? file->fileDateDate().julianDate() : shelf->groupDateDate().julianDate();
    if (day < lower_ || day > upper_) return false;
  }
  if (c.isLanguageEnabled() && !c.languages().empty()) {
    if (!file) return false;
    const IString language = file->language();
    if (std::none_of(c.languages().begin(), c.languages().end(),
                     [&](const IString &l) { return language.includes(l); }))
      return false;
  }
  return true;
}

IBase::Boolean ASelectAllFn::apply(ICnrObj *object)
{
  // Objects hidden by the filter keep the emphasis they had.
  if (!container_->isFiltered(object)) container_->setEmphasis(object, ICnrCtl::selected, select_);
  return true;
}
