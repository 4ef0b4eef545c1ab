#pragma once

// The block pool of a kind of catalogue record: records come by the
// hundred thousand, and a pool costs fewer page faults than the heap.

#include "platform/os/blockpool.h"

namespace kvt::catalog {

// One pool per kind, living as long as the process: records may be freed
// by static destructors.
template <class Record> kvt::os::BlockPool &recordPool()
{
  static auto *const pool = new kvt::os::BlockPool(sizeof(Record));
  return *pool;
}

}  // namespace kvt::catalog
