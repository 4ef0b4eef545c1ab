// Pasting into multi-line fields from the X clipboard, empty or not.

#include "platform/ui/iframewindow.h"
#include "platform/ui/imultilineedit.h"
#include "platform/ui/uitest.h"
#include "support/xdesktop.h"

#include <gtest/gtest.h>

namespace {

using namespace kvt::uitest;

TEST(Clipboard, CtrlVPastesTextIntoAMultiLineEditAndNothingWhenTheClipboardIsEmpty)
{
  if (!kvt::test::desktopMissing.empty()) GTEST_SKIP() << kvt::test::desktopMissing;
  IFrameWindow frame(16200, nullptr, nullptr, IRectangle(100, 100, 500, 400));
  IMultiLineEdit paths(16201, &frame, &frame, IRectangle(10, 10, 400, 200));
  frame.show();
  frame.setFocus();
  ASSERT_TRUE(waitUntil([&] { return isShown(paths); }));
  paths.setText("/cd/one");

  setClipboardText("");
  pressKey(paths, "Ctrl+V");
  // An empty paste leaves no change to wait for, so the events are settled before the text is
  // checked.
  settle();
  EXPECT_EQ(paths.text(), "/cd/one");

  setClipboardText("/cd/two\n/cd/three");
  // The caret goes to the end first, so that the paste follows "/cd/one".
  pressKey(paths, "Ctrl+End");
  pressKey(paths, "Ctrl+V");
  // The clipboard's single \n comes back from text() as \r\n.
  EXPECT_TRUE(waitUntil([&] { return paths.text() == "/cd/one/cd/two\r\n/cd/three"; })) << paths.text();
}

} // namespace
