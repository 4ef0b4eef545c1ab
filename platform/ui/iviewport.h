#pragma once

#include "platform/ui/icontrol.h"

// IViewPort: a window that shows part of a larger one. Its child windows
// sit one below the other at their preferred size; when they need more
// room than the view port has, scroll bars let the user move over them.
class IViewPort : public IControl {
public:
  static Style defaultStyle();  // visible

  IViewPort(unsigned long id, IWindow *parent, IWindow *owner, const IRectangle &rect = IRectangle(),
            const Style &style = defaultStyle());
};
