// Which frame is active, and frames shown without taking the focus.

#include "platform/ui/iframewindow.h"
#include "platform/ui/uitest.h"

#include <gtest/gtest.h>

namespace {

using namespace kvt::uitest;

const IRectangle frameRect(40, 40, 340, 240);

void activate(IFrameWindow &frame)
{
  frame.show();
  frame.setFocus();
}

TEST(Activation, TheActiveWindowIsTheFrameActivatedLastAndNeverADeletedOne)
{
  IFrameWindow first(15100, nullptr, nullptr, frameRect);
  IFrameWindow second(15101, nullptr, nullptr, frameRect);
  activate(first);
  ASSERT_TRUE(waitUntil([&] { return IWindow::activeWindow() == &first; }));
  activate(second);
  EXPECT_TRUE(waitUntil([&] { return IWindow::activeWindow() == &second; }));
  first.setFocus();
  EXPECT_TRUE(waitUntil([&] { return IWindow::activeWindow() == &first; }));

  // A frame deleted while active is not reported: its widget may outlive
  // it for a moment, the object does not.
  const void *gone = nullptr;
  {
    IFrameWindow third(15102, nullptr, nullptr, frameRect);
    activate(third);
    ASSERT_TRUE(waitUntil([&] { return IWindow::activeWindow() == &third; }));
    gone = &third;
  }
  EXPECT_NE(static_cast<const void *>(IWindow::activeWindow()), gone);
}

TEST(Activation, AFrameShownWithoutActivatingLeavesTheFocusWhereItIsAndStaysAboveItsOwner)
{
  IFrameWindow owner(15110, nullptr, nullptr, frameRect);
  activate(owner);
  ASSERT_TRUE(waitUntil([&] { return IWindow::activeWindow() == &owner; }));

  IFrameWindow status(15111, nullptr, &owner, IRectangle(60, 60, 260, 160));
  status.showWithoutActivating();
  ASSERT_TRUE(waitUntil([&] { return isShown(status); }));
  settle();  // whatever activation the showing caused has been handled
  EXPECT_TRUE(status.isVisible());
  EXPECT_EQ(IWindow::activeWindow(), &owner);
  EXPECT_EQ(shownAbove(status), &owner);

  // Shown so, it can still be activated later.
  status.setFocus();
  EXPECT_TRUE(waitUntil([&] { return IWindow::activeWindow() == &status; }));

  // Without an owner it is kept above nothing in particular.
  IFrameWindow loose(15112, nullptr, nullptr, frameRect);
  loose.showWithoutActivating();
  ASSERT_TRUE(waitUntil([&] { return isShown(loose); }));
  settle();
  EXPECT_EQ(IWindow::activeWindow(), &status);
  EXPECT_EQ(shownAbove(loose), nullptr);
}

} // namespace
