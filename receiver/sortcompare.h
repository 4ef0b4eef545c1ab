#pragma once
// The compare classes of the Sort menu's keys: one per key, each reading
// one value of the two objects. Texts compare upper-cased by character
// codes; dates and sizes newest or largest first; objects equal for a key
// compare as 0, so the container keeps their order.
#include <memory>

#include "platform/ui/icnrctl.h"

class AColumnCompareFn : public ICnrCtl::CompareFn {
public:
  ~AColumnCompareFn() override;
};

#define KVT_COMPARE_CLASS(Name)                                                   \
  class Name : public AColumnCompareFn {                                          \
  public:                                                                         \
    int compare(ICnrObj *first, ICnrObj *second, ICnrCtl *container) const override; \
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
