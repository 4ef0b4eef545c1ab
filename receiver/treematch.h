#pragma once
// Where a found text lies in the tree view and how far to scroll to see
// it: pure geometry in the container's coordinates (lower-left origin).
#include <optional>

#include "platform/base/ipoint.h"
#include "platform/base/irectangle.h"

namespace kvt::receiver {

// The matched part of an object's text: from the text rectangle's left edge
// plus the width of the text before the match, as wide as the match.
IRectangle matchRectangle(const IRectangle &textRect, unsigned long widthBefore, unsigned long matchWidth);

struct TreeScroll {
  bool vertical;
  long amount;  // positive toward the end of the list and to the right
};
// Check 0 (below the area), 1 (above), 2 (right, 10 pixels inside), 3 (left):
// the scroll that check asks for, if any.
std::optional<TreeScroll> scrollFor(int check, const IRectangle &area, const IRectangle &match);

inline IPoint centreOf(const IRectangle &r) { return IPoint((r.left() + r.right()) / 2, (r.bottom() + r.top()) / 2); }

} // namespace kvt::receiver
