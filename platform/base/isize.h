/*
 * Holds a width and height pair that starts as 0 by 0; the setters return the object so calls
 * chain, and negative values are kept as given.
 */
#pragma once

// ISize: a width and a height in pixels.
class ISize {
public:
  constexpr ISize() = default;
  constexpr ISize(long width, long height) : width_(width), height_(height) {}

  constexpr long width() const { return width_; }
  constexpr long height() const { return height_; }
  constexpr ISize &setWidth(long width) {
    width_ = width;
    return *this;
  }
  constexpr ISize &setHeight(long height) {
    height_ = height;
    return *this;
  }

  friend constexpr bool operator==(const ISize &, const ISize &) = default;

private:
  long width_ = 0;
  long height_ = 0;
};
