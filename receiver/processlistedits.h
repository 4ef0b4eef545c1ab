#pragma once
// What the views do to the Process List: add and take out objects. The
// Process List window is one; the views reach the one in use through
// processListEdits (receiverglobals.h), so that they need nothing of it.
#include "platform/base/ibase.h"

class ICnrCtl;
class baseObject;

namespace kvt::receiver {

class ProcessListEdits {
public:
  // False when the object is listed already (added) or not listed
  // (removed). With more false the list is renumbered and redrawn at once.
  virtual IBase::Boolean addObject(baseObject *object, IBase::Boolean more) = 0;
  virtual IBase::Boolean removeObject(baseObject *object, IBase::Boolean more) = 0;
  // The source's selected objects: those its filter shows (added), hidden
  // ones too (removed).
  virtual IBase::Boolean addSelected(ICnrCtl *source) = 0;
  virtual IBase::Boolean removeSelected(ICnrCtl *source) = 0;

protected:
  ~ProcessListEdits() = default;
};

} // namespace kvt::receiver
