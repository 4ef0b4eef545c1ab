#pragma once

#include "platform/base/istring.h"
#include "platform/ui/ipointerhandle.h"

// IResourceLibrary: the running program's resources: its string table
// (texts by number), its icon and its mouse pointers.
class IResourceLibrary {
public:
  // Throws IAccessError when the program carries no text with this number.
  IString loadString(unsigned long id) const;
  bool hasString(unsigned long id) const;
  IPointerHandle loadIcon(unsigned long id) const;
  IPointerHandle loadPointer(unsigned long id) const;
};
