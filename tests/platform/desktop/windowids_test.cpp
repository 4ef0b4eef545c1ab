// Shown frames list their X window id in the registry of open windows, by
// which a program the suite starts (the version check) knows that the
// window it is to stay above is one of the suite's.

#include "platform/os/windowregistration.h"
#include "platform/ui/iframewindow.h"
#include "platform/ui/nativewindow.h"
#include "platform/ui/uitest.h"
#include "support/xdesktop.h"

#include <gtest/gtest.h>

namespace {

using namespace kvt::uitest;

TEST(WindowIds, AShownFrameIsListedWithItsXWindowIdWhileShown)
{
  if (!kvt::test::desktopMissing.empty()) GTEST_SKIP() << kvt::test::desktopMissing;
  IFrameWindow frame(16210, nullptr, nullptr, IRectangle(100, 100, 500, 400), IFrameWindow::defaultStyle(),
                     "Listed with its id");
  frame.show();
  std::string id;
  ASSERT_TRUE(waitUntil([&] { return !(id = kvt::ui::nativeWindowId(frame)).empty(); }));
  const auto number = kvt::ui::parseNativeWindowId(id);
  ASSERT_TRUE(number.has_value()) << id;
  EXPECT_TRUE(waitUntil([&] { return kvt::os::WindowRegistration::isOpenWindow(*number); })) << id;
  frame.hide();
  EXPECT_TRUE(waitUntil([&] { return !kvt::os::WindowRegistration::isOpenWindow(*number); })) << id;
}

} // namespace
