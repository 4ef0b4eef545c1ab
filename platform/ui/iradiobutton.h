#pragma once

#include "platform/ui/isettingbutton.h"

// IRadioButton: one choice of a group. A radio button with the group style
// starts a new group among its parent's radio buttons; the following ones
// (in the order they are made) join it. Selecting one deselects the others.
class IRadioButton : public ISettingButton {
public:
  static Style defaultStyle();

  IRadioButton(unsigned long id, IWindow *parent, IWindow *owner, const IRectangle &rect = IRectangle(),
               const Style &style = defaultStyle());
};
