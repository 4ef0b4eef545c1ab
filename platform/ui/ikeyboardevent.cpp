/*
 * Unpacks a key event from the single number that pack builds; the shifts and masks of the getters
 * must mirror those of pack.
 */
#include "platform/ui/ikeyboardevent.h"

// parameter1: the character in bits 0-7, the virtual key in bits 8-15,
// the modifiers in bits 16-19.
IKeyboardEvent::IKeyboardEvent(const IEvent &event) : IEvent(event) {}

char IKeyboardEvent::character() const
{
  return static_cast<char>(parameter1().asUnsignedLong() & 0xff);
}

IKeyboardEvent::VirtualKey IKeyboardEvent::virtualKey() const
{
  return static_cast<VirtualKey>((parameter1().asUnsignedLong() >> 8) & 0xff);
}

unsigned IKeyboardEvent::modifiers() const
{
  return static_cast<unsigned>((parameter1().asUnsignedLong() >> 16) & 0xf);
}

unsigned long IKeyboardEvent::pack(char character, VirtualKey key, unsigned modifiers)
{
  // A negative char would spread ones over the key and modifier bits; through unsigned char, -23
  // packs as 0xE9.
  return static_cast<unsigned char>(character) | (static_cast<unsigned long>(key) << 8) |
         (static_cast<unsigned long>(modifiers & 0xf) << 16);
}
