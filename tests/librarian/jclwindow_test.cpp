// The JCL names window shown modally on a thread of its own: OK stores the
// three names as the profile's directory values, Cancel keeps them.
#include <gtest/gtest.h>

#include <atomic>

#include "foundation/windowtestsupport.h"
#include "librarian/jclwindow.h"
#include "platform/ui/iframewindow.h"
#include "platform/ui/uitest.h"
#include "repository/repositorytestsupport.h"

using J = JCLWindow;

namespace {

// Each open() builds a fresh window on a worker thread, and close() clicks a button and joins that
// thread. The window is a local of the worker's function, so frame_ and anything from field() are
// dead once close() returns, until the next open().
class JCLWindowTest : public ::testing::Test {
protected:
  static constexpr unsigned long frameId = 15000;

  void open()
  {
    result_ = -1;
    worker_ = std::make_unique<Worker>([this] {
      JCLWindow window(nullptr, nullptr, frameId, JCLWindow::defaultFramingSpec(), IFrameWindow::defaultStyle(),
                       JCLWindow::defaultTitle());
      window.initializePart();
      result_ = static_cast<long>(window.showModally());
    });
    frame_ = dynamic_cast<IFrameWindow *>(kvt::uitest::topLevel(frameId));
    ASSERT_NE(frame_, nullptr);
    // The frame can be found by its id before showModally() has begun, so a click is held back
    // until the modal state is reached.
    ASSERT_TRUE(kvt::uitest::waitUntil([&] { return frame_->isShownModally(); }));
  }
  IWindow *field(unsigned long offset) { return kvt::uitest::control(*frame_, frameId + offset); }
  long close(unsigned long button)
  {
    kvt::uitest::click(*field(button));
    // The worker stores the result only after showModally() returns, so the join must come before
    // the read.
    EXPECT_TRUE(worker_->join());
    return result_;
  }
  void setNames(const char *a, const char *b, const char *c)
  {
    AProfileObject &p = profile_.profile();
    p.databaseBuilderJCLName.setText(a);
    p.folvaneCatalogJCLName.setText(b);
    p.otherProgramsJCLName.setText(c);
  }
  std::vector<std::string> names()
  {
    AProfileObject &p = profile_.profile();
    return {p.databaseBuilderJCLName.text().str(), p.folvaneCatalogJCLName.text().str(),
            p.otherProgramsJCLName.text().str()};
  }

  kvt::test::RepositoryProfile profile_;
  std::unique_ptr<Worker> worker_;
  IFrameWindow *frame_ = nullptr;
  // Written on the worker and read by the test; -1 differs from both results checked here, 1 for
  // OK and 0 for Cancel.
  std::atomic<long> result_{-1};
};

} // namespace

TEST_F(JCLWindowTest, OkStoresTheNamesAsDirectoryValues)
{
  setNames("DBBUILD", "CATJOB", "OTHER");
  open();
  EXPECT_EQ(field(J::databaseBuilderFieldId)->text().str(), "DBBUILD");
  EXPECT_TRUE(kvt::uitest::grab(*frame_, screenshotPath("jclwindow.png")));
  EXPECT_EQ(close(J::okId), 1);
  EXPECT_EQ(names(), (std::vector<std::string>{"DBBUILD", "CATJOB", "OTHER"}));

  const char *typed[] = {"JOB1//", "CAT/", "OTHERS"};
  open();
  field(J::databaseBuilderFieldId)->setText(typed[0]);
  field(J::folvaneCatalogFieldId)->setText(typed[1]);
  field(J::otherProgramsFieldId)->setText(typed[2]);
  EXPECT_EQ(close(J::okId), 1);
  std::vector<std::string> expected;
  for (const char *t : typed) expected.push_back(AVaskDirectory(t).text().str());
  EXPECT_EQ(names(), expected);
  // The expected values come from AVaskDirectory itself, so the loop alone would not show what it
  // does to the text; this literal pins that "JOB1//" loses both trailing slashes.
  EXPECT_EQ(expected[0], "JOB1");
}

TEST_F(JCLWindowTest, CancelKeepsTheNames)
{
  setNames("DBBUILD", "CATJOB", "OTHER");
  open();
  field(J::databaseBuilderFieldId)->setText("CHANGED");
  EXPECT_EQ(close(J::cancelId), 0);
  EXPECT_EQ(names(), (std::vector<std::string>{"DBBUILD", "CATJOB", "OTHER"}));
}
