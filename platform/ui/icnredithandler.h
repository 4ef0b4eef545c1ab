#pragma once

#include "platform/ui/icnreditevent.h"
#include "platform/ui/ihandler.h"

// ICnrEditHandler: in-place edits in the containers it handles, on the
// containers' thread. beginEdit runs once the edit field is open (a
// keyboard handler may be attached to the event's edit window then);
// endEdit runs after the container has stored the edited text into the
// object, or after an edit that kept no text.
class ICnrEditHandler : public IHandler {
public:
  bool dispatchHandlerEvent(IEvent &event) override;

protected:
  virtual bool beginEdit(ICnrEditEvent &event);
  virtual bool endEdit(ICnrEditEvent &event);
};
