/*
 * Tests the file chooser and the directory chooser as their callers see them. The file dialog gets
 * its answer in advance, and the test then compares its results and the record of what was shown.
 * The directory dialog blocks while it is open, so it runs on a worker thread; the test thread
 * finds its frame, clicks and types, and joins the worker before it reads the result. A mount
 * table written for the test decides which file systems appear as roots.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

#include "foundation/adirdialog.h"
#include "foundation/afiledialog.h"
#include "platform/os/mounttable.h"
#include "platform/ui/icnrctl.h"
#include "platform/ui/icnrtest.h"
#include "platform/ui/ientryfield.h"
#include "platform/ui/ifiledialog.h"
#include "platform/ui/ipushbutton.h"
#include "windowtestsupport.h"

namespace fs = std::filesystem;
using kvt::uitest::waitUntil;

TEST(FileChooser, FilterTextSplitsAtItsLastCharacter)
{
  using Pairs = std::vector<std::pair<IString, IString>>;
  // The last character of the text is the separator, whatever it is: "|" in the first row, ";" in
  // the second. The pieces are taken two by two with their blanks kept, and a piece without a
  // partner, such as "Left over", is dropped.
  const struct {
    const char *filter;
    Pairs pairs;
  } cases[] = {
      {"Any types of softcopy (*.BKS) | *.BKS|", {{"Any types of softcopy (*.BKS) ", " *.BKS"}}},
      {"Shelves;*.bks;Books;*.boo;", {{"Shelves", "*.bks"}, {"Books", "*.boo"}}},
      {"Odd|*.x|Left over|", {{"Odd", "*.x"}}},
      {"", {}},
  };
  for (const auto &c : cases) EXPECT_EQ(AFileDialog::filterPairs(c.filter), c.pairs) << c.filter;
}

class FileChooserTest : public WindowTest {};

TEST_F(FileChooserTest, AnswersFromTheChosenPath)
{
  const std::string existing = dir_ / "x.des";
  writeFile(existing, "kept");
  // An empty answer stands for cancel: the initial name stays, and the directory is empty. The
  // initial name "-.-" turns either type into a directory chooser and is appended to the chosen
  // directory. The offset is where the name starts in the full path: "/srv/" has five characters,
  // so "/srv/x.des" gives 5, and "/srv/cd/-.-" gives 8.
  const struct {
    const char *name;
    AFileDialog::type type;
    std::string initialName, answer;
    int shownType, pressedOK;
    std::string fileName, directory;
    unsigned long offset;
  } cases[] = {
      {"save over an existing file", AFileDialog::save, "new.des", existing, IFileDialog::save, 1, existing,
       dir_.path().string() + "/", dir_.path().string().size() + 1},
      {"open", AFileDialog::open, "", "/srv/x.des", IFileDialog::open, 1, "/srv/x.des", "/srv/", 5},
      {"open existing", AFileDialog::openExisting, "", "/a", IFileDialog::openExisting, 1, "/a", "/", 1},
      {"cancel", AFileDialog::open, "start.des", "", IFileDialog::open, 0, "start.des", "", 0},
      {"directory", AFileDialog::open, "-.-", "/srv/cd", IFileDialog::directory, 1, "/srv/cd/-.-", "/srv/cd/", 8},
      {"root directory", AFileDialog::save, "-.-", "/", IFileDialog::directory, 1, "/-.-", "/", 1},
      {"directory cancelled", AFileDialog::open, "-.-", "", IFileDialog::directory, 0, "-.-", "", 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // The answer must be set first, because the dialog has already been shown and answered when
    // the constructor returns.
    kvt::uitest::answerFileDialog(c.answer);
    AFileDialog dialog(c.type, nullptr, "Choose", c.initialName, "/start", "Descriptor File Type (*.des) | *.des|");
    EXPECT_EQ(dialog.pressedOK(), c.pressedOK);
    EXPECT_EQ(dialog.fileName().str(), c.fileName);
    EXPECT_EQ(dialog.directory().str(), c.directory);
    EXPECT_EQ(dialog.fileNameOffset(), c.offset);
    // Each row shows a dialog of its own, so the last record belongs to this row.
    const auto shown = kvt::uitest::fileDialogRecords().back();
    EXPECT_EQ(shown.type, c.shownType);
    EXPECT_EQ(shown.title.str(), "Choose");
    EXPECT_EQ(shown.initialDirectory.str(), "/start");
  }
  EXPECT_EQ(readFile(existing), "kept");  // nothing was asked, nothing written
}

namespace {

// Runs an ADirDialog on a worker thread and keeps what the two threads share: the frame to act on
// and the results the worker stores.
class DirChooserTest : public WindowTest {
protected:
  DirChooserTest() : oldMounts_(kvt::os::MountTable::source())
  {
    for (const char *d : {"home/books/old", "home/books/new", "home/work", "media/cd/BOOKS"})
      fs::create_directories(dir_ / d);
    // A plain file among the directories of home, to show that subDirectories() leaves it out.
    writeFile(dir_ / "home/readme.txt", "not a directory");
    // One real file system beside the root, and pseudo ones that stay out.
    writeFile(dir_ / "mounts", "/dev/sda1 / ext4 rw 0 0\n/dev/sr0 " + (dir_ / "media/cd") +
                                   " iso9660 ro 0 0\nproc /proc proc rw 0 0\nsysfs /sys sysfs rw 0 0\n");
    kvt::os::MountTable::setSource(dir_ / "mounts");
  }
  // A failed assertion can leave the dialog open with the worker blocked in it, so the window is
  // closed first. The worker must then go before the other members: ok_, chosen_ and done_ are
  // declared after worker_ and would be destroyed before it, while its lambda could still write to
  // them.
  ~DirChooserTest() override
  {
    if (worker_ && worker_->isRunning() && frame_) kvt::uitest::pressCloseBox(*frame_);
    worker_.reset();
    kvt::os::MountTable::setSource(oldMounts_);
  }

  // Returns only when the window is shown modally, so that no click or key comes too early. A
  // failed ASSERT in here leaves this helper only, not the test that called it.
  void open()
  {
    worker_ = std::make_unique<Worker>([this] {
      ADirDialog dialog(nullptr);
      ok_ = dialog.pressedOK();
      chosen_ = dialog.dirName().str();
      // Set last, so that whoever sees it true also finds the other two results in place.
      done_ = true;
    });
    frame_ = dynamic_cast<ADirDialogFrame *>(kvt::uitest::topLevel(ADirDialogFrame::frameId));
    ASSERT_NE(frame_, nullptr);
    ASSERT_TRUE(waitUntil([&] { return frame_->isShownModally(); }));
  }
  template <class T> T *control(unsigned long id) { return controlOf<T>(frame_, id); }
  IWindow *okButton() { return control<IPushButton>(ADirDialogFrame::okId); }
  IEntryField *field() { return control<IEntryField>(ADirDialogFrame::entryFieldId); }
  std::vector<std::string> shownChildren(const std::string &path)
  {
    std::vector<std::string> names;
    for (const IString &text : kvt::uitest::shownTexts(*frame_->container(), nullptr, frame_->itemFor(path)))
      names.push_back(text.str());
    return names;
  }
  // The join comes first because chosen_ is a plain string, which may be read only once the worker
  // has stopped writing.
  void finish()
  {
    ASSERT_TRUE(worker_->join());
    ASSERT_TRUE(done_);
  }

  fs::path oldMounts_;
  std::unique_ptr<Worker> worker_;
  ADirDialogFrame *frame_ = nullptr;
  // Starts at -1, which is neither of the answers 0 and 1, so a result that was never stored shows
  // up.
  std::atomic<int> ok_{-1};
  std::string chosen_;
  std::atomic<bool> done_{false};
};

}  // namespace

TEST_F(DirChooserTest, RootsAreTheRootTheHomeAndRealFileSystems)
{
  // The root comes once, although the table names it too. The proc and sysfs mounts are left out.
  EXPECT_EQ(kvt::foundation::directoryRoots(), (std::vector<std::string>{"/", dir_ / "home", dir_ / "media/cd"}));
  EXPECT_EQ(kvt::foundation::subDirectories(dir_ / "home"), (std::vector<std::string>{"books", "work"}));
  EXPECT_TRUE(kvt::foundation::subDirectories(dir_ / "missing").empty());
}

TEST_F(DirChooserTest, ChosenEntryFillsTheFieldAndOkTakesIt)
{
  open();
  ICnrCtl &tree = *frame_->container();
  ASSERT_TRUE(waitUntil([&] { return kvt::uitest::shownTexts(tree).size() == 3; }));
  EXPECT_EQ(kvt::uitest::shownTexts(tree)[1].str(), dir_ / "home");

  // OK with an empty field leaves the window open.
  kvt::uitest::click(*okButton());
  // The click is handled on the window's own thread. Without this wait the next check could run
  // before OK had been looked at, and would pass for the wrong reason.
  ASSERT_TRUE(drainOwner(*frame_));
  EXPECT_FALSE(done_);

  // Opening an entry shows its directories, whose own are listed then.
  const std::string home = dir_ / "home";
  // The tree is filled a step at a time: "books/old" has no entry until home, two levels above it,
  // is opened.
  EXPECT_EQ(frame_->itemFor(home + "/books/old"), nullptr);
  kvt::uitest::expandObject(tree, frame_->itemFor(home));
  ASSERT_TRUE(waitUntil([&] { return shownChildren(home) == std::vector<std::string>{"books", "work"}; }));
  // The children can be on screen before their own directories have been listed, so the frame's
  // thread has to catch up before the lookup.
  ASSERT_TRUE(drainOwner(*frame_));
  EXPECT_NE(frame_->itemFor(home + "/books/old"), nullptr);
  EXPECT_TRUE(kvt::uitest::grab(*frame_, screenshotPath("dirdialog.png")));

  kvt::uitest::clickObject(tree, frame_->itemFor(home + "/books"));
  ASSERT_TRUE(waitUntil([&] { return field()->text().str() == home + "/books"; }));
  EXPECT_TRUE(kvt::uitest::isEnabledOnScreen(*okButton()));
  kvt::uitest::click(*okButton());
  finish();
  EXPECT_EQ(ok_, 1);
  EXPECT_EQ(chosen_, home + "/books");
}

TEST_F(DirChooserTest, TypingEnablesOkAndCancelOrCloseChooseNothing)
{
  for (bool closeBox : {false, true}) {
    SCOPED_TRACE(closeBox ? "close box" : "Cancel");
    // Still true from the round before; without the reset, finish() would prove nothing about this
    // round.
    done_ = false;
    open();
    kvt::uitest::typeText(*field(), "/srv");
    ASSERT_TRUE(waitUntil([&] { return field()->text().str() == "/srv"; }));
    ASSERT_TRUE(drainOwner(*frame_));
    EXPECT_TRUE(kvt::uitest::isEnabledOnScreen(*okButton()));
    if (closeBox) kvt::uitest::pressCloseBox(*frame_);
    else kvt::uitest::click(*control<IPushButton>(ADirDialogFrame::cancelId));
    finish();
    EXPECT_EQ(ok_, 0);
    EXPECT_EQ(chosen_, "");
    // The frame ended with its dialog. Clearing the pointer keeps the destructor from pressing the
    // close box of a window that is gone.
    frame_ = nullptr;
  }
}
