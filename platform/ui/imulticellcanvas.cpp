/*
 * Puts a grid canvas on top of a CellCanvasWidget: the constructor creates the widget, and the
 * later calls pass placements and sizes on to it through withWidget. The setters return the
 * canvas, so calls can be chained.
 */
#include "platform/ui/imulticellcanvas.h"

#include "platform/ui/internal/qtbridge.h"

using kvt::ui::CellCanvasWidget;

IMultiCellCanvas::IMultiCellCanvas(unsigned long id, IWindow *parent, IWindow *owner, const IRectangle &rect,
                                   const Style &style)
{
  (void)owner;
  setId(id);
  kvt::ui::createWidget(*this, parent, rect, style, [](QWidget *area) { return new CellCanvasWidget(area); });
}

IMultiCellCanvas &IMultiCellCanvas::addToCell(IWindow *window, unsigned long column, unsigned long row,
                                              unsigned long columnsSpanned, unsigned long rowsSpanned)
{
  if (!window)
    return *this;
  // The lambda takes the child's window state and reads the widget pointer from it when it runs,
  // so a child that has no widget then is skipped.
  auto child = window->windowState();
  kvt::ui::withWidget<CellCanvasWidget>(*this, [child, column, row, columnsSpanned, rowsSpanned](CellCanvasWidget &cells) {
    // The child must have been created with this canvas as its Qt parent; one that sits elsewhere
    // is left where it is, without an error.
    if (QWidget *w = child->widget; w && w->parentWidget() == &cells)
      cells.addToCell(w, static_cast<int>(column), static_cast<int>(row), static_cast<int>(columnsSpanned),
                      static_cast<int>(rowsSpanned));
  });
  return *this;
}

IMultiCellCanvas &IMultiCellCanvas::removeFromCell(IWindow *window)
{
  if (!window)
    return *this;
  auto child = window->windowState();
  kvt::ui::withWidget<CellCanvasWidget>(*this, [child](CellCanvasWidget &cells) {
    // No parent check here, unlike addToCell: the widget is handed to the grid whatever its parent
    // is.
    if (QWidget *w = child->widget)
      cells.removeFromCell(w);
  });
  return *this;
}

IMultiCellCanvas &IMultiCellCanvas::setColumnWidth(unsigned long column, unsigned long width, bool expandable)
{
  kvt::ui::withWidget<CellCanvasWidget>(*this, [column, width, expandable](CellCanvasWidget &cells) {
    cells.setColumnWidth(static_cast<int>(column), static_cast<int>(width), expandable);
  });
  return *this;
}

IMultiCellCanvas &IMultiCellCanvas::setRowHeight(unsigned long row, unsigned long height, bool expandable)
{
  kvt::ui::withWidget<CellCanvasWidget>(*this, [row, height, expandable](CellCanvasWidget &cells) {
    cells.setRowHeight(static_cast<int>(row), static_cast<int>(height), expandable);
  });
  return *this;
}
