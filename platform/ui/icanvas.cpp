/*
 * Builds a canvas by setting its id and having createWidget make a CanvasWidget; the owner
 * argument is ignored.
 */
#include "platform/ui/icanvas.h"

#include "platform/ui/internal/qtbridge.h"

ICanvas::Style ICanvas::defaultStyle()
{
  return IWindow::visible;
}

ICanvas::ICanvas(unsigned long id, IWindow *parent, IWindow *owner, const IRectangle &rect, const Style &style)
{
  (void)owner;
  setId(id);
  kvt::ui::createWidget(*this, parent, rect, style, [](QWidget *area) { return new kvt::ui::CanvasWidget(area); });
}
