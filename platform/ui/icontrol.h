#pragma once

#include "platform/ui/iwindow.h"

// IControl: the base of the controls that sit in a frame or canvas.
class IControl : public IWindow {
protected:
  IControl() = default;
};
