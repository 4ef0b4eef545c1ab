#pragma once
// AVaskContainer: the container of every list window. Objects dropped on it
// are not copied into it: they go to the Process List, once each.
// AVaskDragItem: the drag item of the list windows; a drop of list objects
// is always a copy.
#include "platform/ui/icnrctl.h"
#include "platform/ui/idmcnritem.h"

class baseObject;

// Where the container sends the objects dropped on it; the list window that
// owns the container implements it.
class AVaskDropSink {
public:
  // Lists the object in the Process List, unless it stands there already.
  virtual void dropOnProcessList(baseObject *object) = 0;

protected:
  ~AVaskDropSink() = default;
};

class AVaskContainer : public ICnrCtl {
public:
  AVaskContainer(unsigned long id, IWindow *parent, IWindow *owner, AVaskDropSink *dropSink);
  Boolean isMoveValid(ICnrObj *object, ICnrObj *newParent, ICnrCtl *source) override;
  Boolean moveObjectTo(ICnrObj *object, ICnrObj *newParent, ICnrCtl *source, ICnrObj *after) override;
  ICnrObj *copyObjectTo(ICnrObj *object, ICnrObj *newParent, ICnrCtl *source, ICnrObj *after) override;

private:
  AVaskDropSink *dropSink_;
};

class AVaskDragItem : public IDMCnrItem {
public:
  explicit AVaskDragItem(const IDMCnrItem &sourceItem) : IDMCnrItem(sourceItem) {}
  unsigned supportedOperationsFor(Rendering rendering) const override;
};
