/*
 * Answers the container's move and copy requests as if they had succeeded while leaving every
 * object untouched; none of the overrides looks at the parents or the source container it is
 * given.
 */
#include "maintenance/amaintenancecontainer.h"

AMaintenanceContainer::AMaintenanceContainer(unsigned long id, IWindow *parent, IWindow *owner, const IRectangle &rect,
                                             const Style &style)
    : ICnrCtl(id, parent, owner, rect, style)
{
}

ICnrCtl::Boolean AMaintenanceContainer::isMoveValid(ICnrObj *, ICnrObj *, ICnrCtl *)
{
  return true;
}

ICnrCtl::Boolean AMaintenanceContainer::moveObjectTo(ICnrObj *, ICnrObj *, ICnrCtl *, ICnrObj *)
{
  return true;
}

ICnrObj *AMaintenanceContainer::copyObjectTo(ICnrObj *object, ICnrObj *, ICnrCtl *, ICnrObj *)
{
  return object;
}
