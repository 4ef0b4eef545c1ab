/*
 * A control built from an icon handle or given one later; the default handle leaves it empty until
 * setIcon is called.
 */
#pragma once

#include "platform/ui/icontrol.h"

// IIconControl: shows an icon.
class IIconControl : public IControl {
public:
  static Style defaultStyle();

  IIconControl(unsigned long id, IWindow *parent, IWindow *owner, const IPointerHandle &icon = IPointerHandle(),
               const IRectangle &rect = IRectangle(), const Style &style = defaultStyle());

  IIconControl &setIcon(const IPointerHandle &icon);
};
