// The librarian's main window on a suite thread of its own, filled from a
// real list file in the test's work directory: the list box, the read
// errors with their answers, and what each kind of selection enables.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>

#include "foundation/windowtestsupport.h"
#include "librarian/alibrarymainwindow.h"
#include "platform/ui/icombobox.h"
#include "platform/ui/imenu.h"
#include "platform/ui/imessagebox.h"
#include "platform/ui/uitest.h"
#include "repository/repositorytestsupport.h"

namespace fs = std::filesystem;
using W = ALibraryMainWindow;

namespace {

class MainWindowTest : public ::testing::Test {
protected:
  static constexpr unsigned long frameId = 15000;

  MainWindowTest()
  {
    kvt::uitest::resetScripts();
    kvt::uitest::enableScripts([](const std::string &failure) { ADD_FAILURE() << failure; });
  }
  ~MainWindowTest() override
  {
    if (worker_ && window_) {
      win()->close();
      worker_->join();
    }
    kvt::uitest::disableScripts();
  }

  // Adds definitions through the list file's one-change interface.
  void define(std::initializer_list<const char *> titles)
  {
    ARepositoryListFile file(profile_.profile().workDirectory);
    ARepositoryListFile::List list;
    for (const char *title : titles) {
      ARepository r;
      r.setTitle(title);
      r.setAccessMethod(ARepository::accessMethodEnum(1));
      ASSERT_EQ(file.applyChange(ARepositoryListFile::Change::add, &r, list), 0);
    }
  }
  void writeFile(const std::string &text) { std::ofstream(profile_.work() / "Repository.fil") << text; }
  std::string listText() const
  {
    std::ifstream in(profile_.work() / "Repository.fil");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // Builds and fills the window; on 0 shows it and runs its messages
  // until it is closed. Returns the fill's result.
  int open()
  {
    result_ = -1;
    window_ = nullptr;
    std::atomic<bool> filled{false};
    worker_ = std::make_unique<Worker>([&, this] {
      W window(frameId, IWindow::desktopWindow(), nullptr, W::defaultFramingSpec(), IFrameWindow::defaultStyle(),
               W::defaultTitle().str().c_str());
      window.initializePart();
      result_ = window.fillRepositoryList();
      if (result_ == 0) window_ = &window;
      filled = true;
      if (result_ != 0) return;
      window.setFocus();
      window.show();
      IThread::current().processMsgsUntil([&] { return !window.isValid(); });
      window_ = nullptr;
    });
    EXPECT_TRUE(kvt::uitest::waitUntil([&] { return filled.load(); }));
    if (result_ != 0) EXPECT_TRUE(worker_->join());
    return result_;
  }
  std::vector<IString> entries() { return kvt::uitest::shownItems(*win()->listBox()); }
  void select(unsigned long index)
  {
    kvt::uitest::selectItem(*win()->listBox(), index);
    drainOwner(*win());
  }
  bool enabled(unsigned long offset)
  {
    return kvt::uitest::isEnabledOnScreen(*kvt::uitest::control(*window_, frameId + offset));
  }
  bool itemEnabled(unsigned long offset) { return win()->menuBar()->isItemEnabled(frameId + offset); }

  kvt::test::RepositoryProfile profile_;
  std::unique_ptr<Worker> worker_;
  W *win() const { return window_.load(); }
  std::atomic<W *> window_{nullptr};
  std::atomic<int> result_{-1};
};

TEST_F(MainWindowTest, NoListFileGivesOnlyTheTwoFixedEntries)
{
  ASSERT_EQ(open(), 0);
  EXPECT_EQ(entries(), (std::vector<IString>{W::newEntryText, W::noRepositoryEntryText}));
  EXPECT_EQ(win()->listBox()->selection(), 0UL);
  EXPECT_TRUE(kvt::uitest::grab(*window_, screenshotPath("librarian_main_empty.png")));
}

TEST_F(MainWindowTest, DefinitionsEnterInFileOrderAndTheFirstIsSelected)
{
  define({"Main", "Books", "Main"});
  ASSERT_EQ(open(), 0);
  EXPECT_EQ(entries(), (std::vector<IString>{W::newEntryText, "Main", "Books", "Main", W::noRepositoryEntryText}));
  EXPECT_EQ(win()->listBox()->selection(), 1UL);
  // Entry i names definition i-1, also with two of one title.
  EXPECT_EQ(win()->repositoryAtEntry(3), win()->repositoryList()[2].get());
  EXPECT_NE(win()->repositoryAtEntry(3), win()->repositoryAtEntry(1));
  EXPECT_EQ(win()->repositoryAtEntry(0), nullptr);
  EXPECT_EQ(win()->repositoryAtEntry(4), nullptr);
}

TEST_F(MainWindowTest, HeldSetupLockEndsWithOneAndNoWindow)
{
  define({"Main"});
  kvt::os::LockFile lock;
  ASSERT_TRUE(fileLock((profile_.work() / "Repository.lok").string(), lock));
  kvt::uitest::answerMessageBox(IMessageBox::ok, "Another user is setting up a repository.");
  EXPECT_EQ(open(), 1);
  EXPECT_TRUE(fs::exists(profile_.work() / "Repository.lok"));
}

TEST_F(MainWindowTest, LeftoverSetupLockIsRemoved)
{
  define({"Main"});
  std::ofstream(profile_.work() / "Repository.lok") << "";
  ASSERT_EQ(open(), 0);
  EXPECT_FALSE(fs::exists(profile_.work() / "Repository.lok"));
  EXPECT_EQ(entries().size(), 3U);
}

// Read errors: Cancel ends with the read's code; OK goes on with what was
// read, the file kept as it is.
TEST_F(MainWindowTest, ReadErrorsAskAndCancelEndsWithTheirCode)
{
  struct Case {
    const char *name;
    std::string file;
    int code;
    const char *message;
  };
  const std::vector<Case> cases = {
      {"version 4", "[repositoryVersion]4\r\n[numberRepositories]0\r\n", 4, "Line 1 is invalid."},
      {"trailing blank", "[repositoryVersion]3\r\n[numberRepositories]1 \r\n", 4, "Line 2 is invalid."},
      {"no count line", "[repositoryVersion]3\r\n", 3, "A system error occured while reading line 2"},
      {"too few records", "[repositoryVersion]3\r\n[numberRepositories]1\r\n", 3,
       "A system error occured while reading line 3"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(c.file);
    kvt::uitest::answerMessageBox(IMessageBox::cancel, c.message);
    EXPECT_EQ(open(), c.code);
    writeFile(c.file);
    kvt::uitest::answerMessageBox(IMessageBox::ok, c.message);
    ASSERT_EQ(open(), 0);
    EXPECT_EQ(entries(), (std::vector<IString>{W::newEntryText, W::noRepositoryEntryText}));
    win()->close();
    ASSERT_TRUE(worker_->join());
    EXPECT_EQ(listText(), c.file);
  }
}

TEST_F(MainWindowTest, CountOfZeroIsNoError)
{
  writeFile("[repositoryVersion]3\r\n[numberRepositories]0\r\n");
  ASSERT_EQ(open(), 0);
  EXPECT_EQ(entries().size(), 2U);
  EXPECT_TRUE(kvt::uitest::messageBoxes().empty());
}

TEST_F(MainWindowTest, DefinitionsReadBeforeAFaultEnterTheListAfterOk)
{
  define({"Main", "Books"});
  std::string text = listText();
  text.replace(text.find("[numberRepositories]2"), 21, "[numberRepositories]3");
  writeFile(text);
  kvt::uitest::answerMessageBox(IMessageBox::ok, "A system error occured");
  ASSERT_EQ(open(), 0);
  EXPECT_EQ(entries(), (std::vector<IString>{W::newEntryText, "Main", "Books", W::noRepositoryEntryText}));
  EXPECT_EQ(win()->listBox()->selection(), 1UL);
}

// What each kind of selection enables: the three action groups, then the
// menu items Delete, Setup and Erase.
TEST_F(MainWindowTest, EnablingFollowsTheSelection)
{
  define({"Main", "Books"});
  ASSERT_EQ(open(), 0);
  // Books has a catalogue file; Main has none.
  std::ofstream(win()->repositoryList()[1]->catalogFilename().str()) << "";
  struct Case {
    unsigned long entry;
    bool create, maintain, install, del, setup, erase;
    const char *png;
  };
  const std::vector<Case> cases = {
      {0, false, false, false, false, true, false, "librarian_main_new.png"},
      {3, false, false, true, false, false, false, "librarian_main_unmanaged.png"},
      {1, true, false, true, true, true, true, "librarian_main_nocatalog.png"},
      {2, true, true, true, true, true, true, "librarian_main_definition.png"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.entry);
    select(c.entry);
    EXPECT_EQ(enabled(W::createTextId), c.create);
    EXPECT_EQ(enabled(W::createNoteId), c.create);
    EXPECT_EQ(enabled(W::maintainTextId), c.maintain);
    EXPECT_EQ(enabled(W::maintainNoteId), c.maintain);
    for (unsigned long o : {W::installTextId, W::installNoteId, W::cdRadioId, W::internetRadioId})
      EXPECT_EQ(enabled(o), c.install) << o;
    EXPECT_EQ(itemEnabled(W::deleteItemId), c.del);
    EXPECT_EQ(itemEnabled(W::setupItemId), c.setup);
    EXPECT_EQ(itemEnabled(W::eraseItemId), c.erase);
    EXPECT_TRUE(kvt::uitest::grab(*window_, screenshotPath(c.png)));
  }
  select(2);
  EXPECT_EQ(win()->currentRepository(), win()->repositoryList()[1].get());
  // The first entry leaves the current repository as it was.
  select(0);
  EXPECT_EQ(win()->currentRepository(), win()->repositoryList()[1].get());
}

TEST_F(MainWindowTest, RadioButtonsSetTheInstallSource)
{
  define({"Main"});
  profile_.profile().setUsingInternet(1);
  ASSERT_EQ(open(), 0);
  EXPECT_TRUE(kvt::uitest::isChecked(*kvt::uitest::control(*window_, frameId + W::internetRadioId)));
  kvt::uitest::click(*kvt::uitest::control(*window_, frameId + W::cdRadioId));
  drainOwner(*win());
  EXPECT_EQ(profile_.profile().usingInternet(), 0);
  kvt::uitest::click(*kvt::uitest::control(*window_, frameId + W::internetRadioId));
  drainOwner(*win());
  EXPECT_EQ(profile_.profile().usingInternet(), 1);
}

TEST_F(MainWindowTest, CloseButtonEndsTheWindow)
{
  ASSERT_EQ(open(), 0);
  kvt::uitest::click(*kvt::uitest::control(*window_, frameId + W::closeButtonId));
  EXPECT_TRUE(worker_->join());
  EXPECT_EQ(window_.load(), nullptr);
}

} // namespace
