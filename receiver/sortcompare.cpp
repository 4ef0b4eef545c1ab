/*
 * Orders two container objects by one value, with a class for each sort key and compareForKey to
 * choose among them. A compare reads its value from both objects through valueOf, which checks the
 * object's class, and hands the two values to textOrder, newestFirst or a comparison of its own. A
 * negative result puts the first object before the second. The classes keep no state here; the
 * status order also depends on the global profile.
 */
#include "receiver/sortcompare.h"

#include "foundation/aprofileobject.h"
#include "foundation/fileobject.h"
#include "foundation/groupobject.h"
#include "foundation/prodobject.h"
#include "receiver/receiverglobals.h"

namespace {

// An object of another class than the accessor's reads as an empty value.
template <class T, class Read> auto valueOf(ICnrObj *object, Read read) -> decltype(read(static_cast<T *>(nullptr)))
{
  // The cast gives null for an object of another class, and also for a null object. The empty
  // value is then "" or 0, so lists of mixed classes can be sorted by any key.
  if (auto *typed = dynamic_cast<T *>(object)) return read(typed);
  return {};
}

IString upper(const IString &text) { return IString::upperCase(text); }

// Compares bytes, not by the locale's rules. The result is exactly -1, 0 or 1, so a caller can
// reverse it by its sign.
int textOrder(const IString &a, const IString &b)
{
  if (a.str() < b.str()) return -1;
  if (b.str() < a.str()) return 1;
  return 0;
}

template <class T, class Read> int upperText(ICnrObj *first, ICnrObj *second, Read read)
{
  // The accessor's result is made an IString inside the lambda, so an object of another class
  // reads as an empty text and sorts before those with a value.
  auto value = [&](ICnrObj *o) { return upper(valueOf<T>(o, [&](T *t) { return IString(read(t)); })); };
  return textOrder(value(first), value(second));
}

// Compares instead of subtracting, since an unsigned difference would wrap. Days 5 and 3 give -1,
// so the later day comes first.
int newestFirst(unsigned long a, unsigned long b) { return a < b ? 1 : (b < a ? -1 : 0); }

} // namespace

AColumnCompareFn::~AColumnCompareFn() = default;

int AChgStatCompareFn::compare(ICnrObj *first, ICnrObj *second, ICnrCtl *) const
{
  const int order = upperText<baseObject>(first, second, [](baseObject *o) { return o->chgStat(); });
  const bool managed = vaskProfile && vaskProfile->usingLibraryManagement();
  // With library management statuses sort ascending; without it, or without a profile, the order
  // is reversed, so that blank statuses come after the marked ones.
  return managed ? order : -order;
}

int AFileDateCompareFn::compare(ICnrObj *first, ICnrObj *second, ICnrCtl *) const
{
  // An object that is not a file reads as day 0 and so comes after the dated files.
  auto day = [](ICnrObj *o) { return valueOf<fileObject>(o, [](fileObject *f) { return f->fileDateDate().julianDate(); }); };
  return newestFirst(day(first), day(second));
}

int AFileNameCompareFn::compare(ICnrObj *first, ICnrObj *second, ICnrCtl *) const
{
  return upperText<baseObject>(first, second, [](baseObject *o) { return o->fileName(); });
}

int AFileTypeCompareFn::compare(ICnrObj *first, ICnrObj *second, ICnrCtl *) const
{
  return upperText<baseObject>(first, second, [](baseObject *o) { return o->fileType(); });
}

int AGroupDateCompareFn::compare(ICnrObj *first, ICnrObj *second, ICnrCtl *) const
{
  auto day = [](ICnrObj *o) { return valueOf<groupObject>(o, [](groupObject *g) { return g->groupDateDate().julianDate(); }); };
  return newestFirst(day(first), day(second));
}

int AGroupNameCompareFn::compare(ICnrObj *first, ICnrObj *second, ICnrCtl *) const
{
  return upperText<groupObject>(first, second, [](groupObject *o) { return o->groupName(); });
}

int ALanguageCompareFn::compare(ICnrObj *first, ICnrObj *second, ICnrCtl *) const
{
  return upperText<fileObject>(first, second, [](fileObject *o) { return o->language(); });
}

int AObjectTypeCompareFn::compare(ICnrObj *first, ICnrObj *second, ICnrCtl *) const
{
  return upperText<baseObject>(first, second, [](baseObject *o) { return o->objectType(); });
}

int AOrderNumberCompareFn::compare(ICnrObj *first, ICnrObj *second, ICnrCtl *) const
{
  auto value = [](ICnrObj *o) { return upper(valueOf<fileObject>(o, [](fileObject *f) { return f->orderNumber(); })); };
  const IString a = value(first), b = value(second);
  // Equal values must be settled first: two "N/A" would otherwise give 1 whichever of them came
  // first, which is no valid order for a sort.
  if (a.str() == b.str()) return 0;
  // "N/A" goes behind the real numbers; by its characters alone it would stand among them. The
  // values are upper-cased, so "n/a" counts too.
  if (a.str() == "N/A") return 1;
  if (b.str() == "N/A") return -1;
  return textOrder(a, b);
}

int AProductNumberCompareFn::compare(ICnrObj *first, ICnrObj *second, ICnrCtl *) const
{
  // Numbers are compared as text, so "100" comes before "99".
  return upperText<prodObject>(first, second, [](prodObject *o) { return o->productNumber(); });
}

int ASizeCompareFn::compare(ICnrObj *first, ICnrObj *second, ICnrCtl *) const
{
  auto size = [](ICnrObj *o) { return valueOf<baseObject>(o, [](baseObject *b) { return b->size(); }); };
  const double a = size(first), b = size(second);
  // Largest first: sizes 2.5 and 1.0 give -1.
  return a < b ? 1 : (a > b ? -1 : 0);
}

int ATitleCompareFn::compare(ICnrObj *first, ICnrObj *second, ICnrCtl *) const
{
  return upperText<baseObject>(first, second, [](baseObject *o) { return o->title(); });
}

namespace kvt::receiver {

std::unique_ptr<AColumnCompareFn> compareForKey(int key)
{
  // Each call makes a new object that the caller owns. A caller has to test for null before using
  // the result.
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
