#include "receiver/avaskcontainer.h"

#include "foundation/baseobject.h"
#include "receiver/receiverglobals.h"
#include "receiver/views/aprocesslistwindow.h"

AVaskContainer::AVaskContainer(unsigned long id, IWindow *parent, IWindow *owner, AVaskWindow *listWindow)
    : ICnrCtl(id, parent, owner), listWindow_(listWindow)
{
}

IBase::Boolean AVaskContainer::isMoveValid(ICnrObj *, ICnrObj *, ICnrCtl *) { return true; }

IBase::Boolean AVaskContainer::moveObjectTo(ICnrObj *object, ICnrObj *, ICnrCtl *, ICnrObj *)
{
  if (auto *item = dynamic_cast<baseObject *>(object); item && aProcessListWindow)
    aProcessListWindow->addObject(item, false);
  return true;
}

ICnrObj *AVaskContainer::copyObjectTo(ICnrObj *object, ICnrObj *, ICnrCtl *, ICnrObj *)
{
  if (auto *item = dynamic_cast<baseObject *>(object); item && aProcessListWindow)
    aProcessListWindow->addObject(item, false);
  return object;
}

unsigned AVaskDragItem::supportedOperationsFor(Rendering rendering) const
{
  if (rendering == objectRendering) return sourceOperations() & copy;
  return IDMCnrItem::supportedOperationsFor(rendering) & ~static_cast<unsigned>(move);
}
