#pragma once

// IWindowStyle: a set of style bits of a window or control. Every class
// names its styles as static constants of this type (IFrameWindow::titleBar,
// IEntryField::unreadable, ...); they combine with | and take bits away with
// & ~.
class IWindowStyle {
public:
  constexpr IWindowStyle() = default;
  constexpr explicit IWindowStyle(unsigned long long bits) : bits_(bits) {}

  constexpr unsigned long long asUnsignedLong() const { return bits_; }
  constexpr bool contains(const IWindowStyle &other) const { return (bits_ & other.bits_) == other.bits_; }

  friend constexpr IWindowStyle operator|(IWindowStyle a, IWindowStyle b) { return IWindowStyle(a.bits_ | b.bits_); }
  friend constexpr IWindowStyle operator&(IWindowStyle a, IWindowStyle b) { return IWindowStyle(a.bits_ & b.bits_); }
  friend constexpr IWindowStyle operator~(IWindowStyle a) { return IWindowStyle(~a.bits_); }
  constexpr IWindowStyle &operator|=(IWindowStyle b)
  {
    bits_ |= b.bits_;
    return *this;
  }
  constexpr IWindowStyle &operator&=(IWindowStyle b)
  {
    bits_ &= b.bits_;
    return *this;
  }
  friend constexpr bool operator==(const IWindowStyle &, const IWindowStyle &) = default;

private:
  unsigned long long bits_ = 0;
};

namespace kvt::style {
// Bits shared by every window (0-7); each class has its own range above.
constexpr unsigned long long bit(int n)
{
  return 1ull << n;
}
} // namespace kvt::style
