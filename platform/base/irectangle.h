#pragma once

#include "platform/base/ipoint.h"
#include "platform/base/isize.h"

// IRectangle: an axis-aligned rectangle in the layer's coordinates, origin
// at the lower-left corner, y growing upward. min* is inclusive and max* is
// exclusive, so width = maxX - minX. Construction from two corners orders
// them, whichever corners are given.
class IRectangle {
public:
  // The same rectangle in a parent whose origin is the top-left corner and
  // whose y grows downward (what window systems place windows with).
  struct TopLeft {
    long x = 0;
    long y = 0;
    long width = 0;
    long height = 0;
    friend constexpr bool operator==(const TopLeft &, const TopLeft &) = default;
  };

  constexpr IRectangle() = default;
  constexpr IRectangle(long x1, long y1, long x2, long y2)
      : minX_(x1 < x2 ? x1 : x2), minY_(y1 < y2 ? y1 : y2), maxX_(x1 < x2 ? x2 : x1), maxY_(y1 < y2 ? y2 : y1) {}
  constexpr IRectangle(const IPoint &corner1, const IPoint &corner2)
      : IRectangle(corner1.x(), corner1.y(), corner2.x(), corner2.y()) {}
  // bottomLeft with a size; a negative size extends left or down.
  constexpr IRectangle(const IPoint &bottomLeft, const ISize &size)
      : IRectangle(bottomLeft.x(), bottomLeft.y(), bottomLeft.x() + size.width(), bottomLeft.y() + size.height()) {}

  constexpr long minX() const { return minX_; }
  constexpr long minY() const { return minY_; }
  constexpr long maxX() const { return maxX_; }
  constexpr long maxY() const { return maxY_; }
  constexpr long left() const { return minX_; }
  constexpr long bottom() const { return minY_; }
  constexpr long right() const { return maxX_; }
  constexpr long top() const { return maxY_; }
  constexpr long width() const { return maxX_ - minX_; }
  constexpr long height() const { return maxY_ - minY_; }
  constexpr ISize size() const { return ISize(width(), height()); }
  constexpr IPoint bottomLeft() const { return IPoint(minX_, minY_); }
  constexpr IPoint topRight() const { return IPoint(maxX_, maxY_); }
  constexpr IPoint topLeft() const { return IPoint(minX_, maxY_); }
  constexpr IPoint bottomRight() const { return IPoint(maxX_, minY_); }
  constexpr bool isEmpty() const { return width() == 0 || height() == 0; }
  constexpr bool contains(const IPoint &p) const {
    return p.x() >= minX_ && p.x() < maxX_ && p.y() >= minY_ && p.y() < maxY_;
  }

  // Keep the size, put the lower-left corner at p.
  constexpr IRectangle &moveTo(const IPoint &p) {
    *this = IRectangle(p, size());
    return *this;
  }
  constexpr IRectangle &moveBy(const IPoint &delta) { return moveTo(bottomLeft() + delta); }
  // Keep the lower-left corner, change the size.
  constexpr IRectangle &sizeTo(const ISize &s) {
    *this = IRectangle(bottomLeft(), s);
    return *this;
  }

  constexpr TopLeft toTopLeft(long parentHeight) const {
    return TopLeft{minX_, parentHeight - maxY_, width(), height()};
  }
  static constexpr IRectangle fromTopLeft(const TopLeft &r, long parentHeight) {
    return IRectangle(IPoint(r.x, parentHeight - r.y - r.height), ISize(r.width, r.height));
  }

  friend constexpr bool operator==(const IRectangle &, const IRectangle &) = default;

private:
  long minX_ = 0;
  long minY_ = 0;
  long maxX_ = 0;
  long maxY_ = 0;
};
