/*
 * Orders container rows by a key taken from each row's record, and sets the selection of rows when
 * applied to them. The member keyOf fills a key with a group and either a number or upper-cased
 * text; compare builds both its keys through it, so sorting by keys and comparing objects rest on
 * the same values.
 */
#include "maintenance/acatalogcnrfns.h"

#include <algorithm>
#include <string>

#include "maintenance/recordrow.h"
#include "maintenance/replacedbytable.h"
#include "repository/acatalogfileobject.h"
#include "repository/acataloggroupobject.h"

namespace {

IString keyOf(const ACatalogBaseObject &record, ACatalogCnrCompareFn::Kind kind)
{
  using K = ACatalogCnrCompareFn;
  // Stays null for a record that is no file or has no such shelf; its key is then empty and sorts
  // before other texts.
  const ACatalogGroupObject *shelf = nullptr;
  if (kind == K::missingShelfName || kind == K::missingShelfTitle)
    if (const auto *file = dynamic_cast<const ACatalogFileObject *>(&record)) shelf = file->missingFromGroup();
  switch (kind) {
  case K::title: return record.title();
  case K::fileName: return record.fileName();
  case K::fileType: return record.hostFileType();
  case K::replaces: return record.replacesFileName();
  case K::replacedBy: return kvt::maintenance::ReplacedByTable::name(&record);
  case K::missingShelfName: return shelf ? shelf->fileName() : IString();
  case K::missingShelfTitle: return shelf ? shelf->title() : IString();
  case K::referenceCount: break;
  }
  return IString();
}

// Reduces a long to -1, 0 or 1, so that no large difference is cut when returned as int.
int sign(long value) { return value < 0 ? -1 : value > 0 ? 1 : 0; }

}  // namespace

void ACatalogCnrCompareFn::keyOf(ICnrObj *object, Key &key) const
{
  // Objects that are no records' rows (group 0) come first.
  const ACatalogBaseObject *record = recordOf(object);
  if (!record) return;
  key.group = 1;
  if (kind_ == referenceCount) {
    const auto *file = dynamic_cast<const ACatalogFileObject *>(record);
    key.number = file ? file->referenceCount() : 0;
  } else {
    // The leading :: picks the free function above; the member of the same name would hide it.
    key.text = IString::upperCase(::keyOf(*record, kind_)).str();
  }
}

int ACatalogCnrCompareFn::compare(ICnrObj *first, ICnrObj *second, ICnrCtl *) const
{
  Key a;
  Key b;
  keyOf(first, a);
  keyOf(second, b);
  // The group decides first: 0 against 1 gives -1, whatever the kind.
  if (a.group != b.group) return sign(a.group - b.group);
  if (kind_ == referenceCount) return sign(a.number - b.number);
  return sign(a.text.compare(b.text));
}

IBase::Boolean ACatalogCnrApplyFn::apply(ICnrObj *object)
{
  // Filtered rows keep the selection they had, whether select_ is true or false.
  if (!container_->isFiltered(object)) container_->setSelected(object, select_);
  return true;
}
