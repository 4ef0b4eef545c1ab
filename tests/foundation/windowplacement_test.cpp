/*
 * Checks whether a new progress or wait window takes the focus, depending on which window is
 * active when it appears. For each table row, activate brings up and focuses the starting window,
 * the test opens the new one, and the active window is compared with the row's expectation. The
 * status windows are torn down after each row, so that the next starts from the ordinary frame
 * alone. The last test covers a progress window made without a frame.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "foundation/minitobject.h"
#include "foundation/minitwin.h"
#include "foundation/mprogressindicator.h"
#include "foundation/mprogressobject.h"
#include "platform/ui/iframewindow.h"
#include "windowtestsupport.h"

using kvt::uitest::waitUntil;

namespace {

constexpr unsigned long traceWindowId = 15000;

enum class Active { ordinaryFrame, traceWindow, progressWindow, waitWindow };
enum class NewWindow { progress, wait };

struct Case {
  const char *name;
  Active active;
  NewWindow shown;
  bool takesFocus;
};

class WindowPlacementTest : public WindowTest {
protected:
  // Makes the window of the given kind and activates it.
  IWindow *activate(Active kind)
  {
    IWindow *window = &ordinary_;
    switch (kind) {
    case Active::ordinaryFrame:
      break;
    case Active::traceWindow:
      profile_ = makeProfile();
      profile_->bootDirectory = AVaskDirectory(dir_ / "data/trace");
      profile_->createTraceWindow();
      // The trace window is looked up by its id; if none is found, null goes back to the caller,
      // whose assertion ends the test.
      window = kvt::uitest::topLevel(traceWindowId);
      break;
    case Active::progressWindow:
      progress_ = std::make_unique<MProgressObject>(10, 1, &ordinary_);
      window = progress_->window();
      break;
    case Active::waitWindow:
      wait_ = std::make_unique<MInitObject>("Reading the shelves");
      window = wait_->window();
      break;
    }
    if (window) window->setFocus();
    return window;
  }

  // Declared before the objects below and so destroyed after them: the progress window in
  // progress_ is made with a pointer to this frame.
  IFrameWindow ordinary_{15300, nullptr, nullptr, IRectangle(40, 40, 440, 340)};
  std::unique_ptr<AProfileObject> profile_;
  std::unique_ptr<MProgressObject> progress_;
  std::unique_ptr<MInitObject> wait_;
};

}  // namespace

TEST_F(WindowPlacementTest, ANewStatusWindowTakesTheFocusOnlyFromAnotherStatusWindow)
{
  const Case cases[] = {
      {"progress over an ordinary frame", Active::ordinaryFrame, NewWindow::progress, false},
      {"wait over an ordinary frame", Active::ordinaryFrame, NewWindow::wait, false},
      {"progress over the trace window", Active::traceWindow, NewWindow::progress, true},
      {"progress over a progress window", Active::progressWindow, NewWindow::progress, true},
      {"wait over a progress window", Active::progressWindow, NewWindow::wait, true},
      {"progress over a wait window", Active::waitWindow, NewWindow::progress, true},
  };
  ordinary_.show();
  ordinary_.setFocus();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    IWindow *active = activate(c.active);
    ASSERT_NE(active, nullptr);
    // Without this wait the new window could open while the previous one is still active, and the
    // row would test the wrong pair.
    ASSERT_TRUE(waitUntil([&] { return IWindow::activeWindow() == active; }));

    std::unique_ptr<MProgressObject> progress;
    std::unique_ptr<MInitObject> wait;
    IFrameWindow *shown;
    if (c.shown == NewWindow::progress) {
      progress = std::make_unique<MProgressObject>(10, 1, &ordinary_);
      shown = progress->window();
    } else {
      wait = std::make_unique<MInitObject>("Opening the repository");
      shown = wait->window();
    }
    ASSERT_NE(shown, nullptr);
    ASSERT_TRUE(waitUntil([&] { return kvt::uitest::isShown(*shown); }));
    if (c.takesFocus) {
      EXPECT_TRUE(waitUntil([&] { return IWindow::activeWindow() == shown; }));
    } else {
      // That something does not happen cannot be waited for, so the work already queued for the
      // new window is handled first; a focus change caused by it would then show in the next
      // check.
      ASSERT_TRUE(drainOwner(*shown));
      EXPECT_EQ(IWindow::activeWindow(), active);
      // Left in the background, it stays above the frame it was made for.
      if (progress) {
        EXPECT_EQ(kvt::uitest::shownAbove(*shown), &ordinary_);
      }
    }

    progress.reset();
    wait.reset();
    progress_.reset();
    wait_.reset();
    profile_.reset();
    ordinary_.setFocus();
  }
}

TEST_F(WindowPlacementTest, WithoutPlacementTheProgressWindowIsShownAsItIs)
{
  ordinary_.show();
  ordinary_.setFocus();
  ASSERT_TRUE(waitUntil([&] { return IWindow::activeWindow() == &ordinary_; }));
  // No frame is passed here, so the window is not tied to ordinary_, although that frame is
  // active, and shownAbove gives null.
  MProgressObject progress(10, 0, 1);
  ASSERT_NE(progress.window(), nullptr);
  EXPECT_TRUE(waitUntil([&] { return kvt::uitest::isShown(*progress.window()); }));
  EXPECT_EQ(kvt::uitest::shownAbove(*progress.window()), nullptr);
}
