#pragma once
// The count line of the notebook's pages and of a Files View.
#include "platform/base/istring.h"

namespace kvt::maintenance {

// "1 object", "0 objects", "2 objects".
inline IString objectCountWords(unsigned long count)
{
  return IString(count) + (count == 1 ? " object" : " objects");
}

} // namespace kvt::maintenance
