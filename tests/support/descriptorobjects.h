// The objects that a descriptor reading leaves in its tables belong to the
// caller (in the receiver); tests and benchmarks free them here.
#pragma once

#include <unordered_set>

#include "descriptor/adescriptor.h"
#include "foundation/baseobject.h"

namespace kvt::test {

// Deletes every object in the product, shelf and element tables once (an
// object may stand in more than one table) and empties the tables.
inline void deleteReadObjects(ADescriptor &d)
{
  std::unordered_set<baseObject *> objects;
  for (auto *p : d.prdTable)
    if (p) objects.insert(p);
  for (auto *p : d.grpTable)
    if (p) objects.insert(p);
  for (auto *p : d.elmTable)
    if (p) objects.insert(p);
  for (auto *o : objects) delete o;
  for (auto &p : d.prdTable) p = nullptr;
  for (auto &p : d.grpTable) p = nullptr;
  for (auto &p : d.elmTable) p = nullptr;
}

} // namespace kvt::test
