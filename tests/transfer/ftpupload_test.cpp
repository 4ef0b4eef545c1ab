// Uploads to the FTP peer (pyftpdlib) with a real progress window: the
// FTP client's reports move its bars, and Cancel stops a file in transit.
#include <gtest/gtest.h>

#include <filesystem>

#include "ftp/aftplogonparameters.h"
#include "ftp/aftpsession.h"
#include "ftp/ftpuploadprogress.h"
#include "peers/peerprocess.h"
#include "progressdriver.h"
#include "support/filecontents.h"
#include "support/tempdir.h"
#include "support/deadline.h"

namespace {

using Offset = AProgressWindow::ControlOffset;
using kvt::test::ProgressDriver;

constexpr std::size_t fileBytes = 1 << 20;  // 16 blocks of the client's 64 KB

// The calling thread stands in for the transfer thread: the uploads read
// its "StopGo", the window writes it.
class UploadTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    std::filesystem::create_directories(root_);
    std::string contents(fileBytes, '\0');
    for (std::size_t i = 0; i < contents.size(); ++i) contents[i] = static_cast<char>(i * 31);
    kvt::test::writeFile(source_, contents);
    peer_ = kvt::test::startFtpPeer(root_);
    AFtpLogonParameters values(peer_->host(), kvt::test::kPeerFtpUser, kvt::test::kPeerFtpPassword, "",
                               IString(unsigned(peer_->port())));
    ASSERT_EQ(session_.ftpOpenConnection(&values), 2);
  }
  void TearDown() override
  {
    session_.ftpIssueCommand(".QUIT");
    kvt::ftp::setUploadProgressFunction(&AProgressWindow::reportUpload);
    self_.setVariable("StopGo", "");
    peer_.reset();
  }

  unsigned char store(ProgressDriver &driver)
  {
    session_.ftpSendProgressWindowData(driver.window);
    return session_.ftpIssueCommand(".STOR /book.boo " + AFtpSession::ftpTranslateFileName(source_.string()) +
                                    " BINA");
  }

  kvt::test::TempDir base_;
  const std::filesystem::path root_ = base_ / "root";
  const std::filesystem::path source_ = base_ / "book.boo";
  std::unique_ptr<kvt::test::PeerProcess> peer_;
  AFtpSession session_{0, nullptr};
  IThread self_{IThread::current().id()};
};

ProgressDriver *cancelling = nullptr;

// The first report of the upload presses Cancel and waits until the
// window has told this thread to stop: the rest of the file is in transit.
void reportAndCancel(AProgressWindow *window, double bytesSent, unsigned long rate)
{
  AProgressWindow::reportUpload(window, bytesSent, rate);
  if (!cancelling) return;
  kvt::uitest::click(*cancelling->button(Offset::cancelOffset));
  EXPECT_TRUE(kvt::uitest::waitUntil([] { return IThread::current().variable("StopGo") == "STOP"; }));
  cancelling = nullptr;
}

}  // namespace

TEST_F(UploadTest, TheClientsReportsMoveBothBarsAndShowTheRate)
{
  ProgressDriver driver(&self_);
  driver.open(2.0 * fileBytes / 1e6, 2, false);
  auto *current = driver.bar(Offset::currentBarOffset);
  auto *overall = driver.bar(Offset::overallBarOffset);
  ASSERT_TRUE(current && overall);
  const unsigned long range = overall->armPixelRange();
  ASSERT_TRUE(driver.announce(source_.string(), "/book.boo", IString(fileBytes / 1e6)));
  ASSERT_TRUE(driver.awaitDisplay());

  ASSERT_EQ(store(driver), 2) << session_.ftpMessageBuffer();
  EXPECT_EQ(kvt::test::readFile(root_ / "book.boo"), kvt::test::readFile(source_));
  // The last report came with the whole file: within a frame the current
  // bar is full, the overall bar half way.
  EXPECT_TRUE(kvt::uitest::waitUntil([&] { return current->armPixel() == range - 1; }));
  EXPECT_TRUE(kvt::uitest::waitUntil([&] { return overall->armPixel() == range / 2; }));
  EXPECT_TRUE(kvt::uitest::waitUntil([&] { return !driver.text(Offset::rateTextOffset)->text().isEmpty(); }));
}

TEST_F(UploadTest, CancelDuringAFileStopsItAndKeepsTheOldTarget)
{
  kvt::test::writeFile(root_ / "book.boo", "the old book");
  ProgressDriver driver(&self_);
  driver.open(fileBytes / 1e6, 1, false);
  ASSERT_TRUE(driver.announce(source_.string(), "/book.boo", IString(fileBytes / 1e6)));
  ASSERT_TRUE(waitEvent(driver.ready, kvt::test::eventDeadlineMs));  // the display has shown the file
  cancelling = &driver;
  kvt::ftp::setUploadProgressFunction(&reportAndCancel);

  EXPECT_EQ(store(driver), 6);
  EXPECT_EQ(cancelling, nullptr);
  EXPECT_EQ(kvt::test::readFile(root_ / "book.boo"), "the old book");
  EXPECT_TRUE(kvt::uitest::isShown(*driver.cancel));
  // The loop wakes at once to see the stop.
  EXPECT_TRUE(waitEvent(driver.ready, 0));
}
