#pragma once
// The compare classes of the Sort menu's keys: one per key, each reading
// one value of the two objects. Texts compare upper-cased by character
// codes; dates and sizes newest or largest first; objects equal for a key
// compare as 0, so the container keeps their order.
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/ui/icnrctl.h"

class AColumnCompareFn : public ICnrCtl::CompareFn {
public:
  // The value one object is compared by: a text or a number.
  struct Key {
    std::string text;
    double number = 0;
  };
  ~AColumnCompareFn() override;
  int compare(ICnrObj *first, ICnrObj *second, ICnrCtl *container) const override;
  // Reads the values of these objects once, so that a sort of many objects
  // does not read them at every comparison.
  void prepare(const std::vector<ICnrObj *> &objects);
  // The container's key form stays callable beside this one.
  using ICnrCtl::CompareFn::keyOf;
  virtual Key keyOf(ICnrObj *object) const = 0;
  virtual int compareKeys(const Key &a, const Key &b) const = 0;

private:
  std::unordered_map<ICnrObj *, Key> keys_;
};

#define KVT_COMPARE_CLASS(Name)                                    \
  class Name : public AColumnCompareFn {                           \
  public:                                                          \
    Key keyOf(ICnrObj *object) const override;                     \
    int compareKeys(const Key &a, const Key &b) const override;    \
  };
KVT_COMPARE_CLASS(AChgStatCompareFn)
KVT_COMPARE_CLASS(AFileDateCompareFn)
KVT_COMPARE_CLASS(AFileNameCompareFn)
KVT_COMPARE_CLASS(AFileTypeCompareFn)
KVT_COMPARE_CLASS(AGroupDateCompareFn)
KVT_COMPARE_CLASS(AGroupNameCompareFn)
KVT_COMPARE_CLASS(ALanguageCompareFn)
KVT_COMPARE_CLASS(AObjectTypeCompareFn)
KVT_COMPARE_CLASS(AOrderNumberCompareFn)
KVT_COMPARE_CLASS(AProductNumberCompareFn)
KVT_COMPARE_CLASS(ASizeCompareFn)
KVT_COMPARE_CLASS(ATitleCompareFn)
#undef KVT_COMPARE_CLASS

namespace kvt::receiver {
// The compare of a sort key (1-13); null for 8 and keys outside.
std::unique_ptr<AColumnCompareFn> compareForKey(int key);
} // namespace kvt::receiver
