/*
 * Drives the work directory window through its real widgets and checks what the profile and the
 * file trees look like afterwards. A test prepares directories, then open() runs setupWorkFiles on
 * a worker thread, where the window stays modal, while the test thread clicks, sets text and
 * waits. Both threads share the profile, result_ and done_. Where a message box is expected,
 * MessageCapture::expect() is called before the OK that raises it. finish() joins the worker and
 * hands back the result: 1 when the directory was accepted, 0 after Cancel.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <optional>

#include "foundation/aworkwindow.h"
#include "foundation/profilesetup.h"
#include "foundation/workfiles.h"
#include "messagecapture.h"
#include "platform/os/processstamp.h"
#include "platform/os/lockfile.h"
#include "platform/os/username.h"
#include "support/plainuser.h"
#include "forkedlockholder.h"
#include "platform/ui/ientryfield.h"
#include "platform/ui/iframewindow.h"
#include "platform/ui/ipushbutton.h"
#include "platform/ui/iradiobutton.h"
#include "recordingprogram.h"
#include "windowtestsupport.h"

namespace fs = std::filesystem;
using kvt::uitest::waitUntil;
using W = AWorkWindow;

namespace {

// Base of the window's control ids: open() finds the frame by it and control() adds a W:: offset
// to it. It has to match the id the window is created with, or open() finds no frame.
constexpr unsigned long frameId = 15000;

// Fixture with a profile that points at an existing old directory. newDir_ is just a name here:
// tests that need it to exist create it, the others leave that to the window.
class WorkWindowTest : public WindowTest {
protected:
  WorkWindowTest()
  {
    profile_ = makeProfile();
    oldDir_ = dir_ / "old";
    newDir_ = dir_ / "new";
    fs::create_directories(oldDir_);
    profile_->workDirectory = AVaskDirectory(oldDir_);
    // TEMP is named but not created, so a test can tell later whether the window made it.
    profile_->tempDirectory = AVaskDirectory(oldDir_ + "/TEMP");
  }
  ~WorkWindowTest() override
  {
    // A failed assertion can leave a test while the window is still modal. Cancel then lets
    // setupWorkFiles return and the worker end. frame_ keeps its value after a window has closed,
    // so the running worker is what tells that there is something to click.
    if (worker_ && worker_->isRunning() && frame_) kvt::uitest::click(*control<IPushButton>(W::cancelId));
  }

  // With asPlainUser, the window's thread (where the transfer runs) works
  // with a plain user's file permissions.
  void open(bool asPlainUser = false)
  {
    // Some tests open the window several times. Without this reset finish() and stillOpen() would
    // see the true of the round before.
    done_ = false;
    worker_ = std::make_unique<Worker>([this, asPlainUser] {
      // Lives in the worker's lambda, so the plain user's rights cover the whole setupWorkFiles
      // call; it stays empty when they are not asked for.
      std::optional<kvt::test::AsPlainUser> plain;
      if (asPlainUser) plain.emplace(dir_.path());
      result_ = kvt::foundation::setupWorkFiles(*profile_);
      // Set after result_, so whoever sees done_ as true reads the result of this run.
      done_ = true;
    });
    frame_ = dynamic_cast<IFrameWindow *>(kvt::uitest::topLevel(frameId));
    // A fatal failure leaves just this helper, not the test. That is why callers wrap open() in
    // ASSERT_NO_FATAL_FAILURE: going on would use a null frame_.
    ASSERT_NE(frame_, nullptr);
    // A frame that can be found need not be modal yet, so the test gets to its clicks once it is.
    ASSERT_TRUE(waitUntil([&] { return frame_->isShownModally(); }));
  }
  // Takes an offset such as W::okId, not a full id, and searches frame_, so open() must have
  // succeeded first.
  template <class T> T *control(unsigned long offset) { return controlOf<T>(frame_, frameId + offset); }
  IEntryField *field() { return control<IEntryField>(W::directoryFieldId); }
  void click(unsigned long offset) { kvt::uitest::click(*control<IWindow>(offset)); }
  bool checked(unsigned long offset) { return kvt::uitest::isChecked(*control<IWindow>(offset)); }
  bool enabled(unsigned long offset) { return kvt::uitest::isEnabledOnScreen(*control<IWindow>(offset)); }
  // OK with the directory typed into the field.
  void okWith(const std::string &directory)
  {
    // Replaces the whole text, which starts out as the current work directory, instead of typing
    // behind it.
    field()->setText(directory);
    click(W::okId);
  }
  int finish()
  {
    // EXPECT, because gtest's ASSERT macros need a function that returns void. The value -1 stands
    // for a worker that did not get through, apart from 0 for Cancel and 1 for accepted.
    EXPECT_TRUE(worker_->join());
    return done_ ? result_.load() : -1;
  }
  // The window's thread is drained before done_ and the modal state are read, so a close that was
  // already under way is not mistaken for an open window.
  bool stillOpen() { return drainOwner(*frame_) && !done_ && frame_->isShownModally(); }
  // What a wait for one message box found instead.
  std::string seen() const
  {
    // Streamed into assertions, which evaluate it when they fail, so it describes the state at the
    // end of the wait.
    std::string text = "window " + std::string(done_ ? "closed" : "open") + "; boxes shown:";
    for (const auto &box : MessageCapture::shown()) text += " [" + box.text.str() + "]";
    return text;
  }
  // Compares with the values the constructor set. The worker may still be using the profile, so
  // tests call this after stillOpen() or finish().
  void expectUnchanged()
  {
    EXPECT_EQ(profile_->workDirectory.text().str(), oldDir_);
    EXPECT_EQ(profile_->tempDirectory.text().str(), oldDir_ + "/TEMP");
  }
  // The work files of a tree, of every type and case, and one other file.
  void fillOld()
  {
    // Makes both folder levels, also after a test has removed the whole old tree. The files get
    // different contents so that a copy can be told from a file that was there before.
    fs::create_directories(oldDir_ + "/cat/Deep");
    writeFile(oldDir_ + "/repo.FIL", "old list");
    writeFile(oldDir_ + "/cat/a.cat", "catalogue");
    writeFile(oldDir_ + "/cat/Deep/B.Bks", "shelf");
    writeFile(oldDir_ + "/notes.txt", "not a work file");
  }

  std::unique_ptr<AProfileObject> profile_;
  std::string oldDir_, newDir_;
  std::unique_ptr<Worker> worker_;
  IFrameWindow *frame_ = nullptr;
  std::atomic<int> result_{-1};
  std::atomic<bool> done_{false};
};

}  // namespace

TEST_F(WorkWindowTest, SameDirectoryEndsWithOneAndCopiesNothing)
{
  fillOld();
  fs::create_symlink(oldDir_, dir_ / "link");
  // Four spellings of one directory: as it is, with a trailing slash, down into cat and up again,
  // and through a symbolic link. Comparing the texts would recognise just the first. The third
  // needs the cat folder that fillOld() made.
  for (const std::string &same : {oldDir_, oldDir_ + "/", oldDir_ + "/cat/..", dir_ / "link"}) {
    SCOPED_TRACE(same);
    // A lock file that nobody holds is a leftover: it goes first.
    writeFile(oldDir_ + "/Repository.lok", "");
    ASSERT_NO_FATAL_FAILURE(open());
    click(W::copyId);
    okWith(same);
    ASSERT_EQ(finish(), 1);
    EXPECT_FALSE(fs::exists(oldDir_ + "/Repository.lok"));
    expectUnchanged();
    // The run ends before a TEMP directory is made, although Copy was chosen and the result is 1.
    EXPECT_FALSE(fs::exists(oldDir_ + "/TEMP"));
  }
  EXPECT_FALSE(kvt::foundation::isSameDirectory(oldDir_, dir_ / "OLD"));  // letter case counts
}

TEST_F(WorkWindowTest, HeldLockBlocksTheChange)
{
  fs::create_directories(newDir_);
  // Held by the test process itself, so the message must name the test's own user and host.
  kvt::os::LockFile held;
  ASSERT_TRUE(held.acquire(newDir_ + "/Repository.lok"));
  ASSERT_NO_FATAL_FAILURE(open());
  // Comes before OK because the box is raised from the window's thread and may be up before this
  // thread goes on.
  MessageCapture::expect();
  okWith(newDir_);
  ASSERT_TRUE(waitUntil([] { return MessageCapture::shown().size() == 1; })) << seen();
  EXPECT_TRUE(stillOpen());
  // The holder, since when and the file, as the job locks say.
  const std::string text = MessageCapture::lastText();
  // rfind with position 0 looks for the text at the very start, so this is a prefix check. The
  // time after "since " differs from run to run and is left out of it.
  EXPECT_EQ(text.rfind("Another user is setting up a repository.\r\nTry again when they have completed setup.\r\n\r\n" +
                           newDir_ + "/Repository.lok is held by " + kvt::os::userName(::geteuid()) + " on " +
                           kvt::os::thisProcess().host + " since ",
                       0),
            0u)
      << text;
  // Unlike a leftover, a lock file that somebody holds must survive the attempt.
  EXPECT_TRUE(fs::exists(newDir_ + "/Repository.lok"));
  expectUnchanged();

  // Once it is released the change goes on.
  held.release();
  // The field still holds newDir_, so a second OK is enough to try again.
  click(W::okId);
  ASSERT_EQ(finish(), 1);
  EXPECT_EQ(profile_->workDirectory.text().str(), newDir_);
}

TEST_F(WorkWindowTest, DoNotMoveSwitchesAndMakesTemp)
{
  fillOld();
  const std::string target = newDir_ + "/deeper";  // made with its parents
  ASSERT_NO_FATAL_FAILURE(open());
  EXPECT_EQ(field()->text().str(), oldDir_);
  EXPECT_TRUE(checked(W::doNotMoveId));
  EXPECT_TRUE(kvt::uitest::grab(*frame_, screenshotPath("workwindow.png")));
  // Typed with a trailing slash, while the profile is expected to hold the path without it and
  // TEMP to be joined with a single one.
  okWith(target + "/");
  ASSERT_EQ(finish(), 1);
  EXPECT_EQ(profile_->workDirectory.text().str(), target);
  EXPECT_EQ(profile_->tempDirectory.text().str(), target + "/TEMP");
  EXPECT_TRUE(fs::is_directory(target + "/TEMP"));
  // Nothing is transferred: the new tree has no work files and the old list is still in its place.
  EXPECT_EQ(kvt::foundation::workFilesBelow(target), std::vector<std::string>{});
  EXPECT_EQ(readFile(oldDir_ + "/repo.FIL"), "old list");
}

// The new directory is taken, but its TEMP cannot be made (a file in its
// place): the user reads why and where temporary files go instead.
TEST_F(WorkWindowTest, ATempThatCannotBeMadeIsToldAfterTheSwitch)
{
  fs::create_directories(newDir_);
  // Making a directory where a plain file has that name fails with "File exists", the reason
  // expected in the message below.
  writeFile(newDir_ + "/TEMP", "a file in the way");
  ASSERT_NO_FATAL_FAILURE(open());
  MessageCapture::expect();
  okWith(newDir_);
  // No further click is needed: this message is information after the change, not a refusal that
  // keeps the window open.
  ASSERT_EQ(finish(), 1);
  ASSERT_EQ(MessageCapture::shown().size(), 1u);
  EXPECT_EQ(MessageCapture::lastText(), "The work directory was changed, but not its temporary directory:\r\n"
                                        "Directory cannot be created - " + newDir_ + "/TEMP: File exists.\r\n"
                                        "Temporary files go to " + oldDir_ + "/TEMP.");
  EXPECT_EQ(profile_->workDirectory.text().str(), newDir_);
  EXPECT_EQ(profile_->tempDirectory.text().str(), oldDir_ + "/TEMP");
}

TEST_F(WorkWindowTest, CopyAndMoveTakeTheWorkFilesOfTheTree)
{
  // In byte order, where capitals come before small letters, so cat/Deep precedes cat/a.cat.
  const std::vector<std::string> workFiles{"cat/Deep/B.Bks", "cat/a.cat", "repo.FIL"};
  // repo.FIL exists on both sides, so its content afterwards shows which one won. In "move, keep
  // existing" the new directory keeps "new list", yet the old repo.FIL is removed all the same, so
  // oldKept is false.
  const struct {
    const char *name;
    unsigned long transfer, overlay;
    const char *repoInNew;
    bool oldKept;
  } cases[] = {
      {"copy, keep existing", W::copyId, W::dontOverlayId, "new list", true},
      {"copy, overlay", W::copyId, W::overlayId, "old list", true},
      {"move, keep existing", W::moveId, W::dontOverlayId, "new list", false},
      {"move, overlay", W::moveId, W::overlayId, "old list", false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // The round before changed both trees and switched the profile to newDir_, so trees and work
    // directory are set up afresh.
    fs::remove_all(oldDir_);
    fs::remove_all(newDir_);
    fillOld();
    fs::create_directories(newDir_);
    writeFile(newDir_ + "/repo.FIL", "new list");
    profile_->workDirectory = AVaskDirectory(oldDir_);
    ASSERT_NO_FATAL_FAILURE(open());
    click(c.transfer);
    // The overlay buttons are disabled until a transfer is chosen, and the window's thread handles
    // that click in its own time.
    ASSERT_TRUE(waitUntil([&] { return enabled(c.overlay); }));
    click(c.overlay);
    okWith(newDir_);
    ASSERT_EQ(finish(), 1);
    EXPECT_EQ(profile_->workDirectory.text().str(), newDir_);
    EXPECT_EQ(kvt::foundation::workFilesBelow(newDir_), workFiles);
    EXPECT_EQ(readFile(newDir_ + "/repo.FIL"), c.repoInNew);
    EXPECT_EQ(readFile(newDir_ + "/cat/Deep/B.Bks"), "shelf");
    // notes.txt is no work file: it is not copied, and even a move leaves it in the old directory.
    EXPECT_FALSE(fs::exists(newDir_ + "/notes.txt"));
    EXPECT_EQ(kvt::foundation::workFilesBelow(oldDir_), c.oldKept ? workFiles : std::vector<std::string>{});
    EXPECT_TRUE(fs::exists(oldDir_ + "/notes.txt"));
    EXPECT_EQ(fs::exists(oldDir_ + "/cat"), c.oldKept);  // emptied folders of a move go
  }
}

TEST_F(WorkWindowTest, FilesThatDoNotArriveKeepTheOldDirectory)
{
  fillOld();
  fs::create_directories(newDir_);
  // The two files below cat cannot arrive because their folder cannot be made, while repo.FIL at
  // the top can. This gives a transfer that fails halfway.
  writeFile(newDir_ + "/cat", "a file where a folder must go");
  ASSERT_NO_FATAL_FAILURE(open());
  click(W::moveId);
  MessageCapture::expect();
  okWith(newDir_);
  ASSERT_TRUE(waitUntil([] { return MessageCapture::shown().size() == 1; })) << seen();
  EXPECT_TRUE(stillOpen());
  EXPECT_EQ(MessageCapture::lastText(), "Work files could not be copied to " + newDir_ + "/\n\ncat/Deep/B.Bks\ncat/a.cat");
  expectUnchanged();
  // The old tree stays whole; what was copied is gone again.
  EXPECT_EQ(readFile(oldDir_ + "/repo.FIL"), "old list");
  EXPECT_EQ(readFile(oldDir_ + "/cat/a.cat"), "catalogue");
  EXPECT_EQ(readFile(oldDir_ + "/cat/Deep/B.Bks"), "shelf");
  // repo.FIL could be copied, so its absence shows that the partial copy was taken back.
  EXPECT_EQ(kvt::foundation::workFilesBelow(newDir_), std::vector<std::string>{});
  EXPECT_EQ(std::distance(fs::directory_iterator(newDir_), fs::directory_iterator()), 1) << "only the file in the way";
  // An IPointerHandle made without arguments stands for no special pointer, so the one shown
  // during the work must have been taken off the frame.
  EXPECT_EQ(frame_->mousePointer(), IPointerHandle());

  click(W::cancelId);
  EXPECT_EQ(finish(), 0);
  expectUnchanged();
}

// The old tree handed to the plain user; false (with the reason) when the
// checks cannot run as one.
class WorkWindowAsPlainUserTest : public WorkWindowTest {
protected:
  // Runs before the window opens and before a test sets its own modes. Files made after it still
  // belong to the test's user and have to be given away separately.
  bool handOver(std::string &why)
  {
    fillOld();
    fs::create_directories(newDir_);
    kvt::test::openForPlainUser(dir_.path());
    // The iterator visits what lies below the directory but not the directory itself, which is why
    // that one is opened beforehand.
    for (auto it = fs::recursive_directory_iterator(dir_.path()); it != fs::recursive_directory_iterator(); ++it) {
      if (it->is_directory()) kvt::test::openForPlainUser(it->path());
      kvt::test::giveToPlainUser(it->path());
    }
    // Tries the switch on the test thread and ends it on return. The window's worker makes its own
    // switch in open(true).
    kvt::test::AsPlainUser probe(dir_.path());
    why = probe.whyNot();
    return probe.active();
  }
};

TEST_F(WorkWindowAsPlainUserTest, MoveWithADirectoryThatCannotBeListedMovesNothing)
{
  std::string why;
  // Without the plain user the modes set below might stop nothing, as root passes over permission
  // bits, so the test is skipped with the reason.
  if (!handOver(why)) GTEST_SKIP() << why;
  ::chmod((oldDir_ + "/cat").c_str(), 0300);
  // Mode 0300 leaves write and search but no read: cat cannot be listed, so its work files cannot
  // be found.
  ASSERT_NO_FATAL_FAILURE(open(true));
  click(W::moveId);
  MessageCapture::expect();
  okWith(newDir_);
  ASSERT_TRUE(waitUntil([] { return MessageCapture::shown().size() == 1; })) << seen();
  EXPECT_TRUE(stillOpen());
  // The folder itself is named, with a slash and the reason. repo.FIL could have been moved, but
  // the checks below want it left alone too: an incomplete list stops the whole move.
  EXPECT_EQ(MessageCapture::lastText(), "Work files could not be copied to " + newDir_ + "/\n\ncat/ (Permission denied)");
  ::chmod((oldDir_ + "/cat").c_str(), 0755);
  expectUnchanged();
  EXPECT_EQ(readFile(oldDir_ + "/repo.FIL"), "old list");
  EXPECT_EQ(readFile(oldDir_ + "/cat/a.cat"), "catalogue");
  EXPECT_EQ(kvt::foundation::workFilesBelow(newDir_), std::vector<std::string>{});
  click(W::cancelId);
  EXPECT_EQ(finish(), 0);
}

// Copy, replacing: an older read-only catalogue in the new directory that
// the copy cannot replace is named with the reason, and the old directory
// stays in use.
TEST_F(WorkWindowAsPlainUserTest, CopyNamesAnOlderReadOnlyCatalogueItCouldNotReplace)
{
  std::string why;
  if (!handOver(why)) GTEST_SKIP() << why;
  fs::create_directories(newDir_ + "/cat");
  writeFile(newDir_ + "/cat/a.cat", "older catalogue");
  ::chmod((newDir_ + "/cat/a.cat").c_str(), 0444);
  // Made after handOver(), so these two need their own change of owner.
  for (const std::string &p : {newDir_ + "/cat", newDir_ + "/cat/a.cat"}) kvt::test::giveToPlainUser(p);
  ASSERT_NO_FATAL_FAILURE(open(true));
  click(W::copyId);
  ASSERT_TRUE(waitUntil([&] { return enabled(W::overlayId); }));
  click(W::overlayId);
  // OK must not overtake this choice. With the existing files kept, the older catalogue would not
  // have to be replaced.
  ASSERT_TRUE(waitUntil([&] { return checked(W::overlayId); }));
  MessageCapture::expect();
  okWith(newDir_);
  ASSERT_TRUE(waitUntil([] { return MessageCapture::shown().size() == 1; })) << seen();
  EXPECT_TRUE(stillOpen());
  const std::string text = MessageCapture::lastText();
  // Checked as a prefix up to the bracket, which leaves the wording of the reason open.
  EXPECT_EQ(text.rfind("Work files could not be copied to " + newDir_ + "/\n\ncat/a.cat (", 0), 0u) << text;
  EXPECT_EQ(readFile(newDir_ + "/cat/a.cat"), "older catalogue");
  expectUnchanged();
  click(W::cancelId);
  EXPECT_EQ(finish(), 0);
}

TEST_F(WorkWindowAsPlainUserTest, MoveNamesTheFilesItCouldNotRemove)
{
  std::string why;
  if (!handOver(why)) GTEST_SKIP() << why;
  ::chmod((oldDir_ + "/cat/Deep").c_str(), 0555);
  // Mode 0555 on Deep takes away write permission. B.Bks can still be read and copied, but
  // removing a file needs write permission on its folder.
  ASSERT_NO_FATAL_FAILURE(open(true));
  click(W::moveId);
  const std::string png = screenshotPath("workwindow_move_left_files.png");
  // Removes the picture of an earlier run, so that finding it later proves this run took one.
  fs::remove(png);
  kvt::uitest::grabPopUps([&](const IString &) { return png; });
  MessageCapture::expect();
  okWith(newDir_);
  ASSERT_EQ(finish(), 1);
  // An empty function ends the grabbing, so pop-ups of later tests are not written to this
  // picture.
  kvt::uitest::grabPopUps({});
  EXPECT_TRUE(fs::exists(png));
  EXPECT_EQ(MessageCapture::lastText(), "The work files were moved to\n" + newDir_ +
                                            "/\nbut these could not be removed from\n" + oldDir_ +
                                            "/\n\ncat/Deep/B.Bks");
  ::chmod((oldDir_ + "/cat/Deep").c_str(), 0755);
  // Every file arrived, so the new directory is taken.
  EXPECT_EQ(profile_->workDirectory.text().str(), newDir_);
  EXPECT_EQ(readFile(newDir_ + "/cat/Deep/B.Bks"), "shelf");
  // The other work files could be removed and are gone, so the move went as far as it could.
  EXPECT_EQ(kvt::foundation::workFilesBelow(oldDir_), std::vector<std::string>{"cat/Deep/B.Bks"});
}

TEST_F(WorkWindowTest, MoveWhileAnotherProcessHoldsALockOfTheOldDirectoryIsRefused)
{
  fillOld();
  // Two lock names at the top of the tree and one in a subfolder: a lock found at either depth
  // must stop the move.
  for (const char *lock : {"Repository.wlk", "Repository.lok", "cat/a.lok"}) {
    SCOPED_TRACE(lock);
    // Belongs to one round of the loop, so the next round starts with its own lock alone.
    kvt::test::ForkedLockHolder holder(oldDir_ + "/" + lock);
    ASSERT_TRUE(holder.held());
    ASSERT_NO_FATAL_FAILURE(open());
    click(W::moveId);
    MessageCapture::expect();
    okWith(newDir_);
    ASSERT_TRUE(waitUntil([] { return MessageCapture::shown().size() == 1; })) << seen();
    EXPECT_TRUE(stillOpen());
    EXPECT_EQ(MessageCapture::lastText(), "Another user is working with the work files in " + oldDir_ +
                                              "/.\r\nTry again when they have finished.");
    expectUnchanged();
    // The whole list is still there, also when the lock lies in cat: files outside that folder are
    // not moved ahead.
    EXPECT_EQ(kvt::foundation::workFilesBelow(oldDir_),
              (std::vector<std::string>{"cat/Deep/B.Bks", "cat/a.cat", "repo.FIL"}));
    EXPECT_EQ(kvt::foundation::workFilesBelow(newDir_), std::vector<std::string>{});
    EXPECT_EQ(frame_->mousePointer(), IPointerHandle());
    click(W::cancelId);
    EXPECT_EQ(finish(), 0);
    kvt::uitest::resetScripts();
  }
}

TEST_F(WorkWindowTest, MissingNamesAreCutAfterTwenty)
{
  std::vector<std::string> names;
  // Gives f0.cat to f24.cat. The first twenty end with f19.cat, then "..." stands for the other
  // five, so f20.cat must not appear.
  for (int i = 0; i < 25; ++i) names.push_back("f" + std::to_string(i) + ".cat");
  const std::string text = kvt::foundation::workFilesNotCopiedText("/srv/", names).str();
  EXPECT_NE(text.find("\nf19.cat\n...") , std::string::npos);
  EXPECT_EQ(text.find("f20.cat"), std::string::npos);
}

TEST_F(WorkWindowTest, OverlayChoicesFollowTheTransfer)
{
  ASSERT_NO_FATAL_FAILURE(open());
  EXPECT_FALSE(enabled(W::dontOverlayId));
  EXPECT_FALSE(enabled(W::overlayId));
  click(W::copyId);
  // Choosing a transfer enables the overlay buttons and preselects the one that keeps existing
  // files.
  ASSERT_TRUE(waitUntil([&] { return checked(W::dontOverlayId) && enabled(W::overlayId); }));
  click(W::overlayId);
  ASSERT_TRUE(waitUntil([&] { return checked(W::overlayId); }));
  click(W::moveId);  // switching transfers keeps the overlay choice
  // The choice is expected to stay as it is, so waiting for it would succeed at once and prove
  // nothing. Draining makes sure the click on Move has been handled first.
  ASSERT_TRUE(drainOwner(*frame_));
  EXPECT_TRUE(checked(W::overlayId));
  EXPECT_FALSE(checked(W::dontOverlayId));
  click(W::doNotMoveId);
  ASSERT_TRUE(waitUntil([&] { return !enabled(W::overlayId) && !enabled(W::dontOverlayId); }));
  // Going back to no transfer clears the overlay choice as well as disabling it.
  EXPECT_FALSE(checked(W::overlayId));
  EXPECT_FALSE(checked(W::dontOverlayId));

  // Default offers the data directory.
  click(W::defaultId);
  ASSERT_TRUE(waitUntil([&] { return field()->text() == profile_->bootDirectory.text(); }));
  click(W::cancelId);
  EXPECT_EQ(finish(), 0);
}

TEST_F(WorkWindowTest, FolderThatCannotBeMadeIsReportedWithThePointerRestored)
{
  writeFile(dir_ / "afile", "");
  ASSERT_NO_FATAL_FAILURE(open());
  MessageCapture::expect();
  // "afile" is a plain file, so nothing can be made below it and the system answers "Not a
  // directory". The message shows the path with a slash added.
  okWith(dir_ / "afile/sub");
  ASSERT_TRUE(waitUntil([] { return MessageCapture::shown().size() == 1; })) << seen();
  EXPECT_TRUE(stillOpen());
  EXPECT_EQ(MessageCapture::lastText(), "Directory cannot be created - " + (dir_ / "afile/sub/") + ": Not a directory.");
  EXPECT_EQ(frame_->mousePointer(), IPointerHandle());
  expectUnchanged();
  click(W::cancelId);
  EXPECT_EQ(finish(), 0);
}

TEST_F(WorkWindowTest, BrowseAsksForADirectoryAndHelpStartsTheViewer)
{
  writeRecorder(dir_ / "viewer");
  store().setText("Vaskline", "helpViewer", dir_ / "viewer");
  // Tells the recorder where to write its arguments, so it has to be set before Help starts the
  // program.
  ScopedEnvironment record("KVT_RECORD", dir_ / "args");
  ASSERT_NO_FATAL_FAILURE(open());
  click(W::helpId);
  EXPECT_EQ(recordedArguments(dir_ / "args"),
            (std::vector<std::string>{"KVTMGMT", "Providing Multiple Users with the Ability to Maintain Repositories"}));

  // The answer is laid down before the click on Browse that opens the dialog.
  kvt::uitest::answerFileDialog(newDir_);
  click(W::browseId);
  // The chosen directory arrives with a trailing slash, which the profile again does not keep.
  ASSERT_TRUE(waitUntil([&] { return field()->text().str() == newDir_ + "/"; }));
  const auto shown = kvt::uitest::fileDialogRecords().back();
  EXPECT_EQ(shown.title.str(), "Location of shared directory to store work file");
  EXPECT_EQ(shown.initialDirectory.str(), oldDir_);
  click(W::okId);
  ASSERT_EQ(finish(), 1);
  EXPECT_EQ(profile_->workDirectory.text().str(), newDir_);
}
