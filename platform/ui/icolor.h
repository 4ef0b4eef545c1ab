#pragma once

// IColor: a colour by its red, green and blue parts, or one of the
// numbered system colours that windows take by number (15 is pale grey, the
// dialog background).
class IColor {
public:
  enum Color {
    white = -2,
    black = -1,
    background = 0,
    blue = 1,
    red = 2,
    pink = 3,
    green = 4,
    cyan = 5,
    yellow = 6,
    neutral = 7,
    darkGray = 8,
    darkBlue = 9,
    darkRed = 10,
    darkPink = 11,
    darkGreen = 12,
    darkCyan = 13,
    brown = 14,
    paleGray = 15,
  };

  constexpr IColor(unsigned char red, unsigned char green, unsigned char blue) : r_(red), g_(green), b_(blue) {}
  IColor(Color value);

  constexpr unsigned char redMix() const { return r_; }
  constexpr unsigned char greenMix() const { return g_; }
  constexpr unsigned char blueMix() const { return b_; }

  friend constexpr bool operator==(const IColor &, const IColor &) = default;

private:
  unsigned char r_ = 0;
  unsigned char g_ = 0;
  unsigned char b_ = 0;
};
