#pragma once

#include "platform/ui/icontrol.h"

class IFrameWindow;

// IInfoArea: the line at the foot of a frame that shows help for what the
// mouse is over (see IFlyOverHelpHandler), or its inactive text.
class IInfoArea : public IControl {
public:
  explicit IInfoArea(IFrameWindow *frame, unsigned long id = 0);

  IInfoArea &setInactiveText(const IString &text);
  IString inactiveText() const;
};
