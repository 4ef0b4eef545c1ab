/*
 * Finds the first column in which an object shows the text, measures with the container's font
 * where the text lies in the cell, and scrolls until it can be seen. The geometry comes from
 * treematch. The match is measured anew after a scroll, because it has then moved while the
 * visible area has not.
 */
#include "receiver/detailsmatch.h"

#include "platform/ui/icnrctl.h"
#include "platform/ui/icontainercolumn.h"
#include "platform/ui/ifont.h"
#include "receiver/treematch.h"

namespace kvt::receiver {

std::optional<IPoint> scrollToDetailsMatch(ICnrCtl &container, const IString &text, ICnrObj *object)
{
  const IString search = IString::upperCase(text);
  IContainerColumn *matchColumn = nullptr;
  IString shown;
  std::size_t p = 0;
  for (IContainerColumn *column : container.columns()) {
    shown = column->dataAsString(object);
    p = IString::upperCase(shown).indexOf(search);
    // Positions count from 1, so 0 means not found. After the break, shown and p still hold the
    // matching column's values for the measuring below.
    if (p > 0) {
      matchColumn = column;
      break;
    }
  }
  if (!matchColumn) return std::nullopt;
  const IFont font(&container);
  const unsigned long before = font.textWidth(shown.subString(1, p - 1));
  const unsigned long matched = font.textWidth(shown.subString(p, search.length()));
  const bool right = container.isColumnRight(matchColumn);
  const IRectangle area = container.visibleArea(right);
  const long columnWidth = static_cast<long>(container.columnWidth(matchColumn));
  auto matchRect = [&]() -> std::optional<IRectangle> {
    const IRectangle cell = container.detailsObjectRectangle(object, matchColumn);
    if (cell == IRectangle()) return std::nullopt;
    // Takes the start of the text from the cell's right edge: a cell from 0 to 150 in a column 200
    // wide gives -50.
    const long left = cell.left() + (static_cast<long>(cell.width()) - columnWidth);
    return matchRectangle(IRectangle(left, cell.bottom(), cell.right(), cell.top()), before, matched);
  };
  auto match = matchRect();
  if (!match) return std::nullopt;
  const bool inView = area.contains(IPoint(match->left(), match->bottom())) &&
                      area.contains(IPoint(match->right() - 1, match->top() - 1));
  if (!inView) {
    // The left check runs last, so for a match wider than the area the start of the text wins.
    for (int check = 0; check < 4; ++check) {
      const auto step = scrollFor(check, area, *match);
      if (!step) continue;
      if (step->vertical) container.scrollVertically(step->amount);
      else container.scrollHorizontally(step->amount, right);
      if (auto again = matchRect()) match = again;
    }
  }
  return centreOf(*match);
}

} // namespace kvt::receiver
