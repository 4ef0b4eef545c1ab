/*
 * Computes where a matched text lies and how far to scroll to show it, without touching a window.
 */
#include "receiver/treematch.h"

namespace kvt::receiver {

IRectangle matchRectangle(const IRectangle &textRect, unsigned long widthBefore, unsigned long matchWidth)
{
  // With the text at 20, 30 before the match and a match 40 wide, the result runs from 50 to 90.
  const long left = textRect.left() + static_cast<long>(widthBefore);
  return IRectangle(left, textRect.bottom(), left + static_cast<long>(matchWidth), textRect.top());
}

std::optional<TreeScroll> scrollFor(int check, const IRectangle &area, const IRectangle &match)
{
  switch (check) {
    case 0:
      if (match.bottom() < area.bottom()) return TreeScroll{true, area.bottom() - match.bottom()};
      break;
    case 1:
      if (match.top() > area.top()) return TreeScroll{true, area.top() - match.top()};
      break;
    case 2:
      // A right edge at 205 in an area ending at 200 gives 15, which brings it to 190, 10 inside.
      if (match.right() > area.right() - 10) return TreeScroll{false, match.right() - area.right() + 10};
      break;
    case 3:
      if (match.left() < area.left() + 10) return TreeScroll{false, match.left() - area.left() - 10};
      break;
    default: break;
  }
  return std::nullopt;
}

} // namespace kvt::receiver
