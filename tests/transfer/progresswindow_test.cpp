// The transfer progress window offscreen, driven as the engine drives it:
// announcements, the completion view, Cancel, the close box, a display that
// waits in vain, and screenshots of both modes and of the cancel notice.
#include <gtest/gtest.h>

#include <chrono>

#include "foundation/windowtestsupport.h"
#include "progressdriver.h"
#include "support/deadline.h"

using namespace kvt::test;
using kvt::uitest::isShown;
using kvt::uitest::shownText;
using kvt::uitest::waitUntil;

namespace {

using Offset = AProgressWindow::ControlOffset;

class ProgressWindowTest : public WindowTest {};

bool shows(IWindow *window, const IString &text)
{
  return window && waitUntil([&] { return shownText(*window) == text; });
}

// Upload reports reach the bars through the display thread, within a frame.
bool armAt(IProgressIndicator *bar, unsigned long pixel)
{
  return bar && waitUntil([&] { return bar->armPixel() == pixel; });
}

}  // namespace

TEST_F(ProgressWindowTest, FtpModeShowsEachAnnouncedFileThenTheCompletionWithOk)
{
  ProgressDriver driver;
  driver.open(25.0, 3, false, true);
  EXPECT_EQ(driver.transferStopGo(), "GO");
  auto *count = driver.text(Offset::countTextOffset);
  auto *source = driver.text(Offset::sourceTextOffset);
  auto *target = driver.text(Offset::targetTextOffset);
  auto *overall = driver.bar(Offset::overallBarOffset);
  auto *current = driver.bar(Offset::currentBarOffset);
  ASSERT_TRUE(count && source && target && overall && current);
  EXPECT_EQ(shownText(*driver.window), "VASK - Transfer Progress");
  EXPECT_EQ(shownText(*driver.text(Offset::sourceLabelOffset)), "Source:");
  EXPECT_EQ(shownText(*driver.text(Offset::rateUnitOffset)), "KB/sec");
  EXPECT_EQ(overall->tickText(0), "0");
  EXPECT_EQ(overall->tickText(5), "13MB");
  EXPECT_EQ(overall->tickText(10), "26MB");

  const char *sizes[] = {"0.25", "4.0", "20.75"};
  for (int n = 1; n <= 3; ++n) {
    const IString name = "/cd/BOOKS/BOOK" + IString(n) + ".BOO";
    ASSERT_TRUE(driver.announce(name, "/repo/book" + IString(n) + ".boo", sizes[n - 1]));
    ASSERT_TRUE(driver.awaitDisplay());
    // Shown within a frame, also when it came soon after the one before.
    EXPECT_TRUE(shows(count, "Transferring file " + IString(n) + " of 3"));
    EXPECT_TRUE(shows(source, name));
  }
  EXPECT_EQ(current->tickText(5), "11MB");
  EXPECT_EQ(current->tickText(10), "21MB");

  // Bytes of the third file move both bars; the rate shows, 0 blanks it.
  const unsigned long range = overall->armPixelRange();
  driver.window->updateProgress(20.75e6, 512);
  EXPECT_TRUE(armAt(current, range - 1));
  EXPECT_TRUE(armAt(overall, range - 1));
  EXPECT_TRUE(shows(driver.text(Offset::rateTextOffset), "512"));
  EXPECT_TRUE(kvt::uitest::grab(*driver.window, screenshotPath("transfer-progress-ftp.png")));
  driver.window->updateProgress(10.0e6, 0);
  EXPECT_TRUE(armAt(current, static_cast<unsigned long>(range * 10.0 / 20.75)));
  EXPECT_TRUE(armAt(overall, static_cast<unsigned long>(range * 14.25 / 25.0)));
  EXPECT_TRUE(shows(driver.text(Offset::rateTextOffset), ""));

  driver.tell("STOP");
  ASSERT_TRUE(waitUntil([&] { return driver.cancel->closing.load(); }));
  EXPECT_TRUE(shows(count, "Transfer complete"));
  EXPECT_TRUE(waitUntil([&] { return isShown(*driver.button(Offset::okOffset)); }));
  EXPECT_FALSE(isShown(*driver.button(Offset::cancelOffset)));
  EXPECT_EQ(overall->armPixel(), range - 1);
  EXPECT_EQ(source->text(), " ");
  EXPECT_TRUE(kvt::uitest::grab(*driver.window, screenshotPath("transfer-progress-complete.png")));
  driver.cancel->hold = false;
  // The display thread closes both windows and ends.
  ASSERT_TRUE(driver.waitEnded());
  EXPECT_TRUE(driver.display.waitFor(kvt::test::eventDeadlineMs));
}

TEST_F(ProgressWindowTest, FtpModeFilesInQuickSuccessionShowFewTextsAndTheLastFileExactly)
{
  constexpr int files = 200;
  ProgressDriver driver;
  driver.open(55.75, files, false, true);
  auto *count = driver.text(Offset::countTextOffset);
  auto *source = driver.text(Offset::sourceTextOffset);
  auto *target = driver.text(Offset::targetTextOffset);
  auto *current = driver.bar(Offset::currentBarOffset);
  auto *overall = driver.bar(Offset::overallBarOffset);
  ASSERT_TRUE(count && source && target && current && overall);
  const unsigned long range = current->armPixelRange();
  const auto start = std::chrono::steady_clock::now();
  for (int n = 1; n <= files; ++n) {
    // The last file is larger and sends nothing before it is shown.
    const IString size = n == files ? "6.0" : "0.25";
    ASSERT_TRUE(driver.announce("/cd/F" + IString(n) + ".BOO", "/repo/f" + IString(n) + ".boo", size));
    ASSERT_TRUE(driver.awaitDisplay());
    if (n < files) driver.window->updateProgress(0.25e6, 100);
  }
  EXPECT_TRUE(shows(count, "Transferring file 200 of 200"));
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_TRUE(shows(source, "/cd/F200.BOO"));
  EXPECT_TRUE(shows(target, "/repo/f200.boo"));
  EXPECT_EQ(current->tickText(5), "3.0MB");
  EXPECT_EQ(current->tickText(10), "6.0MB");
  // The arm left full by the file before goes back for the last one.
  EXPECT_EQ(current->armPixel(), 0u);
  // At most one showing of the texts, and one of the reports, per
  // interval, however fast the files came.
  const unsigned long most = 2 + static_cast<unsigned long>(elapsed / AProgressWindow::textInterval);
  const unsigned long updates = driver.window->textUpdates();
  EXPECT_GE(updates, 1u);
  EXPECT_LE(updates, most);
  EXPECT_LT(updates, static_cast<unsigned long>(files));
  const unsigned long moves = driver.window->reportUpdates();
  EXPECT_LE(moves, most);
  EXPECT_LT(moves, static_cast<unsigned long>(files));
  // The overall bar shows the bytes of the 199 files reported.
  EXPECT_TRUE(armAt(overall, static_cast<unsigned long>(range * 49.75e6 / 55.75e6)));
  EXPECT_TRUE(shows(driver.text(Offset::rateTextOffset), "100"));
  // Bytes of the last file move its bar; the completion follows at once.
  driver.window->updateProgress(3.0e6, 100);
  EXPECT_TRUE(armAt(current, range / 2));
  EXPECT_TRUE(kvt::uitest::grab(*driver.window, screenshotPath("transfer-progress-ftp-many.png")));
  driver.tell("STOP");
  ASSERT_TRUE(waitUntil([&] { return driver.cancel->closing.load(); }));
  EXPECT_TRUE(shows(count, "Transfer complete"));
  EXPECT_TRUE(shows(source, " "));
  EXPECT_EQ(current->armPixel(), range - 1);
  driver.cancel->hold = false;
  ASSERT_TRUE(driver.waitEnded());
}

TEST_F(ProgressWindowTest, FtpModeStopBeforeTheLastFileShowsItAtOnce)
{
  ProgressDriver driver;
  driver.open(2.0, 4, false, true);
  auto *count = driver.text(Offset::countTextOffset);
  ASSERT_TRUE(count);
  ASSERT_TRUE(driver.announce("/cd/A.BOO", "/repo/a.boo", "1.0"));
  ASSERT_TRUE(driver.awaitDisplay());
  ASSERT_TRUE(driver.announce("/cd/B.BOO", "/repo/b.boo", "1.0"));
  ASSERT_TRUE(driver.awaitDisplay());
  // A stop after two of four files counts as the third, shown with the rest.
  driver.tell("STOP");
  ASSERT_TRUE(waitUntil([&] { return driver.cancel->closing.load(); }));
  EXPECT_TRUE(shows(count, "Transferring file 3 of 4"));
  EXPECT_TRUE(shows(driver.text(Offset::sourceTextOffset), " "));
  EXPECT_TRUE(waitUntil([&] { return isShown(*driver.button(Offset::okOffset)); }));
  driver.cancel->hold = false;
  ASSERT_TRUE(driver.waitEnded());
}

TEST_F(ProgressWindowTest, CopyModeMovesTheOverallBarOncePerFile)
{
  ProgressDriver driver;
  driver.open(4.0, 2, true);
  auto *overall = driver.bar(Offset::overallBarOffset);
  ASSERT_TRUE(overall);
  EXPECT_FALSE(isShown(*driver.bar(Offset::currentBarOffset)));
  EXPECT_FALSE(isShown(*driver.text(Offset::rateUnitOffset)));
  const unsigned long range = overall->armPixelRange();
  ASSERT_TRUE(driver.announce("/cd/A.BOO", "/repo/a.boo", "1.0"));
  ASSERT_TRUE(driver.awaitDisplay());
  EXPECT_TRUE(shows(driver.text(Offset::countTextOffset), "Transferring file 1 of 2"));
  EXPECT_EQ(overall->armPixel(), 0u);
  ASSERT_TRUE(driver.announce("/cd/B.BOO", "/repo/b.boo", "3.0"));
  ASSERT_TRUE(driver.awaitDisplay());
  EXPECT_TRUE(shows(driver.text(Offset::countTextOffset), "Transferring file 2 of 2"));
  EXPECT_EQ(overall->armPixel(), range / 4);
  EXPECT_EQ(overall->tickText(5), "2.0MB");
  EXPECT_EQ(overall->tickText(10), "4.0MB");
  EXPECT_TRUE(kvt::uitest::grab(*driver.window, screenshotPath("transfer-progress-copy.png")));
  driver.stopAndClose();
  ASSERT_TRUE(driver.waitEnded());
}

TEST_F(ProgressWindowTest, CopyModeFilesInQuickSuccessionEndWithTheLastFileShownExactly)
{
  constexpr int files = 200;
  ProgressDriver driver(nullptr);
  driver.open(static_cast<double>(files), files, true, true);
  auto *overall = driver.bar(Offset::overallBarOffset);
  auto *count = driver.text(Offset::countTextOffset);
  auto *source = driver.text(Offset::sourceTextOffset);
  auto *target = driver.text(Offset::targetTextOffset);
  ASSERT_TRUE(overall && count && source && target);
  const unsigned long range = overall->armPixelRange();
  for (int n = 1; n <= files; ++n) {
    ASSERT_TRUE(driver.announce("/cd/F" + IString(n) + ".BOO", "/repo/f" + IString(n) + ".boo", "1.0"));
    ASSERT_TRUE(driver.awaitDisplay());
  }
  // No further file comes: the last one is shown, on screen too.
  EXPECT_TRUE(shows(count, "Transferring file 200 of 200"));
  EXPECT_EQ(source->text(), "/cd/F200.BOO");
  EXPECT_TRUE(shows(source, "/cd/F200.BOO"));
  EXPECT_TRUE(shows(target, "/repo/f200.boo"));
  EXPECT_EQ(overall->armPixel(), static_cast<unsigned long>(range * 199.0 / 200.0));
  // The completion replaces the file at once.
  driver.tell("STOP");
  ASSERT_TRUE(waitUntil([&] { return driver.cancel->closing.load(); }));
  EXPECT_TRUE(shows(count, "Transfer complete"));
  EXPECT_TRUE(shows(source, " "));
  EXPECT_EQ(overall->armPixel(), range - 1);
  driver.cancel->hold = false;
  ASSERT_TRUE(driver.waitEnded());
}

TEST_F(ProgressWindowTest, CancelShowsTheNoticeSetsStopAndWakesTheLoopWhileTheCloseBoxDoesNothing)
{
  ProgressDriver driver;
  driver.open(1.0, 1, false);
  ASSERT_TRUE(driver.announce("/cd/A.BOO", "/repo/a.boo", "1.0"));
  ASSERT_TRUE(waitEvent(driver.ready, kvt::test::eventDeadlineMs));  // the display is ready again

  kvt::uitest::pressCloseBox(*driver.window);
  ASSERT_TRUE(drainOwner(*driver.window));
  EXPECT_TRUE(driver.window->isValid());
  EXPECT_EQ(driver.transferStopGo(), "GO");

  kvt::uitest::click(*driver.button(Offset::cancelOffset));
  // The loop's wait for the display ends at once.
  EXPECT_TRUE(waitEvent(driver.ready, kvt::test::eventDeadlineMs));
  EXPECT_EQ(driver.transferStopGo(), "STOP");
  ASSERT_TRUE(waitUntil([&] { return isShown(*driver.cancel); }));
  auto *ok = dynamic_cast<IPushButton *>(kvt::uitest::control(*driver.cancel, 15001));
  auto *notice = dynamic_cast<IStaticText *>(kvt::uitest::control(*driver.cancel, 15002));
  ASSERT_TRUE(ok && notice);
  EXPECT_EQ(shownText(*driver.cancel), "VASK - Transfer Progress:  Canceling");
  EXPECT_EQ(shownText(*notice), "Stopping...");
  EXPECT_FALSE(kvt::uitest::isEnabledOnScreen(*ok));
  // The notice cannot be closed by its user either.
  kvt::uitest::pressCloseBox(*driver.cancel);
  ASSERT_TRUE(drainOwner(*driver.cancel));
  EXPECT_TRUE(driver.cancel->isValid());
  EXPECT_TRUE(kvt::uitest::grab(*driver.cancel, screenshotPath("transfer-cancel.png")));

  driver.stopAndClose();
  ASSERT_TRUE(driver.waitEnded());
  EXPECT_TRUE(driver.display.waitFor(kvt::test::eventDeadlineMs));
}

TEST_F(ProgressWindowTest, ADisplayThatWaitsInVainReportsTheTimeoutAndStopsTheTransfer)
{
  AProgressWindow::setDataWaitLimit(500);
  kvt::uitest::answerMessageBox(1, "Internal timeout occurred.");
  ProgressDriver driver;
  driver.open(1.0, 1, false);
  AProgressWindow::setDataWaitLimit(AProgressWindow::defaultDataWaitLimit);
  ASSERT_TRUE(waitEvent(driver.ready, kvt::test::eventDeadlineMs));  // ready at the start
  // The display thread closes its window; the engine closes the notice.
  ASSERT_TRUE(waitUntil([&] { return !driver.window->isValid(); }));
  EXPECT_EQ(driver.transferStopGo(), "ERROR");
  // Set again after the failure, so a waiting loop sees the error at once.
  EXPECT_TRUE(waitEvent(driver.ready, 0));
  EXPECT_TRUE(driver.display.waitFor(kvt::test::eventDeadlineMs));
  const auto boxes = kvt::uitest::messageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Internal timeout occurred.");
  driver.stopAndClose();
  ASSERT_TRUE(driver.waitEnded());
}

TEST_F(ProgressWindowTest, CopyModeFeedShowsTheLatestFileWithACountThatNeverGoesBack)
{
  constexpr int files = 300;
  AProgressWindow::FileFeed feed;
  ProgressDriver driver;
  driver.open(static_cast<double>(files), files, true, true);
  driver.window->setFileFeed(&feed);
  auto *overall = driver.bar(Offset::overallBarOffset);
  auto *count = driver.text(Offset::countTextOffset);
  auto *source = driver.text(Offset::sourceTextOffset);
  auto *target = driver.text(Offset::targetTextOffset);
  ASSERT_TRUE(overall && count && source && target);
  const unsigned long range = overall->armPixelRange();
  // Nobody answers the announcements; the count read meanwhile only grows.
  const std::string prefix = "Transferring file ";
  long shown = 0;
  for (int n = 1; n <= files; ++n) {
    feed.announce("/cd/F" + IString(n) + ".BOO", "/repo/f" + IString(n) + ".boo", 1.0);
    const std::string text = count->text().str();
    if (text.rfind(prefix, 0) == 0) {
      const long now = std::stol(text.substr(prefix.size()));
      EXPECT_GE(now, shown);
      shown = now;
    }
  }
  EXPECT_TRUE(shows(count, "Transferring file 300 of 300"));
  EXPECT_TRUE(shows(source, "/cd/F300.BOO"));
  EXPECT_TRUE(shows(target, "/repo/f300.boo"));
  EXPECT_EQ(overall->armPixel(), static_cast<unsigned long>(range * 299.0 / 300.0));
  driver.tell("STOP");
  ASSERT_TRUE(waitUntil([&] { return driver.cancel->closing.load(); }));
  EXPECT_TRUE(shows(count, "Transfer complete"));
  driver.cancel->hold = false;
  ASSERT_TRUE(driver.waitEnded());
}
