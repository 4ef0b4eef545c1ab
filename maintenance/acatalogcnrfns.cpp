#include "maintenance/acatalogcnrfns.h"

#include "repository/acatalogfileobject.h"
#include "repository/acataloggroupobject.h"

namespace {

IString keyOf(const ACatalogBaseObject &record, ACatalogCnrCompareFn::Kind kind)
{
  using K = ACatalogCnrCompareFn;
  const auto *file = dynamic_cast<const ACatalogFileObject *>(&record);
  const ACatalogGroupObject *shelf = file ? file->missingFromGroup() : nullptr;
  switch (kind) {
  case K::title: return record.title();
  case K::fileName: return record.fileName();
  case K::fileType: return record.hostFileType();
  case K::replaces: return record.replacesFileName();
  case K::replacedBy: return record.replacedByFileName();
  case K::missingShelfName: return shelf ? shelf->fileName() : IString();
  case K::missingShelfTitle: return shelf ? shelf->title() : IString();
  case K::referenceCount: break;
  }
  return IString();
}

int sign(long value) { return value < 0 ? -1 : value > 0 ? 1 : 0; }

}  // namespace

int ACatalogCnrCompareFn::compare(ICnrObj *first, ICnrObj *second, ICnrCtl *) const
{
  const auto *a = dynamic_cast<const ACatalogBaseObject *>(first);
  const auto *b = dynamic_cast<const ACatalogBaseObject *>(second);
  if (!a || !b) return sign(static_cast<long>(a != nullptr) - static_cast<long>(b != nullptr));
  if (kind_ == referenceCount) {
    const auto *fa = dynamic_cast<const ACatalogFileObject *>(a);
    const auto *fb = dynamic_cast<const ACatalogFileObject *>(b);
    return sign(static_cast<long>(fa ? fa->referenceCount() : 0) - static_cast<long>(fb ? fb->referenceCount() : 0));
  }
  const std::string ka = IString::upperCase(keyOf(*a, kind_)).str();
  const std::string kb = IString::upperCase(keyOf(*b, kind_)).str();
  return sign(ka.compare(kb));
}

IBase::Boolean ACatalogCnrApplyFn::apply(ICnrObj *object)
{
  if (!container_->isFiltered(object)) container_->setSelected(object, select_);
  return true;
}
