#pragma once

#include <cstdint>

// IEventData: one word of data that goes with an event or notification,
// read back as a number or as a pointer.
class IEventData {
public:
  constexpr IEventData() = default;
  constexpr IEventData(int value) : value_(static_cast<std::uintptr_t>(static_cast<long>(value))) {}
  constexpr IEventData(unsigned long value) : value_(value) {}
  IEventData(void *pointer) : value_(reinterpret_cast<std::uintptr_t>(pointer)) {}

  constexpr unsigned long asUnsignedLong() const { return static_cast<unsigned long>(value_); }
  void *asPointer() const { return reinterpret_cast<void *>(value_); }

  friend constexpr bool operator==(const IEventData &, const IEventData &) = default;

private:
  std::uintptr_t value_ = 0;
};
