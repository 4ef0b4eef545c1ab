#include "receiver/sortcompare.h"

#include "foundation/aprofileobject.h"
#include "foundation/fileobject.h"
#include "foundation/groupobject.h"
#include "foundation/prodobject.h"
#include "receiver/receiverglobals.h"

namespace {

using Key = AColumnCompareFn::Key;

// An object of another class than the accessor's reads as an empty value.
template <class T, class Read> Key textKey(ICnrObj *object, Read read)
{
  Key key;
  if (auto *typed = dynamic_cast<T *>(object)) key.text = IString::upperCase(IString(read(typed))).str();
  return key;
}

template <class T, class Read> Key numberKey(ICnrObj *object, Read read)
{
  Key key;
  if (auto *typed = dynamic_cast<T *>(object)) key.number = static_cast<double>(read(typed));
  return key;
}

// Character codes, ascending.
int textOrder(const Key &a, const Key &b)
{
  const int c = a.text.compare(b.text);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// Newest or largest first.
int descending(const Key &a, const Key &b) { return a.number < b.number ? 1 : (b.number < a.number ? -1 : 0); }

} // namespace

AColumnCompareFn::~AColumnCompareFn() = default;

int AColumnCompareFn::compare(ICnrObj *first, ICnrObj *second, ICnrCtl *) const
{
  if (!keys_.empty()) {
    const auto a = keys_.find(first), b = keys_.find(second);
    if (a != keys_.end() && b != keys_.end()) return compareKeys(a->second, b->second);
  }
  return compareKeys(keyOf(first), keyOf(second));
}

void AColumnCompareFn::prepare(const std::vector<ICnrObj *> &objects)
{
  keys_.clear();
  keys_.reserve(objects.size());
  for (ICnrObj *object : objects) keys_.emplace(object, keyOf(object));
}

Key AChgStatCompareFn::keyOf(ICnrObj *o) const { return textKey<baseObject>(o, [](baseObject *b) { return b->chgStat(); }); }
int AChgStatCompareFn::compareKeys(const Key &a, const Key &b) const
{
  const bool managed = vaskProfile && vaskProfile->usingLibraryManagement();
  return managed ? textOrder(a, b) : -textOrder(a, b);
}

Key AFileDateCompareFn::keyOf(ICnrObj *o) const
{
  return numberKey<fileObject>(o, [](fileObject *f) { return f->fileDateDate().julianDate(); });
}
int AFileDateCompareFn::compareKeys(const Key &a, const Key &b) const { return descending(a, b); }

Key AFileNameCompareFn::keyOf(ICnrObj *o) const { return textKey<baseObject>(o, [](baseObject *b) { return b->fileName(); }); }
int AFileNameCompareFn::compareKeys(const Key &a, const Key &b) const { return textOrder(a, b); }

Key AFileTypeCompareFn::keyOf(ICnrObj *o) const { return textKey<baseObject>(o, [](baseObject *b) { return b->fileType(); }); }
int AFileTypeCompareFn::compareKeys(const Key &a, const Key &b) const { return textOrder(a, b); }

Key AGroupDateCompareFn::keyOf(ICnrObj *o) const
{
  return numberKey<groupObject>(o, [](groupObject *g) { return g->groupDateDate().julianDate(); });
}
int AGroupDateCompareFn::compareKeys(const Key &a, const Key &b) const { return descending(a, b); }

Key AGroupNameCompareFn::keyOf(ICnrObj *o) const { return textKey<groupObject>(o, [](groupObject *g) { return g->groupName(); }); }
int AGroupNameCompareFn::compareKeys(const Key &a, const Key &b) const { return textOrder(a, b); }

Key ALanguageCompareFn::keyOf(ICnrObj *o) const { return textKey<fileObject>(o, [](fileObject *f) { return f->language(); }); }
int ALanguageCompareFn::compareKeys(const Key &a, const Key &b) const { return textOrder(a, b); }

Key AObjectTypeCompareFn::keyOf(ICnrObj *o) const { return textKey<baseObject>(o, [](baseObject *b) { return b->objectType(); }); }
int AObjectTypeCompareFn::compareKeys(const Key &a, const Key &b) const { return textOrder(a, b); }

Key AOrderNumberCompareFn::keyOf(ICnrObj *o) const { return textKey<fileObject>(o, [](fileObject *f) { return f->orderNumber(); }); }
// "N/A" (in any case) after every other value, the empty one included.
int AOrderNumberCompareFn::compareKeys(const Key &a, const Key &b) const
{
  if (a.text == b.text) return 0;
  if (a.text == "N/A") return 1;
  if (b.text == "N/A") return -1;
  return textOrder(a, b);
}

Key AProductNumberCompareFn::keyOf(ICnrObj *o) const
{
  return textKey<prodObject>(o, [](prodObject *p) { return p->productNumber(); });
}
int AProductNumberCompareFn::compareKeys(const Key &a, const Key &b) const { return textOrder(a, b); }

Key ASizeCompareFn::keyOf(ICnrObj *o) const { return numberKey<baseObject>(o, [](baseObject *b) { return b->size(); }); }
int ASizeCompareFn::compareKeys(const Key &a, const Key &b) const { return descending(a, b); }

Key ATitleCompareFn::keyOf(ICnrObj *o) const { return textKey<baseObject>(o, [](baseObject *b) { return b->title(); }); }
int ATitleCompareFn::compareKeys(const Key &a, const Key &b) const { return textOrder(a, b); }

namespace kvt::receiver {

std::unique_ptr<AColumnCompareFn> compareForKey(int key)
{
  switch (key) {
    case 1: return std::make_unique<AChgStatCompareFn>();
    case 2: return std::make_unique<AFileDateCompareFn>();
    case 3: return std::make_unique<AFileNameCompareFn>();
    case 4: return std::make_unique<AFileTypeCompareFn>();
    case 5: return std::make_unique<AGroupDateCompareFn>();
    case 6: return std::make_unique<AGroupNameCompareFn>();
    case 7: return std::make_unique<ALanguageCompareFn>();
    case 9: return std::make_unique<AObjectTypeCompareFn>();
    case 10: return std::make_unique<AOrderNumberCompareFn>();
    case 11: return std::make_unique<AProductNumberCompareFn>();
    case 12: return std::make_unique<ASizeCompareFn>();
    case 13: return std::make_unique<ATitleCompareFn>();
    default: return nullptr;
  }
}

} // namespace kvt::receiver
