#pragma once

// IPoint: a point in pixels. The layer's coordinates have their origin at
// the lower-left corner and y grows upward.
class IPoint {
public:
  constexpr IPoint() = default;
  constexpr IPoint(long x, long y) : x_(x), y_(y) {}

  constexpr long x() const { return x_; }
  constexpr long y() const { return y_; }
  constexpr IPoint &setX(long x) {
    x_ = x;
    return *this;
  }
  constexpr IPoint &setY(long y) {
    y_ = y;
    return *this;
  }

  friend constexpr bool operator==(const IPoint &, const IPoint &) = default;
  friend constexpr IPoint operator+(const IPoint &a, const IPoint &b) { return IPoint(a.x_ + b.x_, a.y_ + b.y_); }
  friend constexpr IPoint operator-(const IPoint &a, const IPoint &b) { return IPoint(a.x_ - b.x_, a.y_ - b.y_); }

private:
  long x_ = 0;
  long y_ = 0;
};
