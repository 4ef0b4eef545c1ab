// The maintenance notebook on a PC repository's catalogue in a temporary
// directory: entry, pages, menus, count, Exit, failed reads; offscreen.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <sstream>

#include "foundation/aprofileobject.h"
#include "foundation/windowtestsupport.h"
#include "maintenance/maintenanceentry.h"
#include "maintenance/objectcount.h"
#include "maintenance/recordrow.h"
#include "maintenance/replacedbytable.h"
#include "maintenance/catalogmarks.h"
#include "maintenance/mynotebook.h"
#include "platform/ui/icnrtest.h"
#include "platform/ui/idmcnritem.h"
#include "platform/ui/ientryfield.h"
#include "receiver/afindwindow.h"
#include "platform/ui/imenu.h"
#include "platform/ui/imessagebox.h"
#include "platform/ui/inotebook.h"
#include "platform/ui/istatictext.h"
#include "platform/ui/uitest.h"
#include "repository/acatalog.h"
#include "repository/catalogfile.h"
#include "repository/catalogshelves.h"
#include "repository/arepository.h"
#include "repository/catalogtestsupport.h"
#include "repository/repositorytestsupport.h"
#include "support/filecontents.h"

namespace {

using kvt::maintenance::ReplacedByTable;
using kvt::test::fileRecord;
using kvt::test::addShelfRecord;
using kvt::test::writeShelf;

// Runs each notebook on a Worker thread of its own while the test body drives it from the test's
// thread. The body therefore takes a counter such as pageChanges() or analysesEnded() before a
// command and waits for it to grow. A test first writes the catalogue file or gives the repository
// a catalogue, then opens the notebook. It leaves through exit() or the close box, after which the
// frame pointer must no longer be used.
class NotebookTest : public ::testing::Test {
protected:
  NotebookTest()
  {
    kvt::test::describeLocal(repository_, "Books");
    // Answers left by an earlier test in the same process are dropped before the scripts are
    // switched on. ADD_FAILURE marks the test as failed but lets it run on, so the notebook can
    // still be closed.
    kvt::uitest::resetScripts();
    kvt::uitest::enableScripts([](const std::string &failure) { ADD_FAILURE() << failure; });
  }
  ~NotebookTest() override
  {
    // The notebook's thread reads the catalogue: it ends before the
    // catalogue is freed. One that never ends keeps it (the test failed).
    const bool ended = !worker_ || worker_->join();
    EXPECT_TRUE(ended) << "the notebook's thread is still running";
    kvt::uitest::disableScripts();
    if (!ended) return;
    // Deleting a null catalogue does nothing, which covers tests whose read failed. The pointer is
    // cleared because repository_ is destroyed only after this body and must not keep the address
    // of a freed catalogue.
    delete repository_.catalog();
    repository_.setCatalog(nullptr);
  }
  // Two shelves: a book on both, one missing from the first.
  void writeCatalog()
  {
    // A local catalogue is used only to write the file. The repository itself holds none
    // afterwards, so the entry has to read the file when the notebook opens.
    ACatalog catalog(&repository_, nullptr);
    kvt::catalog::CatalogFile catalogFile(catalog);
    catalog.setCurrentKey(ACatalog::nameTypeKey);
    catalog.addFileObject(fileRecord("COMMON", "boo"));
    // The books of a shelf are named only here, so both shelf files must exist before addShelf
    // below takes up the shelves. LACK has no file record of its own, which makes it the missing
    // one. The catalogue ends with four file records (COMMON, S1, S2, LACK) and two shelf records.
    writeShelf(profile_.rewrites(), "S1", "First shelf", "", {{"COMMON", "", true, "C"}, {"LACK", "", true, "L"}});
    writeShelf(profile_.rewrites(), "S2", "Second", "", {{"COMMON", "", true, "C"}});
    kvt::catalog::addShelf(catalog, addShelfRecord(catalog, "S1"), 0);
    kvt::catalog::addShelf(catalog, addShelfRecord(catalog, "S2"), 0);
    ASSERT_EQ(catalogFile.write(1), 0);
  }
  void start()
  {
    // Some tests start several runs. Without this reset a 0 left by the previous run would satisfy
    // the check for the new one. The previous worker must have been joined before this call.
    result_ = -1;
    worker_ = std::make_unique<Worker>([this] { result_ = mainRepositoryMGMT(&repository_, nullptr); });
  }
  // The window is made on the worker thread, so it is looked up by id and title. The title matters
  // because progress windows carry the same id, 15000. A failed lookup gives null and only a
  // non-fatal failure here, so callers assert the result before using it.
  MyNoteBook *open()
  {
    start();
    auto *frame = dynamic_cast<MyNoteBook *>(kvt::uitest::shownTopLevel(15000, MyNoteBook::defaultTitle()));
    EXPECT_NE(frame, nullptr);
    return frame;
  }
  // The notebook made and run as the entry does, handed over directly:
  // progress windows of the same id come and go while it opens.
  MyNoteBook *openLarge()
  {
    result_ = -1;
    // Cleared before the thread starts: on a second call the old pointer would end the wait below
    // at once and hand out a notebook that is already closed.
    made_ = nullptr;
    worker_ = std::make_unique<Worker>([this] {
      auto *notebook = new MyNoteBook(&repository_, nullptr, 15000, IWindow::desktopWindow(), nullptr,
                                      MyNoteBook::defaultFramingSpec(), IFrameWindow::defaultStyle(),
                                      MyNoteBook::defaultTitle());
      notebook->initializePart();
      notebook->show();
      // Stored only after initializePart and show, so the waiting test gets a notebook that has
      // been through both.
      made_ = notebook;
      // Handles the notebook's messages until it has closed; only then is the result set to 0, as
      // a normal return of the entry would do.
      IThread::current().processMsgs();
      result_ = 0;
    });
    EXPECT_TRUE(kvt::uitest::waitUntil([&] { return made_.load() != nullptr; }));
    return made_.load();
  }
  // The join comes before the result is read, since the thread sets it last. A failed ASSERT_TRUE
  // leaves only this function, not the test that called it.
  void exit(MyNoteBook &frame)
  {
    kvt::uitest::chooseMenuItem(frame, MyNoteBook::exitId);
    ASSERT_TRUE(worker_->join());
    EXPECT_EQ(result_, 0);
  }

  // Members are destroyed in reverse order, so the worker goes before the repository, and the
  // repository before the profile whose directories hold its files.
  kvt::test::RepositoryProfile profile_;
  ARepository repository_;
  std::unique_ptr<Worker> worker_;
  // Atomic, as this and made_ are written on the notebook's thread and read on the test's.
  std::atomic<int> result_{-1};
  std::atomic<MyNoteBook *> made_{nullptr};
};

// Follows one catalogue through the three pages. Only the page on top is filled at the start, and
// both the count text and the menu follow the page shown.
TEST_F(NotebookTest, PagesMenusAndCountOfARealCatalogue)
{
  writeCatalog();
  profile_.profile().setSelectionType(AProfileObject::extendedSelection);
  MyNoteBook *frame = open();
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->shelvesContainer()->objectCount(), 2u);
  // COMMON.BOO, S1.BKS, S2.BKS held; LACK missing from S1. The pages
  // behind get their rows when turned to; their counts are known at once.
  EXPECT_EQ(frame->pageCount(2), 3u);
  EXPECT_EQ(frame->pageCount(3), 1u);
  EXPECT_EQ(frame->filesContainer()->objectCount(), 0u);
  EXPECT_EQ(frame->missingContainer()->objectCount(), 0u);
  EXPECT_EQ(frame->pageShown(), 1);
  // The count text is set on the notebook's own thread, so it is waited for rather than read once.
  EXPECT_TRUE(kvt::uitest::waitUntil([&] { return kvt::uitest::shownText(*frame->objectCountText()) == "2 objects"; }));
  IMenuBar &menu = *frame->menuBar();
  EXPECT_FALSE(menu.isItemEnabled(MyNoteBook::excludeId));
  EXPECT_FALSE(menu.isItemEnabled(MyNoteBook::sortReferenceCountId));
  EXPECT_FALSE(menu.isItemEnabled(MyNoteBook::findNextId));
  EXPECT_FALSE(menu.isItemEnabled(MyNoteBook::findPreviousId));
  EXPECT_TRUE(menu.isItemChecked(MyNoteBook::extendedSelectionId));
  EXPECT_TRUE(kvt::uitest::grab(*frame, screenshotPath("maintenance_shelves.png")));

  {
    // The counter is read before the page is turned. Read afterwards, it might already include
    // this change, and the wait would then look for one that never comes.
    const unsigned long changes = frame->pageChanges();
    frame->notebook()->turnToPage(frame->page(3));
    ASSERT_TRUE(kvt::uitest::waitUntil([&] { return frame->pageChanges() > changes; }));
  }
  EXPECT_TRUE(kvt::uitest::waitUntil([&] { return kvt::uitest::shownText(*frame->objectCountText()) == "1 object"; }));
  EXPECT_EQ(frame->missingContainer()->objectCount(), 1u);
  // The sort commands keep their ids on the Missing page but take other captions: sortFileTypeId,
  // for one, reads as the shelf name here. Code that looks for an item must go by id, not by text.
  EXPECT_EQ(menu.itemText(MyNoteBook::sortTitleId), "Missing &Title");
  EXPECT_EQ(menu.itemText(MyNoteBook::sortFileNameId), "Missing &Filename");
  EXPECT_EQ(menu.itemText(MyNoteBook::sortReplacedId), "&Missing Filetype");
  EXPECT_EQ(menu.itemText(MyNoteBook::sortFileTypeId), "&Shelf Name");
  EXPECT_EQ(menu.itemText(MyNoteBook::sortReferenceCountId), "S&helf Title");
  // Exclude and Delete swap here: a missing book has no file to delete, but it can be taken off
  // its shelf.
  EXPECT_TRUE(menu.isItemEnabled(MyNoteBook::excludeId));
  EXPECT_FALSE(menu.isItemEnabled(MyNoteBook::deleteId));
  EXPECT_TRUE(kvt::uitest::grab(*frame, screenshotPath("maintenance_missing.png")));

  {
    const unsigned long changes = frame->pageChanges();
    frame->notebook()->turnToPage(frame->page(2));
    ASSERT_TRUE(kvt::uitest::waitUntil([&] { return frame->pageChanges() > changes; }));
  }
  // Leaving the Missing page gives the ordinary captions back.
  EXPECT_EQ(menu.itemText(MyNoteBook::sortTitleId), "&Title");
  EXPECT_TRUE(kvt::uitest::waitUntil([&] { return kvt::uitest::shownText(*frame->objectCountText()) == "3 objects"; }));
  EXPECT_TRUE(kvt::uitest::grab(*frame, screenshotPath("maintenance_files.png")));
  exit(*frame);
  // The catalogue outlives the notebook: it stays with the repository, and the fixture's
  // destructor frees it.
  ASSERT_NE(repository_.catalog(), nullptr);
}

// DOC1 and DOC2 count as two levels of one document, so the analysis marks the lower with the name
// of the higher and leaves the higher unmarked.
TEST_F(NotebookTest, TheAnalysisMarksOlderLevelsOnTheFilesPage)
{
  auto *catalog = new ACatalog(&repository_, nullptr);
  catalog->setCurrentKey(ACatalog::nameTypeKey);
  ACatalogFileObject *older = fileRecord("DOC1", "boo");
  ACatalogFileObject *newer = fileRecord("DOC2", "boo");
  catalog->addFileObject(older);
  catalog->addFileObject(newer);
  // A run starts from cleared marks.
  const std::shared_ptr<ReplacedByTable> marks = ReplacedByTable::of(*catalog);
  kvt::maintenance::CatalogMarks stale;
  // Both records get a stale mark on purpose. Nothing replaces DOC2, so its mark can become empty
  // only if the run clears old marks first; DOC1 alone would not show that, as its mark is
  // overwritten anyway.
  stale.names = {{older, "STALE"}, {newer, "STALE"}};
  kvt::maintenance::applyCatalogMarks(*catalog, stale);
  repository_.setCatalog(catalog);  // held in memory: not read again
  MyNoteBook *frame = open();
  ASSERT_NE(frame, nullptr);
  // The analysis runs after the notebook is shown. Its menu item being enabled again is the sign
  // that it has ended and that the marks can be read.
  ASSERT_TRUE(kvt::uitest::waitUntil([&] { return frame->menuBar()->isItemEnabled(MyNoteBook::updateReplacedById); }));
  EXPECT_EQ(ReplacedByTable::name(older), "DOC2");
  // A mark made from a record in the catalogue gives both the name and the record itself.
  EXPECT_EQ(ReplacedByTable::by(older), newer);
  EXPECT_EQ(ReplacedByTable::name(newer), "");
  {
    const unsigned long changes = frame->pageChanges();
    frame->notebook()->turnToPage(frame->page(2));
    ASSERT_TRUE(kvt::uitest::waitUntil([&] { return frame->pageChanges() > changes; }));
  }
  EXPECT_TRUE(kvt::uitest::grab(*frame, screenshotPath("maintenance_files_marked.png")));

  // A run too short for a progress window gives the notebook the focus.
  kvt::uitest::setFocus(*frame->filesContainer());
  // The frame must have lost the focus first; otherwise the check after the analysis would pass
  // without the analysis having done anything.
  ASSERT_TRUE(kvt::uitest::waitUntil([&] { return !kvt::uitest::hasFocusOnScreen(*frame); }));
  const unsigned long before = frame->analysesEnded();
  kvt::uitest::chooseMenuItem(*frame, MyNoteBook::updateReplacedById);
  ASSERT_TRUE(kvt::uitest::waitUntil([&] { return frame->analysesEnded() > before; }));
  // Two records are far below the more than 20 items that bring up a progress window.
  EXPECT_FALSE(frame->analysisProgress().shown);
  EXPECT_TRUE(kvt::uitest::waitUntil([&] { return kvt::uitest::hasFocusOnScreen(*frame); }));
  exit(*frame);
}

TEST_F(NotebookTest, TheExceptionListMarksTheFirstListedFile)
{
  // In an entry the first name is the replacement and the second the file it replaces: EZOLD100 is
  // to be marked with EZ2VX302.
  kvt::test::writeFile(profile_.work() / "mastexcp.fil", "EZ2VX302.BOO EZOLD100.BOO 2461000\r\n");
  auto *catalog = new ACatalog(&repository_, nullptr);
  catalog->setCurrentKey(ACatalog::nameTypeKey);
  // This name shares no stem with the other two, so comparing levels cannot mark it; a mark on it
  // has to come from the exception list.
  ACatalogFileObject *old = fileRecord("EZOLD100", "BOO");
  for (ACatalogFileObject *f : {fileRecord("EZ2VX301", "BOO"), fileRecord("EZ2VX302", "BOO"), old})
    catalog->addFileObject(f);
  repository_.setCatalog(catalog);
  MyNoteBook *frame = open();
  ASSERT_NE(frame, nullptr);
  ASSERT_TRUE(kvt::uitest::waitUntil([&] { return frame->menuBar()->isItemEnabled(MyNoteBook::updateReplacedById); }));
  EXPECT_EQ(ReplacedByTable::name(old), "EZ2VX302");
  // A mark from the list carries only a name. No record is attached, even though EZ2VX302.BOO is
  // in this catalogue, so callers of by() must expect null beside a name that is not empty.
  EXPECT_EQ(ReplacedByTable::by(old), nullptr);
  exit(*frame);
}

TEST_F(NotebookTest, ExitStopsAnAnalysisThatWaitsForADelete)
{
  auto *catalog = new ACatalog(&repository_, nullptr);
  catalog->setCurrentKey(ACatalog::nameTypeKey);
  catalog->addFileObject(fileRecord("DOC1", "boo"));
  catalog->addFileObject(fileRecord("DOC2", "boo"));
  repository_.setCatalog(catalog);
  // Taken before the notebook opens, so the analysis that starts with it finds the guard held and
  // has to wait.
  catalog->runGuard().acquire();  // as a running delete holds it
  MyNoteBook *frame = open();
  ASSERT_NE(frame, nullptr);
  EXPECT_TRUE(frame->analysisRunning());
  EXPECT_FALSE(frame->menuBar()->isItemEnabled(MyNoteBook::deleteId));
  // The guard is still held here. If the waiting analysis did not give up on Exit, the notebook's
  // thread would not end and the join inside would fail.
  exit(*frame);
  catalog->runGuard().release();
  EXPECT_EQ(catalog->fileObjectsSet()->numberOfElements(), 2u);
  // The guard is free again: the analysis took nothing with it.
  EXPECT_TRUE(catalog->runGuard().try_acquire());
  catalog->runGuard().release();
}

TEST_F(NotebookTest, SortAndSelectAllWorkOnThePageShown)
{
  auto *catalog = new ACatalog(&repository_, nullptr);
  catalog->setCurrentKey(ACatalog::nameTypeKey);
  // Added out of order, so that the sorted result below differs from the order of adding.
  for (const char *name : {"CCC", "AAA", "BBB"}) catalog->addFileObject(fileRecord(name, "boo"));
  repository_.setCatalog(catalog);
  MyNoteBook *frame = open();
  ASSERT_NE(frame, nullptr);
  {
    const unsigned long changes = frame->pageChanges();
    frame->notebook()->turnToPage(frame->page(2));
    ASSERT_TRUE(kvt::uitest::waitUntil([&] { return frame->pageChanges() > changes; }));
  }
  // Taken before the command for the same reason as the page counter: a quick sort could end
  // before the wait begins.
  const unsigned long before = frame->sortsEnded();
  kvt::uitest::chooseMenuItem(*frame, MyNoteBook::sortFileNameId);
  ASSERT_TRUE(kvt::uitest::waitUntil([&] { return frame->sortsEnded() > before; }));
  std::vector<std::string> order;
  for (ICnrObj *o : frame->filesContainer()->objects())
    order.push_back(recordOf(o)->fileName().str());
  EXPECT_EQ(order, (std::vector<std::string>{"AAA", "BBB", "CCC"}));
  kvt::uitest::chooseMenuItem(*frame, MyNoteBook::selectAllId);
  // Select All is carried out on the notebook's thread, so the rows are polled until the last one
  // is selected.
  EXPECT_TRUE(kvt::uitest::waitUntil([&] {
    for (ICnrObj *o : frame->filesContainer()->objects())
      if (!frame->filesContainer()->isSelected(o)) return false;
    return true;
  }));
  for (ICnrObj *o : frame->shelvesContainer()->objects()) EXPECT_FALSE(frame->shelvesContainer()->isSelected(o));
  exit(*frame);
}

TEST_F(NotebookTest, FindFirstNextAndPrevious)
{
  auto *catalog = new ACatalog(&repository_, nullptr);
  catalog->setCurrentKey(ACatalog::nameTypeKey);
  // Two names contain the word searched for. The hits come as XBOOKX, then BOOK, which is the
  // order of adding; by name BOOK would be first.
  for (const char *name : {"AAA", "XBOOKX", "BOOK"}) catalog->addFileObject(fileRecord(name, "boo"));
  repository_.setCatalog(catalog);
  MyNoteBook *frame = open();
  ASSERT_NE(frame, nullptr);
  {
    const unsigned long changes = frame->pageChanges();
    frame->notebook()->turnToPage(frame->page(2));
    ASSERT_TRUE(kvt::uitest::waitUntil([&] { return frame->pageChanges() > changes; }));
  }
  IMenuBar &menu = *frame->menuBar();
  // Runs one find command and waits for its end. A failed wait leaves only the lambda, so the test
  // goes on to its next check.
  auto run = [&](unsigned long command) {
    const unsigned long before = frame->findsEnded();
    kvt::uitest::chooseMenuItem(*frame, command);
    ASSERT_TRUE(kvt::uitest::waitUntil([&] { return frame->findsEnded() > before; }));
  };
  auto cursored = [&] {
    auto *r = recordOf(frame->filesContainer()->cursoredObject());
    return r ? r->fileName().str() : std::string();
  };
  // Set before the command is chosen, because the dialog is modal and the find goes on only once
  // the dialog is answered. The lower-case "book" has to hit upper-case names, also in the middle
  // of one.
  kvt::uitest::onModal(AFindWindow::windowId, [](IFrameWindow &w) {
    auto &find = dynamic_cast<AFindWindow &>(w);
    find.entryField()->setText("book");
    find.pushButtonFind();
  });
  run(MyNoteBook::findFirstId);
  EXPECT_EQ(cursored(), "XBOOKX");  // the title column shows no hit; the name column does
  EXPECT_TRUE(menu.isItemEnabled(MyNoteBook::findNextId));
  // At the first hit there is nothing before it, so only Next is offered.
  EXPECT_FALSE(menu.isItemEnabled(MyNoteBook::findPreviousId));
  run(MyNoteBook::findNextId);
  EXPECT_EQ(cursored(), "BOOK");
  EXPECT_TRUE(menu.isItemEnabled(MyNoteBook::findPreviousId));
  // No third name matches, so this Next ends in the box and the position moves beyond the last
  // hit. Next is then off while Previous stays on.
  kvt::uitest::answerMessageBox(IMessageBox::ok, "The last match of \"book\" has been reached.");
  run(MyNoteBook::findNextId);
  EXPECT_FALSE(menu.isItemEnabled(MyNoteBook::findNextId));
  EXPECT_TRUE(menu.isItemEnabled(MyNoteBook::findPreviousId));
  ASSERT_FALSE(kvt::uitest::messageBoxes().empty());
  EXPECT_EQ(kvt::uitest::messageBoxes().back().title, "Find Next");
  // Back from beyond the end: the last hit, then the one before it.
  run(MyNoteBook::findPreviousId);
  EXPECT_EQ(cursored(), "BOOK");
  run(MyNoteBook::findPreviousId);
  EXPECT_EQ(cursored(), "XBOOKX");
  // Nothing to find: the first find's own title, both directions off.
  kvt::uitest::onModal(AFindWindow::windowId, [](IFrameWindow &w) {
    auto &find = dynamic_cast<AFindWindow &>(w);
    find.entryField()->setText("nowhere");
    find.pushButtonFind();
  });
  kvt::uitest::answerMessageBox(IMessageBox::ok, "not found");
  run(MyNoteBook::findFirstId);
  EXPECT_EQ(kvt::uitest::messageBoxes().back().title, "Find First");
  EXPECT_FALSE(menu.isItemEnabled(MyNoteBook::findNextId));
  EXPECT_FALSE(menu.isItemEnabled(MyNoteBook::findPreviousId));
  exit(*frame);
}

// The close box while Find's "not found" box is open: the notebook is
// refused, for the find still writes into it when the box ends; it closes
// as usual afterwards.
TEST_F(NotebookTest, TheCloseBoxIsRefusedWhileFindsBoxIsOpen)
{
  writeCatalog();
  MyNoteBook *frame = open();
  ASSERT_NE(frame, nullptr);
  // Kept so that the check further down can ask whether the window still exists without touching a
  // frame that may be gone.
  const IWindowHandle notebook = frame->handle();
  kvt::uitest::onModal(AFindWindow::windowId, [](IFrameWindow &w) {
    auto &find = dynamic_cast<AFindWindow &>(w);
    find.entryField()->setText("zzzznomatch");
    find.pushButtonFind();
  });
  // Runs while the box is open. The close request is sent and given time to be handled before the
  // scripted answer ends the box.
  kvt::uitest::onMessageBox("not found", [&] {
    kvt::uitest::pressCloseBox(*frame);
    kvt::uitest::settle();
  });
  kvt::uitest::answerMessageBox(IMessageBox::ok, "\"zzzznomatch\" not found");
  const unsigned long before = frame->findsEnded();
  kvt::uitest::chooseMenuItem(*frame, MyNoteBook::findFirstId);
  ASSERT_TRUE(kvt::uitest::waitUntil([&] { return kvt::uitest::messageBoxes().size() == 1; }));
  // The notebook's thread has handled the close request and the answer.
  std::atomic<bool> handled{false};
  // The task is queued behind the messages already waiting for that thread, so once it has run,
  // the close request before it has been dealt with.
  IThread(frame->threadId()).postTask([&] { handled = true; });
  ASSERT_TRUE(kvt::uitest::waitUntil([&] { return handled.load(); }));
  // Comes before any further use of the frame: a notebook that had closed would leave the pointer
  // dangling.
  ASSERT_EQ(IWindow::windowWithHandle(notebook), frame);
  EXPECT_TRUE(kvt::uitest::waitUntil([&] { return frame->findsEnded() > before; }));
  EXPECT_TRUE(kvt::uitest::isShown(*frame));
  // With the find ended the same request is accepted, and the entry returns 0 as after Exit.
  kvt::uitest::pressCloseBox(*frame);
  ASSERT_TRUE(worker_->join());
  EXPECT_EQ(result_, 0);
}

TEST_F(NotebookTest, SaveAsWritesThePageShownAndKeepsAHashInATitle)
{
  auto *catalog = new ACatalog(&repository_, nullptr);
  catalog->setCurrentKey(ACatalog::nameTypeKey);
  ACatalogFileObject *book = fileRecord("BOOK1", "boo");
  // At 56 characters the title is too long for its column in the report and has to be continued on
  // a second line.
  book->setTitle("A title with # inside that runs on past forty characters");
  catalog->addFileObject(book);
  repository_.setCatalog(catalog);
  MyNoteBook *frame = open();
  ASSERT_NE(frame, nullptr);
  {
    const unsigned long changes = frame->pageChanges();
    frame->notebook()->turnToPage(frame->page(2));
    ASSERT_TRUE(kvt::uitest::waitUntil([&] { return frame->pageChanges() > changes; }));
  }
  const std::filesystem::path report = profile_.base() / "report.lst";
  // Every answer is scripted before the first save: the scripts are not
  // changed while the window thread reads them.
  kvt::uitest::answerFileDialog(IString(report.string()));
  kvt::uitest::answerFileDialog(IString((profile_.base() / "no" / "such" / "x.lst").string()));
  kvt::uitest::answerMessageBox(IMessageBox::ok, "have been saved to");
  kvt::uitest::answerMessageBox(IMessageBox::ok, "could not be created");
  kvt::uitest::chooseMenuItem(*frame, MyNoteBook::saveAsId);
  ASSERT_TRUE(kvt::uitest::waitUntil([&] { return frame->commandsEnded() == 1; }));
  ASSERT_EQ(kvt::uitest::messageBoxes().size(), 1u);
  const std::string text = kvt::test::readFile(report);
  // The title is broken between words. Up to "past" it has 39 characters, and three blanks fill it
  // to 42; "forty" would reach 45, so it starts the next line, indented by three blanks.
  EXPECT_EQ(text.substr(0, 42), "A title with # inside that runs on past   ");
  EXPECT_NE(text.find("\r\n   forty characters\r\n"), std::string::npos) << text;
  // The name chosen in the dialog is kept in the profile after a save.
  EXPECT_EQ(profile_.profile().saveAsFileName(), IString(report.string()));
  // A file that cannot be created: the error, no saved message.
  kvt::uitest::chooseMenuItem(*frame, MyNoteBook::saveAsId);
  ASSERT_TRUE(kvt::uitest::waitUntil([&] { return frame->commandsEnded() == 2; }));
  ASSERT_EQ(kvt::uitest::messageBoxes().size(), 2u);
  exit(*frame);
}

// The close box must end the thread in the same way as the menu's Exit, with result 0.
TEST_F(NotebookTest, CloseBoxGoesThroughExit)
{
  writeCatalog();
  MyNoteBook *frame = open();
  ASSERT_NE(frame, nullptr);
  kvt::uitest::pressCloseBox(*frame);
  ASSERT_TRUE(worker_->join());
  EXPECT_EQ(result_, 0);
}

TEST_F(NotebookTest, ExitWritesAChangedCatalogueThatReadsBackEqual)
{
  writeCatalog();
  MyNoteBook *frame = open();
  ASSERT_NE(frame, nullptr);
  // Nothing was edited in this test, so the catalogue is marked as changed by hand to make Exit
  // write it.
  frame->catalog()->setChanged(1);
  // With the old file gone, a read that succeeds afterwards can only come from what Exit wrote.
  std::filesystem::remove(repository_.catalogFilename().str());
  exit(*frame);
  ACatalog again(&repository_, nullptr);
  kvt::catalog::CatalogFile againFile(again);
  ASSERT_EQ(againFile.read(), 0);
  // COMMON, S1, S2 and the missing LACK: records of missing books are written too.
  EXPECT_EQ(again.fileObjectsSet()->numberOfElements(), 4u);
  EXPECT_EQ(again.groupObjectsSet()->numberOfElements(), 2u);
}

TEST_F(NotebookTest, AFailedWriteAtExitOffersRetry)
{
  writeCatalog();
  MyNoteBook *frame = open();
  ASSERT_NE(frame, nullptr);
  frame->catalog()->setChanged(1);
  const std::filesystem::path file = repository_.catalogFilename().str();
  std::filesystem::remove(file);
  std::filesystem::create_directory(file);  // a directory in its place cannot be replaced
  // Retry brings a second attempt, which fails in the same way; Cancel then gives up. That makes
  // two boxes, and the entry still ends with 0.
  kvt::uitest::answerMessageBox(IMessageBox::retry, "Catalog File could not be updated");
  kvt::uitest::answerMessageBox(IMessageBox::cancel, "Catalog File could not be updated");
  exit(*frame);
  EXPECT_EQ(kvt::uitest::messageBoxes().size(), 2u);
}

TEST_F(NotebookTest, FailedReadsShowNoNotebook)
{
  struct Case {
    const char *name;
    const char *content;  // null: no catalogue file
    const char *words;
  };
  // A good catalogue with its line 17 spoilt.
  writeCatalog();
  std::string bad17;
  {
    std::istringstream in(kvt::test::readFile(repository_.catalogFilename().str()));
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) bad17 += (number == 17 ? std::string("junk\r") : line) + "\n";
  }
  const Case cases[] = {
      {"missing", nullptr, "Catalog file not found - "},
      {"bad header", "hello\r\n", "Line 1 is invalid."},
      {"bad line 17", bad17.c_str(), "\r\nLine 17 is invalid.\r\n\r\nYou must re-create the catalog."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path file = repository_.catalogFilename().str();
    std::filesystem::remove(file);
    if (c.content) kvt::test::writeFile(file, c.content);
    // Clears the boxes recorded for the case before, so that exactly one is expected each time.
    kvt::uitest::resetScripts();
    kvt::uitest::answerMessageBox(IMessageBox::ok, c.words);
    // Uses start() and not open(): no notebook is to appear, and the thread ends by itself once
    // the box is answered.
    start();
    ASSERT_TRUE(worker_->join());
    EXPECT_EQ(result_, 0);
    // A failed read must leave no half-filled catalogue with the repository, though the entry
    // still returns 0.
    EXPECT_EQ(repository_.catalog(), nullptr);
    ASSERT_EQ(kvt::uitest::messageBoxes().size(), 1u);
  }
}

// Cancel in the read's progress window: no box, no catalogue, no notebook.
TEST_F(NotebookTest, ACancelledReadShowsNoNotebook)
{
  {
    ACatalog big(&repository_, nullptr);
    kvt::catalog::CatalogFile bigFile(big);
    // So many records keep the read going long enough for its progress window to appear and be
    // clicked.
    for (int i = 0; i < 100000; ++i) big.fileObjectsSet()->add(fileRecord("F" + std::to_string(i), "boo"));
    ASSERT_EQ(bigFile.write(1), 0);
  }
  start();
  IWindow *progress = kvt::uitest::shownTopLevel(15000, "TWD - Progress Window", 20000);
  ASSERT_NE(progress, nullptr);
  // Cancel is the control whose id is the window's own id plus 2.
  kvt::uitest::click(*kvt::uitest::control(*progress, 15000 + 2));
  ASSERT_TRUE(worker_->join());
  EXPECT_EQ(result_, 0);
  EXPECT_EQ(repository_.catalog(), nullptr);
  // Tells a cancelled read from a failed one, which would have shown a box.
  EXPECT_TRUE(kvt::uitest::messageBoxes().empty());
}

TEST_F(NotebookTest, DroppedObjectsNeitherMoveNorCopy)
{
  writeCatalog();
  MyNoteBook *frame = open();
  ASSERT_NE(frame, nullptr);
  {
    const unsigned long changes = frame->pageChanges();
    frame->notebook()->turnToPage(frame->page(2));
    ASSERT_TRUE(kvt::uitest::waitUntil([&] { return frame->pageChanges() > changes; }));
  }
  ICnrCtl &files = *frame->filesContainer();
  ICnrCtl &shelves = *frame->shelvesContainer();
  ASSERT_EQ(files.objectCount(), 3u);
  // The test itself allows dragging and dropping on these two containers, so that the drop gets as
  // far as the menu.
  files.enableDragFrom();
  shelves.enableDropOn();
  ICnrObj *book = files.objects().front();
  ASSERT_NE(book, nullptr);
  std::atomic<int> menus{0};
  for (unsigned operation : {unsigned(IDMCnrItem::move), unsigned(IDMCnrItem::copy)}) {
    // The operation is captured by value, as each pass of the loop has its own; the counter is
    // captured by reference and is atomic because the answer is given on the window's thread.
    kvt::uitest::answerDropMenus([&, operation](const std::vector<IString> &) {
      ++menus;
      return operation;
    });
    const int before = menus;
    kvt::uitest::dropObjects(files, {book}, shelves);
    ASSERT_TRUE(kvt::uitest::waitUntil([&] { return menus > before; }));
    // The menu has been answered, but a move or copy could still follow. Settling first gives it
    // time to show in the counts below.
    kvt::uitest::settle();
    EXPECT_EQ(files.objectCount(), 3u);
    EXPECT_EQ(shelves.objectCount(), 2u);
    EXPECT_FALSE(shelves.containsObject(book));
  }
  // The answer refers to the local counter, so it is withdrawn before the test returns.
  kvt::uitest::stopAnsweringDropMenus();
  exit(*frame);
}

// The profile's selection type for all three pages; the menu changes the
// page shown and the profile, and the next notebook takes it for all.
TEST_F(NotebookTest, SelectionModesFromTheProfileAndTheMenu)
{
  writeCatalog();
  profile_.profile().setSelectionType(AProfileObject::multipleSelection);
  MyNoteBook *frame = open();
  ASSERT_NE(frame, nullptr);
  IMenuBar *menu = frame->menuBar();
  EXPECT_FALSE(menu->isItemChecked(MyNoteBook::extendedSelectionId));
  EXPECT_TRUE(menu->isItemChecked(MyNoteBook::multipleSelectionId));
  for (ICnrCtl *c : {frame->filesContainer(), frame->shelvesContainer(), frame->missingContainer()})
    EXPECT_TRUE(c->isMultipleSelection());
  {
    const unsigned long changes = frame->pageChanges();
    frame->notebook()->turnToPage(frame->page(2));
    ASSERT_TRUE(kvt::uitest::waitUntil([&] { return frame->pageChanges() > changes; }));
  }
  kvt::uitest::chooseMenuItem(*frame, MyNoteBook::extendedSelectionId);
  // The handler checks one item, then clears the other: wait for both.
  ASSERT_TRUE(kvt::uitest::waitUntil([&] {
    return menu->isItemChecked(MyNoteBook::extendedSelectionId) &&
           !menu->isItemChecked(MyNoteBook::multipleSelectionId);
  }));
  EXPECT_FALSE(menu->isItemChecked(MyNoteBook::multipleSelectionId));
  EXPECT_TRUE(frame->filesContainer()->isExtendedSelection());
  // The menu changes only the page shown; the other two keep their old mode for as long as this
  // notebook is open.
  EXPECT_TRUE(frame->shelvesContainer()->isMultipleSelection());
  EXPECT_TRUE(frame->missingContainer()->isMultipleSelection());
  EXPECT_EQ(profile_.profile().selectionType(), AProfileObject::extendedSelection);
  exit(*frame);

  // The second notebook gets its mode from the profile that the first one changed, now for all
  // three pages.
  frame = open();
  ASSERT_NE(frame, nullptr);
  EXPECT_TRUE(frame->menuBar()->isItemChecked(MyNoteBook::extendedSelectionId));
  for (ICnrCtl *c : {frame->filesContainer(), frame->shelvesContainer(), frame->missingContainer()})
    EXPECT_TRUE(c->isExtendedSelection());
  exit(*frame);
}

// Progress of the open's fill (the Shelves page on top) and the analysis: a
// window only above 20 items, an update at each 50th.
TEST_F(NotebookTest, FillAndAnalysisProgress)
{
  struct Case {
    const char *name;
    int books;
    int shelves;  // each also a file record
    int entries;  // of the master exception list
    // Counts the rows of the Shelves page only, so it equals the number of shelves in each case.
    unsigned long fillTotal;
    std::vector<std::pair<std::string, unsigned long>> fillUpdates;
    bool analysisShown;
    // A shelf counts twice, as a shelf and as its file record: 70 books and 25 shelves make 70 +
    // 25 + 25 = 120. Exception entries that do not outnumber the file records are added: 7 + 3 + 3
    // + 5 = 18.
    unsigned long analysisTotal;
    std::vector<std::pair<std::string, unsigned long>> analysisUpdates;
  };
  const std::string adding = "Adding Items to Containers . . .";
  const std::string analyzing = "Analyzing Catalog ...";
  const std::string comparing = "Comparing Catalog with Exception File ...";
  // The first two cases stand on either side of the limit: 20 items show no window, 21 do. A
  // window without updates is possible, since 21 or 25 items never reach a 50th. In the last case
  // the count runs on from 60 records into 40 entries, so 50 falls in the first phase and 100 in
  // the second.
  const Case cases[] = {
      {"20 records", 18, 1, 0, 1, {}, false, 20, {}},
      {"21 records", 19, 1, 0, 1, {}, true, 21, {}},
      {"120 records", 70, 25, 0, 25, {}, true, 120, {{analyzing, 50}, {analyzing, 100}}},
      {"120 shelves", 0, 120, 0, 120, {{adding, 50}, {adding, 100}}, true, 240,
       {{analyzing, 50}, {analyzing, 100}, {analyzing, 150}, {analyzing, 200}}},
      {"12 entries, more than the files", 7, 3, 12, 3, {}, true, 26, {}},
      {"5 entries", 7, 3, 5, 3, {}, false, 18, {}},
      {"entries counted after the records", 60, 0, 40, 0, {}, true, 100, {{analyzing, 50}, {comparing, 100}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::string list;
    // For k = 0 the entry names E1002.BOO and E1001.BOO. No record has such a name, so the entries
    // add to the count without marking anything.
    for (int k = 0; k < c.entries; ++k) list += "E" + std::to_string(100 + k) + "2.BOO E" + std::to_string(100 + k) + "1.BOO 2461000\r\n";
    // Removed each time, or a case without entries would still find the list of the case before
    // it.
    std::filesystem::remove(profile_.work() / "mastexcp.fil");
    if (c.entries) kvt::test::writeFile(profile_.work() / "mastexcp.fil", list);
    auto *catalog = new ACatalog(&repository_, nullptr);
    catalog->setCurrentKey(ACatalog::nameTypeKey);
    for (int k = 0; k < c.books; ++k) catalog->addFileObject(fileRecord("BOOK" + std::to_string(k), "boo"));
    // No shelf file is written here, so a shelf brings no books with it and the Files page holds
    // just books plus shelves.
    for (int k = 0; k < c.shelves; ++k) kvt::catalog::addShelf(*catalog, addShelfRecord(*catalog, "S" + std::to_string(k)), 0);
    repository_.setCatalog(catalog);
    // Progress windows with the notebook's id may appear during the opening, so the frame is
    // handed over directly and not looked up.
    MyNoteBook *frame = openLarge();
    ASSERT_NE(frame, nullptr);
    // The records of progress are read only after the analysis has ended; before that the updates
    // could be incomplete.
    ASSERT_TRUE(
        kvt::uitest::waitUntil([&] { return frame->menuBar()->isItemEnabled(MyNoteBook::updateReplacedById); }));
    const kvt::maintenance::ProgressRecord fill = frame->fillProgress();
    EXPECT_EQ(fill.shown, c.fillTotal > 20);
    EXPECT_EQ(fill.total, c.fillTotal);
    EXPECT_EQ(fill.updates, c.fillUpdates);
    const kvt::maintenance::ProgressRecord analysis = frame->analysisProgress();
    EXPECT_EQ(analysis.shown, c.analysisShown);
    EXPECT_EQ(analysis.total, c.analysisTotal);
    EXPECT_EQ(analysis.updates, c.analysisUpdates);
    EXPECT_EQ(frame->pageCount(2), static_cast<unsigned long>(c.books + c.shelves));
    EXPECT_EQ(frame->filesContainer()->objectCount(), 0u);
    EXPECT_EQ(frame->shelvesContainer()->objectCount(), static_cast<unsigned long>(c.shelves));
    exit(*frame);
    // Freed only after exit() has joined the thread that uses it, and before the next case sets a
    // catalogue of its own.
    delete repository_.catalog();
    repository_.setCatalog(nullptr);
  }
}

// Exit while the analysis of a large catalogue runs under its progress
// window (owned by the notebook): the analysis stops, its window closes,
// the notebook closes and the catalogue keeps its records.
TEST_F(NotebookTest, ExitDuringAnAnalysisUnderItsProgressWindow)
{
  auto *catalog = new ACatalog(&repository_, nullptr);
  catalog->setCurrentKey(ACatalog::nameTypeKey);
  // Enough records that the analysis can be expected to be still running when Exit is chosen.
  // Starting at 100000 keeps the names equally long and distinct.
  for (int k = 0; k < 20000; ++k) catalog->addFileObject(fileRecord("B" + std::to_string(100000 + k), "boo"));
  repository_.setCatalog(catalog);
  MyNoteBook *frame = openLarge();
  ASSERT_NE(frame, nullptr);
  // Deliberately not preceded by a wait for the analysis, unlike in the tests above.
  exit(*frame);
  EXPECT_EQ(catalog->fileObjectsSet()->numberOfElements(), 20000u);
  // The notebook and its progress windows share this id, so one lookup shows that neither was left
  // behind.
  EXPECT_EQ(IWindow::windowWithId(15000, IWindow::desktopWindow()), nullptr);
}

TEST(NotebookLayout, DefaultFrameAndCountWords)
{
  // In both sizes the height is three quarters of the desktop's, and the left edge is a third of
  // the width left over, rounded down: 640 - 590 = 50 gives 16, and 1024 - 924 = 100 gives 33.
  EXPECT_EQ(MyNoteBook::defaultFramingSpec(ISize(640, 480)), IRectangle(IPoint(16, 50), ISize(590, 360)));
  EXPECT_EQ(MyNoteBook::defaultFramingSpec(ISize(1024, 768)), IRectangle(IPoint(33, 50), ISize(924, 576)));
  // Zero takes the plural; of these three counts only 1 has the singular.
  EXPECT_EQ(kvt::maintenance::objectCountWords(0), "0 objects");
  EXPECT_EQ(kvt::maintenance::objectCountWords(1), "1 object");
  EXPECT_EQ(kvt::maintenance::objectCountWords(2), "2 objects");
}

} // namespace
