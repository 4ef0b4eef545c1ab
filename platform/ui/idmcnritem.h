#pragma once

// IDMCnrItem: one object of a container being dragged onto another
// container. The target asks each item which operations it allows; the
// drop menu then offers what all items allow. A container's drag item
// provider makes the items of the objects dropped on it from the source
// items, so a program can narrow the operations.

#include "platform/base/ibase.h"

class ICnrCtl;
class ICnrObj;

class IDMCnrItem : public IBase {
public:
  enum Operation : unsigned { noOperation = 0, copy = 1, move = 2 };
  // How the dragged data is handed over: as the object itself, within the
  // program, or as nothing (a discard).
  enum Rendering { objectRendering, discardRendering };

  // sourceHandle: the source container's window handle.
  IDMCnrItem(ICnrObj *object, ICnrCtl *sourceContainer, unsigned long sourceHandle, unsigned sourceOperations);
  IDMCnrItem(const IDMCnrItem &sourceItem);
  IDMCnrItem &operator=(const IDMCnrItem &) = delete;
  virtual ~IDMCnrItem();

  ICnrObj *object() const { return object_; }
  ICnrCtl *sourceContainer() const { return source_; }
  unsigned long sourceHandle() const { return sourceHandle_; }
  // What the source allows (Operation bits).
  unsigned sourceOperations() const { return operations_; }

  // The operations this item allows for a rendering; the source's.
  virtual unsigned supportedOperationsFor(Rendering rendering) const;

private:
  ICnrObj *object_;
  ICnrCtl *source_;
  unsigned long sourceHandle_;
  unsigned operations_;
};
