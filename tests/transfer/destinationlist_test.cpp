// The softcopy destination list as a real modal window offscreen, and the
// engine's choice of a managed repository's directories with it.
#include <gtest/gtest.h>

#include "platform/ui/ilistbox.h"
#include "platform/ui/istatictext.h"
#include "platform/ui/uitest.h"
#include "repository/acatalog.h"
#include "repository/arepository.h"
#include "transfer/asoftcopydirectorylistwindow.h"
#include "transfertestkit.h"
#include "support/deadline.h"

using namespace kvt::test;
using kvt::uitest::shownItems;
using kvt::uitest::shownSelection;

namespace {

using Offset = ASoftcopyDirectoryListWindow::ControlOffset;
// The window is created with this id, the modal script is registered for it, and each control is
// looked up at this id plus its offset, so the three must agree.
constexpr unsigned long frameId = 15000;

// What the user does in the window: a list index to select first (or
// none), then OK, Cancel or the close box.
enum class Answer { ok, cancel, closeBox };

// Filled by the modal script while the window is up and read once show() has returned. The script
// holds a reference to it, so it must outlive the modal run.
struct Seen {
  std::vector<IString> items;
  std::vector<unsigned long> selection;
  IString message;
};

// Only registers the script, so it must be called before show(), which does not return until the
// window is answered. A negative select leaves the window's own selection alone.
void answerList(Seen &seen, long select, Answer answer, const std::string &png = {})
{
  // The script runs after this function has returned: the arguments are therefore copied into it,
  // and only seen, which belongs to the caller, is taken by reference.
  kvt::uitest::onModal(frameId, [&seen, select, answer, png](IFrameWindow &frame) {
    IWindow *list = kvt::uitest::control(frame, frameId + Offset::listOffset);
    seen.items = shownItems(*list);
    // Read before the script selects anything, so this is the selection the window opened with.
    seen.selection = shownSelection(*list);
    seen.message = kvt::uitest::shownText(*kvt::uitest::control(frame, frameId + Offset::messageOffset));
    if (!png.empty()) {
      EXPECT_TRUE(kvt::uitest::grab(frame, screenshotPath(png)));
    }
    // The sign is tested before the cast, as -1 would turn into a huge unsigned index.
    if (select >= 0) kvt::uitest::selectItem(*list, static_cast<unsigned long>(select));
    if (answer == Answer::closeBox)
      kvt::uitest::pressCloseBox(frame);
    else
      kvt::uitest::click(*kvt::uitest::control(
          frame, frameId + (answer == Answer::ok ? Offset::okOffset : Offset::cancelOffset)));
  });
}

class DestinationListTest : public TransferTest {
protected:
  // Returns the modal result: the chosen entry's number counted from 1, or 0 when the user cancels
  // or uses the close box.
  unsigned long show(const IString &destinations)
  {
    ASoftcopyDirectoryListWindow window(destinations, nullptr, frameId, IWindow::desktopWindow(),
                                        ASoftcopyDirectoryListWindow::defaultFramingSpec(),
                                        IFrameWindow::defaultStyle(), ASoftcopyDirectoryListWindow::defaultTitle());
    window.initializePart();
    return window.showModally();
  }
};

}  // namespace

TEST_F(DestinationListTest, ListsEachLineEndedByCrLfAndReturnsTheChosenNumber)
{
  struct {
    const char *name;
    const char *destinations;
    // Index counted from 0, while result counts from 1: selecting index 1 and pressing OK gives 2.
    // With -1 the first entry stays selected and OK gives 1.
    long select;
    Answer answer;
    std::vector<IString> items;
    unsigned long result;
  } cases[] = {
      {"OK on the first entry", "A\r\nB\r\n", -1, Answer::ok, {"A", "B"}, 1},
      {"B chosen", "A\r\nB\r\n", 1, Answer::ok, {"A", "B"}, 2},
      {"text after the last CR LF is not listed", "A\r\nB", -1, Answer::ok, {"A"}, 1},
      {"Cancel", "A\r\nB\r\n", 1, Answer::cancel, {"A", "B"}, 0},
      {"close box", "A\r\nB\r\n", 1, Answer::closeBox, {"A", "B"}, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Seen seen;
    answerList(seen, c.select, c.answer);
    EXPECT_EQ(show(c.destinations), c.result);
    EXPECT_EQ(seen.items, c.items);
    // One element with the value 0, not an empty vector. It holds even for the cases that choose
    // B, because the selection is recorded before that choice.
    EXPECT_EQ(seen.selection, std::vector<unsigned long>{0});
  }
}

TEST_F(DestinationListTest, TheMessageSpeaksOfQualifiersForADataSetRepository)
{
  ARepository repository;
  profile_->setRepository(&repository);
  const struct {
    ARepository::hostTypeEnum host;
    const char *message;
    const char *png;
  } cases[] = {
      {ARepository::DPX,
       "These are the qualifiers for Softcopy files that you specified in Setup.  Select the qualifier to use for "
       "the files about to be transferred.",
       "transfer-destinations-qualifiers.png"},
      {ARepository::PC,
       "These are the directories for Softcopy files that you specified in Setup.  Select the directory to use for "
       "the files about to be transferred.",
       "transfer-destinations.png"},
  };
  for (const auto &c : cases) {
    // The host type changes on the same repository object, and show() builds a new window for each
    // case, which must pick its wording from the current type.
    repository.setHostType(c.host);
    Seen seen;
    answerList(seen, -1, Answer::cancel, c.png);
    EXPECT_EQ(show("/srv/softcopy/books\r\n//server/share/books\r\n/mnt/library/a/rather/long/directory/name\r\n"), 0u);
    EXPECT_EQ(seen.message, c.message);
  }
  // The profile was given the address of a local, so it is cleared before that local goes out of
  // scope.
  profile_->setRepository(nullptr);
}

TEST_F(DestinationListTest, UnderLibraryManagementTheEngineChoosesTheSoftcopyDirectoryAndLogsInTheWorkDirectory)
{
  ARepository repository;
  repository.setHostType(ARepository::PC);
  repository.setAccessMethod(ARepository::LOCAL);
  // A blank line, then an entry padded with spaces: the checks after the loop expect the first
  // line with text, trimmed to /srv/shelves, and not /srv/other.
  repository.setShelvesDirectories("\r\n  /srv/shelves  \r\n/srv/other\r\n");
  profile_->setRepository(&repository);
  profile_->setUsingLibraryManagement(1);
  ProcessListStandIn list;
  auto book = makeFile("Book", "BOOK.BOO", 1.0);
  list.container.addObject(book.get());
  TestProcess process(&list.container, &list);
  // Set only to be overruled: under library management the log must go to the work directory, and
  // this one must not even be created.
  process.setLogDirectory(dir_ / "elsewhere");

  struct {
    const char *name;
    const char *directories;
    // Here -2 means that no window may appear, so no script is registered for the case.
    long select;
    Answer answer;
    int result;
    const char *chosen;
  } cases[] = {
      {"second of three chosen", "/srv/one\r\n/srv/two\r\n/srv/three\r\n\r\n", 1, Answer::ok, 0, "/srv/two"},
      {"Cancel", "/srv/one\r\n/srv/two\r\n/srv/three", 1, Answer::cancel, transferProcessObject::directoryNotChosen, ""},
      {"one directory needs no choice", "/srv/one", -2, Answer::ok, 0, "/srv/one"},
      {"no directory needs no choice", "", -2, Answer::ok, 0, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // The window count below is per case, so the runs and scripts of the case before must not
    // carry over.
    kvt::uitest::resetScripts();
    repository.setSoftcopyDirectories(c.directories);
    Seen seen;
    if (c.select > -2) answerList(seen, c.select, c.answer);
    process.reset();
    EXPECT_EQ(process.start(), c.result);
    // One process object serves all cases, so Cancel must give an empty directory although the
    // case before it chose /srv/two.
    EXPECT_EQ(process.softcopyDirectory, c.chosen);
    EXPECT_EQ(kvt::uitest::modalRuns().size(), c.select > -2 ? 1u : 0u);
  }
  EXPECT_EQ(process.shelvesDirectoryLine(), "/srv/shelves");
  EXPECT_EQ(process.shelvesLocalDirectory(), std::filesystem::path("/srv/shelves"));

  // The transfer itself: the log goes to the work directory and the
  // completion asks nothing.
  process.transfer = [](TestProcess &p, fileObject *file) {
    p.announce(file);
    p.writeLogLine(file, "/srv/one");
    return 0;
  };
  kvt::uitest::answerMessageBox(1, "Transfer complete");
  // There is no reset() or start() since the loop, so the transfer goes on from the state left by
  // its last case, the one without directories.
  ASSERT_EQ(process.begin(), 0);
  EXPECT_TRUE(kvt::uitest::waitUntil([&] { return list.eventCount(transferCompleteEvent) == 1; }));
  // The transfer runs on other threads, so the log and the list are checked only after the event
  // has arrived and the threads have ended.
  EXPECT_TRUE(process.waitForEnd(kvt::test::eventDeadlineMs));
  EXPECT_EQ(process.logFileName(), IString(dir_ / "work") + "/KVTVASKW.LOG");
  EXPECT_TRUE(std::filesystem::exists(dir_ / "work/KVTVASKW.LOG"));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "elsewhere"));
  // The list is emptied although the only scripted box is the plain completion message, with no
  // question about removing items.
  EXPECT_EQ(list.container.objectCount(), 0u);
  profile_->setRepository(nullptr);
  profile_->setUsingLibraryManagement(0);
}

TEST_F(DestinationListTest, UnderLibraryManagementTheLogCollectsRecordsAndKeysADataSetCatalogueByNameAndType)
{
  struct {
    const char *name;
    ARepository::hostTypeEnum host;
    ACatalog::keyType after;
  } cases[] = {
      {"data sets: keyed by name and type", ARepository::DPX, ACatalog::nameTypeKey},
      {"directories: the key stays", ARepository::PC, ACatalog::repositoryNameKey},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    ARepository repository;
    repository.setHostType(c.host);
    auto *catalog = new ACatalog(&repository, nullptr);
    // Both cases start from this key, so the data set case has to show a change to nameTypeKey and
    // the directory case none.
    catalog->setCurrentKey(ACatalog::repositoryNameKey);
    repository.setCatalog(catalog);
    profile_->setRepository(&repository);
    profile_->setUsingLibraryManagement(1);
    ProcessListStandIn list;
    auto book = makeFile("Book", "BOOK.BOO", 1.0);
    list.container.addObject(book.get());
    TestProcess process(&list.container, &list);
    process.reset();
    // No softcopy directories are set on this repository, so start() has nothing to ask and no
    // window needs a script.
    ASSERT_EQ(process.start(), 0);
    EXPECT_EQ(process.openLog(), 0);
    EXPECT_NE(process.newFileRecords, nullptr);
    EXPECT_NE(process.newShelfRecords, nullptr);
    EXPECT_EQ(catalog->currentKey(), c.after);
    // The qualified name calls the base class's version directly, whatever TestProcess overrides.
    process.transferProcessObject::closeLog();
    EXPECT_EQ(process.newFileRecords, nullptr);
    EXPECT_EQ(process.newShelfRecords, nullptr);
    profile_->setRepository(nullptr);
    profile_->setUsingLibraryManagement(0);
  }
}
