// The librarian's main window on a suite thread of its own, filled from a
// real list file in the test's work directory: the list box, the read
// errors with their answers, and what each kind of selection enables.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <fstream>

#include "foundation/recordingprogram.h"
#include "foundation/windowtestsupport.h"
#include "foundation/workfilesmove.h"
#include "librarian/alibrarymainwindow.h"
#include "librarian/arepositorysetup.h"
#include "librarian/asetupwindowa.h"
#include "librarian/asetupwindowf.h"
#include "platform/os/lockfile.h"
#include "platform/os/processstamp.h"
#include "support/othermachine.h"
#include "platform/os/profilestore.h"
#include "platform/os/username.h"
#include "platform/ui/icombobox.h"
#include "platform/ui/imenu.h"
#include "platform/ui/imessagebox.h"
#include "platform/ui/uitest.h"
#include "repository/acatalog.h"
#include "repository/acatalogfileobject.h"
#include "repository/catalogbuildsupport.h"
#include "repository/catalogfile.h"
#include "repository/repositorytestsupport.h"
#include "platform/ui/iapplication.h"
#include "support/deadline.h"
#include "support/plainuser.h"
#include "support/spawnself.h"
#include "support/teamusers.h"

namespace fs = std::filesystem;
using W = ALibraryMainWindow;

namespace {

class MainWindowTest : public ::testing::Test {
protected:
  static constexpr unsigned long frameId = 15000;
  // How long open() lets a list cut short be read again (the suite's
  // limit when not set).
  std::optional<std::chrono::milliseconds> rereadWait_;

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
    // Indexes from 1, as in a fresh program; a taken one is renumbered.
    ARepository::resetIndexCounter(0);
    for (const char *title : titles) {
      ARepository r;
      r.setTitle(title);
      r.setAccessMethod(ARepository::accessMethodEnum(1));
      ASSERT_EQ(file.applyChange(ARepositoryListFile::Change::add, &r, list), 0);
    }
  }
  // The index of the definition at position in the list file; 0 (and a
  // failure) where the file cannot be read or is shorter.
  int indexAt(std::size_t position)
  {
    ARepositoryListFile file(profile_.profile().workDirectory);
    ARepositoryListFile::List list;
    EXPECT_EQ(file.readRepositories(list), 0);
    EXPECT_GT(list.size(), position);
    return list.size() > position ? list[position]->index() : 0;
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
      if (rereadWait_) window.listFile().setRereadWait(*rereadWait_);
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
    if (result_ != 0) {
      EXPECT_TRUE(worker_->join());
    }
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
  // A choice from the list: no typed text stands beside the repository in effect.
  EXPECT_FALSE(win()->listBox()->isEditable());
  // Entry i names definition i-1, also with two of one title.
  EXPECT_EQ(win()->repositoryAtEntry(3), win()->repositoryList()[2].get());
  EXPECT_NE(win()->repositoryAtEntry(3), win()->repositoryAtEntry(1));
  EXPECT_EQ(win()->repositoryAtEntry(0), nullptr);
  EXPECT_EQ(win()->repositoryAtEntry(4), nullptr);
}

// The repository chosen is chosen again at the next start, by its
// definition's index (two definitions may share a title).
TEST_F(MainWindowTest, TheChosenRepositoryIsChosenAgainAtTheNextStart)
{
  define({"Main", "Books", "Main"});
  ASSERT_EQ(open(), 0);
  ASSERT_EQ(win()->listBox()->selection(), 1UL);
  select(3);
  kvt::uitest::click(*kvt::uitest::control(*window_, frameId + W::closeButtonId));
  ASSERT_TRUE(worker_->join());
  // As the librarian ends: the profile is written, and read at the next start.
  vaskProfile->writeProfile();
  EXPECT_EQ(kvt::os::ProfileStore("QVX").integer("Vaskline", "activeRepository"), indexAt(2));
  vaskProfile->readProfile();
  ASSERT_EQ(open(), 0);
  EXPECT_EQ(win()->listBox()->selection(), 3UL);
  EXPECT_EQ(win()->currentRepository(), win()->repositoryList()[2].get());
}

TEST_F(MainWindowTest, HeldSetupLockEndsWithOneAndNoWindow)
{
  define({"Main"});
  kvt::os::LockFile lock;
  ASSERT_TRUE(fileLock((profile_.work() / "Repository.lok").string(), lock));
  // The box names the lock, its holder and since when.
  kvt::uitest::answerMessageBox(IMessageBox::ok, (profile_.work() / "Repository.lok").string() + " is held by " +
                                                     kvt::os::userName(::geteuid()) + " on " +
                                                     kvt::os::thisProcess().host + " since ");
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
      {"too few records before the end mark", "[repositoryVersion]3\r\n[numberRepositories]1\r\n[end]\r\n", 3,
       "line 3 is missing or cannot be read."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(c.file);
    kvt::uitest::answerMessageBox(IMessageBox::cancel, c.message);
    EXPECT_EQ(open(), c.code);
    writeFile(c.file);
    kvt::uitest::answerMessageBox(IMessageBox::ok, c.message);
    ASSERT_EQ(open(), 0);
    // The box names the file and the menu item that mends it.
    const auto boxes = kvt::uitest::messageBoxes();
    ASSERT_FALSE(boxes.empty());
    EXPECT_NE(boxes.back().text.str().find("Repository.fil"), std::string::npos) << boxes.back().text;
    EXPECT_NE(boxes.back().text.str().find("Setup->Repository definition"), std::string::npos) << boxes.back().text;
    EXPECT_EQ(entries(), (std::vector<IString>{W::newEntryText, W::noRepositoryEntryText}));
    win()->close();
    ASSERT_TRUE(worker_->join());
    EXPECT_EQ(listText(), c.file);
  }
}

// A list cut short (another machine's change, seen with its old size) is
// read again for the wait, then said to be changed elsewhere: no offer to
// go on with a part, the file kept as it is.
TEST_F(MainWindowTest, AListCutShortIsNeitherDamagedNorTakenInPart)
{
  const std::vector<std::string> files = {"[repositoryVersion]3\r\n",
                                          "[repositoryVersion]3\r\n[numberRepositories]1\r\n",
                                          "[repositoryVersion]3\r\n[numberRepo"};
  rereadWait_ = std::chrono::milliseconds(50);
  kvt::uitest::grabPopUps([](const IString &text) {
    return text.includes("is being changed on another machine") ? screenshotPath("librarian_list_being_changed.png")
                                                                  : std::string();
  });
  for (const std::string &file : files) {
    SCOPED_TRACE(file);
    writeFile(file);
    kvt::uitest::answerMessageBox(IMessageBox::ok, "is being changed on another machine");
    EXPECT_EQ(open(), 6);
    const auto boxes = kvt::uitest::messageBoxes();
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.back().buttons.size(), 1u) << boxes.back().text;
    EXPECT_NE(boxes.back().text.str().find("Repository.fil"), std::string::npos) << boxes.back().text;
    EXPECT_EQ(listText(), file);
  }
  kvt::uitest::grabPopUps({});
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
  kvt::uitest::answerMessageBox(IMessageBox::ok, "Repository.fil is damaged:");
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

// The list box's pop-up: Setup for "- New -", Setup and Delete for a
// definition, none for "- No managed repository -"; its Setup reaches the
// window.
TEST_F(MainWindowTest, PopUpMenuOfTheListBox)
{
  define({"Main"});
  ASSERT_EQ(open(), 0);
  const unsigned long setup = frameId + W::setupItemId, del = frameId + W::deleteItemId;
  const std::vector<std::pair<unsigned long, std::vector<unsigned long>>> cases = {
      {0, {setup}}, {1, {setup, del}}, {2, {}}};
  for (const auto &[entry, items] : cases) {
    select(entry);
    EXPECT_EQ(win()->popUpMenuItems(), items) << entry;
  }
  select(1);
  kvt::uitest::requestPopUpMenu(*win()->listBox());
  drainOwner(*win());
  EXPECT_TRUE(kvt::uitest::grab(*win(), screenshotPath("librarian_main_popup.png")));
  // Its Delete reaches the window (No keeps the definition); the menu then
  // deletes itself on the window's thread.
  kvt::uitest::answerMessageBox(IMessageBox::no, "Delete the definition for this repository?");
  kvt::uitest::chooseMenuItem(*win(), frameId + W::deleteItemId);
  EXPECT_TRUE(kvt::uitest::waitUntil([] { return kvt::uitest::messageBoxes().size() == 1; }));
  EXPECT_TRUE(kvt::uitest::waitUntil([this] { return !win()->isCommandRunning(); }));
  kvt::uitest::settle();
  drainOwner(*win());
  EXPECT_EQ(entries().size(), 3U);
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

// ------------------------------------------------------------ the jobs

namespace {

using kvt::librarian::JobKind;

class JobTest : public MainWindowTest {
protected:
  JobTest() { kvt::librarian::resetJobs(); }
  ~JobTest() override
  {
    release_ = true;
    kvt::librarian::resetJobs();
  }
  // A job that records its definition and the lock's state, waits for the
  // test, then ends as told.
  void fake(JobKind kind, std::function<void(ARepository *, IWindow *)> end)
  {
    kvt::librarian::jobFor(kind) = [this, end](ARepository *r, IWindow *owner) {
      jobRepository_ = r;
      managedDuringJob_ = vaskProfile->usingLibraryManagement();
      running_ = true;
      kvt::uitest::waitUntil([this] { return release_.load(); }, kvt::test::eventDeadlineMs);
      end(r, owner);
    };
  }
  void click(unsigned long offset)
  {
    kvt::uitest::mouseClick(*kvt::uitest::control(*win(), frameId + offset));
  }
  // The click of a user who waits for the control to be live: a box just
  // answered gives its frame back a moment after the answer.
  void clickOnceLive(unsigned long offset)
  {
    IWindow &control = *kvt::uitest::control(*win(), frameId + offset);
    EXPECT_TRUE(kvt::uitest::waitUntil([&] { return kvt::uitest::isEnabledOnScreen(control); }));
    kvt::uitest::mouseClick(control);
  }
  // The job ran and the window is back.
  bool finished()
  {
    release_ = true;
    return kvt::uitest::waitUntil([this] { return running_ && kvt::uitest::isShown(*win()) && !win()->isJobRunning(); }) &&
           drainOwner(*win());
  }
  // Chooses a menu item and waits until its boxes were answered.
  // A box's loop runs the window's queue, so draining alone may end
  // before the command does.
  void choose(unsigned long offset, size_t boxes, std::function<bool()> done = {})
  {
    const size_t before = kvt::uitest::messageBoxes().size();
    kvt::uitest::chooseMenuItem(*win(), frameId + offset);
    EXPECT_TRUE(kvt::uitest::waitUntil([&] { return kvt::uitest::messageBoxes().size() >= before + boxes; }));
    if (done) {
      EXPECT_TRUE(kvt::uitest::waitUntil(done));
    }
    EXPECT_TRUE(kvt::uitest::waitUntil([&] { return !win()->isCommandRunning(); }));
    drainOwner(*win());
  }
  fs::path lockOf(const char *name) { return profile_.work() / (std::string(name) + ".lok"); }
  // The window open on one definition "Main" with a catalogue, Main
  // selected, and a maintenance job that ends as soon as it is let go.
  void openForMaintenance()
  {
    define({"Main"});
    std::ofstream(profile_.work() / "Main 1.CAT") << "";
    ASSERT_EQ(open(), 0);
    select(1);
    fake(JobKind::maintain, [](ARepository *, IWindow *) {});
  }

  std::atomic<bool> release_{false}, running_{false};
  std::atomic<ARepository *> jobRepository_{nullptr};
  std::atomic<int> managedDuringJob_{-1};
};

// Every way a job can end brings the window back with the lock released.
TEST_F(JobTest, EveryEndOfAJobReturnsTheWindowAndReleasesTheLock)
{
  struct Case {
    const char *name;
    std::function<void(ARepository *, IWindow *)> end;
  };
  const std::vector<Case> cases = {
      {"posts", [](ARepository *, IWindow *w) { kvt::librarian::postOwnerEvent(w, 1027); }},
      {"returns without posting", [](ARepository *, IWindow *) {}},
      {"throws", [](ARepository *, IWindow *) { throw std::runtime_error("callee failed"); }},
      {"exits the application", [](ARepository *, IWindow *) { IApplication::current().exit(1); }},
  };
  define({"Main"});
  ASSERT_EQ(open(), 0);
  select(1);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    release_ = false;
    running_ = false;
    fake(JobKind::create, c.end);
    click(W::createTextId);
    ASSERT_TRUE(kvt::uitest::waitUntil([this] { return running_.load(); }));
    EXPECT_TRUE(fs::exists(lockOf("Main 1")));
    EXPECT_TRUE(kvt::uitest::waitUntil([this] { return !kvt::uitest::isShown(*win()); }));
    EXPECT_EQ(jobRepository_.load(), win()->repositoryList()[0].get());
    ASSERT_TRUE(finished());
    EXPECT_FALSE(fs::exists(lockOf("Main 1")));
  }
}

// The window ends (its loop asked to stop, as a TERM does) while its job
// shows a box that nobody answers: the window asks the job to stop, the box
// goes with its Escape answer, and the window's thread ends.
TEST_F(JobTest, AWindowEndedDuringAJobAsksTheJobToStop)
{
  std::atomic<int> answer{-1};
  kvt::librarian::jobFor(JobKind::create) = [this, &answer](ARepository *, IWindow *) {
    running_ = true;
    IMessageBox box(IWindow::desktopWindow());
    answer = box.show("The job's question", IMessageBox::okCancelButton | IMessageBox::queryIcon);
  };
  define({"Main"});
  ASSERT_EQ(open(), 0);
  select(1);
  // Boxes stay on the screen until answered, as for a user.
  kvt::uitest::disableScripts();
  click(W::createTextId);
  ASSERT_TRUE(kvt::uitest::waitUntil([this] { return running_.load(); }));
  ASSERT_TRUE(kvt::uitest::waitUntil([] { return kvt::uitest::openMessageBoxes().size() == 1; }));
  IThread(worker_->id()).requestStop();
  EXPECT_TRUE(worker_->join());
  EXPECT_EQ(window_.load(), nullptr);
  EXPECT_EQ(answer.load(), static_cast<int>(IMessageBox::cancel));
  EXPECT_TRUE(kvt::uitest::waitUntil([] { return kvt::uitest::openMessageBoxes().empty(); }));
}

TEST_F(JobTest, CatalogueLockGuards)
{
  define({"Main"});
  std::ofstream(profile_.work() / "Main 1.CAT") << "";
  ASSERT_EQ(open(), 0);
  select(1);
  fake(JobKind::maintain, [](ARepository *, IWindow *) {});
  // Held by another librarian: refused, the window stays.
  {
    kvt::os::LockFile other;
    ASSERT_TRUE(fileLock(lockOf("Main 1").string(), other));
    kvt::uitest::answerMessageBox(IMessageBox::ok, "Another user is working with this repository.");
    const size_t boxes = kvt::uitest::messageBoxes().size();
    click(W::maintainTextId);
    EXPECT_TRUE(kvt::uitest::waitUntil([&] { return kvt::uitest::messageBoxes().size() > boxes; }));
    drainOwner(*win());
    EXPECT_FALSE(running_);
    EXPECT_TRUE(kvt::uitest::isShown(*win()));
  }
  // A leftover of a librarian that ended is taken over.
  std::ofstream(lockOf("Main 1")) << "";
  clickOnceLive(W::maintainTextId);
  ASSERT_TRUE(kvt::uitest::waitUntil([this] { return running_.load(); }));
  ASSERT_TRUE(finished());
  EXPECT_FALSE(fs::exists(lockOf("Main 1")));
}

// A refused lock says which refusal it was: held (by whom and since when,
// from the lock file), or not made at all (where, and why), never "another
// user" for a directory that takes no new file.
TEST_F(JobTest, ARefusedLockNamesItsHolderOrWhyItCouldNotBeMade)
{
  ASSERT_NO_FATAL_FAILURE(openForMaintenance());
  const fs::path lock = lockOf("Main 1");
  kvt::os::LockFile other;
  ASSERT_TRUE(fileLock(lock.string(), other));
  // The lock file names the user and machine that took it, whoever owns
  // the file by now.
  const std::string holder = kvt::os::userName(::geteuid()) + " on " + kvt::os::thisProcess().host;
  if (kvt::test::teamAvailable()) {
    ASSERT_EQ(::lchown(lock.c_str(), kvt::test::kTeam[1].uid, kvt::test::kTeam[1].gid), 0);
  }
  char today[16] = "";
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  std::strftime(today, sizeof today, "%Y-%m-%d", ::localtime_r(&now, &local));
  const IString heldLine = IString(lock.string()) + " is held by " + holder + " since " + today;
  kvt::uitest::grabPopUps([](const IString &text) {
    return text.includes(" is held by ") ? screenshotPath("librarian_lock_held.png") : std::string();
  });
  for (const unsigned long item : {W::maintainTextId, W::deleteItemId}) {
    SCOPED_TRACE(item);
    kvt::uitest::answerMessageBox(IMessageBox::ok, "Another user is working with this repository.");
    if (item == W::deleteItemId) choose(item, 1);
    else {
      const size_t boxes = kvt::uitest::messageBoxes().size();
      click(item);
      EXPECT_TRUE(kvt::uitest::waitUntil([&] { return kvt::uitest::messageBoxes().size() > boxes; }));
      drainOwner(*win());
    }
    const IString shown = kvt::uitest::messageBoxes().back().text;
    EXPECT_EQ(shown.str().rfind("Another user is working with this repository.\r\n", 0), 0u) << shown;
    EXPECT_TRUE(shown.includes(heldLine)) << shown;
  }
  kvt::uitest::grabPopUps({});
  EXPECT_FALSE(running_);
  EXPECT_TRUE(other.release());

  // A work directory that takes no new file from this user, nobody holding
  // anything: as a plain user in another process.
  if (!kvt::test::teamAvailable()) GTEST_SKIP() << kvt::test::kTeamSkipReason;
  const int status = kvt::test::runChildWithScratch("JobTest.LockNotMadeChild", [] {
    auto env = kvt::test::teamEnvironment(0, 022);
    env.push_back("KVT_LOCK_NOT_MADE_CHILD=1");
    return env;
  }());
  ASSERT_NE(status, -1) << "the child did not run to its end";
  ASSERT_NE(status, 77) << "the child could not become the plain user";
  EXPECT_EQ(status, 0) << "the child's checks failed";
}

// A catalogue lock of another machine is never taken for a leftover, even
// long after its process has gone; the user is asked, told what is at
// risk, and only a yes breaks it.
TEST_F(JobTest, AnotherMachinesLockIsBrokenOnlyWhenTheUserSaysSo)
{
  if (!kvt::test::canPlayAnotherMachine()) GTEST_SKIP() << "no UTS namespace may be made here: no second machine";
  ASSERT_NO_FATAL_FAILURE(openForMaintenance());
  const fs::path lock = lockOf("Main 1");
  // Machine B took the lock and died.
  const pid_t b = ::fork();
  if (b == 0) {
    kvt::os::LockFile held;
    ::_exit(kvt::test::becomeAnotherMachine("machine-b") && held.acquire(lock) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(b, &status, 0), b);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  kvt::uitest::grabPopUps([](const IString &text) {
    return text.includes("Break the lock?") ? screenshotPath("librarian_lock_other_machine.png") : std::string();
  });
  kvt::uitest::answerMessageBox(IMessageBox::no, "Break the lock?");
  // Machine B's holder is this user by name.
  kvt::uitest::answerMessageBox(IMessageBox::ok, "Another program of yours is working with this repository.");
  size_t boxes = kvt::uitest::messageBoxes().size();
  click(W::maintainTextId);
  ASSERT_TRUE(kvt::uitest::waitUntil([&] { return kvt::uitest::messageBoxes().size() >= boxes + 2; }));
  drainOwner(*win());
  const auto question = kvt::uitest::messageBoxes()[boxes];
  EXPECT_TRUE(question.text.includes(" is held by ")) << question.text;
  EXPECT_TRUE(question.text.includes(" on machine-b since ")) << question.text;
  EXPECT_TRUE(question.text.includes("what either of you does may be lost")) << question.text;
  EXPECT_FALSE(running_);
  EXPECT_TRUE(fs::exists(lock));

  kvt::uitest::grabPopUps({});
  kvt::uitest::answerMessageBox(IMessageBox::yes, "Break the lock?");
  boxes = kvt::uitest::messageBoxes().size();
  clickOnceLive(W::maintainTextId);
  ASSERT_TRUE(kvt::uitest::waitUntil([this] { return running_.load(); }));
  EXPECT_EQ(kvt::uitest::messageBoxes().size(), boxes + 1);
  ASSERT_TRUE(finished());
  EXPECT_FALSE(fs::exists(lock));
}

// A process of another machine id (the same host name) takes lock and ends
// without releasing it, as a machine that went away would leave it.
bool takenByAnotherMachine(const fs::path &lock, const fs::path &scratch)
{
  const pid_t b = ::fork();
  if (b == 0) {
    kvt::os::LockFile held;
    ::_exit(kvt::test::takeAnotherMachineId("0123456789abcdef0123456789abcdef", scratch / "machine-id") &&
                    held.acquire(lock)
                ? 0
                : 1);
  }
  int status = 0;
  return b > 0 && ::waitpid(b, &status, 0) == b && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The list's write lock taken by another machine of this host name (a
// cloned image), whose process is gone from this machine's view: a delete
// is refused with the holder, machine and time named, as a catalogue lock
// refuses, and only the user's yes breaks it.
TEST_F(JobTest, AListChangeRefusedByAnotherMachinesLockOffersTheBreak)
{
  if (!kvt::test::canTakeAnotherMachineId())
    GTEST_SKIP() << "no mount namespace may be made here, or no /etc/machine-id: no second machine id";
  define({"Main", "Books"});
  ASSERT_EQ(open(), 0);
  // Short: the wait itself is not what this checks.
  win()->listFile().setWriteLockWait(std::chrono::milliseconds(50));
  const fs::path lock = profile_.work() / kvt::foundation::listWriteLockFileName;
  ASSERT_TRUE(takenByAnotherMachine(lock, profile_.base()));
  const std::string host = kvt::os::thisProcess().host;
  const std::string before = listText();

  kvt::uitest::grabPopUps([](const IString &text) {
    return text.includes("Break the lock?") ? screenshotPath("librarian_list_lock_other_machine.png") : std::string();
  });
  select(2);
  kvt::uitest::answerMessageBox(IMessageBox::yes, "Delete the definition for this repository?");
  kvt::uitest::answerMessageBox(IMessageBox::no, "Break the lock?");
  kvt::uitest::answerMessageBox(IMessageBox::ok, "could not be written");
  size_t boxes = kvt::uitest::messageBoxes().size();
  choose(W::deleteItemId, 3);
  kvt::uitest::grabPopUps({});
  ASSERT_GE(kvt::uitest::messageBoxes().size(), boxes + 3);
  const IString question = kvt::uitest::messageBoxes()[boxes + 1].text;
  EXPECT_TRUE(question.includes(IString(lock.string()) + " is held by ")) << question;
  // Told apart from this machine of the same name by its machine id.
  EXPECT_TRUE(question.includes(" on " + IString(host) + " (machine id ")) << question;
  EXPECT_TRUE(question.includes("Only the machine named " + IString(host) + " that took it can tell")) << question;
  const IString refusal = kvt::uitest::messageBoxes()[boxes + 2].text;
  EXPECT_TRUE(refusal.includes("the write lock was not free: " + IString(lock.string()) + " is held by ")) << refusal;
  EXPECT_TRUE(refusal.includes(" since ")) << refusal;
  EXPECT_EQ(listText(), before);
  EXPECT_TRUE(fs::exists(lock));

  kvt::uitest::answerMessageBox(IMessageBox::yes, "Delete the definition for this repository?");
  kvt::uitest::answerMessageBox(IMessageBox::yes, "Break the lock?");
  boxes = kvt::uitest::messageBoxes().size();
  choose(W::deleteItemId, 2, [&] { return entries().size() == 3; });
  EXPECT_EQ(kvt::uitest::messageBoxes().size(), boxes + 2);
  EXPECT_EQ(entries(), (std::vector<IString>{W::newEntryText, "Main", W::noRepositoryEntryText}));
  EXPECT_FALSE(fs::exists(lock));
}

// A job's start takes the list's write lock before the catalogue lock:
// held there by another machine of this host name, it is named and left
// to the user to break, as the catalogue lock is.
TEST_F(JobTest, AJobRefusedByAnotherMachinesListLockOffersTheBreak)
{
  if (!kvt::test::canTakeAnotherMachineId())
    GTEST_SKIP() << "no mount namespace may be made here, or no /etc/machine-id: no second machine id";
  ASSERT_NO_FATAL_FAILURE(openForMaintenance());
  const fs::path lock = profile_.work() / kvt::foundation::listWriteLockFileName;
  ASSERT_TRUE(takenByAnotherMachine(lock, profile_.base()));

  kvt::uitest::answerMessageBox(IMessageBox::no, "Break the lock?");
  kvt::uitest::answerMessageBox(IMessageBox::ok, "Another program of yours is moving the work files or changing the repository");
  size_t boxes = kvt::uitest::messageBoxes().size();
  click(W::maintainTextId);
  ASSERT_TRUE(kvt::uitest::waitUntil([&] { return kvt::uitest::messageBoxes().size() >= boxes + 2; }));
  drainOwner(*win());
  const IString question = kvt::uitest::messageBoxes()[boxes].text;
  EXPECT_TRUE(question.includes(IString(lock.string()) + " is held by ")) << question;
  EXPECT_TRUE(question.includes("you would both change the repository definitions at once")) << question;
  const IString refusal = kvt::uitest::messageBoxes()[boxes + 1].text;
  EXPECT_TRUE(refusal.includes(" on " + IString(kvt::os::thisProcess().host) + " (machine id ")) << refusal;
  EXPECT_FALSE(running_);
  EXPECT_TRUE(fs::exists(lock));

  kvt::uitest::answerMessageBox(IMessageBox::yes, "Break the lock?");
  boxes = kvt::uitest::messageBoxes().size();
  clickOnceLive(W::maintainTextId);
  ASSERT_TRUE(kvt::uitest::waitUntil([this] { return running_.load(); }));
  EXPECT_EQ(kvt::uitest::messageBoxes().size(), boxes + 1);
  ASSERT_TRUE(finished());
  EXPECT_FALSE(fs::exists(lock));
}

// The child side of the test above: its own work directory, root's 0755,
// in which the plain user it becomes can read the list but make no file.
TEST_F(JobTest, LockNotMadeChild)
{
  if (!std::getenv("KVT_LOCK_NOT_MADE_CHILD")) GTEST_SKIP() << "run by ARefusedLockNamesItsHolderOrWhyItCouldNotBeMade";
  define({"Main"});
  std::ofstream(profile_.work() / "Main 1.CAT") << "";
  kvt::test::openForPlainUser(profile_.base());
  ASSERT_EQ(::chmod(profile_.work().c_str(), 0755), 0);
  if (!kvt::test::joinTeamFromEnvironment()) std::_Exit(77);
  ASSERT_EQ(open(), 0);
  select(1);
  fake(JobKind::maintain, [](ARepository *, IWindow *) {});
  const struct {
    unsigned long item;
    const char *known;
    fs::path lock;
  } cases[] = {
      // The list's write lock comes first for a job, the catalogue lock alone for a delete.
      {W::maintainTextId, "The repository definitions cannot be locked.", profile_.work() / kvt::foundation::listWriteLockFileName},
      {W::deleteItemId, "The repository cannot be locked.", lockOf("Main 1")},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.known);
    kvt::uitest::answerMessageBox(IMessageBox::ok, c.known);
    if (c.item == W::deleteItemId) choose(c.item, 1);
    else {
      const size_t boxes = kvt::uitest::messageBoxes().size();
      click(c.item);
      EXPECT_TRUE(kvt::uitest::waitUntil([&] { return kvt::uitest::messageBoxes().size() > boxes; }));
      drainOwner(*win());
    }
    const IString shown = kvt::uitest::messageBoxes().back().text;
    EXPECT_FALSE(shown.includes("Another user")) << shown;
    EXPECT_TRUE(shown.includes("The lock file " + c.lock.string() + " could not be created in " +
                               profile_.work().string() + ": Permission denied."))
        << shown;
  }
  EXPECT_FALSE(running_);
}

TEST_F(JobTest, NewerCatalogueDropsTheLoadedOne)
{
  define({"Main"});
  ASSERT_EQ(open(), 0);
  select(1);
  ARepository *main = win()->repositoryList()[0].get();
  std::ofstream(main->catalogFilename().str()) << "";
  FILETIME old{};
  main->setCatalogFileDate(old);
  main->setCatalog(new ACatalog(main, nullptr));
  fake(JobKind::create, [](ARepository *, IWindow *) {});
  kvt::uitest::answerMessageBox(IMessageBox::ok, "Click on OK to restart with latest the catalog");
  click(W::createTextId);
  ASSERT_TRUE(kvt::uitest::waitUntil([this] { return running_.load(); }));
  EXPECT_EQ(main->catalog(), nullptr);
  ASSERT_TRUE(finished());
  EXPECT_EQ(kvt::uitest::messageBoxes().size(), 1U);
}

TEST_F(JobTest, InstallWithoutManagedRepositoryTakesNoLock)
{
  define({"Main"});
  ASSERT_EQ(open(), 0);
  select(2);
  fake(JobKind::install, [](ARepository *, IWindow *w) { kvt::librarian::postOwnerEvent(w, 1027); });
  click(W::installTextId);
  ASSERT_TRUE(kvt::uitest::waitUntil([this] { return running_.load(); }));
  EXPECT_EQ(jobRepository_.load(), nullptr);
  EXPECT_EQ(managedDuringJob_, 0);
  EXPECT_FALSE(fs::exists(lockOf("Main 1")));
  const std::string before = listText();
  ASSERT_TRUE(finished());
  EXPECT_EQ(profile_.profile().usingLibraryManagement(), 1);
  EXPECT_EQ(listText(), before);
}

// A cache directory whose test fails (here ELOOP) may be there: the title
// change names it with the reason instead of leaving it behind unsaid.
TEST_F(JobTest, ATitleChangeNamesACacheDirectoryThatCannotBeChecked)
{
  define({"Other", "Main"});
  const int mainIndex = indexAt(1);
  ASSERT_GT(mainIndex, 0);
  const std::string mainName = "Main " + std::to_string(mainIndex);
  std::ofstream(profile_.work() / (mainName + ".CAT")) << "";
  fs::remove_all(profile_.work() / mainName);
  fs::create_symlink(profile_.work() / mainName, profile_.work() / mainName);
  ASSERT_EQ(open(), 0);
  kvt::uitest::answerMessageBox(IMessageBox::ok, "keep their old names");
  fake(JobKind::setup, [](ARepository *r, IWindow *w) {
    r->setTitle("Books");
    r->setSetupComplete(1);
    kvt::librarian::postOwnerEvent(w, 1028);
  });
  select(2);
  kvt::uitest::chooseMenuItem(*win(), frameId + W::setupItemId);
  ASSERT_TRUE(finished());
  ASSERT_TRUE(kvt::uitest::waitUntil([] { return !kvt::uitest::messageBoxes().empty(); }));
  const std::string text = kvt::uitest::messageBoxes().back().text.str();
  EXPECT_NE(text.find((profile_.work() / mainName).string() + "\r\n   cannot be checked (" + std::strerror(ELOOP) + ")"),
            std::string::npos)
      << text;
  EXPECT_TRUE(fs::is_symlink(profile_.work() / mainName));
}

// Set-ups: the callee plays the wizard.
TEST_F(JobTest, SetupsChangeTheFileByOneChange)
{
  define({"Other", "Main"});
  const int mainIndex = indexAt(1);
  ASSERT_GT(mainIndex, 0);
  const std::string mainName = "Main " + std::to_string(mainIndex);
  std::ofstream(profile_.work() / (mainName + ".CAT")) << "";
  fs::create_directories(profile_.work() / mainName);
  std::ofstream(profile_.work() / mainName / "shelf.bks") << "x";
  // The build's records beside the cache.
  std::ofstream(profile_.work() / (mainName + ".stamps")) << "stamps";
  std::ofstream(profile_.work() / (mainName + ".build")) << "build";
  // A record of the new name, left by a definition deleted before.
  std::ofstream(profile_.work() / ("Books " + std::to_string(mainIndex) + ".build")) << "stale";
  ASSERT_EQ(open(), 0);
  ASSERT_EQ(win()->repositoryList()[1]->index(), mainIndex);

  // Cancelled: nothing changes, the definitions lock is released.
  const std::string before = listText();
  fake(JobKind::setup, [](ARepository *r, IWindow *w) {
    r->setTitle("Ignored");
    kvt::librarian::postOwnerEvent(w, 1029);
  });
  select(2);
  kvt::uitest::chooseMenuItem(*win(), frameId + W::setupItemId);
  ASSERT_TRUE(kvt::uitest::waitUntil([this] { return running_.load(); }));
  EXPECT_TRUE(fs::exists(profile_.work() / "Repository.lok"));
  ASSERT_TRUE(finished());
  EXPECT_EQ(listText(), before);
  EXPECT_FALSE(fs::exists(profile_.work() / "Repository.lok"));

  // Title change: catalogue and cache follow the new title.
  running_ = release_ = false;
  fake(JobKind::setup, [](ARepository *r, IWindow *w) {
    r->setTitle("Books");
    r->setSetupComplete(1);
    kvt::librarian::postOwnerEvent(w, 1028);
  });
  select(2);
  kvt::uitest::chooseMenuItem(*win(), frameId + W::setupItemId);
  ASSERT_TRUE(finished());
  const std::string booksName = "Books " + std::to_string(mainIndex);
  EXPECT_TRUE(fs::exists(profile_.work() / (booksName + ".CAT")));
  EXPECT_TRUE(fs::exists(profile_.work() / booksName / "shelf.bks"));
  EXPECT_FALSE(fs::exists(profile_.work() / (mainName + ".CAT")));
  EXPECT_FALSE(fs::exists(profile_.work() / mainName));
  for (const std::string suffix : {".stamps", ".build"}) {
    EXPECT_FALSE(fs::exists(profile_.work() / (mainName + suffix)));
    EXPECT_EQ(readFile(profile_.work() / (booksName + suffix)), suffix.substr(1));
  }
  EXPECT_EQ(entries(), (std::vector<IString>{W::newEntryText, "Other", "Books", W::noRepositoryEntryText}));
  EXPECT_EQ(win()->listBox()->selection(), 2UL);
  EXPECT_FALSE(fs::exists(profile_.work() / "Repository.lok"));

  // A new definition, then a set-up that ends without completing after it.
  running_ = release_ = false;
  fake(JobKind::setup, [](ARepository *r, IWindow *w) {
    r->setTitle("Added");
    r->setAccessMethod(ARepository::accessMethodEnum(1));
    r->setSetupComplete(1);
    kvt::librarian::postOwnerEvent(w, 1028);
  });
  select(0);
  kvt::uitest::chooseMenuItem(*win(), frameId + W::setupItemId);
  ASSERT_TRUE(finished());
  EXPECT_EQ(entries(), (std::vector<IString>{W::newEntryText, "Other", "Books", "Added", W::noRepositoryEntryText}));
  EXPECT_EQ(win()->listBox()->selection(), 3UL);
  EXPECT_TRUE(fs::is_directory(win()->repositoryList()[2]->cacheDirectory().text().str()));
  ARepositoryListFile file(profile_.profile().workDirectory);
  ARepositoryListFile::List reread;
  ASSERT_EQ(file.readRepositories(reread), 0);
  ASSERT_EQ(reread.size(), 3U);
  EXPECT_EQ(reread[1]->title(), "Books");
  EXPECT_EQ(reread[2]->title(), "Added");

  running_ = release_ = false;
  fake(JobKind::setup, [](ARepository *, IWindow *) { throw std::runtime_error("wizard failed"); });
  select(0);
  kvt::uitest::chooseMenuItem(*win(), frameId + W::setupItemId);
  ASSERT_TRUE(finished());
  EXPECT_EQ(entries().size(), 5U);
  EXPECT_FALSE(fs::exists(profile_.work() / "Repository.lok"));
}

TEST_F(JobTest, ListChangedByAnotherUserIsReadBeforeASetup)
{
  define({"Main"});
  ASSERT_EQ(open(), 0);
  // Another librarian adds a definition; the file is newer than the read.
  FILETIME older = win()->listFile().listFileDate();
  define({"Theirs"});
  if (compareFileDates((profile_.work() / "Repository.fil").string(), &older) != -1) GTEST_SKIP() << "same time";
  fake(JobKind::setup, [](ARepository *, IWindow *) {});
  kvt::uitest::answerMessageBox(IMessageBox::ok, "have been changed by another user");
  select(0);
  choose(W::setupItemId, 1, [&] { return entries().size() == 4; });
  EXPECT_FALSE(running_);
  EXPECT_EQ(entries(), (std::vector<IString>{W::newEntryText, "Main", "Theirs", W::noRepositoryEntryText}));
}

// ------------------------------------------------------ delete and erase

TEST_F(JobTest, DeleteRemovesTheSelectedDefinitionWithItsFiles)
{
  define({"Main", "Main"});
  ASSERT_EQ(open(), 0);
  ARepository *second = win()->repositoryList()[1].get();
  const std::string catalog = second->catalogFilename().str(), cache = second->cacheDirectory().text().str();
  const std::string firstCatalog = win()->repositoryList()[0]->catalogFilename().str();
  std::ofstream(catalog) << "";
  std::ofstream(firstCatalog) << "";
  for (const std::string suffix : {".stamps", ".build"}) std::ofstream(cache + suffix) << "x";
  drainOwner(*win());

  // No: nothing changes.
  const std::string before = listText();
  select(2);
  kvt::uitest::answerMessageBox(IMessageBox::no, "Delete the definition for this repository?");
  choose(W::deleteItemId, 1);
  EXPECT_EQ(listText(), before);
  EXPECT_TRUE(fs::exists(catalog));

  // Yes on the second of two of one title takes that one, not the first.
  kvt::uitest::answerMessageBox(IMessageBox::yes, "Main");
  choose(W::deleteItemId, 1, [&] { return entries().size() == 3; });
  EXPECT_FALSE(fs::exists(catalog));
  EXPECT_FALSE(fs::exists(cache));
  EXPECT_FALSE(fs::exists(cache + ".stamps"));
  EXPECT_FALSE(fs::exists(cache + ".build"));
  EXPECT_TRUE(fs::exists(firstCatalog));
  EXPECT_EQ(entries(), (std::vector<IString>{W::newEntryText, "Main", W::noRepositoryEntryText}));
  EXPECT_EQ(win()->listBox()->selection(), 0UL);
  EXPECT_TRUE(kvt::uitest::grab(*win(), screenshotPath("librarian_main_after_delete.png")));

  // The only definition: the file goes.
  select(1);
  kvt::uitest::answerMessageBox(IMessageBox::yes, "Main");
  choose(W::deleteItemId, 1, [&] { return entries().size() == 2; });
  EXPECT_FALSE(fs::exists(profile_.work() / "Repository.fil"));
  EXPECT_EQ(entries().size(), 2U);
}

TEST_F(JobTest, DeleteFromAListDamagedMeanwhileChangesNothingAndSaysWhy)
{
  define({"Main", "Books", "Third"});
  ASSERT_EQ(open(), 0);
  const std::string catalog = win()->repositoryList()[0]->catalogFilename().str();
  std::ofstream(catalog) << "";
  // Another program damages the second definition.
  std::string damaged = listText();
  damaged.replace(damaged.find(" 03]", damaged.find(" 03]") + 1) + 4, 1, "7");  // the second definition
  writeFile(damaged);
  select(1);
  kvt::uitest::answerMessageBox(IMessageBox::yes, "Main");
  kvt::uitest::answerMessageBox(IMessageBox::ok, "is damaged: line 61 is invalid");
  choose(W::deleteItemId, 2);
  EXPECT_EQ(listText(), damaged);
  EXPECT_TRUE(fs::exists(catalog));
  EXPECT_EQ(entries().size(), 5U);
}

TEST_F(JobTest, DamagedListIsRewrittenOnlyAfterOkAtLoad)
{
  define({"Main", "Books"});
  std::string damaged = listText();
  damaged.replace(damaged.find(" 03]", damaged.find(" 03]") + 1) + 4, 1, "7");  // the second definition
  writeFile(damaged);
  kvt::uitest::answerMessageBox(IMessageBox::ok, "Line 61 is invalid.");
  ASSERT_EQ(open(), 0);
  EXPECT_EQ(entries().size(), 3U);
  select(1);
  kvt::uitest::answerMessageBox(IMessageBox::yes, "Main");
  choose(W::deleteItemId, 1, [&] { return entries().size() == 2; });
  EXPECT_FALSE(fs::exists(profile_.work() / "Repository.fil"));
}

TEST_F(JobTest, DeleteOfADefinitionInUseChangesNothing)
{
  define({"Main"});
  ASSERT_EQ(open(), 0);
  select(1);
  kvt::os::LockFile other;
  ASSERT_TRUE(fileLock(lockOf("Main 1").string(), other));
  const std::string before = listText();
  kvt::uitest::answerMessageBox(IMessageBox::ok, "Another user is working with this repository.");
  choose(W::deleteItemId, 1);
  EXPECT_EQ(listText(), before);
  EXPECT_EQ(entries().size(), 3U);
}

TEST_F(JobTest, EraseEmptiesTheCacheAndReportsWhatStays)
{
  define({"Main"});
  ASSERT_EQ(open(), 0);
  select(1);
  const fs::path cache = win()->repositoryList()[0]->cacheDirectory().text().str();
  std::ofstream(cache / "a.bks") << "a";
  std::ofstream(cache / "b.bks") << "b";
  fs::path stamps = cache, build = cache;
  stamps += ".stamps";
  build += ".build";
  std::ofstream(stamps) << "x";
  std::ofstream(build) << "x";
  kvt::uitest::answerMessageBox(IMessageBox::ok, "This will erase all files");
  kvt::uitest::answerMessageBox(IMessageBox::ok, "Cache files have been erased.");
  const fs::path lock = lockOf("Main 1");
  choose(W::eraseItemId, 2, [&] { return !fs::exists(lock); });
  EXPECT_TRUE(fs::is_empty(cache));
  EXPECT_FALSE(fs::exists(stamps)) << "the records of the copies go with them";
  EXPECT_FALSE(fs::exists(build));

  // An entry that cannot be removed (a directory) stays; the message says so.
  fs::create_directory(cache / "sub");
  std::ofstream(cache / "c.bks") << "c";
  kvt::uitest::answerMessageBox(IMessageBox::ok, "This will erase all files");
  kvt::uitest::answerMessageBox(IMessageBox::ok, "Some files could not be erased.");
  choose(W::eraseItemId, 2, [&] { return !fs::exists(lock); });
  EXPECT_TRUE(fs::exists(cache / "sub"));
  EXPECT_FALSE(fs::exists(cache / "c.bks"));

  // A cache directory that cannot be made (a file in its place) is not
  // reported as erased.
  fs::remove_all(cache);
  std::ofstream(cache) << "in the way";
  kvt::uitest::answerMessageBox(IMessageBox::ok, "This will erase all files");
  kvt::uitest::answerMessageBox(IMessageBox::ok, "Some files could not be erased.");
  choose(W::eraseItemId, 2, [&] { return !fs::exists(lock); });
  EXPECT_EQ(readFile(cache), "in the way");
  fs::remove(cache);
  fs::create_directory(cache);

  // Cancel erases nothing.
  std::ofstream(cache / "d.bks") << "d";
  kvt::uitest::answerMessageBox(IMessageBox::cancel, "This will erase all files");
  choose(W::eraseItemId, 1);
  EXPECT_TRUE(fs::exists(cache / "d.bks"));
}

// A lock file that nobody holds (left by a job that crashed) does not block
// Erase or Delete; a held one still does.
TEST_F(JobTest, EraseAndDeleteTakeOverALeftoverLock)
{
  define({"Main"});
  ASSERT_EQ(open(), 0);
  select(1);
  const fs::path cache = win()->repositoryList()[0]->cacheDirectory().text().str();
  const fs::path lock = lockOf("Main 1");
  std::ofstream(cache / "a.bks") << "a";
  std::ofstream(lock) << "";
  kvt::uitest::answerMessageBox(IMessageBox::ok, "This will erase all files");
  kvt::uitest::answerMessageBox(IMessageBox::ok, "Cache files have been erased.");
  choose(W::eraseItemId, 2, [&] { return !fs::exists(lock); });
  EXPECT_TRUE(fs::is_empty(cache));
  EXPECT_EQ(kvt::uitest::messageBoxes().back().text.str().find("Another user"), std::string::npos);

  std::ofstream(lock) << "";
  kvt::uitest::answerMessageBox(IMessageBox::yes, "Delete the definition for this repository?");
  choose(W::deleteItemId, 1, [&] { return entries().size() == 2; });
  EXPECT_EQ(entries(), (std::vector<IString>{W::newEntryText, W::noRepositoryEntryText}));
  EXPECT_FALSE(fs::exists(lock));
}

} // namespace

// ------------------------------------------------ the real catalogue job

namespace {

TEST_F(JobTest, CreateBuildsAndWritesTheCatalogueOfAPcRepository)
{
  const fs::path books = profile_.base() / "books";
  fs::create_directories(books);
  for (const char *name : {"a.boo", "b.boo"}) std::ofstream(books / name) << "book";
  std::ofstream(books / "s.bks") << kvt::buildtest::shelfText("s.bks", "Shelf", {{"a", "Book A", ""}});
  {
    ARepositoryListFile file(profile_.profile().workDirectory);
    ARepositoryListFile::List list;
    ARepository::resetIndexCounter(0);
    ARepository pc;
    kvt::test::describeLocal(pc, "Local", books.string(), books.string());
    ASSERT_EQ(file.applyChange(ARepositoryListFile::Change::add, &pc, list), 0);
  }
  ASSERT_EQ(open(), 0);
  select(1);
  ARepository *local = win()->repositoryList()[0].get();
  kvt::uitest::answerMessageBox(IMessageBox::ok, "Catalog created");
  click(W::createTextId);
  ASSERT_TRUE(kvt::uitest::waitUntil([this] { return !kvt::uitest::isShown(*win()) || win()->isJobRunning(); }));
  ASSERT_TRUE(kvt::uitest::waitUntil(
      [this] { return kvt::uitest::isShown(*win()) && !win()->isJobRunning(); }, kvt::test::eventDeadlineMs));
  drainOwner(*win());
  EXPECT_TRUE(fs::exists(local->catalogFilename().str()));
  EXPECT_EQ(local->catalogValid(), 1);
  EXPECT_FALSE(fs::exists(ALibraryMainWindow::catalogLockName(local->catalogFilename()).str()));
  // Maintain is offered now that the catalogue exists.
  EXPECT_TRUE(enabled(W::maintainTextId));

  ACatalog reread(local, nullptr);
  kvt::catalog::CatalogFile rereadFile(reread);
  ASSERT_EQ(rereadFile.read(), 0);
  std::vector<std::string> names;
  for (ACatalogFileObject *f : kvt::buildtest::fileRecords(reread)) names.push_back(f->fileNameType().str());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"A.BOO", "B.BOO", "S.BKS"}));
}

// A create job and a move of the work files exclude each other: a job
// started while the move holds its locks is refused and writes nothing in
// the old directory; a move started while a job holds its catalogue lock
// is refused.
TEST_F(JobTest, ACreateJobAndAMoveOfTheWorkFilesExcludeEachOther)
{
  const fs::path books = profile_.base() / "books";
  fs::create_directories(books);
  std::ofstream(books / "a.boo") << "book";
  {
    ARepositoryListFile file(profile_.profile().workDirectory);
    ARepositoryListFile::List list;
    ARepository::resetIndexCounter(0);
    ARepository pc;
    kvt::test::describeLocal(pc, "Local", books.string(), books.string());
    ASSERT_EQ(file.applyChange(ARepositoryListFile::Change::add, &pc, list), 0);
  }
  ASSERT_EQ(open(), 0);
  select(1);
  ARepository *local = win()->repositoryList()[0].get();
  const fs::path catalogue = local->catalogFilename().str();
  ASSERT_EQ(catalogue.parent_path(), profile_.work());
  const fs::path moved = profile_.base() / "moved";
  fs::create_directories(moved);
  {
    // The catalogue does not exist yet: the move holds no lock of it.
    kvt::foundation::WorkFilesMove move(profile_.work().string(), moved.string(), 0);
    ASSERT_EQ(move.lock(), kvt::foundation::WorkFilesMove::LockResult::taken);
    kvt::uitest::answerMessageBox(IMessageBox::ok, "Another user is moving the work files");
    const size_t boxes = kvt::uitest::messageBoxes().size();
    click(W::createTextId);
    EXPECT_TRUE(kvt::uitest::waitUntil([&] { return kvt::uitest::messageBoxes().size() > boxes; }));
    drainOwner(*win());
    EXPECT_FALSE(win()->isJobRunning());
    EXPECT_TRUE(kvt::uitest::isShown(*win()));
    ASSERT_TRUE(move.copy());
    ASSERT_TRUE(move.place());
    move.removeSources();
    EXPECT_TRUE(move.notRemoved().empty());
  }
  EXPECT_FALSE(fs::exists(catalogue));
  EXPECT_TRUE(fs::exists(moved / "Repository.fil"));

  // The other way round, in a work directory of the job's own: the job
  // holds its catalogue lock, and a move of that directory is refused.
  fake(JobKind::create, [](ARepository *, IWindow *) {});
  click(W::createTextId);
  ASSERT_TRUE(kvt::uitest::waitUntil([this] { return running_.load(); }));
  {
    kvt::foundation::WorkFilesMove move(profile_.work().string(), moved.string(), 0);
    EXPECT_EQ(move.lock(), kvt::foundation::WorkFilesMove::LockResult::catalogHeld);
    EXPECT_FALSE(move.copy());
  }
  ASSERT_TRUE(finished());
  EXPECT_FALSE(fs::exists(ALibraryMainWindow::catalogLockName(local->catalogFilename()).str()));
}

} // namespace

namespace {

// The real install job ending before the receiver: a cancelled source
// dialog, and No to the missing catalogue's question. Both post 1027.
TEST_F(JobTest, InstallEndsBeforeTheReceiverWhenTheUserSaysSo)
{
  define({"Main"});
  ASSERT_EQ(open(), 0);
  select(1);

  profile_.profile().cdromDirectory = AVaskDirectory("");
  kvt::uitest::onModal(frameId, [](IFrameWindow &dialog) { dialog.dismiss(0); });
  click(W::installTextId);
  ASSERT_TRUE(kvt::uitest::waitUntil([this] { return kvt::uitest::modalRuns().size() == 1; }));
  ASSERT_TRUE(kvt::uitest::waitUntil([this] { return kvt::uitest::isShown(*win()) && !win()->isJobRunning(); }));
  EXPECT_TRUE(kvt::uitest::messageBoxes().empty());
  EXPECT_FALSE(fs::exists(lockOf("Main 1")));

  profile_.profile().cdromDirectory = AVaskDirectory(profile_.base().string());
  kvt::uitest::answerMessageBox(IMessageBox::no, "Catalog file not found.");
  click(W::installTextId);
  ASSERT_TRUE(kvt::uitest::waitUntil([this] { return kvt::uitest::messageBoxes().size() == 1; }));
  ASSERT_TRUE(kvt::uitest::waitUntil([this] { return kvt::uitest::isShown(*win()) && !win()->isJobRunning(); }));
  const auto box = kvt::uitest::messageBoxes()[0];
  EXPECT_EQ(box.title, "TWD/VASK Message");
  EXPECT_EQ(box.buttons, (std::vector<int>{IMessageBox::yes, IMessageBox::no}));
  EXPECT_EQ(win()->repositoryList()[0]->catalog(), nullptr);
  EXPECT_FALSE(fs::exists(lockOf("Main 1")));
}

// The real catalogue job on an old catalogue with an invalid line: Cancel
// keeps everything as it was.
TEST_F(JobTest, CreateAsksAboutAnUnreadableOldCatalogue)
{
  define({"Main"});
  std::ofstream(profile_.work() / "Main 1.CAT") << "not a catalogue\r\n";
  ASSERT_EQ(open(), 0);
  select(1);
  kvt::uitest::answerMessageBox(IMessageBox::cancel, "A new catalog will be created, but titles of books");
  click(W::createTextId);
  ASSERT_TRUE(kvt::uitest::waitUntil([this] { return kvt::uitest::messageBoxes().size() == 1; }));
  ASSERT_TRUE(kvt::uitest::waitUntil([this] { return kvt::uitest::isShown(*win()) && !win()->isJobRunning(); }));
  EXPECT_NE(kvt::uitest::messageBoxes()[0].text.str().find("Main 1.CAT"), std::string::npos);
  EXPECT_EQ(win()->repositoryList()[0]->catalog(), nullptr);
  std::ifstream in(profile_.work() / "Main 1.CAT");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "not a catalogue\r\n");
}

} // namespace

// --------------------------------------------------- help and updates

namespace {

// The help items open the help viewer (a recording program), the update
// check starts the install directory's kvtversw (a recording program, or
// none), a missing problem.htm shows the service window.
TEST_F(MainWindowTest, HelpAndUpdateCommands)
{
  const fs::path bin = profile_.base() / "install";
  fs::create_directories(bin);
  writeRecorder((bin / "recorder").string());
  const kvt::test::ScopedEnvironment record("KVT_RECORD", profile_.base() / "args");
  kvt::os::ProfileStore("QVX", profile_.base() / "profiles").setText("Vaskline", "helpViewer", (bin / "recorder").string());
  profile_.profile().installDirectory = AVaskDirectory(bin.string());
  profile_.profile().runningDirectory = AVaskDirectory(bin.string());  // the programs lie together
  ASSERT_EQ(open(), 0);
  const std::string args = (profile_.base() / "args").string();

  kvt::uitest::chooseMenuItem(*win(), frameId + W::windowHelpItemId);
  EXPECT_EQ(recordedArguments(args), (std::vector<std::string>{"KVTMGMT", "How You Can Use the Tomewarden Window"}));
  kvt::uitest::chooseMenuItem(*win(), frameId + W::generalHelpItemId);
  EXPECT_EQ(recordedArguments(args), (std::vector<std::string>{"KVTMGMT"}));

  // No kvtversw: the message gives the error and the program's name.
  kvt::uitest::answerMessageBox(IMessageBox::ok, "starting version check program. - " + (bin / "kvtversw").string());
  kvt::uitest::chooseMenuItem(*win(), frameId + W::updateAutoItemId);
  ASSERT_TRUE(kvt::uitest::waitUntil([] { return kvt::uitest::messageBoxes().size() == 1; }));
  EXPECT_NE(kvt::uitest::messageBoxes()[0].text.str().find("Error 2 "), std::string::npos);
  writeRecorder((bin / "kvtversw").string());
  kvt::uitest::chooseMenuItem(*win(), frameId + W::updateAutoItemId);
  EXPECT_EQ(recordedArguments(args), std::vector<std::string>{});

  kvt::uitest::onModal(frameId, [](IFrameWindow &service) { service.dismiss(0); });
  kvt::uitest::chooseMenuItem(*win(), frameId + W::problemItemId);
  ASSERT_TRUE(kvt::uitest::waitUntil([] { return kvt::uitest::modalRuns().size() == 1; }));
  EXPECT_TRUE(kvt::uitest::waitUntil([this] { return !win()->isCommandRunning(); }));

  // The manual update's page is not there: the message names it, among the
  // documents of the install, or of the running program when the suite is
  // not installed.
  const fs::path documents = bin.parent_path() / "share/doc/vask";
  const struct {
    AVaskDirectory install;
    fs::path page;
  } manual[] = {{AVaskDirectory(bin.string()), documents / "updatew.htm"},
                {AVaskDirectory(), documents / "updatew.htm"}};
  for (const auto &c : manual) {
    profile_.profile().installDirectory = c.install;
    const size_t before = kvt::uitest::messageBoxes().size();
    kvt::uitest::answerMessageBox(IMessageBox::ok, "The update page " + c.page.string() + " was not found.");
    kvt::uitest::chooseMenuItem(*win(), frameId + W::updateManualItemId);
    EXPECT_TRUE(kvt::uitest::waitUntil([&] { return kvt::uitest::messageBoxes().size() == before + 1; }));
    EXPECT_TRUE(kvt::uitest::waitUntil([this] { return !win()->isCommandRunning(); }));
  }
}

} // namespace

// ------------------------------------------- two librarians, one directory

namespace {

// A second librarian's window on the same work directory, on its own thread.
class SecondWindow {
public:
  SecondWindow()
  {
    std::atomic<bool> filled{false};
    worker_ = std::make_unique<Worker>([&, this] {
      W window(15000, IWindow::desktopWindow(), nullptr, W::defaultFramingSpec(), IFrameWindow::defaultStyle(),
               "Second");
      window.initializePart();
      window.fillRepositoryList();
      window.show();
      window_ = &window;
      filled = true;
      IThread::current().processMsgsUntil([&] { return !window.isValid(); });
      window_ = nullptr;
    });
    kvt::uitest::waitUntil([&] { return filled.load(); });
  }
  ~SecondWindow()
  {
    if (W *w = window_.load()) w->close();
    worker_->join();
  }
  W *operator->() const { return window_.load(); }
  W &operator*() const { return *window_.load(); }

private:
  std::unique_ptr<Worker> worker_;
  std::atomic<W *> window_{nullptr};
};

TEST_F(JobTest, TwoLibrariansSeeEachOthersChanges)
{
  define({"Main"});
  ASSERT_EQ(open(), 0);
  // The two windows share one profile object here (two programs have one
  // each): the first is done with it before the second starts.
  drainOwner(*win());
  SecondWindow other;
  ASSERT_NE(other.operator->(), nullptr);
  kvt::librarian::jobFor(JobKind::setup) = [](ARepository *r, IWindow *w) {
    r->setTitle(r->isNewRepository() ? "Added" : "Renamed");
    r->setAccessMethod(ARepository::LOCAL);
    r->setSetupComplete(1);
    kvt::librarian::postOwnerEvent(w, 1028);
  };
  // Sets up the entry's definition; done tells when the window has the result.
  auto setUp = [](W &window, unsigned long entry, size_t boxes, const std::vector<IString> &done) {
    const size_t before = kvt::uitest::messageBoxes().size();
    kvt::uitest::selectItem(*window.listBox(), entry);
    drainOwner(window);
    kvt::uitest::chooseMenuItem(window, window.id() + W::setupItemId);
    EXPECT_TRUE(kvt::uitest::waitUntil([&] { return kvt::uitest::messageBoxes().size() >= before + boxes; }));
    EXPECT_TRUE(kvt::uitest::waitUntil([&] {
      return kvt::uitest::shownItems(*window.listBox()) == done && !window.isCommandRunning() &&
             !window.isJobRunning() && kvt::uitest::isShown(window);
    }));
    drainOwner(window);
  };
  const std::vector<IString> added = {W::newEntryText, "Main", "Added", W::noRepositoryEntryText};
  const std::vector<IString> renamed = {W::newEntryText, "Renamed", "Added", W::noRepositoryEntryText};
  // This one adds a definition; the other, still on its first read, is told
  // and re-reads instead of setting up.
  setUp(*win(), 0, 0, added);
  kvt::uitest::answerMessageBox(IMessageBox::ok, "have been changed by another user");
  setUp(*other, 0, 1, added);
  // The other renames Main; this one's next set-up re-reads first.
  setUp(*other, 1, 0, renamed);
  kvt::uitest::answerMessageBox(IMessageBox::ok, "have been changed by another user");
  setUp(*win(), 1, 1, renamed);
  // Both changes are in the file.
  ARepositoryListFile file(profile_.profile().workDirectory);
  ARepositoryListFile::List list;
  ASSERT_EQ(file.readRepositories(list), 0);
  ASSERT_EQ(list.size(), 2U);
  EXPECT_EQ(list[0]->title(), "Renamed");
  EXPECT_EQ(list[1]->title(), "Added");
}

} // namespace

namespace {

// The real set-up job: the wizard's first page closed is a cancel; the new
// definition is dropped and the window comes back.
TEST_F(JobTest, RealWizardClosedCancelsTheSetUp)
{
  define({"Main"});
  ASSERT_EQ(open(), 0);
  const std::string before = listText();
  select(0);
  kvt::uitest::chooseMenuItem(*win(), frameId + W::setupItemId);
  IWindow *page = nullptr;
  ASSERT_TRUE(kvt::uitest::waitUntil([&] {
    page = kvt::uitest::shownTopLevel(ARepositorySetup::pageId, 0);
    return page && page != win();
  }));
  EXPECT_TRUE(fs::exists(profile_.work() / "Repository.lok"));
  kvt::uitest::pressCloseBox(*page);
  ASSERT_TRUE(kvt::uitest::waitUntil([this] { return kvt::uitest::isShown(*win()) && !win()->isJobRunning(); }));
  drainOwner(*win());
  EXPECT_EQ(listText(), before);
  EXPECT_FALSE(fs::exists(profile_.work() / "Repository.lok"));
  EXPECT_EQ(entries().size(), 3U);
}

// The real wizard changes the shelves of Main so that its catalogue no
// longer matches, and the user agrees to the erase. Catalogue and cache go
// only once the changed definition is written: a write refused (the list's
// write lock held) leaves them, the definition and the catalogue in memory
// as they were, and releases the catalogue lock.
TEST_F(JobTest, RealWizardErasesAnInvalidCatalogueOnlyOnceTheListIsWritten)
{
  {
    ARepositoryListFile file(profile_.profile().workDirectory);
    ARepositoryListFile::List list;
    ARepository::resetIndexCounter(0);
    ARepository r;
    r.setTitle("Main");
    r.setAccessMethod(ARepository::LOCAL);
    r.setHostType(ARepository::PC);
    r.setShelvesDirectories("/s");
    r.setSoftcopyDirectories("/a");
    ASSERT_EQ(file.applyChange(ARepositoryListFile::Change::add, &r, list), 0);
  }
  // A catalogue there when the list is read makes the definition's valid.
  const std::string name = "Main " + std::to_string(indexAt(0));
  const fs::path catalogue = profile_.work() / (name + ".CAT");
  const fs::path cache = profile_.work() / name;
  const fs::path catalogueLock = profile_.work() / (name + ".lok");
  std::ofstream(catalogue) << "catalogue";
  fs::create_directories(cache);
  std::ofstream(cache / "shelf.bks") << "shelf";
  ASSERT_EQ(open(), 0);
  win()->listFile().setWriteLockWait(std::chrono::milliseconds(50));
  ARepository *main = win()->repositoryList()[0].get();
  ASSERT_EQ(main->catalogFilename().str(), catalogue.string());
  ASSERT_TRUE(main->catalogValid());
  ACatalog *inMemory = new ACatalog(main, nullptr);
  main->setCatalog(inMemory);

  const auto pageShown = [](const char *title) {
    return kvt::uitest::shownTopLevel(ARepositorySetup::pageId, IString(title));
  };
  const auto press = [](IWindow *page, unsigned long offset) {
    IWindow *button = kvt::uitest::control(*page, ARepositorySetup::pageId + offset);
    ASSERT_TRUE(kvt::uitest::waitUntil([&] { return kvt::uitest::isEnabledOnScreen(*button); }));
    kvt::uitest::click(*button);
  };
  // reply: the part of the librarian's box after Finish, answered OK.
  const auto setUp = [&](const char *reply) {
    select(1);
    kvt::uitest::chooseMenuItem(*win(), frameId + W::setupItemId);
    IWindow *a = pageShown(ASetupWindowA::defaultTitle());
    ASSERT_NE(a, nullptr);
    press(a, ASetupWindowA::nextButtonId);
    IWindow *f = pageShown(ASetupWindowF::defaultTitle());
    ASSERT_NE(f, nullptr);
    kvt::uitest::control(*f, ARepositorySetup::pageId + ASetupWindowF::shelvesFieldId)->setText("/other");
    kvt::uitest::answerMessageBox(IMessageBox::ok, "The repository definition has changed significantly.");
    kvt::uitest::answerMessageBox(IMessageBox::no, "do not exist:");
    if (reply) kvt::uitest::answerMessageBox(IMessageBox::ok, reply);
    press(f, ASetupWindowF::finishId);
    ASSERT_TRUE(kvt::uitest::waitUntil([this] { return kvt::uitest::isShown(*win()) && !win()->isJobRunning(); }));
    drainOwner(*win());
  };

  {
    SCOPED_TRACE("list write refused");
    kvt::os::LockFile writeLock;
    ASSERT_TRUE(writeLock.acquire(profile_.work() / kvt::foundation::listWriteLockFileName));
    const std::string before = listText();
    const size_t boxes = kvt::uitest::messageBoxes().size();
    ASSERT_NO_FATAL_FAILURE(setUp("could not be written"));
    ASSERT_EQ(kvt::uitest::messageBoxes().size(), boxes + 3);
    EXPECT_TRUE(kvt::uitest::messageBoxes().back().text.includes("Nothing has been changed."));
    EXPECT_EQ(listText(), before);
    std::ifstream kept(catalogue);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "catalogue");
    EXPECT_TRUE(fs::exists(cache / "shelf.bks"));
    EXPECT_FALSE(fs::exists(catalogueLock));
    ASSERT_EQ(win()->repositoryList()[0].get(), main);
    EXPECT_TRUE(main->catalogValid());
    EXPECT_EQ(main->shelvesDirectories().str(), "/s");
    EXPECT_EQ(main->catalog(), inMemory);
  }
  {
    SCOPED_TRACE("list written");
    ASSERT_NO_FATAL_FAILURE(setUp(nullptr));
    EXPECT_FALSE(fs::exists(catalogue));
    EXPECT_TRUE(fs::is_directory(cache));
    EXPECT_TRUE(fs::is_empty(cache));
    EXPECT_FALSE(fs::exists(catalogueLock));
    ARepository *written = win()->repositoryList()[0].get();
    EXPECT_FALSE(written->catalogValid());
    EXPECT_EQ(written->shelvesDirectories().str(), "/other");
    EXPECT_EQ(written->catalog(), nullptr);
  }
  EXPECT_FALSE(fs::exists(profile_.work() / "Repository.lok"));
}

} // namespace
