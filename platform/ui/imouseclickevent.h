#pragma once

#include "platform/base/ipoint.h"
#include "platform/ui/ievent.h"

// IMouseClickEvent: a mouse button went down, up, or clicked once or twice
// over a window; the position is in the window, lower-left origin.
class IMouseClickEvent : public IEvent {
public:
  enum MouseButton { button1 = 1, button2 = 2, button3 = 3 };
  enum MouseAction { click = 1, doubleClick = 2, down = 3, up = 4 };

  explicit IMouseClickEvent(const IEvent &event);

  MouseButton mouseButton() const;
  MouseAction mouseAction() const;
  IPoint mousePosition() const;

  static unsigned long packButton(MouseButton button, MouseAction action);
  static unsigned long packPosition(long x, long y);
};
