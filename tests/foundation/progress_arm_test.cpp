/*
 * Checks the pixel where a progress bar's arm stands: value times range over maximum, cut towards
 * zero and held at range - 1.
 */
#include <gtest/gtest.h>

#include <climits>

#include "foundation/mprogressindicator.h"

// 99 * 200 / 100 gives 198, but 100 would give 200 and is held at 199. Negative values also land
// on the last pixel, not on 0. 30000000 * 300 is 9000000000, too large for 32 bits, and must still
// give 150.
TEST(ProgressArmPosition, ValueTimesRangeOverMaximum)
{
  const struct {
    const char *name;
    int value;
    unsigned long range;
    double maximum;
    unsigned long pixel;
  } cases[] = {
      {"start", 0, 200, 100, 0},
      {"half way", 50, 200, 100, 100},
      {"last value below the maximum", 99, 200, 100, 198},
      {"at the maximum: last pixel, never the range", 100, 200, 100, 199},
      {"above the maximum", 150, 200, 100, 199},
      {"cut towards zero", 1, 10, 3, 3},
      {"two thirds", 2, 300, 3, 200},
      {"maximum 1: any value from 1 on is the end", 1, 200, 1, 199},
      {"maximum below 1 counts as 1", 1, 200, 0, 199},
      {"negative value", -1, 200, 100, 199},
      {"large negative value", INT_MIN, 200, 100, 199},
      {"product beyond 32 bits", 30000000, 300, 60000000, 150},
      {"largest value", INT_MAX, 1000, INT_MAX, 999},
      {"bar without pixels", 5, 0, 100, 0},
      {"one pixel", 50, 1, 100, 0},
  };
  for (const auto &c : cases)
    EXPECT_EQ(mProgressIndicator::armPosition(c.value, c.range, c.maximum), c.pixel) << c.name;
}
