/*
 * Lists the attached screens in desktop coordinates and tests whether a rectangle lies whole on
 * one of them. Both start from the same list, which falls back to one desktop-sized rectangle.
 */
#include "platform/ui/screens.h"

#include "platform/ui/internal/qtbridge.h"
#include "platform/ui/internal/windowregistry.h"

#include <QGuiApplication>
#include <QScreen>

namespace kvt::ui {

std::vector<IRectangle> screenRectangles()
{
  const std::vector<IRectangle> desktopOnly{IRectangle(IPoint(0, 0), desktopSize())};
  return query<std::vector<IRectangle>>(
      [&] {
        std::vector<IRectangle> out;
        const QScreen *primary = QGuiApplication::primaryScreen();
        if (!primary)
          return desktopOnly;
        // Qt counts y downwards, so the primary screen's height turns each rectangle over.
        const long height = primary->geometry().height();
        for (const QScreen *screen : QGuiApplication::screens())
          out.push_back(fromQtRect(screen->geometry(), height));
        return out.empty() ? desktopOnly : out;
      },
      desktopOnly);
}

bool liesOnAScreen(const IRectangle &rect)
{
  if (rect.width() <= 0 || rect.height() <= 0)
    return false;
  // Touching edges count as inside; a rectangle across two screens fails on both.
  for (const IRectangle &screen : screenRectangles())
    if (rect.left() >= screen.left() && rect.right() <= screen.right() && rect.bottom() >= screen.bottom() &&
        rect.top() <= screen.top())
      return true;
  return false;
}

} // namespace kvt::ui
