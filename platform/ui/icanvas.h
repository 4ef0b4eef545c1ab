#pragma once

#include "platform/ui/icontrol.h"

// ICanvas: a plain area whose children sit at the rectangles they are given
// (lower-left origin); they keep their distance from the bottom edge when
// the canvas changes size.
class ICanvas : public IControl {
public:
  static Style defaultStyle();

  ICanvas(unsigned long id, IWindow *parent, IWindow *owner, const IRectangle &rect = IRectangle(),
          const Style &style = defaultStyle());

protected:
  ICanvas() = default;
};
