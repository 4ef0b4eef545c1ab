/*
 * Routes drops on a list window's container to its drop sink. Whether the drag arrives as a move
 * or a copy, the sink gets the object and the container's own contents stay unchanged; the drag
 * item withholds move, so the source keeps its objects.
 */
#include "receiver/avaskcontainer.h"

#include "foundation/baseobject.h"

AVaskContainer::AVaskContainer(unsigned long id, IWindow *parent, IWindow *owner, AVaskDropSink *dropSink)
    : ICnrCtl(id, parent, owner), dropSink_(dropSink)
{
}

IBase::Boolean AVaskContainer::isMoveValid(ICnrObj *, ICnrObj *, ICnrCtl *) { return true; }

IBase::Boolean AVaskContainer::moveObjectTo(ICnrObj *object, ICnrObj *, ICnrCtl *, ICnrObj *)
{
  if (auto *item = dynamic_cast<baseObject *>(object)) dropSink_->dropOnProcessList(item);
  return true;
}

ICnrObj *AVaskContainer::copyObjectTo(ICnrObj *object, ICnrObj *, ICnrCtl *, ICnrObj *)
{
  if (auto *item = dynamic_cast<baseObject *>(object)) dropSink_->dropOnProcessList(item);
  // Hands back the original, since no copy was made.
  return object;
}

unsigned AVaskDragItem::supportedOperationsFor(Rendering rendering) const
{
  if (rendering == objectRendering) return sourceOperations() & copy;
  return IDMCnrItem::supportedOperationsFor(rendering) & ~static_cast<unsigned>(move);
}
