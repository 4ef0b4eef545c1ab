/*
 * Opens the wait window through MInitObject and checks that it shows its text and is gone after a
 * close or after the object's destruction. In the first test a worker owns the object while the
 * primary thread inspects the window; the atomic flags shown and release pace the two, so that the
 * window stays open during the checks.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "foundation/minitobject.h"
#include "foundation/minitwin.h"
#include "platform/ui/istatictext.h"
#include "windowtestsupport.h"
#include "support/deadline.h"

using kvt::uitest::waitUntil;

namespace {

constexpr unsigned long frameId = 15000;
constexpr unsigned long textId = frameId + 15001;

class WaitWindowTest : public WindowTest {};

}  // namespace

TEST_F(WaitWindowTest, OpensAndClosesFromAnotherThread)
{
  std::atomic<mInitWin *> panel{nullptr};
  std::atomic<bool> shown{false}, release{false}, closed{false};
  Worker caller([&] {
    MInitObject wait("");
    panel = wait.window();
    wait.updateInitText("Clearing the cache of the repository");
    shown = true;
    kvt::uitest::waitUntil([&] { return release.load(); }, kvt::test::eventDeadlineMs);
    wait.closeInitWindow();
    closed = wait.window() == nullptr;
    wait.closeInitWindow();  // the thread has ended: nothing to do
  });
  // The worker sets shown after panel, so once it is true the pointer can be read.
  ASSERT_TRUE(waitUntil([&] { return shown.load(); }));
  ASSERT_NE(panel.load(), nullptr);
  EXPECT_NE(panel.load()->threadId(), caller.id());  // a thread of its own
  auto *text = controlOf<IStaticText>(panel.load(), textId);
  ASSERT_NE(text, nullptr);
  EXPECT_TRUE(waitUntil([&] { return kvt::uitest::shownText(*text) == "Clearing the cache of the repository"; }));
  EXPECT_TRUE(kvt::uitest::isShown(*panel.load()));
  const std::string png = screenshotPath("waitwindow.png");
  EXPECT_TRUE(kvt::uitest::grab(*panel.load(), png));

  // From here the worker closes the window, so panel must not be used again; the last check looks
  // the frame up by id instead.
  release = true;
  ASSERT_TRUE(caller.join());
  EXPECT_TRUE(closed.load());
  EXPECT_EQ(IWindow::windowWithId(frameId, IWindow::desktopWindow()), nullptr);
}

TEST_F(WaitWindowTest, DestroyedWithoutCloseFreesItsWindow)
{
  {
    MInitObject wait("Moving the shared work files");
    ASSERT_NE(wait.window(), nullptr);
    auto *text = controlOf<IStaticText>(wait.window(), textId);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text().str(), "Moving the shared work files");
  }
  EXPECT_EQ(IWindow::windowWithId(frameId, IWindow::desktopWindow()), nullptr);
}
