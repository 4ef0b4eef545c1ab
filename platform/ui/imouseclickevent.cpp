/*
 * Packs a mouse click into the two event parameters and unpacks it again, so the pack functions
 * and the getters must agree on the bit layout.
 */
#include "platform/ui/imouseclickevent.h"

#include <cstdint>

// parameter1: button in bits 0-7, action in bits 8-15; parameter2: x in
// the low 32 bits, y in the high 32 bits (signed).
IMouseClickEvent::IMouseClickEvent(const IEvent &event) : IEvent(event) {}

IMouseClickEvent::MouseButton IMouseClickEvent::mouseButton() const
{
  return static_cast<MouseButton>(parameter1().asUnsignedLong() & 0xff);
}

IMouseClickEvent::MouseAction IMouseClickEvent::mouseAction() const
{
  return static_cast<MouseAction>((parameter1().asUnsignedLong() >> 8) & 0xff);
}

IPoint IMouseClickEvent::mousePosition() const
{
  unsigned long v = parameter2().asUnsignedLong();
  // The cast to int32_t brings the sign back: 0xffffffff is read as -1.
  auto x = static_cast<int32_t>(static_cast<uint32_t>(v & 0xffffffffu));
  auto y = static_cast<int32_t>(static_cast<uint32_t>(v >> 32));
  return IPoint(x, y);
}

unsigned long IMouseClickEvent::packButton(MouseButton button, MouseAction action)
{
  return static_cast<unsigned long>(button) | (static_cast<unsigned long>(action) << 8);
}

unsigned long IMouseClickEvent::packPosition(long x, long y)
{
  // Going through uint32_t keeps a negative x out of y's half: (-1, 2) packs to 0x2ffffffff.
  return static_cast<unsigned long>(static_cast<uint32_t>(x)) |
         (static_cast<unsigned long>(static_cast<uint32_t>(y)) << 32);
}
