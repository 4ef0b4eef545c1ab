#pragma once

#include "platform/ui/ievent.h"

// IKeyboardEvent: a key pressed in a window: a character, a virtual key or
// both (Enter is the character 13 and the virtual key newLine).
class IKeyboardEvent : public IEvent {
public:
  enum VirtualKey {
    none = 0,
    backSpace, tab, backTab, newLine, enter, esc, space, pageUp, pageDown, end, home,
    left, up, right, down, insert, deleteKey,
    f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12,
  };
  enum Modifier { shift = 1, ctrl = 2, alt = 4 };

  explicit IKeyboardEvent(const IEvent &event);

  bool isCharacter() const { return character() != 0; }
  char character() const;
  bool isVirtual() const { return virtualKey() != none; }
  VirtualKey virtualKey() const;
  bool isShiftDown() const { return modifiers() & shift; }
  bool isCtrlDown() const { return modifiers() & ctrl; }
  bool isAltDown() const { return modifiers() & alt; }

  // Packing of the parameters, for the layer's own use.
  static unsigned long pack(char character, VirtualKey key, unsigned modifiers);

private:
  unsigned modifiers() const;
};
