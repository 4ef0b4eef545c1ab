/*
 * Turns a numbered system colour into its red, green and blue parts by table lookup.
 */
#include "platform/ui/icolor.h"

IColor::IColor(Color value)
{
  struct Rgb {
    unsigned char r, g, b;
  };
  // Indexed from white (-2) to pale grey (15).
  static constexpr Rgb table[] = {
      {255, 255, 255}, {0, 0, 0},     {255, 255, 255}, {0, 0, 255},   {255, 0, 0},   {255, 0, 255},
      {0, 255, 0},     {0, 255, 255}, {255, 255, 0},   {0, 0, 0},     {128, 128, 128}, {0, 0, 128},
      {128, 0, 0},     {128, 0, 128}, {0, 128, 0},     {0, 128, 128}, {128, 128, 0}, {192, 192, 192},
  };
  // Adding 2 maps -2..15 to 0..17, so paleGray (15) reads entry 17, {192, 192, 192}. A number
  // outside that range takes entry 1, black.
  int index = static_cast<int>(value) + 2;
  if (index < 0 || index >= static_cast<int>(sizeof table / sizeof table[0]))
    index = 1;
  r_ = table[index].r;
  g_ = table[index].g;
  b_ = table[index].b;
}
