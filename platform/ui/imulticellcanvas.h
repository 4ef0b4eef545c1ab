#pragma once

#include "platform/ui/icanvas.h"

// IMultiCellCanvas: children placed in cells of a grid; columns and rows
// count from 1. Columns and rows without a size of their own take the
// default cell size; expandable ones share the extra space.
class IMultiCellCanvas : public ICanvas {
public:
  static constexpr unsigned long defaultCell = 10;

  IMultiCellCanvas(unsigned long id, IWindow *parent, IWindow *owner, const IRectangle &rect = IRectangle(),
                   const Style &style = defaultStyle());

  IMultiCellCanvas &addToCell(IWindow *window, unsigned long column, unsigned long row,
                              unsigned long columnsSpanned = 1, unsigned long rowsSpanned = 1);
  IMultiCellCanvas &removeFromCell(IWindow *window);
  IMultiCellCanvas &setColumnWidth(unsigned long column, unsigned long width, bool expandable = false);
  IMultiCellCanvas &setRowHeight(unsigned long row, unsigned long height, bool expandable = false);
  static unsigned long defaultCellWidth() { return defaultCell; }
  static unsigned long defaultCellHeight() { return defaultCell; }
};
