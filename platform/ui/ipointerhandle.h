#pragma once

// IPointerHandle: a mouse pointer (or icon) by number. Small numbers are
// the system pointers; numbers from resourceBase up are a program's own
// resources (icon 1, pointer 3).
class IPointerHandle {
public:
  enum System : unsigned long {
    arrow = 1,
    text = 2,
    wait = 3,
    sizeHorizontal = 4,
    sizeVertical = 5,
    move = 6,
    forbidden = 7,
    pointingHand = 8,
  };
  static constexpr unsigned long resourceBase = 0x10000;

  constexpr IPointerHandle() = default;
  constexpr IPointerHandle(System system) : value_(system) {}
  static constexpr IPointerHandle fromResource(unsigned long id) { return IPointerHandle(resourceBase + id, 0); }

  constexpr unsigned long asUnsigned() const { return value_; }
  constexpr bool isValid() const { return value_ != 0; }
  constexpr bool isResource() const { return value_ >= resourceBase; }
  constexpr unsigned long resourceId() const { return isResource() ? value_ - resourceBase : 0; }

  friend constexpr bool operator==(const IPointerHandle &, const IPointerHandle &) = default;

private:
  constexpr IPointerHandle(unsigned long value, int) : value_(value) {}
  unsigned long value_ = 0;
};

// The system pointers by name, as the suite asks for them.
class ISystemPointerHandle : public IPointerHandle {
public:
  constexpr ISystemPointerHandle(System system) : IPointerHandle(system) {}
};
