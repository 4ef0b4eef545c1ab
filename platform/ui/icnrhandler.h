#pragma once

#include "platform/ui/icnremphasisevent.h"
#include "platform/ui/icnrevent.h"
#include "platform/ui/ihandler.h"

// ICnrHandler: what happens to the objects of the containers it handles,
// on the containers' thread. Each operation returns true when it handled
// the event. Before the handlers hear of a selection or cursor change, the
// object itself has (ICnrObj::handleSelectedChange, handleCursoredChange).
class ICnrHandler : public IHandler {
public:
  bool dispatchHandlerEvent(IEvent &event) override;

protected:
  // Enter or a double click; the event's object is null over empty space.
  virtual bool enter(ICnrEvent &event);
  virtual bool selectedChanged(ICnrEmphasisEvent &event);
  virtual bool cursoredChanged(ICnrEmphasisEvent &event);
  virtual bool scrolled(ICnrEvent &event);
  // The user opened the event's object in the tree view (not reported for
  // ICnrCtl::expand).
  virtual bool treeExpanded(ICnrEvent &event);
};
