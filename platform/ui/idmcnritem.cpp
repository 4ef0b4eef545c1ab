/*
 * Carries a dragged object with its source and the operations the source allows.
 */
#include "platform/ui/idmcnritem.h"

// Without a source container the handle is stored as 0, whatever was passed.
IDMCnrItem::IDMCnrItem(ICnrObj *object, ICnrCtl *sourceContainer, unsigned long sourceHandle,
                       unsigned sourceOperations)
    : object_(object), source_(sourceContainer), sourceHandle_(sourceContainer ? sourceHandle : 0),
      operations_(sourceOperations)
{
}

IDMCnrItem::IDMCnrItem(const IDMCnrItem &sourceItem) = default;

IDMCnrItem::~IDMCnrItem() = default;

// Ignores the rendering; an override can narrow the operations for each.
unsigned IDMCnrItem::supportedOperationsFor(Rendering) const
{
  return operations_;
}
