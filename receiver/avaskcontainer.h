#pragma once
// AVaskContainer: the container of every list window. Objects dropped on it
// are not copied into it: they go to the Process List, once each.
// AVaskDragItem: the drag item of the list windows; a drop of list objects
// is always a copy.
#include "platform/ui/icnrctl.h"
#include "platform/ui/idmcnritem.h"

class AVaskWindow;

class AVaskContainer : public ICnrCtl {
public:
  AVaskContainer(unsigned long id, IWindow *parent, IWindow *owner, AVaskWindow *listWindow);
  AVaskWindow *listWindow() const { return listWindow_; }
  Boolean isMoveValid(ICnrObj *object, ICnrObj *newParent, ICnrCtl *source) override;
  Boolean moveObjectTo(ICnrObj *object, ICnrObj *newParent, ICnrCtl *source, ICnrObj *after) override;
  ICnrObj *copyObjectTo(ICnrObj *object, ICnrObj *newParent, ICnrCtl *source, ICnrObj *after) override;

private:
  AVaskWindow *listWindow_;
};

class AVaskDragItem : public IDMCnrItem {
public:
  explicit AVaskDragItem(const IDMCnrItem &sourceItem) : IDMCnrItem(sourceItem) {}
  unsigned supportedOperationsFor(Rendering rendering) const override;
};
