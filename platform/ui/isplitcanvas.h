#pragma once

#include "platform/ui/icanvas.h"

#include <atomic>

// ISplitCanvas: its children in panes, one above the other (horizontalSplit:
// the split bars run horizontally) or side by side (verticalSplit), each
// with a share of the space in percent.
class ISplitCanvas : public ICanvas {
public:
  enum Orientation { horizontalSplit, verticalSplit };

  ISplitCanvas(unsigned long id, IWindow *parent, IWindow *owner, const IRectangle &rect = IRectangle(),
               const Style &style = defaultStyle());

  ISplitCanvas &setOrientation(Orientation orientation);
  Orientation orientation() const;
  ISplitCanvas &setSplitWindowPercentage(IWindow *pane, unsigned long percentage);

private:
  std::shared_ptr<std::atomic<int>> orientation_;
};
