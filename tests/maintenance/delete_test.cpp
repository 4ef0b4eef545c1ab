// Deletes from the notebook on a LOCAL repository whose catalogue was built
// from real directories: files and shelves leave disk, cache and pages.
#include <gtest/gtest.h>

#include "maintenancetestsupport.h"

#include <atomic>
#include <chrono>
#include <semaphore>
#include <thread>
#include <filesystem>

#include "foundation/aaboutwindow.h"
#include "foundation/aservicewindow.h"
#include "foundation/windowtestsupport.h"
#include "maintenance/maintenanceentry.h"
#include "maintenance/recordrow.h"
#include "maintenance/mynotebook.h"
#include "maintenance/mdetailswin.h"
#include "platform/ui/icnrtest.h"
#include "platform/ui/imenu.h"
#include "platform/ui/ikeyboardevent.h"
#include "platform/ui/internal/eventids.h"
#include "platform/ui/imessagebox.h"
#include "platform/ui/inotebook.h"
#include "platform/ui/istatictext.h"
#include "platform/ui/uitest.h"
#include "repository/acatalog.h"
#include "repository/catalogdeletejob.h"
#include "repository/arepository.h"
#include "repository/catalogbuildsupport.h"
#include "repository/catalogcreatejob.h"
#include "repository/catalogfile.h"
#include "repository/repositorytestsupport.h"
#include "support/deadline.h"
#include "support/filecontents.h"
#include "support/immutablefile.h"

namespace fs = std::filesystem;
using kvt::buildtest::realFile;
using kvt::buildtest::shelfText;
using kvt::buildtest::writeShelf;

namespace {

// Runs a real maintenance notebook on a worker thread and drives it from the test thread with menu
// choices, keys and scripted message box answers. Tests note a counter of ended work, start a
// command, wait for the counter to pass the noted value, and then compare disk, cache, catalogue
// and pages with what is expected. Answers are queued before the step that raises their boxes. To
// catch a delete or an analysis halfway, a test takes the catalogue's run guard first and releases
// it later. A test that ends the notebook itself must set frame_ to null, as TearDown chooses Exit
// on it otherwise.
class DeleteTest : public ::testing::Test {
protected:
  // The order matters: the books and shelves must be on disk before CreateJob builds the catalogue
  // from them, the catalogue must be set before the notebook starts on it, and the scripts must be
  // on before the worker can raise a box. Tests that loop over cases call this again for a new
  // notebook.
  void SetUp() override
  {
    for (const char *name : {"a1.boo", "a2.boo", "b.boo", "keep.boo"}) writeShelf(books_ / name, "book");
    // B is listed by this shelf alone and KEEP by both shelves, which gives KEEP a reference count
    // of 2. GONE is listed but no gone.boo is written, so it becomes the one row of the missing
    // page. A1 and A2 are on no shelf. The Files page therefore holds 6 objects: four books and
    // two shelf files.
    writeShelf(shelves_ / "s1.bks", shelfText("s1.bks", "Shelf One", {{"b", "Book B", ""}, {"keep", "Keep", ""}}) +
                                        "SH=3\r\nST Gone\r\nBKNAME=gone\r\nBKMDSN=HLQ.GONE\r\nBKFLAG=I\r\n");
    writeShelf(shelves_ / "s2.bks", shelfText("s2.bks", "Shelf Two", {{"keep", "Keep", ""}}));
    kvt::test::describeLocal(repository_, "Local", IString(books_.string()), IString(shelves_.string()));
    // Held by a plain pointer that goes to the repository; TearDown deletes it through
    // repository_.catalog().
    auto *catalog = new ACatalog(&repository_, nullptr);
    ASSERT_EQ(kvt::catalog::CreateJob(*catalog).run(nullptr), 0);
    repository_.setCatalog(catalog);
    kvt::uitest::resetScripts();
    kvt::uitest::enableScripts([](const std::string &failure) { ADD_FAILURE() << failure; });
    worker_ = std::make_unique<Worker>([this] { result_ = mainRepositoryMGMT(&repository_, nullptr); });
    // The cast gives null for a window of another type. The assertion then ends SetUp, and
    // TearDown skips the Exit because frame_ is null.
    frame_ = dynamic_cast<MyNoteBook *>(kvt::uitest::shownTopLevel(15000, MyNoteBook::defaultTitle()));
    ASSERT_NE(frame_, nullptr);
    // The first analysis has ended and its menu items are back.
    ASSERT_TRUE(kvt::uitest::waitUntil([&] { return frame_->analysesEnded() >= 1; }));
  }
  // The worker is joined before the catalogue is deleted, since the notebook works on that
  // catalogue until it ends. Looping tests call this themselves and the test framework calls it
  // once more at the end; by then frame_ and the repository's catalogue are both null, so the
  // second run has nothing to exit and deletes a null pointer.
  void TearDown() override
  {
    if (frame_) {
      kvt::uitest::chooseMenuItem(*frame_, MyNoteBook::exitId);
      EXPECT_TRUE(worker_->join());
    }
    kvt::uitest::disableScripts();
    delete repository_.catalog();
    repository_.setCatalog(nullptr);
  }
  fs::path cache() const { return fs::path(repository_.cacheDirectory().text().str()); }
  void turnTo(int page) { kvt::test::turnToPage(*frame_, page); }
  void select(ICnrCtl *container, const std::vector<std::string> &names) { kvt::test::selectByName(container, names); }
  std::vector<std::string> shown(ICnrCtl *container)
  {
    std::vector<std::string> out;
    for (ICnrObj *object : container->objects())
      out.push_back(recordOf(object)->fileNameType().str());
    // Sorted by name so that the expected lists do not depend on the order in which the container
    // holds its rows.
    std::sort(out.begin(), out.end());
    return out;
  }
  void deleteAndWait() { kvt::test::deleteAndWait(*frame_); }
  // Edit title on S2.BKS with title typed into its field, the edit not yet
  // ended; null when no field opened.
  IWindow *typeShelfTitle(const char *title)
  {
    select(frame_->shelvesContainer(), {"S2.BKS"});
    kvt::uitest::chooseMenuItem(*frame_, MyNoteBook::editTitleId);
    IWindow *field = kvt::uitest::openEditField(*frame_->shelvesContainer());
    if (!field) return nullptr;
    kvt::uitest::setFocus(*field);
    // The typed text takes the place of the old title and is not added to it: once confirmed, the
    // shelf file reads BKSTITLE=Renamed.
    kvt::uitest::typeText(*field, title);
    return field;
  }

  // Must stay ahead of books_ and shelves_, whose initialisers call profile_.base(); members are
  // initialised in the order of their declaration.
  kvt::test::RepositoryProfile profile_;
  fs::path books_ = profile_.base() / "books";
  fs::path shelves_ = profile_.base() / "shelves";
  ARepository repository_;
  std::unique_ptr<Worker> worker_;
  // Atomic because the worker thread stores it when the notebook's main function returns.
  std::atomic<int> result_{-1};
  // Not owned. The window belongs to the notebook run on the worker and is gone once that run has
  // been joined, so the pointer must not be used after an Exit.
  MyNoteBook *frame_ = nullptr;
};

TEST_F(DeleteTest, BooksOfTheFilesPageLeaveDiskAndEveryPage)
{
  turnTo(2);
  select(frame_->filesContainer(), {"A1.BOO", "A2.BOO"});
  // Queued before the delete starts, since the box comes up while this thread is already waiting.
  // The words need only be part of the box's text.
  kvt::uitest::answerMessageBox(IMessageBox::yes, "delete the selected objects");
  kvt::uitest::answerMessageBox(IMessageBox::ok, "2 objects were deleted.");
  deleteAndWait();
  EXPECT_EQ(kvt::uitest::messageBoxes().back().text, "2 objects were deleted.");
  EXPECT_FALSE(fs::exists(books_ / "a1.boo"));
  EXPECT_FALSE(fs::exists(books_ / "a2.boo"));
  EXPECT_EQ(shown(frame_->filesContainer()),
            (std::vector<std::string>{"B.BOO", "KEEP.BOO", "S1.BKS", "S2.BKS"}));
  // Waited for and not read once, because the count may be refreshed after the delete has been
  // counted as ended.
  EXPECT_TRUE(kvt::uitest::waitUntil(
      [&] { return kvt::uitest::shownText(*frame_->objectCountText()) == "4 objects"; }));
}

TEST_F(DeleteTest, TheDeleteKeyDeletesOnTheFilesPage)
{
  turnTo(2);
  select(frame_->filesContainer(), {"A2.BOO"});
  kvt::uitest::answerMessageBox(IMessageBox::yes, "delete the selected objects");
  kvt::uitest::answerMessageBox(IMessageBox::ok, "1 object was deleted.");
  // Read before the key is posted. Read afterwards, it could already include a quick delete, and
  // the wait below would then never end in success.
  const unsigned long before = frame_->deletesEnded();
  // The key goes to the container as a character event, so this takes the keyboard's way into the
  // delete and not the menu item's.
  frame_->filesContainer()->postEvent(kvt::ui::eventChar,
                                      IEventParameter1(IKeyboardEvent::pack(0, IKeyboardEvent::deleteKey, 0)));
  ASSERT_TRUE(kvt::uitest::waitUntil([&] { return frame_->deletesEnded() > before; }));
  EXPECT_FALSE(fs::exists(books_ / "a2.boo"));
}

// A1.BOO is on no shelf, while KEEP.BOO is on two. Three boxes follow: the question, the warning
// about the reference count, and an end report that counts one deleted book and names the other.
// OK to the warning lets the delete go on without the referenced book.
TEST_F(DeleteTest, AReferencedBookStaysAfterTheWarning)
{
  turnTo(2);
  select(frame_->filesContainer(), {"A1.BOO", "KEEP.BOO"});
  kvt::uitest::answerMessageBox(IMessageBox::yes, "delete the selected objects");
  kvt::uitest::answerMessageBox(IMessageBox::ok, "reference count is greater than 0");
  kvt::uitest::answerMessageBox(IMessageBox::ok, "could not be deleted");
  const std::string png = screenshotPath("maintenance_delete_end_report.png");
  // A picture left by an earlier run would make the check for the file pass although nothing was
  // grabbed.
  fs::remove(png);
  // The function is asked with a box's text and returns a path for the end report alone; for the
  // question and the warning it returns an empty string. It refers to the local png, so it is
  // replaced by an empty function as soon as the delete has ended.
  kvt::uitest::grabPopUps(
      [&](const IString &text) { return text.str().rfind("1 object was deleted.", 0) == 0 ? png : std::string(); });
  deleteAndWait();
  kvt::uitest::grabPopUps({});
  EXPECT_TRUE(fs::exists(png));
  // The kept book is named in the end report.
  EXPECT_EQ(kvt::uitest::messageBoxes().back().text,
            "1 object was deleted.\n\nThis object could not be deleted:\n\nKEEP.BOO");
  EXPECT_FALSE(fs::exists(books_ / "a1.boo"));
  EXPECT_TRUE(fs::exists(books_ / "keep.boo"));
  EXPECT_EQ(realFile(*repository_.catalog(), "KEEP.BOO")->referenceCount(), 2);
}

// One notebook serves all the cases, because none of them may change anything. Each ends with the
// same checks: A1.BOO still on disk and 6 rows on the Files page. In the second and third cases
// the harmless book is selected together with the object that raises the question, so a cancel
// must also spare the book that could have been deleted.
TEST_F(DeleteTest, AnsweringNoOrCancelDeletesNothing)
{
  struct Case {
    const char *name;
    std::vector<std::string> selection;
    std::vector<std::pair<int, const char *>> answers;
  };
  const Case cases[] = {
      {"no to the question", {"A1.BOO"}, {{IMessageBox::no, "delete the selected objects"}}},
      {"cancel to the shelf file question", {"A1.BOO", "S2.BKS"},
       {{IMessageBox::cancel, "deletes only the shelf file"}}},
      {"cancel to the reference warning", {"A1.BOO", "KEEP.BOO"},
       {{IMessageBox::yes, "delete the selected objects"}, {IMessageBox::cancel, "reference count"}}},
      {"nothing selected", {}, {{IMessageBox::ok, "Select at least one item"}}},
  };
  turnTo(2);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    select(frame_->filesContainer(), c.selection);
    // The answers are queued in the order in which the boxes come up: the third case says yes to
    // the first question and cancels at the warning after it.
    for (const auto &[answer, words] : c.answers) kvt::uitest::answerMessageBox(answer, words);
    deleteAndWait();
    EXPECT_TRUE(fs::exists(books_ / "a1.boo"));
    EXPECT_EQ(frame_->filesContainer()->objectCount(), 6u);
  }
}

// The catalogue file holds the delete once it is reported, the notebook
// still open; Exit has nothing left to write.
TEST_F(DeleteTest, AShelfLeavesDiskCacheEveryPageAndTheCatalogueFileBeforeItsReport)
{
  // Without this the later check that the cached copy is gone would also pass if the build had
  // never put one there.
  ASSERT_TRUE(fs::exists(cache() / "S1.BKS"));
  select(frame_->shelvesContainer(), {"S1.BKS"});
  kvt::uitest::answerMessageBox(IMessageBox::yes, "deletes only the shelf file");
  kvt::uitest::answerMessageBox(IMessageBox::ok, "were deleted.");
  const std::string png = screenshotPath("maintenance_shelf_delete_question.png");
  fs::remove(png);
  kvt::uitest::grabPopUps([&](const IString &text) { return text.str().rfind("Delete this shelf?", 0) == 0 ? png : std::string(); });
  deleteAndWait();
  kvt::uitest::grabPopUps({});
  EXPECT_TRUE(fs::exists(png));
  // The one question names the shelf, its book, and the book another shelf keeps.
  EXPECT_EQ(kvt::uitest::messageBoxes().front().text,
            "Delete this shelf?\n\nYes deletes the shelf, its index and the books no other shelf lists:\n"
            "   Shelf: S1.BKS\n   Indexes: none\n   Books: B.BOO\n"
            "   Kept, as another shelf lists them: KEEP.BOO\n"
            "No deletes only the shelf file; its index and books stay.\nCancel deletes nothing.");
  EXPECT_FALSE(fs::exists(shelves_ / "s1.bks"));
  EXPECT_FALSE(fs::exists(cache() / "S1.BKS"));
  EXPECT_FALSE(fs::exists(books_ / "b.boo"));  // only that shelf listed it
  EXPECT_EQ(shown(frame_->shelvesContainer()), (std::vector<std::string>{"S2.BKS"}));
  EXPECT_TRUE(kvt::uitest::grab(*frame_, screenshotPath("maintenance_after_shelf_delete.png")));
  // The Files page, first turned to after the delete, gets rows for what is left.
  EXPECT_EQ(frame_->filesContainer()->objectCount(), 0u);
  turnTo(2);
  EXPECT_EQ(shown(frame_->filesContainer()),
            (std::vector<std::string>{"A1.BOO", "A2.BOO", "KEEP.BOO", "S2.BKS"}));
  EXPECT_TRUE(kvt::uitest::waitUntil(
      [&] { return kvt::uitest::shownText(*frame_->objectCountText()) == "4 objects"; }));
  const std::vector<std::string> written = kvt::test::recordsInCatalogFile(repository_);
  // A file record reads as name and title, a shelf's own record starts with "shelf". A1 and A2 are
  // on no shelf and have no title to show. GONE.BOO has left the file as well, since S1.BKS was
  // the one shelf that listed it.
  EXPECT_EQ(written, (std::vector<std::string>{"A1.BOO *Unknown*", "A2.BOO *Unknown*", "KEEP.BOO Keep", "S2.BKS Shelf Two",
                                               "shelf S2.BKS Shelf Two"}));
  // Zero means that memory holds no change that the file lacks.
  EXPECT_EQ(repository_.catalog()->changed(), 0);
}

// A delete, an exclusion or a title edit whose catalogue file cannot be
// written changes nothing: the box names the file and says what stayed;
// the records, rows and titles, the cached and the repository's shelf
// files are as before, nothing is sent, Exit writes nothing, and the
// catalogue read at the next start lists what it did.
TEST_F(DeleteTest, AJobWhoseCatalogueCannotBeWrittenLeavesRecordsRowsAndFilesAsTheyWere)
{
  enum class Job { remove, exclude, editTitle };
  struct Case {
    const char *name;
    Job job;
    const char *said;      // in the failure's box
    const char *listed;    // a record the catalogue keeps, as recordsInCatalogFile gives it
  };
  const Case cases[] = {
      {"delete", Job::remove, "Nothing was deleted. The files stay in the repository,\nand the catalog lists them as before.",
       "A1.BOO *Unknown*"},
      {"exclusion", Job::exclude, "Nothing was excluded", "GONE.BOO Gone"},
      {"title edit", Job::editTitle, "The title stays Shelf Two.", "shelf S2.BKS Shelf Two"},
  };
  // Each case ends its notebook with Exit, so every pass after the first builds a new one. The
  // first pass uses the notebook that the framework's call of SetUp has started.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    if (!frame_) SetUp();
    ACatalog &catalog = *repository_.catalog();
    const fs::path file = repository_.catalogFilename().str();
    // Writes the catalogue once while that is still possible, to have a known file. Its bytes are
    // kept for putting it back later, and its records for the comparison at the end.
    ASSERT_EQ(kvt::catalog::CatalogFile(catalog).write(1), 0);
    const std::string written = kvt::test::readFile(file);
    std::vector<std::string> listedBefore = kvt::test::recordsInCatalogFile(repository_);
    ASSERT_NE(std::find(listedBefore.begin(), listedBefore.end(), c.listed), listedBefore.end());
    const std::string shelf1 = kvt::test::readFile(shelves_ / "s1.bks"), shelf2 = kvt::test::readFile(shelves_ / "s2.bks");
    const std::string cached1 = kvt::test::readFile(cache() / "S1.BKS"), cached2 = kvt::test::readFile(cache() / "S2.BKS");
    fs::remove(file);
    // A directory now stands where the catalogue file should go, so the file cannot be written
    // under that name. Unlike removed write permission, this stops root as well.
    fs::create_directories(file);
    // The wording differs by job. A delete says "The catalog file could not be written - <path>
    // (", while the exclusion and the title edit say "The catalog file <path> could not be written
    // (". The text stops at the bracket, as the reason after it is not compared.
    const std::string refusal = "The catalog file " + std::string(c.job == Job::remove ? "could not be written - " : "") +
                                file.string() + (c.job == Job::remove ? " (" : " could not be written (");
    // Boxes before this index belong to earlier steps; the search for the refusal starts here.
    const std::size_t boxes = kvt::uitest::messageBoxes().size();
    // Gives the text of the first new box that begins with the refusal, or an empty string while
    // there is none. That makes it usable both as the condition of the wait and as the text to
    // check afterwards.
    const auto refused = [&] {
      const auto shown = kvt::uitest::messageBoxes();
      for (std::size_t i = boxes; i < shown.size(); ++i)
        if (shown[i].text.str().rfind(refusal, 0) == 0) return shown[i].text.str();
      return std::string();
    };
    switch (c.job) {
    case Job::remove:
      turnTo(2);
      select(frame_->filesContainer(), {"A1.BOO"});
      kvt::uitest::answerMessageBox(IMessageBox::yes, "delete the selected objects");
      kvt::uitest::answerMessageBox(IMessageBox::ok, refusal);
      // A delete still ends with its report after the refusal, so this case needs one more answer
      // than the others.
      kvt::uitest::answerMessageBox(IMessageBox::ok, "0 objects were deleted.");
      deleteAndWait();
      break;
    case Job::exclude:
      turnTo(3);
      select(frame_->missingContainer(), {"GONE.BOO"});
      kvt::uitest::answerMessageBox(IMessageBox::yes, "will be removed from its shelf");
      kvt::uitest::answerMessageBox(IMessageBox::ok, refusal);
      kvt::uitest::chooseMenuItem(*frame_, MyNoteBook::excludeId);
      break;
    case Job::editTitle: {
      IWindow *field = typeShelfTitle("Renamed");
      ASSERT_NE(field, nullptr);
      // Queued after the field has opened and before Enter, as it is Enter that starts the write
      // which fails.
      kvt::uitest::answerMessageBox(IMessageBox::ok, refusal);
      kvt::uitest::pressEnter(*field);
      break;
    }
    }
    // Waits for the box itself and not for a counter of ended work: no send starts in these cases,
    // so sendsEnded would not move.
    ASSERT_TRUE(kvt::uitest::waitUntil([&] { return !refused().empty(); }));
    EXPECT_NE(refused().find(c.said), std::string::npos) << refused();
    kvt::uitest::settle();
    // Memory and window.
    EXPECT_EQ(catalog.changed(), 0);
    {
      // The notebook's threads use the same records, so they are read under the records' lock.
      std::lock_guard<std::recursive_mutex> lock(catalog.recordMutex());
      EXPECT_NE(realFile(catalog, "A1.BOO"), nullptr);
      EXPECT_EQ(realFile(catalog, "S2.BKS")->title(), "Shelf Two");
      // A shelf's title is kept twice, on its file record and on its group object. Both have to be
      // back, or the two would disagree.
      EXPECT_EQ(realFile(catalog, "S2.BKS")->groupObjectPtr()->title(), "Shelf Two");
    }
    EXPECT_TRUE(fs::exists(books_ / "a1.boo"));
    // A page gets its rows when it is first turned to. The Files page is therefore compared only
    // in the case that turned to it, and the same goes for the missing page below.
    if (c.job == Job::remove) {
      EXPECT_EQ(shown(frame_->filesContainer()),
                (std::vector<std::string>{"A1.BOO", "A2.BOO", "B.BOO", "KEEP.BOO", "S1.BKS", "S2.BKS"}));
    }
    if (c.job == Job::exclude) {
      EXPECT_EQ(shown(frame_->missingContainer()), (std::vector<std::string>{"GONE.BOO"}));
    }
    if (c.job == Job::editTitle) {
      // The first column holds the titles.
      const auto titles =
          kvt::uitest::shownTexts(*frame_->shelvesContainer(), frame_->shelvesContainer()->columns().front());
      EXPECT_NE(std::find(titles.begin(), titles.end(), IString("Shelf Two")), titles.end());
      EXPECT_EQ(std::find(titles.begin(), titles.end(), IString("Renamed")), titles.end());
      EXPECT_TRUE(kvt::uitest::grab(*frame_, screenshotPath("maintenance_refused_title_edit.png")));
    }
    // Files.
    EXPECT_EQ(kvt::test::readFile(shelves_ / "s1.bks"), shelf1);
    EXPECT_EQ(kvt::test::readFile(shelves_ / "s2.bks"), shelf2);
    EXPECT_EQ(kvt::test::readFile(cache() / "S1.BKS"), cached1);
    EXPECT_EQ(kvt::test::readFile(cache() / "S2.BKS"), cached2);
    // The catalogue is written before the shelf is sent, so a failed write must leave the count of
    // sends at zero.
    EXPECT_EQ(frame_->sendsEnded(), 0u);
    // The file as the failed write left it; Exit then writes nothing.
    fs::remove_all(file);
    // The kept bytes replace the directory, so that a write at Exit could succeed again and would
    // show as a difference.
    kvt::test::writeFile(file, written);
    kvt::uitest::chooseMenuItem(*frame_, MyNoteBook::exitId);
    ASSERT_TRUE(worker_->join());
    // The window is gone with the worker's run; left set, TearDown would choose Exit on it.
    frame_ = nullptr;
    EXPECT_EQ(kvt::test::readFile(file), written);
    EXPECT_EQ(kvt::test::recordsInCatalogFile(repository_), listedBefore);
    TearDown();
  }
}

// The send is part of the edit: when the repository's shelf file cannot be
// replaced (made immutable, which root cannot write either), the exclusion
// or the title edit is put back. The box names the repository's file and
// the reason, never the send's private copy nor a bare error number, and
// says what stayed; the rows, the cached copy, the catalogue written at
// Exit and the next build all show the shelf as it was.
TEST_F(DeleteTest, AnEditWhoseSendIsRefusedIsPutBack)
{
  struct Case {
    const char *name;
    bool exclusion;
    const char *shelf;  // the repository's file that refuses
    const char *said;   // what stayed, in the box
    const char *listed; // a record the catalogue keeps, as recordsInCatalogFile gives it
  };
  // The exclusion changes S1.BKS, which lists the missing book, and the title edit changes S2.BKS.
  // Each case names the shelf file that must refuse the send.
  const Case cases[] = {
      {"exclusion", true, "s1.bks", "Nothing was excluded: the books stay on their shelves and in the catalog.",
       "GONE.BOO Gone"},
      {"title edit", false, "s2.bks", "The title stays Shelf Two.", "shelf S2.BKS Shelf Two"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    if (!frame_) SetUp();
    ACatalog &catalog = *repository_.catalog();
    const fs::path file = repository_.catalogFilename().str();
    ASSERT_EQ(kvt::catalog::CatalogFile(catalog).write(1), 0);
    const std::vector<std::string> listedBefore = kvt::test::recordsInCatalogFile(repository_);
    ASSERT_NE(std::find(listedBefore.begin(), listedBefore.end(), c.listed), listedBefore.end());
    const fs::path target = shelves_ / c.shelf;
    // The cache keeps its copy under the name in upper case: s1.bks in the repository is S1.BKS in
    // the cache.
    const fs::path cached = cache() / IString::upperCase(c.shelf).str();
    const std::string shelfBefore = kvt::test::readFile(target);
    const std::string cachedBefore = kvt::test::readFile(cached);
    const std::string refusal = "The shelf file " + target.string() + " could not be sent to the repository (";
    const std::size_t boxes = kvt::uitest::messageBoxes().size();
    {
      // The file is immutable within this block only. The block closes after the send has ended,
      // so the send is sure to meet the refusal, while the rebuild and the next case's SetUp find
      // a file that can be written again.
      kvt::test::ImmutableFile refusing(target);
      // The skip leaves the test with the notebook still open and frame_ set, so TearDown ends it
      // in the usual way.
      if (!refusing.made()) GTEST_SKIP() << "no immutable file may be made here";
      const unsigned long before = frame_->sendsEnded();
      if (c.exclusion) {
        turnTo(3);
        select(frame_->missingContainer(), {"GONE.BOO"});
        kvt::uitest::answerMessageBox(IMessageBox::yes, "will be removed from its shelf");
        kvt::uitest::answerMessageBox(IMessageBox::ok, refusal);
        kvt::uitest::chooseMenuItem(*frame_, MyNoteBook::excludeId);
      } else {
        IWindow *field = typeShelfTitle("Renamed");
        ASSERT_NE(field, nullptr);
        kvt::uitest::answerMessageBox(IMessageBox::ok, refusal);
        kvt::uitest::pressEnter(*field);
      }
      // The counter moves for a refused send too: it counts sends that ended, not those that
      // worked.
      ASSERT_TRUE(kvt::uitest::waitUntil([&] { return frame_->sendsEnded() > before; }, kvt::test::eventDeadlineMs));
    }
    kvt::uitest::settle();
    // One box, after the edit was put back.
    const auto boxesShown = kvt::uitest::messageBoxes();
    // The exclusion shows two boxes, its question and the refusal. The title edit asks nothing and
    // shows the refusal alone. An exact count catches a second report of the same failure.
    ASSERT_EQ(boxesShown.size(), boxes + (c.exclusion ? 2u : 1u));
    const std::string text = boxesShown.back().text.str();
    EXPECT_EQ(text.rfind(refusal, 0), 0u) << text;
    // Put together, the title edit's box reads "The shelf file <path> could not be sent to the
    // repository (", then the reason ending in "Operation not permitted).", then on a new line
    // "The title stays Shelf Two." Finding the two parts joined shows that nothing stands between
    // them.
    EXPECT_NE(text.find("Operation not permitted).\n" + std::string(c.said)), std::string::npos) << text;
    EXPECT_EQ(text.find("system error"), std::string::npos) << text;
    EXPECT_EQ(text.find(".send"), std::string::npos) << text;
    // Memory and window.
    {
      std::lock_guard<std::recursive_mutex> lock(catalog.recordMutex());
      EXPECT_EQ(realFile(catalog, "S2.BKS")->title(), "Shelf Two");
      EXPECT_EQ(realFile(catalog, "S2.BKS")->groupObjectPtr()->title(), "Shelf Two");
    }
    if (c.exclusion) {
      EXPECT_EQ(shown(frame_->missingContainer()), (std::vector<std::string>{"GONE.BOO"}));
      // The page's count must have returned to one, in the singular, along with the row that was
      // put back.
      EXPECT_TRUE(kvt::uitest::waitUntil(
          [&] { return kvt::uitest::shownText(*frame_->objectCountText()) == "1 object"; }));
    } else {
      const auto titles =
          kvt::uitest::shownTexts(*frame_->shelvesContainer(), frame_->shelvesContainer()->columns().front());
      EXPECT_NE(std::find(titles.begin(), titles.end(), IString("Shelf Two")), titles.end());
      EXPECT_EQ(std::find(titles.begin(), titles.end(), IString("Renamed")), titles.end());
    }
    EXPECT_EQ(catalog.changed(), 0);
    // Files: the repository's as it was, the cached copy as before.
    EXPECT_EQ(kvt::test::readFile(target), shelfBefore);
    EXPECT_EQ(kvt::test::readFile(cached), cachedBefore);
    EXPECT_EQ(kvt::test::recordsInCatalogFile(repository_), listedBefore);
    // The edit may be made again, and no job still holds the records.
    EXPECT_TRUE(kvt::uitest::waitUntil([&] { return frame_->sendsRunning() == 0; }));
    // Exit, then the next build.
    kvt::uitest::chooseMenuItem(*frame_, MyNoteBook::exitId);
    ASSERT_TRUE(worker_->join());
    frame_ = nullptr;
    EXPECT_EQ(kvt::test::recordsInCatalogFile(repository_), listedBefore);
    {
      // A second catalogue on the same repository, built afresh from its directories. If the
      // refused edit had left a trace in the files, the new list would differ from the first one.
      ACatalog again(&repository_, nullptr);
      ASSERT_EQ(kvt::catalog::CreateJob(again).run(nullptr), 0);
    }
    EXPECT_EQ(kvt::test::recordsInCatalogFile(repository_), listedBefore);
    EXPECT_EQ(kvt::test::readFile(cached), cachedBefore);
    TearDown();
  }
}

// Follows one exclusion from the menu to the catalogue read after Exit. Here the send succeeds, so
// the repository's shelf file, the cached copy, the missing page and the catalogue all have to
// show the change.
TEST_F(DeleteTest, ExcludingAMissingBookRewritesAndSendsItsShelf)
{
  turnTo(3);
  ASSERT_EQ(shown(frame_->missingContainer()), (std::vector<std::string>{"GONE.BOO"}));
  select(frame_->missingContainer(), {"GONE.BOO"});
  kvt::uitest::answerMessageBox(IMessageBox::yes, "will be removed from its shelf");
  const unsigned long before = frame_->sendsEnded();
  kvt::uitest::chooseMenuItem(*frame_, MyNoteBook::excludeId);
  ASSERT_TRUE(kvt::uitest::waitUntil([&] { return frame_->sendsEnded() > before; }));
  const std::string sent = kvt::test::readFile(shelves_ / "s1.bks");
  EXPECT_NE(sent.find("BKNAME=gone\r\nBKMDSN=\r\nBKFLAG=X\r\n"), std::string::npos) << sent;
  // The cached copy must match the sent file byte for byte.
  EXPECT_EQ(kvt::test::readFile(cache() / "S1.BKS"), sent);
  EXPECT_EQ(frame_->missingContainer()->objectCount(), 0u);
  // The item is off while the exclusion is at work and comes back even though the page is now
  // empty.
  EXPECT_TRUE(kvt::uitest::waitUntil([&] { return frame_->menuBar()->isItemEnabled(MyNoteBook::excludeId); }));
  // The page says what it is for, and counts its empty list in the plural.
  EXPECT_EQ(frame_->missingContainer()->title(), "Select missing books to exclude from their shelves");
  EXPECT_TRUE(kvt::uitest::waitUntil([&] { return kvt::uitest::shownText(*frame_->objectCountText()) == "0 objects"; }));
  EXPECT_TRUE(kvt::uitest::grab(*frame_, screenshotPath("maintenance_missing_after_exclusion.png")));
  kvt::uitest::chooseMenuItem(*frame_, MyNoteBook::exitId);
  ASSERT_TRUE(worker_->join());
  frame_ = nullptr;
  // Reads the catalogue file into a second object, so that the check sees what was stored and not
  // what the first catalogue still has in memory.
  ACatalog again(&repository_, nullptr);
  kvt::catalog::CatalogFile againFile(again);
  ASSERT_EQ(againFile.read(), 0);
  ACatalogFileObjectsSet::Cursor c(*again.fileObjectsSet());
  // fileName() leaves out the type, so GONE.BOO would appear here as GONE.
  for (c.setToFirst(); c.isValid(); c.setToNext()) EXPECT_NE(c.element()->fileName(), "GONE");
}

TEST_F(DeleteTest, AConfirmedTitleEditRewritesAndSendsTheShelf)
{
  IWindow *field = typeShelfTitle("Renamed");
  ASSERT_NE(field, nullptr);
  EXPECT_TRUE(kvt::uitest::grab(*frame_, screenshotPath("maintenance_title_edit.png")));
  const unsigned long before = frame_->sendsEnded();
  kvt::uitest::pressEnter(*field);
  // The shelf file is read only after the send has ended; before that it may still hold the old
  // title.
  ASSERT_TRUE(kvt::uitest::waitUntil([&] { return frame_->sendsEnded() > before; }));
  const std::string sent = kvt::test::readFile(shelves_ / "s2.bks");
  EXPECT_NE(sent.find("BKSTITLE=Renamed\r\n"), std::string::npos) << sent;
  EXPECT_EQ(realFile(*repository_.catalog(), "S2.BKS")->title(), "Renamed");
}

TEST_F(DeleteTest, AnEditEndedWithoutEnterPutsTheTitleBack)
{
  select(frame_->shelvesContainer(), {"S2.BKS"});
  const std::string before = kvt::test::readFile(shelves_ / "s2.bks");
  kvt::uitest::chooseMenuItem(*frame_, MyNoteBook::editTitleId);
  ASSERT_NE(kvt::uitest::openEditField(*frame_->shelvesContainer()), nullptr);
  kvt::uitest::typeText(*frame_->shelvesContainer()->editWindow(), "Other");
  // Lets the typed text be handled before the edit is closed, so that there is a changed title to
  // put back.
  kvt::uitest::settle();
  // Closing the field without Enter counts as giving up the edit.
  frame_->shelvesContainer()->closeEdit();
  // The notebook ends the edit and then puts the title back on its own
  // thread, under the records' lock.
  ACatalog &catalog = *repository_.catalog();
  // Joins the titles of the file record and its group object in one string. A title put back in
  // one place only would read, for example, "Shelf Two|Other" and fail the comparison.
  auto titles = [&] {
    std::lock_guard<std::recursive_mutex> lock(catalog.recordMutex());
    ACatalogFileObject *own = realFile(catalog, "S2.BKS");
    return own->title().str() + "|" + own->groupObjectPtr()->title().str();
  };
  EXPECT_TRUE(kvt::uitest::waitUntil([&] { return !frame_->titleEditRunning() && titles() == "Shelf Two|Shelf Two"; }))
      << titles();
  kvt::uitest::settle();
  EXPECT_EQ(kvt::test::readFile(shelves_ / "s2.bks"), before);
  // A cancelled edit must not send the shelf, not even with its old text.
  EXPECT_EQ(frame_->sendsEnded(), 0u);
}

// The same window shows a repository, a shelf, a file or a missing book, depending on the command
// and on the page it is chosen from. Each case compares a few rows by number. S1.BKS lists B, KEEP
// and GONE, which makes 3 books with 1 missing.
TEST_F(DeleteTest, DetailsInFourModes)
{
  struct Case {
    const char *name;
    int page;
    unsigned long command;
    std::vector<std::string> selection;
    std::map<int, std::string> lines;
  };
  const Case cases[] = {
      {"repository", 1, MyNoteBook::repositoryDetailsId, {},
       {{5, "Repository Title : Local"}, {8, "Bookcase High Level Qualifier : "}}},
      {"shelf", 1, MyNoteBook::selectedObjectId, {"S1.BKS"},
       {{3, "Title : Shelf One"}, {9, "Total number of books : 3"}, {10, "Number of missing books : 1"},
        {11, "Index name : N/A"}}},
      {"file", 2, MyNoteBook::selectedObjectId, {"KEEP.BOO"},
       {{3, "Title : Keep"}, {4, "Order number : 2"}, {5, "Filename : KEEP"}}},
      {"missing", 3, MyNoteBook::selectedObjectId, {"GONE.BOO"},
       {{5, "Filename : GONE"}, {9, "Shelf name : S1"}, {10, "Shelf title : Shelf One"}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    turnTo(c.page);
    ICnrCtl *container = c.page == 1 ? frame_->shelvesContainer()
                         : c.page == 2 ? frame_->filesContainer() : frame_->missingContainer();
    select(container, c.selection);
    std::map<int, std::string> shown;
    std::atomic<bool> read{false};
    // Set up before the command is posted, because the command does not end until the window has
    // been closed. The rows are read and the picture taken while the window is open, and closing
    // it here lets the command finish.
    kvt::uitest::onModal(15000, [&](IFrameWindow &w) {
      auto &details = dynamic_cast<mDetailsWin &>(w);
      for (const auto &[row, text] : c.lines) shown[row] = details.lineText(row).str();
      read = true;
      EXPECT_TRUE(kvt::uitest::grab(details, screenshotPath(std::string("maintenance_details_") + c.name + ".png")));
      details.close();
    });
    const unsigned long ended = frame_->commandsEnded();
    frame_->postEvent(IWindow::commandEvent, IEventParameter1(c.command));
    ASSERT_TRUE(kvt::uitest::waitUntil([&] { return frame_->commandsEnded() > ended; }));
    // Tells a window that never opened from one that showed the wrong text.
    ASSERT_TRUE(read.load());
    EXPECT_EQ(shown, c.lines);
  }
  // Nothing chosen: the message, no window.
  turnTo(2);
  select(frame_->filesContainer(), {});
  kvt::uitest::answerMessageBox(IMessageBox::ok, "You must select an item");
  const unsigned long ended = frame_->commandsEnded();
  kvt::uitest::chooseMenuItem(*frame_, MyNoteBook::selectedObjectId);
  ASSERT_TRUE(kvt::uitest::waitUntil([&] { return frame_->commandsEnded() > ended; }));
  // The message must be the only box of the whole test; the four windows before it raised none.
  EXPECT_EQ(kvt::uitest::messageBoxes().size(), 1u);
}

// Runs the delete job directly on a thread of its own, without the notebook's Delete command. The
// guard held by this thread stands for an analysis. The job must announce itself, wait without
// touching the file, and finish once the guard is free.
TEST_F(DeleteTest, ADeleteWaitsForAnAnalysisToApplyItsMarks)
{
  ACatalog &catalog = *repository_.catalog();
  catalog.runGuard().acquire();  // as an analysis holds it until its marks are applied
  std::atomic<bool> done{false};
  ACatalogFileObjectsSet files, deletedFiles;
  ACatalogGroupObjectsSet shelves, deletedShelves;
  files.add(realFile(catalog, "A1.BOO"));
  std::thread deleter([&] {
    EXPECT_EQ(kvt::catalog::DeleteJob(catalog).run(&files, &shelves, &deletedFiles, &deletedShelves), 0);
    done = true;
  });
  // The job sets this mark before it has the guard, so the wait shows that the delete has begun.
  // The two checks after it then show that it is held and has not merely been slow to start.
  ASSERT_TRUE(kvt::uitest::waitUntil([&] { return catalog.deleteInProgress() != 0; }));
  EXPECT_FALSE(done.load());
  EXPECT_TRUE(fs::exists(books_ / "a1.boo"));
  catalog.runGuard().release();
  deleter.join();
  EXPECT_TRUE(done.load());
  EXPECT_FALSE(fs::exists(books_ / "a1.boo"));
  std::vector<ACatalogBaseObject *> records;
  ACatalogFileObjectsSet::Cursor c(deletedFiles);
  for (c.setToFirst(); c.isValid(); c.setToNext()) records.push_back(c.element());
  // The job hands the removed records to its caller, who has to free them. They are gathered from
  // the set first, then their rows are dropped while the pointers are still good, and the records
  // are deleted last.
  RecordRows::forgetRows(records);
  for (ACatalogBaseObject *record : records) delete record;
}

TEST_F(DeleteTest, ExitIsRefusedWhileADeleteRuns)
{
  ACatalog &catalog = *repository_.catalog();
  turnTo(2);
  select(frame_->filesContainer(), {"A1.BOO"});
  // Taken before Delete is chosen, so the delete cannot end before Exit has been tried.
  catalog.runGuard().acquire();  // the delete waits here, as for an analysis
  kvt::uitest::answerMessageBox(IMessageBox::yes, "delete the selected objects");
  kvt::uitest::answerMessageBox(IMessageBox::ok, "Delete Process is still running");
  kvt::uitest::answerMessageBox(IMessageBox::ok, "1 object was deleted.");
  const unsigned long before = frame_->deletesEnded();
  kvt::uitest::chooseMenuItem(*frame_, MyNoteBook::deleteId);
  // Both conditions are needed: the delete is under way and its question has been answered. Exit
  // chosen earlier might find no delete to refuse for.
  ASSERT_TRUE(kvt::uitest::waitUntil([&] { return catalog.deleteInProgress() != 0 && kvt::uitest::messageBoxShown("delete the selected objects"); }));
  kvt::uitest::chooseMenuItem(*frame_, MyNoteBook::exitId);
  // The question was the first box and the refusal is the second; the end report cannot come while
  // the guard is held.
  ASSERT_TRUE(kvt::uitest::waitUntil([&] { return kvt::uitest::messageBoxes().size() == 2; }));
  // A refused Exit leaves both the window and the run of its thread in place.
  EXPECT_TRUE(frame_->isValid());
  EXPECT_TRUE(worker_->isRunning());
  catalog.runGuard().release();
  ASSERT_TRUE(kvt::uitest::waitUntil([&] { return frame_->deletesEnded() > before; }));
  EXPECT_FALSE(fs::exists(books_ / "a1.boo"));
}

// A right click on an object: each page's items, and no menu while the
// analysis runs.
TEST_F(DeleteTest, PopUpMenusPerPageAndState)
{
  using N = MyNoteBook;
  struct Case {
    const char *name;
    int page;
    const char *object;
    bool analysisRunning;
    std::vector<unsigned long> items;
  };
  // The lists are compared as they stand, so the order of the items counts as well. An empty list
  // means that the right click is taken but no menu appears.
  const Case cases[] = {
      {"shelves", 1, "S1.BKS", false, {N::viewContentsId, N::deleteId, N::selectedObjectId, N::editTitleId}},
      {"files", 2, "KEEP.BOO", false, {N::deleteId, N::selectedObjectId}},
      {"missing", 3, "GONE.BOO", false, {N::selectedObjectId, N::excludeId}},
      {"shelves, analysing", 1, "S1.BKS", true, {}},
      {"files, analysing", 2, "KEEP.BOO", true, {}},
      {"missing, analysing", 3, "GONE.BOO", true, {}},
  };
  ACatalog &catalog = *repository_.catalog();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    turnTo(c.page);
    if (c.analysisRunning) {
      // Taken before the command is posted; otherwise a quick analysis could end before the right
      // click and the menu would appear.
      catalog.runGuard().acquire();  // the analysis waits for it
      frame_->postEvent(IWindow::commandEvent, IEventParameter1(N::updateReplacedById));
      ASSERT_TRUE(kvt::uitest::waitUntil([&] { return frame_->analysisRunning(); }));
    }
    ICnrCtl *container = frame_->currentContainer();
    ICnrObj *object = nullptr;
    for (ICnrObj *o : container->objects())
      if (recordOf(o)->fileNameType().str() == c.object) object = o;
    ASSERT_NE(object, nullptr);
    // The counter also moves when no menu is shown, which gives the analysing cases something to
    // wait for.
    const unsigned long before = frame_->popUpRequests();
    kvt::uitest::rightClickObject(*container, object);
    ASSERT_TRUE(kvt::uitest::waitUntil([&] { return frame_->popUpRequests() > before; }));
    EXPECT_EQ(frame_->lastPopUpItems(), c.items);
    if (!c.items.empty()) {
      EXPECT_TRUE(frame_->popUpMenuShown());
      // No selection was made beforehand, so the right click itself must select the object for the
      // menu's commands to act on.
      EXPECT_TRUE(container->isSelected(object));
      kvt::uitest::settle();
      EXPECT_TRUE(kvt::uitest::waitUntil([&] {
        return kvt::uitest::grabShownPopUpMenu(screenshotPath(std::string("maintenance_popup_") + c.name + ".png"));
      }));
      // Closed here so that the next case turns the page and clicks with no menu open.
      kvt::uitest::dismissPopUpMenu();
      kvt::uitest::settle();
    }
    if (c.analysisRunning) {
      catalog.runGuard().release();
      ASSERT_TRUE(kvt::uitest::waitUntil([&] { return !frame_->analysisRunning(); }));
      // The end of the analysis may leave events for the window to handle; they are worked off
      // before the next case starts.
      ASSERT_TRUE(drainOwner(*frame_));
    }
  }
}

// Boxes shown for real here (no script answers them): the second Exit
// while the first box is open shows none, and the box goes by itself when
// the delete ends.
TEST_F(DeleteTest, ExitTwiceWhileADeleteRunsShowsOneBox)
{
  ACatalog &catalog = *repository_.catalog();
  turnTo(2);
  select(frame_->filesContainer(), {"A2.BOO"});
  catalog.runGuard().acquire();  // the delete waits here
  kvt::uitest::answerMessageBox(IMessageBox::yes, "delete the selected objects");
  const unsigned long before = frame_->deletesEnded();
  kvt::uitest::chooseMenuItem(*frame_, MyNoteBook::deleteId);
  // The question must have been answered by the script before scripts are turned off, or it would
  // open for real and hold up the delete.
  ASSERT_TRUE(kvt::uitest::waitUntil([&] { return catalog.deleteInProgress() != 0 && kvt::uitest::messageBoxShown("delete the selected objects"); }));
  kvt::uitest::disableScripts();
  const std::vector<IString> running{"Delete Process is still running"};
  kvt::uitest::chooseMenuItem(*frame_, MyNoteBook::exitId);
  // Compares the whole list of open boxes, so a second box fails this check just as a missing one
  // does.
  ASSERT_TRUE(kvt::uitest::waitUntil([&] { return kvt::uitest::openMessageBoxes() == running; }));
  EXPECT_TRUE(kvt::uitest::grabOpenMessageBox(screenshotPath("maintenance_delete_running.png")));
  kvt::uitest::pressCloseBox(*frame_);  // the system menu's Close: the same checks
  kvt::uitest::chooseMenuItem(*frame_, MyNoteBook::exitId);
  // Both refusals are handled before the delete may end.
  ASSERT_TRUE(drainOwner(*frame_));
  EXPECT_EQ(kvt::uitest::openMessageBoxes(), running);
  EXPECT_TRUE(frame_->isValid());
  // The end report comes from the script again.
  kvt::uitest::enableScripts([](const std::string &failure) { ADD_FAILURE() << failure; });
  kvt::uitest::answerMessageBox(IMessageBox::ok, "1 object was deleted.");
  catalog.runGuard().release();
  ASSERT_TRUE(kvt::uitest::waitUntil([&] { return frame_->deletesEnded() > before; }));
  EXPECT_TRUE(kvt::uitest::waitUntil([&] { return kvt::uitest::openMessageBoxes().empty(); }));
  EXPECT_FALSE(fs::exists(books_ / "a2.boo"));
}

TEST_F(DeleteTest, AnsweringNoToTheExclusionChangesNothing)
{
  turnTo(3);
  select(frame_->missingContainer(), {"GONE.BOO"});
  const std::string before = kvt::test::readFile(shelves_ / "s1.bks");
  kvt::uitest::answerMessageBox(IMessageBox::no, "will be removed from its shelf");
  const unsigned long ended = frame_->commandsEnded();
  kvt::uitest::chooseMenuItem(*frame_, MyNoteBook::excludeId);
  // An exclusion that is turned down sends nothing, so the end of the command is awaited and not
  // the end of a send.
  ASSERT_TRUE(kvt::uitest::waitUntil([&] { return frame_->commandsEnded() > ended; }));
  EXPECT_EQ(kvt::uitest::messageBoxes().size(), 1u);
  EXPECT_EQ(frame_->missingContainer()->objectCount(), 1u);
  EXPECT_EQ(kvt::test::readFile(shelves_ / "s1.bks"), before);
}

// While a delete or the analysis waits for the catalogue's guard, no page
// turn brings back a command that reads or changes records, and Details and
// Edit title chosen meanwhile (as a stale menu would send them) do nothing.
// Afterwards the page's commands come back.
TEST_F(DeleteTest, PageTurnsKeepRecordCommandsOffWhileRecordsAreBusy)
{
  using N = MyNoteBook;
  ACatalog &catalog = *repository_.catalog();
  // Commands that must stay off on each page while the records are busy, including those that
  // belong to one page only.
  const unsigned long recordItems[] = {N::deleteId,    N::updateReplacedById, N::viewContentsId,
                                       N::detailsMenu, N::editTitleId,        N::excludeId};
  for (const bool analysis : {false, true}) {
    SCOPED_TRACE(analysis ? "analysis" : "delete");
    catalog.runGuard().acquire();  // the delete or the analysis waits here
    // Both counters are read while the guard is held, so the later waits see the end of this
    // pass's own work.
    const unsigned long deletes = frame_->deletesEnded();
    const unsigned long analyses = frame_->analysesEnded();
    if (analysis) {
      frame_->postEvent(IWindow::commandEvent, IEventParameter1(N::updateReplacedById));
      ASSERT_TRUE(kvt::uitest::waitUntil([&] { return frame_->analysisRunning(); }));
    } else {
      turnTo(2);
      select(frame_->filesContainer(), {"A1.BOO"});
      kvt::uitest::answerMessageBox(IMessageBox::yes, "delete the selected objects");
      kvt::uitest::answerMessageBox(IMessageBox::ok, "1 object was deleted.");
      kvt::uitest::chooseMenuItem(*frame_, N::deleteId);
      ASSERT_TRUE(kvt::uitest::waitUntil([&] { return catalog.deleteInProgress() != 0 && kvt::uitest::messageBoxShown("delete the selected objects"); }));
    }
    // Visits all three pages and ends on page 1, whose shelves container the next steps use.
    for (int page : {1, 2, 3, 1}) {
      SCOPED_TRACE(page);
      turnTo(page);
      // A page turn may leave menu changes waiting in the window's queue. They are handled first,
      // so an item switched on late is caught.
      ASSERT_TRUE(drainOwner(*frame_));
      for (unsigned long item : recordItems) EXPECT_FALSE(frame_->menuBar()->isItemEnabled(item)) << item;
    }
    select(frame_->shelvesContainer(), {"S1.BKS"});
    std::atomic<int> detailsShown{0};
    // Details should not open. If it does, the window is counted and closed, and the test fails at
    // the count instead of standing still behind an open window.
    kvt::uitest::onModal(15000, [&](IFrameWindow &w) {
      ++detailsShown;
      w.close();
    });
    const unsigned long ended = frame_->commandsEnded();
    // Posted to the frame directly, since the menu items are off. This reaches the command's own
    // check and not just the disabled item.
    frame_->postEvent(IWindow::commandEvent, IEventParameter1(N::selectedObjectId));
    ASSERT_TRUE(kvt::uitest::waitUntil([&] { return frame_->commandsEnded() > ended; }));
    frame_->postEvent(IWindow::commandEvent, IEventParameter1(N::editTitleId));
    ASSERT_TRUE(drainOwner(*frame_));
    EXPECT_EQ(detailsShown.load(), 0);
    EXPECT_FALSE(frame_->titleEditRunning());
    EXPECT_EQ(frame_->shelvesContainer()->editWindow(), nullptr);

    catalog.runGuard().release();
    if (analysis) {
      ASSERT_TRUE(kvt::uitest::waitUntil([&] { return frame_->analysesEnded() > analyses; }));
    } else {
      ASSERT_TRUE(kvt::uitest::waitUntil([&] { return frame_->deletesEnded() > deletes; }));
      EXPECT_FALSE(fs::exists(books_ / "a1.boo"));
    }
    ASSERT_TRUE(drainOwner(*frame_));
    // Checked on page 1, where Exclude stays off even with the records free; it comes on when page
    // 3 is turned to.
    for (unsigned long item : {N::deleteId, N::updateReplacedById, N::viewContentsId, N::detailsMenu, N::editTitleId})
      EXPECT_TRUE(frame_->menuBar()->isItemEnabled(item)) << item;
    EXPECT_FALSE(frame_->menuBar()->isItemEnabled(N::excludeId));
    turnTo(3);
    EXPECT_TRUE(frame_->menuBar()->isItemEnabled(N::excludeId));
    EXPECT_TRUE(frame_->menuBar()->isItemEnabled(N::detailsMenu));
    // The next pass, too, has to start from the shelves page.
    turnTo(1);
  }
}

// A cancelled title edit on a shelf whose shelf file has no record of its
// own keeps the shelf's title.
TEST_F(DeleteTest, ACancelledEditOfAShelfWithoutItsFileRecordKeepsTheTitle)
{
  ACatalogFileObject *own = realFile(*repository_.catalog(), "S2.BKS");
  ACatalogGroupObject *shelf = own->groupObjectPtr();
  // Cuts the link from the shelf to its file record. Ending the edit must then restore the title
  // without reading it from that record.
  shelf->setFileObjectPtr(nullptr);
  select(frame_->shelvesContainer(), {"S2.BKS"});
  kvt::uitest::chooseMenuItem(*frame_, MyNoteBook::editTitleId);
  ASSERT_NE(kvt::uitest::openEditField(*frame_->shelvesContainer()), nullptr);
  kvt::uitest::typeText(*frame_->shelvesContainer()->editWindow(), "Other");
  kvt::uitest::settle();
  frame_->shelvesContainer()->closeEdit();
  ASSERT_TRUE(kvt::uitest::waitUntil([&] { return !frame_->titleEditRunning(); }));
  ASSERT_TRUE(drainOwner(*frame_));
  EXPECT_EQ(shelf->title(), "Shelf Two");
  // Puts the link back, so that Exit and TearDown meet the catalogue as it was built.
  shelf->setFileObjectPtr(own);
}

TEST_F(DeleteTest, ServiceAndAboutWindowsOwnedByTheNotebook)
{
  struct Case {
    const char *name;
    unsigned long command;
    bool service;
  };
  for (const Case &c : {Case{"service", MyNoteBook::serviceId, true}, Case{"about", MyNoteBook::aboutId, false}}) {
    SCOPED_TRACE(c.name);
    std::atomic<bool> shown{false};
    kvt::uitest::onModal(15000, [&](IFrameWindow &w) {
      // One handler serves both cases: the cast tells which window opened, and a window that is
      // neither of the two fails the second check.
      const bool service = dynamic_cast<AServiceWindow *>(&w) != nullptr;
      EXPECT_EQ(service, c.service);
      EXPECT_TRUE(service || dynamic_cast<AAboutWindow *>(&w) != nullptr);
      EXPECT_EQ(w.owner(), frame_);
      EXPECT_TRUE(kvt::uitest::grab(w, screenshotPath(std::string("maintenance_") + c.name + ".png")));
      shown = true;
      w.close();
    });
    const unsigned long ended = frame_->commandsEnded();
    frame_->postEvent(IWindow::commandEvent, IEventParameter1(c.command));
    ASSERT_TRUE(kvt::uitest::waitUntil([&] { return frame_->commandsEnded() > ended; }));
    EXPECT_TRUE(shown.load());
  }
}

}  // namespace

// A notebook over 600 books besides the usual ones.
class ManyBooksDeleteTest : public DeleteTest {
protected:
  // With A1, A2, B and KEEP this makes 600 books. The test selects these 596 together with A1 and
  // A2, hence the 598 in its report.
  static constexpr int extraBooks = 596;
  // The extra books are written before the base SetUp runs, since that call builds the catalogue
  // from the directory. Books written later would be missing from the Files page.
  void SetUp() override
  {
    fs::create_directories(books_);
    for (int i = 0; i < extraBooks; ++i) writeShelf(books_ / ("m" + std::to_string(i) + ".boo"), "book");
    DeleteTest::SetUp();
  }
};

// The delete acts on the page and the records it was confirmed for, however
// the pages turn while it runs.
TEST_F(ManyBooksDeleteTest, PageTurnsDuringADeleteRemoveEverySelectedBook)
{
  std::vector<std::string> names{"A1.BOO", "A2.BOO"};
  for (int i = 0; i < extraBooks; ++i) names.push_back("M" + std::to_string(i) + ".BOO");
  turnTo(2);
  select(frame_->filesContainer(), names);
  // The delete releases held when it reaches the hold and then waits on go, so the test knows when
  // the delete has stopped and decides when it continues. On the normal path go is released twice,
  // once by the test and once by Release; the limit of 4 leaves room for that.
  std::counting_semaphore<4> held{0}, go{0};
  struct Release {
    std::counting_semaphore<4> &go;
    ~Release() { go.release(); }  // a failed step never leaves the delete held
  } release{go};
  // The function refers to both local semaphores, so it is taken out again below, once the delete
  // has ended and before they go out of scope.
  frame_->setDeleteHoldForTests([&] {
    held.release();
    go.acquire();
  });
  kvt::uitest::answerMessageBox(IMessageBox::yes, "delete the selected objects");
  kvt::uitest::answerMessageBox(IMessageBox::ok, "598 objects were deleted.");
  const unsigned long before = frame_->deletesEnded();
  kvt::uitest::chooseMenuItem(*frame_, MyNoteBook::deleteId);
  // The wait has a limit, so a delete that never reaches the hold fails the test instead of
  // blocking it.
  ASSERT_TRUE(held.try_acquire_for(std::chrono::milliseconds(kvt::test::eventDeadlineMs)));
  // Leaves the Files page, comes back and leaves it again. The delete thus ends while page 1 is
  // shown, and its rows have to go from a page that is not the current one.
  for (int page : {1, 3, 2, 1}) turnTo(page);
  ASSERT_TRUE(drainOwner(*frame_));
  go.release();
  ASSERT_TRUE(kvt::uitest::waitUntil([&] { return frame_->deletesEnded() > before; }));
  frame_->setDeleteHoldForTests({});
  for (const char *name : {"a1.boo", "a2.boo"}) EXPECT_FALSE(fs::exists(books_ / name)) << name;
  int left = 0;
  for (int i = 0; i < extraBooks; ++i) left += fs::exists(books_ / ("m" + std::to_string(i) + ".boo")) ? 1 : 0;
  // Counts what remains and checks once, which gives one failure with a number and not one for
  // each of 596 files.
  EXPECT_EQ(left, 0);
  EXPECT_EQ(kvt::uitest::messageBoxes().back().text, "598 objects were deleted.");
  EXPECT_EQ(shown(frame_->filesContainer()), (std::vector<std::string>{"B.BOO", "KEEP.BOO", "S1.BKS", "S2.BKS"}));
}
