// The librarian's entry run as the program runs it, on a suite thread,
// with the profile store and work directory of the test; and the update
// reminder's day rule.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>

#include "foundation/windowtestsupport.h"
#include "librarian/alibrarymainwindow.h"
#include "librarian/librarianentry.h"
#include "librarian/versioncheck.h"
#include "platform/ui/imessagebox.h"
#include "platform/ui/uitest.h"
#include "repository/repositorytestsupport.h"

namespace fs = std::filesystem;

namespace {

TEST(InstallPromptDue, DayRules)
{
  struct Case {
    unsigned long d, s;
    bool due;
  };
  const Case cases[] = {
      {59, 0, false},   {0, 59, false},  // younger than 60 days never prompts
      {60, 59, false},  // 1 day since the stored count, count below 60
      {60, 60, true},   {79, 60, true},  {78, 59, false}, {79, 59, true},
      {100, 200, true},  // a stored count above d: the unsigned difference is large
  };
  for (const Case &c : cases) EXPECT_EQ(kvt::librarian::installPromptDue(c.d, c.s), c.due) << c.d << " " << c.s;
}

TEST(VersionCheckStart, StartsTheProgramBesideTheRunningOne)
{
  // A stand-in version check program that says it ran.
  kvt::test::RepositoryProfile setting;
  const fs::path programs = setting.base() / "bin";
  fs::create_directories(programs);
  const fs::path marker = setting.base() / "started";
  {
    std::ofstream script(programs / "kvtversw");
    script << "#!/bin/sh\ntouch '" << marker.string() << "'\n";
  }
  fs::permissions(programs / "kvtversw", fs::perms::owner_all);
  setting.profile().installDirectory = AVaskDirectory();  // not installed
  setting.profile().runningDirectory = AVaskDirectory(programs.string());
  ASSERT_TRUE(kvt::librarian::startVersionCheck(nullptr));
  EXPECT_TRUE(kvt::uitest::waitUntil([&] { return fs::exists(marker); }));
}

class LibrarianEntryTest : public ::testing::Test {
protected:
  LibrarianEntryTest()
  {
    // The work directory is the one the program's profile reads.
    profile_.profile().writeProfile();
    vaskProfile = nullptr;
    oldDirectory_ = fs::current_path();
    fs::current_path(profile_.base());
    kvt::uitest::resetScripts();
    kvt::uitest::enableScripts([](const std::string &failure) { ADD_FAILURE() << failure; });
  }
  ~LibrarianEntryTest() override
  {
    kvt::uitest::disableScripts();
    fs::current_path(oldDirectory_);
  }
  void start()
  {
    worker_ = std::make_unique<Worker>([this] {
      char name[] = "kvtmgmtw";
      char *argv[] = {name, nullptr};
      result_ = mainMGMT(1, argv);
    });
  }
  std::string debugText() const
  {
    std::ifstream in(profile_.base() / "data" / "vask" / "debug.txt");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  kvt::test::RepositoryProfile profile_;
  fs::path oldDirectory_;
  std::unique_ptr<Worker> worker_;
  std::atomic<int> result_{-1};
};

TEST_F(LibrarianEntryTest, WithoutListFileRunsUntilTheWindowIsClosed)
{
  start();
  // The trace window shares the id.
  IWindow *window = kvt::uitest::shownTopLevel(15000, "Tomewarden");
  ASSERT_NE(window, nullptr);
  IWindow *list = kvt::uitest::control(*window, 15000 + ALibraryMainWindow::listBoxId);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(kvt::uitest::shownItems(*list).size(), 2U);
  kvt::uitest::pressCloseBox(*window);
  ASSERT_TRUE(worker_->join());
  EXPECT_EQ(result_, 0);
  const std::string trace = debugText();
  EXPECT_EQ(trace.rfind("mainMgmt() - Begin program. Version ", 0), 0U) << trace;
  EXPECT_NE(trace.find("mainMGMT() - start the message loop"), std::string::npos);
  EXPECT_NE(trace.find("mainMgmt()::closeOut() exit"), std::string::npos);
  EXPECT_FALSE(fs::exists(profile_.base() / "debug.txt")) << "nothing in the current directory";
}

TEST_F(LibrarianEntryTest, HeldSetupLockEndsWithOneWithoutWindow)
{
  std::ofstream(profile_.work() / "Repository.fil") << "[repositoryVersion]3\r\n[numberRepositories]0\r\n";
  kvt::os::LockFile lock;
  ASSERT_TRUE(fileLock((profile_.work() / "Repository.lok").string(), lock));
  kvt::uitest::answerMessageBox(IMessageBox::ok, "Another user is setting up a repository.");
  start();
  ASSERT_TRUE(worker_->join());
  EXPECT_EQ(result_, 1);
  const std::string trace = debugText();
  EXPECT_EQ(trace.find("start the message loop"), std::string::npos);
  EXPECT_NE(trace.find("mainMgmt()::closeOut() exit"), std::string::npos);
}

} // namespace
