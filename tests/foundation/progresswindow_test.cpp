#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>

#include "foundation/mprogressindicator.h"
#include "foundation/mprogressobject.h"
#include "platform/ui/iframewindow.h"
#include "platform/ui/iprogressindicator.h"
#include "platform/ui/ipushbutton.h"
#include "platform/ui/istatictext.h"
#include "windowtestsupport.h"
#include "support/deadline.h"

using kvt::uitest::waitUntil;

namespace {

constexpr unsigned long frameId = 15000;

// Keeps the calling thread busy without running its queue, as a thread
// reading a large file does, until stop holds or the suite's deadline passes.
void busyUntil(const std::function<bool()> &stop)
{
  const auto end = std::chrono::steady_clock::now() + kvt::test::eventDeadline;
  volatile unsigned long work = 0;
  while (!stop() && std::chrono::steady_clock::now() < end)
    for (int i = 0; i < 10000; ++i) work = work + i;
}

class ProgressWindowTest : public WindowTest {};

}  // namespace

TEST_F(ProgressWindowTest, BusyFeederThreadStillGetsItsWindowPaintedAndItsCancel)
{
  std::atomic<MProgressObject *> progress{nullptr};
  std::atomic<bool> fed{false}, sawCancel{false}, release{false};
  Worker feeder([&] {
    MProgressObject object(10, 1);
    progress = &object;
    object.updateIndicatorText("Reading shelf 5 of 10", 5);
    fed = true;
    // Busy: never runs its own queue while it waits for the Cancel.
    busyUntil([&] { return object.progressCanceled() == "Yes"; });
    sawCancel = object.progressCanceled() == "Yes";
    busyUntil([&] { return release.load(); });
    object.closeProgressWindow();
    progress = nullptr;
  });
  ASSERT_TRUE(waitUntil([&] { return fed.load(); }));

  IWindow *frame = progress.load()->window();
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->text().str(), "TWD - Progress Window");
  auto *text = controlOf<IStaticText>(frame, frameId + 3);
  auto *bar = controlOf<IProgressIndicator>(frame, frameId + 1);
  auto *cancel = controlOf<IPushButton>(frame, frameId + 2);
  ASSERT_TRUE(text && bar && cancel);
  EXPECT_TRUE(waitUntil([&] { return kvt::uitest::shownText(*text) == "Reading shelf 5 of 10"; }));
  EXPECT_EQ(kvt::uitest::shownText(*cancel).str(), "&Cancel");
  const unsigned long range = bar->armPixelRange();
  ASSERT_GT(range, 0u);
  EXPECT_EQ(bar->armPixel(), mProgressIndicator::armPosition(5, range, 10));

  const std::string png = screenshotPath("progresswindow.png");
  EXPECT_TRUE(kvt::uitest::grab(*frame, png));
  EXPECT_GT(std::filesystem::file_size(png), 0u);

  // The click runs on the window's thread while the feeder stays busy.
  kvt::uitest::click(*cancel);
  ASSERT_TRUE(waitUntil([&] { return sawCancel.load(); }, kvt::test::eventDeadlineMs));
  EXPECT_TRUE(kvt::uitest::isShown(*frame));  // the click closes nothing by itself
  release = true;
  ASSERT_TRUE(feeder.join());
  EXPECT_EQ(IWindow::windowWithId(frameId, IWindow::desktopWindow()), nullptr);
}

TEST_F(ProgressWindowTest, UpdatesRestartsAndCloseFromTheCallersThread)
{
  MProgressObject progress(0, 0, 1);  // maximum 0 counts as 1; no Cancel; default place
  ASSERT_EQ(progress.progressWndCreated(), 1);
  EXPECT_EQ(progress.windowWithoutBar(), 0);
  EXPECT_EQ(progress.showCancelButton(), 0);
  IWindow *frame = progress.window();
  ASSERT_NE(frame, nullptr);
  auto *bar = controlOf<IProgressIndicator>(frame, frameId + 1);
  auto *text = controlOf<IStaticText>(frame, frameId + 3);
  ASSERT_TRUE(bar && text);
  EXPECT_EQ(kvt::uitest::control(*frame, frameId + 2, 0), nullptr);
  const unsigned long range = bar->armPixelRange();

  progress.updateIndicatorText("one", 1);
  EXPECT_EQ(bar->armPixel(), range - 1);
  EXPECT_EQ(text->text().str(), "one");

  progress.restartIndicator(-5);  // maximum 1 again, text cleared
  EXPECT_EQ(bar->armPixel(), 0u);
  EXPECT_EQ(text->text().str(), "");
  progress.restartIndicator(4);
  progress.updateIndicatorText("two", 2);
  EXPECT_EQ(bar->armPixel(), mProgressIndicator::armPosition(2, range, 4));
  EXPECT_EQ(text->text().str(), "two");
  EXPECT_EQ(progress.progressCanceled().str(), "");

  // The window cannot be closed by its user, only by its object.
  kvt::uitest::pressCloseBox(*frame);
  ASSERT_TRUE(drainOwner(*frame));
  EXPECT_TRUE(frame->isValid());
  EXPECT_TRUE(kvt::uitest::isShown(*frame));

  progress.closeProgressWindow();
  EXPECT_EQ(progress.window(), nullptr);
  EXPECT_EQ(IWindow::windowWithId(frameId, IWindow::desktopWindow()), nullptr);
  // After the close every call is harmless.
  progress.updateIndicatorText("late", 1);
  progress.restartIndicator(3);
  progress.closeProgressWindow();
}

TEST_F(ProgressWindowTest, ObjectDestroyedWithItsWindowOpenClosesIt)
{
  {
    MProgressObject progress(100, 1);
    ASSERT_NE(progress.window(), nullptr);
  }
  EXPECT_EQ(IWindow::windowWithId(frameId, IWindow::desktopWindow()), nullptr);
}

// Two progress windows at once (a catalogue's reading beside a build) each
// show whole: the second takes the place below the first; a place is free
// again once its window closes.
TEST_F(ProgressWindowTest, ProgressWindowsShownTogetherDoNotHideOneAnother)
{
  auto reading = std::make_unique<MProgressObject>(100, 1);
  MProgressObject building(100, 1);
  reading->updateIndicatorText("Reading files in catalog...", 40);
  building.updateIndicatorText("Reading shelves...", 70);
  ASSERT_TRUE(reading->window() && building.window());
  const IRectangle first = reading->window()->rect();
  const IRectangle second = building.window()->rect();
  EXPECT_EQ(first, mProgressIndicator::defaultFramingSpec());
  EXPECT_EQ(second.left(), first.left());
  EXPECT_LE(second.top(), first.bottom()) << "the second window lies below the first";
  for (MProgressObject *progress : {reading.get(), &building}) {
    auto *text = controlOf<IStaticText>(progress->window(), frameId + 3);
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(waitUntil([&] { return kvt::uitest::isShown(*text); }));
  }
  const std::string png = screenshotPath("progresswindows_together.png");
  EXPECT_TRUE(kvt::uitest::grabDesktop(png));
  EXPECT_GT(std::filesystem::file_size(png), 0u);

  reading.reset();
  MProgressObject next(100, 1);
  ASSERT_NE(next.window(), nullptr);
  EXPECT_EQ(next.window()->rect(), first) << "the first place is free again";
}
