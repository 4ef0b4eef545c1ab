// The view port in a real window (offscreen): its child keeps the size it
// needs inside a smaller view port and fills a larger one.
#include "platform/ui/iframewindow.h"
#include "platform/ui/imulticellcanvas.h"
#include "platform/ui/istatictext.h"
#include "platform/ui/iviewport.h"
#include "platform/ui/uitest.h"

#include <gtest/gtest.h>

namespace {

using namespace kvt::uitest;

// Puts a text that needs at least 500 by 300 into a canvas inside a view port, then compares the
// canvas with the port in a small frame and in a large one.
class ViewPortWindow : public IFrameWindow {
public:
  explicit ViewPortWindow(const IRectangle &rect)
      : IFrameWindow(15000, nullptr, nullptr, rect), port(15002, this, this), canvas(15003, &port, &port),
        text(15004, &canvas, &canvas)
  {
    setText("View port");
    text.setText("A page larger than its window");
    text.setMinimumSize(ISize(500, 300));
    canvas.addToCell(&text, 2, 2);
    setClient(&port);
    show();
  }

  // Declared from the outside in, since each control takes the address of the one before it as its
  // parent.
  IViewPort port;
  IMultiCellCanvas canvas;
  IStaticText text;
};

} // namespace

TEST(ViewPort, ChildKeepsItsSizeInASmallViewPortAndFillsALargeOne)
{
  ViewPortWindow small(IRectangle(100, 100, 300, 250));
  ASSERT_TRUE(waitUntil([&] { return isShown(small.text); }));
  settle();
  // Makes sure the small case is a real one: in a port 500 wide the canvas could pass just by
  // filling it.
  EXPECT_LT(small.port.size().width(), 500u);
  EXPECT_GE(small.canvas.size().width(), 500u);
  EXPECT_GE(small.canvas.size().height(), 300u);

  ViewPortWindow large(IRectangle(100, 100, 900, 700));
  ASSERT_TRUE(waitUntil([&] { return isShown(large.text); }));
  settle();
  // Allows a difference of 2, so a canvas of 798 still fills a port of 800.
  EXPECT_GE(large.canvas.size().width(), large.port.size().width() - 2);
  EXPECT_GE(large.canvas.size().height(), large.port.size().height() - 2);
  small.close();
  large.close();
}
