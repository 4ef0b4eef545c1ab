// The descriptor program's window (mode 1), driven as a user would.

#include <sys/stat.h>

#include <atomic>
#include <condition_variable>

#include "descriptor/usermessagewin.h"
#include "descriptortestkit.h"
#include "platform/os/profilestore.h"
#include "platform/ui/icheckbox.h"
#include "platform/ui/ientryfield.h"
#include "platform/ui/iframewindow.h"
#include "platform/ui/imultilineedit.h"
#include "tools/kvtmedium.h"
#include "support/deadline.h"

namespace descriptortest {
namespace {

using kvt::uitest::waitUntil;
using D = ADescriptor;

// Drives the descriptor program's window through simulated clicks, typing, file dialogs and
// message boxes, and checks what appears on screen. The fixture builds a small medium, opens the
// window in mode 1 and reaches its controls by number. Creation runs while the test goes on, so
// results are awaited with waitUntil instead of being read at once. A test can hold the creation
// at its first question with holdQuestions(), look at the busy window, and let it go on with
// release(). The window may be destroyed only after creation has ended, which the teardown sees
// to.
std::string screenshotPath(const std::string &name)
{
  return (fs::read_symlink("/proc/self/exe").parent_path() / name).string();
}

class DescriptorWindow : public DescriptorTest {
protected:
  void SetUp() override
  {
    DescriptorTest::SetUp();
    home_ = tmp_.path() / "home";
    // The browse dialog is expected to open in the home directory, so HOME points to a private one
    // before the window exists.
    fs::create_directories(home_);
    ::setenv("HOME", home_.c_str(), 1);
    kvt::testtools::MediumOptions options;
    options.shelves = 1;
    options.books = 2;
    kvt::testtools::makeMedium(cd, options);
    d = makeDescriptor(1);
    d->initializePart();
    d->frame()->show();
  }
  void TearDown() override
  {
    // A test that stopped early may have left a question waiting. It must be let go first, or the
    // creation could not end in time, and the descriptor must not be destroyed while a creation
    // still uses it and this fixture's mutex.
    release();
    if (d) {
      EXPECT_TRUE(waitUntil([&] { return !d->isCreating(); }, kvt::test::eventDeadlineMs));
    }
    d.reset();
    kvt::uitest::resetScripts();
    DescriptorTest::TearDown();
  }

  // Offsets count from 15000, the number makeDescriptor() passes to the descriptor. The helpers
  // below dereference the result, so the control must exist.
  IWindow *control(unsigned long offset) { return kvt::uitest::control(*d->frame(), 15000 + offset); }
  template <class T> T *controlAs(unsigned long offset) { return dynamic_cast<T *>(control(offset)); }
  void click(unsigned long offset) { kvt::uitest::click(*control(offset)); }
  std::string textOf(unsigned long offset) { return kvt::uitest::shownText(*control(offset)).str(); }
  void setText(unsigned long offset, const std::string &text) { control(offset)->setText(text); }
  bool creationEnded() { return waitUntil([&] { return !d->isCreating(); }, kvt::test::eventDeadlineMs); }
  std::vector<std::string> messagesWith(const std::string &part) const
  {
    std::vector<std::string> found;
    for (const std::string &text : messages())
      if (text.find(part) != std::string::npos) found.push_back(text);
    return found;
  }

  // Questions wait until release() (the creation stays busy meanwhile)
  // and are then answered No.
  void holdQuestions()
  {
    // Replaces the base fixture's asker, which would answer Cancel at once. The wait has a
    // deadline, so a test that never calls release() does not block the creation for good.
    kvt::descriptor::setMessageAsker([this](IWindow *, const IString &, MessageButtons, kvt::descriptor::MessageIcon) {
      std::unique_lock lock(holdMutex_);
      asked_ = true;
      holdCv_.notify_all();
      holdCv_.wait_for(lock, kvt::test::eventDeadline, [this] { return released_; });
      return MessageAnswer::No;
    });
  }
  bool asked()
  {
    return waitUntil([&] {
      std::lock_guard lock(holdMutex_);
      return asked_;
    });
  }
  void release()
  {
    std::lock_guard lock(holdMutex_);
    // The flag stays set, so questions asked later in the same test get No without waiting.
    released_ = true;
    holdCv_.notify_all();
  }

  static const std::vector<unsigned long> &inputs()
  {
    // Every control a user could change or press, Cancel and Help included; all of them are
    // expected to be disabled during a creation.
    static const std::vector<unsigned long> ids = {D::okId, D::cancelId, D::helpId, D::pathsBrowseId,
                                                   D::descriptorBrowseId, D::previousBrowseId, D::pathsFieldId,
                                                   D::subDirectoriesId, D::titleFieldId, D::numberFieldId,
                                                   D::dateFieldId, D::descriptorFieldId, D::previousFieldId};
    return ids;
  }
  bool allInputs(bool enabled)
  {
    // A single control in the other state makes the whole check run again, so this returns true
    // only when all agree in one pass.
    return waitUntil([&] {
      for (unsigned long id : inputs())
        if (kvt::uitest::isEnabledOnScreen(*control(id)) != enabled) return false;
      return true;
    });
  }

  fs::path home_;
  std::unique_ptr<ADescriptor> d;
  std::mutex holdMutex_;
  std::condition_variable holdCv_;
  bool asked_ = false;
  bool released_ = false;
};

TEST_F(DescriptorWindow, OpensWithThePackageDefaultsAndTheFocusInThePaths)
{
  EXPECT_EQ(d->frame()->text().str(), "TWD - Descriptor Tool");
  for (unsigned long id : {D::titleFieldId, D::numberFieldId, D::dateFieldId}) EXPECT_EQ(textOf(id), "Unknown");
  EXPECT_EQ(textOf(D::descriptorFieldId), "");
  EXPECT_FALSE(kvt::uitest::isChecked(*control(D::subDirectoriesId)));
  EXPECT_TRUE(waitUntil([&] { return kvt::uitest::hasFocusOnScreen(*control(D::pathsFieldId)); }));
  // The paths field takes one directory per line. Both fields are filled only so that the picture
  // shows them in use; it is saved beside the test program.
  setText(D::pathsFieldId, cd.string() + "\n" + (tmp_.path() / "more").string());
  setText(D::descriptorFieldId, temp.string());
  EXPECT_TRUE(kvt::uitest::grab(*d->frame(), screenshotPath("descriptorwindow.png")));
}

TEST_F(DescriptorWindow, DoubleQuoteReachesOnlyThePathsField)
{
  for (unsigned long id : {D::titleFieldId, D::numberFieldId, D::dateFieldId, D::descriptorFieldId,
                           D::previousFieldId, D::pathsFieldId}) {
    SCOPED_TRACE(id);
    setText(id, "");
    kvt::uitest::typeText(*control(id), "a\"b");
    // Only the quote is dropped, not the rest of the typing: a"b becomes ab everywhere but in the
    // paths field.
    const std::string expected = id == D::pathsFieldId ? "a\"b" : "ab";
    EXPECT_TRUE(waitUntil([&] { return textOf(id) == expected; })) << textOf(id);
  }
}

TEST_F(DescriptorWindow, BrowseAppendsPathsAndReplacesTheOtherFields)
{
  const std::string first = (tmp_.path() / "first").string();
  const std::string second = (tmp_.path() / "second").string();
  for (const std::string &chosen : {first, second}) {
    kvt::uitest::answerFileDialog(chosen);
    click(D::pathsBrowseId);
  }
  // The second choice goes on a new line after the first, with no line break at the end.
  EXPECT_TRUE(waitUntil([&] { return textOf(D::pathsFieldId) == first + "\n" + second; })) << textOf(D::pathsFieldId);
  for (unsigned long id : {D::descriptorBrowseId, D::previousBrowseId}) {
    const unsigned long field = id == D::descriptorBrowseId ? D::descriptorFieldId : D::previousFieldId;
    setText(field, "old");
    kvt::uitest::answerFileDialog(second);
    click(id);
    EXPECT_TRUE(waitUntil([&] { return textOf(field) == second; })) << textOf(field);
    // Cancel changes nothing.
    const std::size_t shown = kvt::uitest::fileDialogRecords().size();
    // An empty answer stands for Cancel. The field looks the same before and after, so the test
    // waits for the dialog count to grow before it compares the text.
    kvt::uitest::answerFileDialog("");
    click(id);
    EXPECT_TRUE(waitUntil([&] { return kvt::uitest::fileDialogRecords().size() == shown + 1; }));
    EXPECT_EQ(textOf(field), second);
  }
  const auto dialogs = kvt::uitest::fileDialogRecords();
  // Two dialogs for the paths, then a choice and a cancel for each of the other two buttons.
  // Records 0, 2 and 4 are therefore the first dialog of each button.
  ASSERT_EQ(dialogs.size(), 6u);
  EXPECT_EQ(dialogs[0].title.str(), "Location of Softcopy Files");
  EXPECT_EQ(dialogs[0].initialDirectory.str(), home_.string());
  EXPECT_EQ(dialogs[2].title.str(), "Location of Descriptor File");
  EXPECT_EQ(dialogs[4].title.str(), "Select drive");
}

TEST_F(DescriptorWindow, CloseIsRefusedWhileCreatingAndAFailureGivesEverythingBack)
{
  // The descriptor directory is missing: the creation asks, and is held there.
  holdQuestions();
  setText(D::pathsFieldId, cd.string());
  setText(D::descriptorFieldId, (tmp_.path() / "missing").string());
  click(D::okId);
  // From here the creation is stopped inside its question, so the checks on the busy window cannot
  // race with its end.
  ASSERT_TRUE(asked());
  EXPECT_TRUE(d->isCreating());
  EXPECT_TRUE(allInputs(false));
  // The close box is answered with a message and the window stays; the count of one shows that a
  // single press gives a single message.
  kvt::uitest::pressCloseBox(*d->frame());
  EXPECT_TRUE(waitUntil([&] {
    return messagesWith("Descriptor file creation process is still in progress ...").size() == 1;
  }));
  EXPECT_TRUE(kvt::uitest::isShown(*d->frame()));

  release();
  ASSERT_TRUE(creationEnded());
  EXPECT_TRUE(allInputs(true));
  // The failed attempt leaves no path set behind, so the next OK does not start with its files.
  EXPECT_EQ(d->pathStringSet(), nullptr);
  EXPECT_TRUE(kvt::uitest::isShown(*d->frame()));

  // A second OK with a usable directory writes the file and closes.
  setText(D::descriptorFieldId, temp.string());
  // The box starts unchecked, so one click turns the search of sub-directories on.
  click(D::subDirectoriesId);
  click(D::okId);
  // The window is hidden on success, whereas after the failure above it stayed open with its
  // inputs enabled.
  ASSERT_TRUE(waitUntil([&] { return !kvt::uitest::isShown(*d->frame()); }, kvt::test::eventDeadlineMs));
  ASSERT_TRUE(creationEnded());
  EXPECT_TRUE(fs::exists(temp / "kvtvask.des"));
  EXPECT_EQ(messagesWith("successfully created").size(), 1u);
  // The search message came beside the search, on a thread of its own.
  const auto boxes = kvt::uitest::messageBoxes();
  const auto search = std::find_if(boxes.begin(), boxes.end(), [&](const auto &box) {
    return box.text.str() == "Searching directories on drive " + cd.string() + " . . .";
  });
  // Stops the test if the search box never appeared, since its record is read below.
  ASSERT_NE(search, boxes.end());
  const auto created = std::find_if(boxes.begin(), boxes.end(), [](const auto &box) {
    return box.text.str().find("successfully created") != std::string::npos;
  });
  EXPECT_NE(search->thread, created->thread);
  // News, not a warning.
  EXPECT_EQ(created->icon, 1);
}

TEST_F(DescriptorWindow, CancelClosesAndHelpStartsTheHelpViewer)
{
  const fs::path viewer = tmp_.path() / "viewer";
  writeFile(viewer, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.args.tmp\"\n"
                    "mv \"$0.args.tmp\" \"$0.args\"\n");
  ::chmod(viewer.c_str(), 0755);
  // The setting goes to the private profile directory of the base fixture, not to the user's own.
  kvt::os::ProfileStore("QVX").setText("Vaskline", "helpViewer", viewer.string());
  click(D::helpId);
  EXPECT_TRUE(waitUntil([&] { return fs::exists(viewer.string() + ".args"); }, kvt::test::eventDeadlineMs));
  EXPECT_EQ(readFile(viewer.string() + ".args"), "KVTMGMT\nCreating a Descriptor File for Your Bookshelves and Books\n");

  click(D::cancelId);
  EXPECT_TRUE(waitUntil([&] { return !kvt::uitest::isShown(*d->frame()); }));
}

TEST_F(DescriptorWindow, StoppingTheSearchMessageEndsItsBox)
{
  // Nobody answers the box: only the stop can end it.
  kvt::uitest::disableScripts();
  // Start and stop follow each other directly, so the stop may come before the box is on screen as
  // well as after.
  d->startSearchMessage();
  d->stopSearchMessage();
  // Answers are switched on again for the teardown. There is no value to compare: the test passes
  // by getting here.
  kvt::uitest::enableScripts([](const std::string &) {});
  SUCCEED();
}

}  // namespace
}  // namespace descriptortest
