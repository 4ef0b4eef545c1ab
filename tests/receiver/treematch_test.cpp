// Where a found text lies in the tree view and the scrolls that bring it in
// sight, as the rows of the checks in their order.
#include <gtest/gtest.h>

#include "receiver/treematch.h"

namespace {

using namespace kvt::receiver;

TEST(TreeMatch, MatchRectangleAndItsCentre)
{
  const IRectangle text(100, 40, 300, 56);
  const IRectangle match = matchRectangle(text, 30, 50);
  EXPECT_EQ(match, IRectangle(130, 40, 180, 56));
  EXPECT_EQ(centreOf(match), IPoint(155, 48));
}

TEST(TreeMatch, ScrollsByCheck)
{
  const IRectangle area(0, 0, 400, 300);
  struct Row {
    const char *why;
    IRectangle match;
    int check;
    bool scrolls;
    bool vertical;
    long amount;
  } rows[] = {
      {"inside: no scroll", IRectangle(50, 50, 90, 66), 0, false, false, 0},
      {"below the area", IRectangle(50, -30, 90, -14), 0, true, true, 30},
      {"above the area", IRectangle(50, 310, 90, 326), 1, true, true, -26},
      {"near the right edge: 10 pixels inside", IRectangle(380, 50, 420, 66), 2, true, false, 30},
      {"near the left edge", IRectangle(5, 50, 45, 66), 3, true, false, -5},
      {"right check passes a match well inside", IRectangle(300, 50, 389, 66), 2, false, false, 0},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.why);
    const auto step = scrollFor(row.check, area, row.match);
    ASSERT_EQ(step.has_value(), row.scrolls);
    if (!step) continue;
    EXPECT_EQ(step->vertical, row.vertical);
    EXPECT_EQ(step->amount, row.amount);
  }
}

} // namespace
