#pragma once

#include "platform/ui/icnrevent.h"

// ICnrEmphasisEvent: an object gained or lost the selection or the cursor.
class ICnrEmphasisEvent : public ICnrEvent {
public:
  explicit ICnrEmphasisEvent(const IEvent &event);
  bool isSelectedChange() const { return eventId() == selectedChangeId; }
  bool isCursoredChange() const { return eventId() == cursoredChangeId; }
  // True when the object gained it.
  bool acquired() const;
};
