#pragma once

#include "platform/ui/isettingbutton.h"

// ICheckBox: a choice that is on or off.
class ICheckBox : public ISettingButton {
public:
  static Style defaultStyle();

  ICheckBox(unsigned long id, IWindow *parent, IWindow *owner, const IRectangle &rect = IRectangle(),
            const Style &style = defaultStyle());
};
