/*
 * Checks a rectangle whose y axis grows upwards: corner ordering, containment, moved and resized
 * copies, and conversion to and from a top-left origin.
 */
#include "platform/base/irectangle.h"

#include <gtest/gtest.h>

namespace {

TEST(IRectangle, OrdersCornersAndMeasures) {
  IRectangle r(IPoint(30, 354), ISize(512, 384));
  EXPECT_EQ(r.left(), 30);
  EXPECT_EQ(r.bottom(), 354);
  EXPECT_EQ(r.right(), 542);
  EXPECT_EQ(r.top(), 738);
  EXPECT_EQ(r.size(), ISize(512, 384));
  EXPECT_EQ(IRectangle(542, 738, 30, 354), r);  // corners in any order
  EXPECT_EQ(IRectangle(IPoint(542, 354), IPoint(30, 738)), r);
  EXPECT_TRUE(r.contains(IPoint(30, 354)));
  // The right edge is exclusive: 30 + 512 = 542 is already outside.
  EXPECT_FALSE(r.contains(IPoint(542, 354)));
  EXPECT_EQ(IRectangle(r).moveTo(IPoint(0, 0)).topRight(), IPoint(512, 384));
  // Resizing keeps the bottom-left corner, so the top right becomes 30 + 10 and 354 + 20.
  EXPECT_EQ(IRectangle(r).sizeTo(ISize(10, 20)).topRight(), IPoint(40, 374));
  EXPECT_EQ(IRectangle(r).moveBy(IPoint(-30, 1)).bottomLeft(), IPoint(0, 355));
}

TEST(IRectangle, ConvertsToTopLeftOrigin) {
  struct Case {
    IRectangle rect;
    long parentHeight;
    IRectangle::TopLeft expected;
  } cases[] = {
      // A 512 x 384 frame at (30, H - 414) on a 768 high desktop sits 30 below the top.
      {IRectangle(IPoint(30, 768 - 414), ISize(512, 384)), 768, {30, 30, 512, 384}},
      {IRectangle(IPoint(0, 0), ISize(100, 50)), 50, {0, 0, 100, 50}},
      {IRectangle(IPoint(0, 0), ISize(100, 50)), 600, {0, 550, 100, 50}},
      {IRectangle(IPoint(5, 700), ISize(10, 200)), 768, {5, -132, 10, 200}},  // partly above the parent
  };
  for (const auto &c : cases) {
    // The top is parentHeight - bottom - height, for example 768 - 700 - 200 = -132, so negative
    // tops must survive both directions.
    EXPECT_EQ(c.rect.toTopLeft(c.parentHeight), c.expected);
    EXPECT_EQ(IRectangle::fromTopLeft(c.expected, c.parentHeight), c.rect);
  }
}

}  // namespace
