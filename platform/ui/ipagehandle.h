#pragma once

// IPageHandle: names one page of a notebook; a default handle names none.
class IPageHandle {
public:
  constexpr IPageHandle() = default;
  constexpr explicit IPageHandle(unsigned long value) : value_(value) {}
  constexpr unsigned long asUnsignedLong() const { return value_; }
  constexpr bool isValid() const { return value_ != 0; }
  friend constexpr bool operator==(const IPageHandle &, const IPageHandle &) = default;

private:
  unsigned long value_ = 0;
};

namespace kvt::ui {
// The event a notebook sends when it turns to another page; IPageSelectEvent
// reads it.
inline constexpr unsigned long pageSelectEventId = 0xC821;
}  // namespace kvt::ui
