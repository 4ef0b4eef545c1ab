// Shown frames are listed in the per-user registry of open windows.

#include "platform/os/windowregistration.h"
#include "platform/ui/iframewindow.h"
#include "platform/ui/uitest.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace kvt::uitest;

// Takes a fresh list of the open windows' titles on each call and looks for an exact match, so the
// test can poll it while one frame is shown, renamed, hidden, shown again and destroyed.
bool listed(const std::string &title)
{
  const auto titles = kvt::os::WindowRegistration::openWindowTitles();
  return std::find(titles.begin(), titles.end(), title) != titles.end();
}

TEST(FrameListing, AFrameIsListedUnderItsTitleWhileShown)
{
  // The process number keeps this title apart from those of other test runs, whose windows share
  // the user's registry.
  const std::string first = "Listing test " + std::to_string(::getpid());
  const std::string renamed = first + ": renamed";
  {
    IFrameWindow frame(15120, nullptr, nullptr, IRectangle(40, 40, 340, 240), IFrameWindow::defaultStyle(),
                       first.c_str());
    settle();
    EXPECT_FALSE(listed(first)) << "not shown yet";
    frame.show();
    ASSERT_TRUE(waitUntil([&] { return listed(first); }));
    frame.setText(renamed.c_str());
    ASSERT_TRUE(waitUntil([&] { return listed(renamed) && !listed(first); }));
    frame.hide();
    ASSERT_TRUE(waitUntil([&] { return !listed(renamed); }));
    frame.show();
    ASSERT_TRUE(waitUntil([&] { return listed(renamed); }));
  }
  // The frame was still shown when its scope ended, so its destruction alone must take the entry
  // out.
  EXPECT_TRUE(waitUntil([&] { return !listed(renamed); }));
}

} // namespace
