#include "platform/ui/idmcnritem.h"

#include "platform/ui/icnrctl.h"

IDMCnrItem::IDMCnrItem(ICnrObj *object, ICnrCtl *sourceContainer, unsigned sourceOperations)
    : object_(object), source_(sourceContainer), sourceHandle_(sourceContainer ? sourceContainer->handle() : 0),
      operations_(sourceOperations)
{
}

IDMCnrItem::IDMCnrItem(const IDMCnrItem &sourceItem) = default;

IDMCnrItem::~IDMCnrItem() = default;

unsigned IDMCnrItem::supportedOperationsFor(Rendering) const
{
  return operations_;
}
