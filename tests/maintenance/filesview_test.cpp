// Files Views opened from the notebook on a LOCAL repository whose catalogue
// was built from real directories in a temporary directory: the fill, the
// menus, deletes framed by events 1046 to 1051, the analysis after a
// delete, refusals, and Exit; windows offscreen.
#include <gtest/gtest.h>

#include "maintenancetestsupport.h"

#include <atomic>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include "foundation/aaboutwindow.h"
#include "foundation/aservicewindow.h"
#include "foundation/windowtestsupport.h"
#include "maintenance/maintenanceentry.h"
#include "maintenance/recordrow.h"
#include "maintenance/replacedbytable.h"
#include "maintenance/mchildwin.h"
#include "maintenance/mynotebook.h"
#include "platform/ui/icommandevent.h"
#include "platform/ui/icommandhandler.h"
#include "platform/ui/ikeyboardevent.h"
#include "platform/ui/icnrtest.h"
#include "platform/ui/imenu.h"
#include "platform/ui/imessagebox.h"
#include "platform/ui/internal/eventids.h"
#include "platform/ui/istatictext.h"
#include "platform/ui/uitest.h"
#include "receiver/afindwindow.h"
#include "platform/ui/ientryfield.h"
#include "repository/acatalog.h"
#include "repository/arepository.h"
#include "repository/catalogbuildsupport.h"
#include "repository/catalogcreatejob.h"
#include "repository/repositorytestsupport.h"
#include "peers/peerprocess.h"
#include "support/filecontents.h"
#include "support/deadline.h"

namespace fs = std::filesystem;
using kvt::buildtest::realFile;
using kvt::maintenance::ReplacedByTable;
using kvt::buildtest::shelfText;
using kvt::buildtest::writeShelf;

namespace {

using W = mChildWin;

// Events 1046 to 1051 as the windows receive them, in order.
class EventRecorder : public ICommandHandler {
public:
  // Must run before the recorder handles the window's events: command() looks the label up with
  // operator[], so a window not named yet would be recorded with an empty label. attach() keeps
  // this order.
  void name(IWindow *window, const std::string &label)
  {
    std::lock_guard<std::mutex> lock(mutex_);
    names_[window] = label;
  }
  // Returns a copy taken under the lock, so a test can look at the list while window threads may
  // still be adding to it.
  std::vector<std::string> events() const
  {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }

protected:
  // Runs on the thread of the window that received the event, hence the lock around names_ and
  // events_. Returning false leaves the event unhandled, so the window still does its own work for
  // it, such as a view closing itself after 1048.
  bool command(ICommandEvent &event) override
  {
    const unsigned long id = event.commandId();
    if (id >= 1046 && id <= 1051) {
      std::lock_guard<std::mutex> lock(mutex_);
      // An entry reads like "view 1049": the label, a space and the event number. The tests
      // compare these strings literally.
      events_.push_back(names_[event.window()] + " " + std::to_string(id));
    }
    return false;
  }

private:
  // Mutable because the const events() has to lock it too.
  mutable std::mutex mutex_;
  std::map<IWindow *, std::string> names_;
  std::vector<std::string> events_;
};

// The notebook runs on the Worker thread while the test body runs on its own. A test therefore
// drives the windows through kvt::uitest, waits on counters or states, and uses IThread::sendTask
// where a window may only be looked at on its owner thread. Message boxes are answered by scripts,
// which have to be registered before the action that raises the box.
class FilesViewTest : public ::testing::Test {
protected:
  // The books differ in how many shelves name them, and the delete tests depend on that: a1 and a2
  // are on no shelf, b is on S1, c1 and c2 are on S3, and keep is on both S1 and S2. Deleting S3
  // with its books can therefore remove c1 and c2, while keep raises the reference warning.
  void SetUp() override
  {
    for (const char *name : {"a1.boo", "a2.boo", "b.boo", "c1.boo", "c2.boo", "keep.boo"}) writeShelf(books_ / name, "book");
    // The third entry, appended by hand, names a book "gone" for which no file is written. It adds
    // no row to a view: S1 lists B.BOO, KEEP.BOO and S1.BKS, three objects.
    writeShelf(shelves_ / "s1.bks", shelfText("s1.bks", "Shelf One", {{"b", "Book B", ""}, {"keep", "Keep", ""}}) +
                                        "SH=3\r\nST Gone\r\nBKNAME=gone\r\nBKMDSN=HLQ.GONE\r\nBKFLAG=I\r\n");
    writeShelf(shelves_ / "s2.bks", shelfText("s2.bks", "Shelf Two", {{"keep", "Keep", ""}}));
    writeShelf(shelves_ / "s3.bks", shelfText("s3.bks", "Shelf Three", {{"c1", "Book C1", ""}, {"c2", "Book C2", ""}}));
    kvt::test::describeLocal(repository_, "Local", IString(books_.string()), IString(shelves_.string()));
    kvt::uitest::resetScripts();
    // A script failure is reported with ADD_FAILURE, which marks the test as failed without
    // leaving the function that is running.
    kvt::uitest::enableScripts([](const std::string &failure) { ADD_FAILURE() << failure; });
  }
  // prepare changes the records before any window shows them.
  void openNotebook(const std::function<void(ACatalog &)> &prepare = {})
  {
    auto *catalog = new ACatalog(&repository_, nullptr);
    ASSERT_EQ(kvt::catalog::CreateJob(*catalog).run(nullptr), 0);
    if (prepare) prepare(*catalog);
    // The repository is given a plain pointer; TearDown deletes the catalogue and sets the pointer
    // back to null.
    repository_.setCatalog(catalog);
    // mainRepositoryMGMT returns when the notebook has been left, so the worker ends only after
    // Exit. TearDown relies on that when it joins.
    worker_ = std::make_unique<Worker>([this] { result_ = mainRepositoryMGMT(&repository_, nullptr); });
    frame_ = dynamic_cast<MyNoteBook *>(kvt::uitest::shownTopLevel(15000, MyNoteBook::defaultTitle()));
    ASSERT_NE(frame_, nullptr);
    // The first analysis has applied its marks.
    ASSERT_TRUE(kvt::uitest::waitUntil(
        [&] { return frame_->menuBar()->isItemEnabled(MyNoteBook::updateReplacedById); }));
  }
  // Message boxes and menus that appear from now on are saved as PNGs
  // named by their first words.
  void grabShown()
  {
    // The callback captures this and is called when a pop-up appears, on a thread other than the
    // test's, so shown_ is guarded. TearDown takes the callback away again before the fixture
    // goes.
    kvt::uitest::grabPopUps([this](const IString &what) {
      std::string name;
      // Keeps the letters and digits of the first 40 characters in lower case: "Delete Process is
      // still running" becomes "deleteprocessisstillrunning". Two pop-ups with the same first
      // words share one file name, though both are counted in shown_. The cast is needed because
      // isalnum is undefined for negative char values.
      for (char c : what.str().substr(0, 40))
        if (std::isalnum(static_cast<unsigned char>(c))) name += static_cast<char>(std::tolower(c));
      const std::string path = screenshotPath("filesview_shown_" + name + ".png");
      std::lock_guard<std::mutex> lock(shownMutex_);
      // The path is counted when it is handed back, so the count can rise before the picture is on
      // disk.
      shown_.push_back(path);
      return path;
    });
  }
  std::size_t shownCount()
  {
    std::lock_guard<std::mutex> lock(shownMutex_);
    return shown_.size();
  }
  // The order matters: the notebook is left and its thread joined first, and the catalogue is
  // deleted after that, because the windows use its records until they are gone. Views still open
  // at this point are closed by the notebook's Exit.
  void TearDown() override
  {
    kvt::uitest::grabPopUps({});
    if (frame_) {
      kvt::uitest::chooseMenuItem(*frame_, MyNoteBook::exitId);
      EXPECT_TRUE(worker_->join());
    }
    kvt::uitest::disableScripts();
    delete repository_.catalog();
    repository_.setCatalog(nullptr);
  }
  // Valid only after openNotebook() has set the catalogue; before that the pointer is null.
  ACatalog &catalog() { return *repository_.catalog(); }
  void select(ICnrCtl *container, const std::vector<std::string> &names) { kvt::test::selectByName(container, names); }
  // Names are sorted by default so that a comparison does not depend on the order of the
  // container. The sort test passes false to see the order as displayed.
  static std::vector<std::string> shown(ICnrCtl *container, bool sorted = true)
  {
    std::vector<std::string> out;
    for (ICnrObj *object : container->objects())
      out.push_back(recordOf(object)->fileNameType().str());
    if (sorted) std::sort(out.begin(), out.end());
    return out;
  }
  // View contents on the chosen shelves of the Shelves page.
  W *openView(const std::vector<std::string> &shelves)
  {
    select(frame_->shelvesContainer(), shelves);
    // Read before the command is chosen; the new view is recognised by the list growing beyond
    // this size.
    const std::size_t before = frame_->filesViews().size();
    // Off while the notebook's records are busy; a disabled item does nothing.
    if (!kvt::uitest::waitUntil([&] { return frame_->menuBar()->isItemEnabled(MyNoteBook::viewContentsId); }))
      return nullptr;
    kvt::uitest::chooseMenuItem(*frame_, MyNoteBook::viewContentsId);
    if (!kvt::uitest::waitUntil([&] { return frame_->filesViews().size() > before; })) return nullptr;
    // New views are added at the end of the list, so the last one is the view just opened.
    W *view = frame_->filesViews().back();
    // The object count is made after the fill, so a count done means the rows are there. It is an
    // EXPECT because ASSERT macros cannot be used in a function that returns a value.
    EXPECT_TRUE(kvt::uitest::waitUntil([&] { return view->countsDone() > 0; }));
    return view;
  }
  // A view closes by itself once a delete left it empty, and is deleted on
  // its owner thread (the notebook's): the waits below look at views only
  // there, and only while they are open.
  void deleteIn(W *view)
  {
    const unsigned long before = view->deletesEnded();
    // The handle and the thread id are taken while the view surely exists. Later the pointer may
    // be stale, so it is compared with the window found for the handle and not followed until they
    // match.
    const IWindowHandle handle = view->handle();
    const IThread owner(view->threadId());
    kvt::uitest::chooseMenuItem(*view, view->itemId(W::deleteOffset));
    ASSERT_TRUE(kvt::uitest::waitUntil([&] {
      bool ended = false;
      // The order of the two tests matters: if the handle no longer leads to this view, the ||
      // stops there and deletesEnded() is not called on a deleted object. Running on the owner
      // thread keeps the view from being deleted between the two.
      owner.sendTask([&] { ended = IWindow::windowWithHandle(handle) != view || view->deletesEnded() > before; });
      return ended;
    }));
  }
  // Until no Files View delete or analysis runs and the notebook has
  // handled every event of one.
  bool quiet()
  {
    const IThread owner(frame_->threadId());
    return kvt::uitest::waitUntil([&] {
      // Starts as busy, so a round in which the task did not run counts as not quiet. The task
      // reads the notebook's count and the views in one go on their common thread, giving a single
      // consistent picture.
      bool busy = true;
      owner.sendTask([&] {
        busy = frame_->childDeletesRunning() != 0;
        for (W *v : frame_->filesViews())
          busy = busy || v->busy();
      });
      return !busy;
    });
  }
  // A snapshot of what replaces what, by name, so that states before and after a command can be
  // compared with ==. An empty value means the record has no replacement. The "?" after files
  // missing from their group and the "shelf " prefix keep records with equal names from
  // overwriting one another in the map.
  std::map<std::string, std::string> marks()
  {
    std::map<std::string, std::string> out;
    // Held over both loops, so no delete or analysis can change the records halfway through the
    // snapshot.
    std::lock_guard<std::recursive_mutex> lock(catalog().recordMutex());
    for (ACatalogFileObject *f : kvt::buildtest::fileRecords(catalog()))
      out[f->fileNameType().str() + (f->missingFromGroup() ? "?" : "")] = ReplacedByTable::name(f).str();
    for (ACatalogGroupObject *g : kvt::buildtest::shelfRecords(catalog()))
      out["shelf " + g->fileNameType().str()] = ReplacedByTable::name(g).str();
    return out;
  }
  // Names the window first, then attaches on the window's own thread. sendTask returns after the
  // task has run, which is why capturing by reference is allowed and why no event after this call
  // is missed.
  void attach(EventRecorder &recorder, IWindow *window, const std::string &label)
  {
    recorder.name(window, label);
    IThread(window->threadId()).sendTask([&] { recorder.handleEventsFor(window); });
  }
  // Call it before the recorder goes out of scope, and only for a window that still exists, since
  // the thread id is read from the window.
  void detach(EventRecorder &recorder, IWindow *window)
  {
    IThread(window->threadId()).sendTask([&] { recorder.stopHandlingEventsFor(window); });
  }

  // Has to stay the first field: books_ and shelves_ below, and root_ in the derived fixture, are
  // initialised from its base directory, and fields are built in the order of declaration.
  kvt::test::RepositoryProfile profile_;
  fs::path books_ = profile_.base() / "books";
  fs::path shelves_ = profile_.base() / "shelves";
  ARepository repository_;
  // Declared after repository_, so it is destroyed before the repository whose address its task
  // uses.
  std::unique_ptr<Worker> worker_;
  std::atomic<int> result_{-1};
  // Null until openNotebook() has found the window. TearDown takes a non-null value as the sign
  // that there is a notebook to leave and a worker to join.
  MyNoteBook *frame_ = nullptr;
  // Guards shown_, which the pop-up callback fills while the test thread counts it.
  std::mutex shownMutex_;
  std::vector<std::string> shown_;
};

TEST(FilesViewLayout, DefaultFrame)
{
  struct Case {
    long width, height;
    IRectangle frame;
  };
  // The frame starts at y 50 and is three quarters of the screen high: 480 gives 360, 768 gives
  // 576. Below a width of 650 it starts at x 37 and is 75 narrower than the screen, so 649 gives
  // 574. From 650 on it starts at x 75 and is 150 narrower, so 650 gives 500 and 1024 gives 874.
  // The cases 649 and 650 pin the boundary.
  const Case cases[] = {
      {640, 480, IRectangle(IPoint(37, 50), ISize(565, 360))},
      {649, 480, IRectangle(IPoint(37, 50), ISize(574, 360))},
      {650, 480, IRectangle(IPoint(75, 50), ISize(500, 360))},
      {1024, 768, IRectangle(IPoint(75, 50), ISize(874, 576))},
  };
  for (const Case &c : cases) EXPECT_EQ(W::defaultFramingSpec(ISize(c.width, c.height)), c.frame) << c.width;
}

TEST_F(FilesViewTest, FillsFromTheChosenShelvesOnceEachWithTheFirstShelfInTheTitle)
{
  openNotebook();
  // A book on two chosen shelves is listed once; each shelf's own file is.
  W *view = openView({"S1.BKS", "S2.BKS", "S3.BKS"});
  ASSERT_NE(view, nullptr);
  // The three shelves have five entries with a file: b and keep, keep again, c1 and c2. KEEP
  // counts once, which leaves four books, and the three shelf files make seven rows.
  EXPECT_EQ(shown(view->container()),
            (std::vector<std::string>{"B.BOO", "C1.BOO", "C2.BOO", "KEEP.BOO", "S1.BKS", "S2.BKS", "S3.BKS"}));
  EXPECT_EQ(view->text(), "TWD - Files View - S1");
  for (ICnrObj *o : view->container()->objects()) EXPECT_FALSE(view->container()->isSelected(o));
  // The count text is updated by the window in its own time, so it is waited for and not read
  // once.
  EXPECT_TRUE(kvt::uitest::waitUntil([&] { return kvt::uitest::shownText(*view->objectCountText()) == "7 objects"; }));
  EXPECT_EQ(view->owner(), frame_);
  EXPECT_TRUE(kvt::uitest::grab(*view, screenshotPath("filesview_three_shelves.png")));

  // A second view opens beside the first and does not replace it; its title and rows come from its
  // own shelf.
  W *one = openView({"S2.BKS"});
  ASSERT_NE(one, nullptr);
  EXPECT_EQ(shown(one->container()), (std::vector<std::string>{"KEEP.BOO", "S2.BKS"}));
  EXPECT_EQ(one->text(), "TWD - Files View - S2");
  EXPECT_EQ(frame_->filesViews().size(), 2u);
}

TEST_F(FilesViewTest, MenusAcceleratorsAndTheSelectionMarksFromTheProfile)
{
  struct Item {
    unsigned long id;
    const char *text;
  };
  // The ids are written as numbers on purpose, so that a change of an id shows up here. In the
  // texts & marks the mnemonic and the tab separates the accelerator.
  const Item items[] = {
      {15027, "&Delete"},         {15008, "&Save as..."},   {15002, "E&xit"},
      {15009, "&Title"},          {15010, "&File Name"},    {15013, "&Replaced"},
      {15011, "File&type"},       {15014, "Reference&Count"},
      {15015, "Find &first...\tCtrl+F"}, {15016, "Find &next\tCtrl+N"}, {15017, "Find &previous\tCtrl+P"},
      {15018, "&Select all"},     {15019, "&Deselect all"}, {15033, "Extended selection"},
      {15034, "Multiple selection"}, {15022, "&General help"}, {15023, "&Help for this window"},
      {15024, "&About..."},       {15026, "&Service..."},
  };
  openNotebook();
  for (auto type : {AProfileObject::extendedSelection, AProfileObject::multipleSelection}) {
    SCOPED_TRACE(int(type));
    // Set before the view is opened, because the view takes its selection type and menu marks from
    // the profile.
    profile_.profile().setSelectionType(type);
    W *view = openView({"S1.BKS"});
    ASSERT_NE(view, nullptr);
    IMenuBar &menu = *view->menuBar();
    for (const Item &item : items) EXPECT_EQ(menu.itemText(item.id), item.text) << item.id;
    // Find next and Find previous have nothing to repeat until a first find has been made; the
    // Ctrl+F test checks that they are enabled afterwards.
    EXPECT_FALSE(menu.isItemEnabled(W::findNextId));
    EXPECT_FALSE(menu.isItemEnabled(W::findPreviousId));
    EXPECT_TRUE(menu.isItemEnabled(15027));
    const bool extended = type == AProfileObject::extendedSelection;
    EXPECT_EQ(menu.isItemChecked(W::extendedSelectionId), extended);
    EXPECT_EQ(menu.isItemChecked(W::multipleSelectionId), !extended);
    EXPECT_EQ(view->container()->isExtendedSelection(), extended);
    // The other item moves the mark and the profile.
    kvt::uitest::chooseMenuItem(*view, extended ? W::multipleSelectionId : W::extendedSelectionId);
    // The mark is waited for because the command runs on the view's thread; the profile is read
    // once the mark has moved.
    ASSERT_TRUE(kvt::uitest::waitUntil([&] { return menu.isItemChecked(W::extendedSelectionId) != extended; }));
    EXPECT_EQ(profile_.profile().selectionType(),
              extended ? AProfileObject::multipleSelection : AProfileObject::extendedSelection);
    EXPECT_TRUE(kvt::uitest::grab(*view, screenshotPath(std::string("filesview_menus_") +
                                                        (extended ? "extended" : "multiple") + ".png")));
    // Closed before the next round so that the second view is opened afresh under the other
    // profile setting. The reference menu belongs to this view and must not be used after this.
    kvt::uitest::chooseMenuItem(*view, view->itemId(W::exitOffset));
    ASSERT_TRUE(kvt::uitest::waitUntil([&] { return frame_->filesViews().empty(); }));
  }
}

TEST_F(FilesViewTest, CtrlFFindsAndFindNextGoesOn)
{
  openNotebook();
  W *view = openView({"S1.BKS", "S3.BKS"});
  ASSERT_NE(view, nullptr);
  // Registered before the key is pressed, since the Find window is modal and the handler is what
  // fills it in and pushes its button. The lower-case "book c" has to match the titles "Book C1"
  // and "Book C2", so the search must ignore case; no other title in the view contains it.
  kvt::uitest::onModal(AFindWindow::windowId, [](IFrameWindow &w) {
    auto &find = dynamic_cast<AFindWindow &>(w);
    find.entryField()->setText("book c");
    find.pushButtonFind();
  });
  // Taken once for both finds: the first has ended when the counter exceeds before, the second
  // when it exceeds before + 1.
  const unsigned long before = view->findsEnded();
  kvt::uitest::pressAccelerator(*view, "Ctrl+F");
  ASSERT_TRUE(kvt::uitest::waitUntil([&] { return view->findsEnded() > before; }));
  // Names the record under the cursor, without its file type, or gives an empty string when there
  // is none.
  auto cursored = [&] {
    auto *r = recordOf(view->container()->cursoredObject());
    return r ? r->fileName().str() : std::string();
  };
  const std::string first = cursored();
  // Either book is right, because the order of the rows before any sort is not fixed. What counts
  // is that Find next then moves to a different one.
  EXPECT_TRUE(first == "C1" || first == "C2") << first;
  EXPECT_TRUE(view->menuBar()->isItemEnabled(W::findNextId));
  // A default IPoint is (0, 0), so anything else shows that the find has moved the pointer towards
  // the row it found.
  EXPECT_NE(view->lastPointerTarget(), IPoint());
  kvt::uitest::chooseMenuItem(*view, W::findNextId);
  ASSERT_TRUE(kvt::uitest::waitUntil([&] { return view->findsEnded() > before + 1; }));
  EXPECT_NE(cursored(), first);
  EXPECT_TRUE(view->menuBar()->isItemEnabled(W::findPreviousId));
}

TEST_F(FilesViewTest, SortsByTheirKeysReferenceCountAsANumber)
{
  // Changes the records before the windows show them: C1 gets a count with two digits and C2 a
  // title in lower case, the two values on which a plain text sort would go wrong.
  openNotebook([](ACatalog &c) {
    realFile(c, "C1.BOO")->setReferenceCount(10);
    realFile(c, "C2.BOO")->setTitle("a title");
  });
  W *view = openView({"S1.BKS", "S2.BKS", "S3.BKS"});
  ASSERT_NE(view, nullptr);
  struct Case {
    unsigned long offset;
    std::vector<std::string> first;  // the first names in order
  };
  // An empty list means that no names are fixed for that key. The loop still requires the sort to
  // end, and the reference count and file type get their own checks below.
  const Case cases[] = {
      {W::sortFileNameOffset, {"B.BOO", "C1.BOO", "C2.BOO", "KEEP.BOO"}},
      {W::sortTitleOffset, {"C2.BOO", "B.BOO", "C1.BOO"}},  // "a title" before "Book ..." upper-cased
      {W::sortReferenceCountOffset, {}},
      {W::sortReplacedOffset, {}},
      {W::sortFileTypeOffset, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.offset);
    const unsigned long before = view->sortsEnded();
    kvt::uitest::chooseMenuItem(*view, view->itemId(static_cast<W::ItemOffset>(c.offset)));
    ASSERT_TRUE(kvt::uitest::waitUntil([&] { return view->sortsEnded() > before; }));
    // Read unsorted, since the displayed order is the result under test.
    const std::vector<std::string> order = shown(view->container(), false);
    for (std::size_t k = 0; k < c.first.size(); ++k) EXPECT_EQ(order[k], c.first[k]);
    if (c.offset == W::sortReferenceCountOffset) {
      // 0 (shelf files), 1, 2 (KEEP), then 10: a number, not a text.
      EXPECT_EQ(order.back(), "C1.BOO");
      // Compared as text, "10" would come before "2", and KEEP.BOO would be last in place of
      // C1.BOO.
      EXPECT_EQ(order[order.size() - 2], "KEEP.BOO");
    }
    if (c.offset == W::sortFileTypeOffset) {
      // The last three characters of the name are its type. BKS sorts before BOO, so a shelf file
      // comes first.
      EXPECT_EQ(order.front().substr(order.front().size() - 3), "BKS");
    }
  }
}

TEST_F(FilesViewTest, SaveAsWritesTheFilesPageLines)
{
  openNotebook();
  W *view = openView({"S2.BKS"});
  ASSERT_NE(view, nullptr);
  const fs::path report = profile_.base() / "view.lst";
  // Both answers are registered before the command: the file name for the dialog, then OK for the
  // message that reports the saved file.
  kvt::uitest::answerFileDialog(IString(report.string()));
  kvt::uitest::answerMessageBox(IMessageBox::ok, "have been saved to");
  kvt::uitest::chooseMenuItem(*view, view->itemId(W::saveAsOffset));
  ASSERT_TRUE(kvt::uitest::waitUntil([&] { return view->commandsEnded() == 1; }));
  const std::string text = kvt::test::readFile(report);
  // The columns have fixed widths: the title "Keep" and 38 blanks fill 42 characters, the name
  // "KEEP" and 9 blanks fill 13, and the type follows.
  EXPECT_NE(text.find(std::string("Keep") + std::string(38, ' ') + "KEEP" + std::string(9, ' ') + "BOO"),
            std::string::npos)
      << text;
  // Files page lines: 86 characters and a line end each.
  std::size_t lines = 0;
  // Each step moves past the two characters of the line end. Text after the last line end would
  // not be counted. The two lines expected are KEEP.BOO and S2.BKS, so the report has no heading.
  for (std::size_t at = 0, end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2, ++lines)
    EXPECT_EQ(end - at, 86u);
  EXPECT_EQ(lines, 2u);
}

TEST_F(FilesViewTest, AnsweringNoOrCancelSendsNothingButTheEndOfTheDelete)
{
  struct Case {
    const char *name;
    std::vector<std::string> selection;
    std::vector<std::pair<int, const char *>> answers;
  };
  // The selection decides which questions come. A shelf file raises the shelf question in place of
  // the general one. KEEP.BOO is on two shelves, so after the general question it raises the
  // reference warning. With nothing selected the general question still comes first and the hint
  // to select something follows.
  const Case cases[] = {
      {"no to the question", {"B.BOO"}, {{IMessageBox::no, "delete the selected objects"}}},
      {"cancel to the shelf file question", {"S1.BKS"},
       {{IMessageBox::cancel, "deletes only the shelf file"}}},
      {"cancel to the reference warning", {"KEEP.BOO"},
       {{IMessageBox::yes, "delete the selected objects"}, {IMessageBox::cancel, " greater than 0) will not"}}},
      {"nothing selected", {}, {{IMessageBox::yes, "delete the selected objects"}, {IMessageBox::ok, "Select at least one"}}},
  };
  openNotebook();
  W *view = openView({"S1.BKS"});
  ASSERT_NE(view, nullptr);
  // Compared after each case. The cases share one view, so each has to leave the rows, files and
  // marks as it found them for the next to start from the same state.
  const auto before = marks();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    select(view->container(), c.selection);
    for (const auto &[answer, words] : c.answers) kvt::uitest::answerMessageBox(answer, words);
    const unsigned long events = frame_->filesViewEvents();
    deleteIn(view);
    // 1046 and 1051: the notebook counts no delete and is closable.
    ASSERT_TRUE(kvt::uitest::waitUntil([&] { return frame_->filesViewEvents() == events + 2; }));
    EXPECT_EQ(frame_->childDeletesRunning(), 0);
    EXPECT_TRUE(frame_->menuBar()->isItemEnabled(MyNoteBook::deleteId));
    // No analysis may have run, because an abandoned delete has removed nothing.
    EXPECT_EQ(view->analysesEnded(), 0u);
    EXPECT_EQ(view->container()->objectCount(), 3u);
    EXPECT_TRUE(fs::exists(shelves_ / "s1.bks"));
    EXPECT_EQ(marks(), before);
  }
}

// Yes to the shelf question deletes the shelf: the events come in the
// order 1046, 1049, 1050, 1047, then 1048 to every open Files View, and a
// Files View left empty closes itself.
TEST_F(FilesViewTest, ADeletedShelfEndsWithTheEventsInOrderAndClosesTheEmptiedViews)
{
  openNotebook();
  // The order of opening matters below: when the first view has closed, the notebook's list must
  // be exactly view, then kept.
  W *other = openView({"S3.BKS"});
  W *view = openView({"S3.BKS", "S2.BKS"});
  W *kept = openView({"S1.BKS"});
  ASSERT_TRUE(other && view && kept);
  EventRecorder recorder;
  attach(recorder, frame_, "notebook");
  attach(recorder, other, "other");
  attach(recorder, view, "view");
  attach(recorder, kept, "kept");
  select(view->container(), {"S3.BKS"});
  // Yes deletes the books of the shelf along with the shelf file. C1 and C2 are on no other shelf,
  // so both go.
  kvt::uitest::answerMessageBox(IMessageBox::yes, "deletes only the shelf file");
  deleteIn(view);
  // The closing of the emptied view is waited for first, since it happens after the delete has
  // ended; quiet() then covers the analysis and the events still on their way.
  ASSERT_TRUE(kvt::uitest::waitUntil([&] { return frame_->filesViews().size() == 2; }));
  ASSERT_TRUE(quiet());
  EXPECT_FALSE(fs::exists(shelves_ / "s3.bks"));
  EXPECT_FALSE(fs::exists(books_ / "c1.boo"));
  EXPECT_FALSE(fs::exists(books_ / "c2.boo"));
  // The other view on S3 alone emptied and closed; the deleting one keeps S2's files.
  EXPECT_EQ(frame_->filesViews(), (std::vector<W *>{view, kept}));
  EXPECT_EQ(shown(view->container()), (std::vector<std::string>{"KEEP.BOO", "S2.BKS"}));
  EXPECT_TRUE(kvt::uitest::waitUntil([&] { return kvt::uitest::shownText(*view->objectCountText()) == "2 objects"; }));
  EXPECT_EQ(shown(frame_->shelvesContainer()), (std::vector<std::string>{"S1.BKS", "S2.BKS"}));
  // The view called other is not detached: it has closed and been deleted, so its pointer must not
  // be used any more.
  detach(recorder, frame_);
  detach(recorder, view);
  detach(recorder, kept);
  std::vector<std::string> events = recorder.events();
  // Four events frame the delete and its analysis, and 1048 goes to the three views that were
  // open, including the one that then closed.
  ASSERT_EQ(events.size(), 7u);
  EXPECT_EQ(std::vector<std::string>(events.begin(), events.begin() + 4),
            (std::vector<std::string>{"notebook 1046", "view 1049", "view 1050", "notebook 1047"}));
  // The order in which the views hear 1048 is not fixed, so the last three are sorted before they
  // are compared; the first four are checked as they came.
  std::sort(events.begin() + 4, events.end());
  EXPECT_EQ(std::vector<std::string>(events.begin() + 4, events.end()),
            (std::vector<std::string>{"kept 1048", "other 1048", "view 1048"}));
  EXPECT_TRUE(kvt::uitest::grab(*view, screenshotPath("filesview_after_delete.png")));
}

TEST_F(FilesViewTest, TwoShelfFilesAskTheShelfQuestionOnce)
{
  openNotebook();
  W *view = openView({"S1.BKS", "S2.BKS"});
  ASSERT_NE(view, nullptr);
  select(view->container(), {"S1.BKS", "S2.BKS"});
  // One answer is registered for two selected shelf files, and the count of message boxes below
  // shows that no second question came. No means that the shelf files go and their books stay, so
  // the view still lists B.BOO and KEEP.BOO.
  kvt::uitest::answerMessageBox(IMessageBox::no, "deletes only the shelf file");
  deleteIn(view);
  ASSERT_TRUE(quiet());
  EXPECT_EQ(kvt::uitest::messageBoxes().size(), 1u);
  EXPECT_FALSE(fs::exists(shelves_ / "s1.bks"));
  EXPECT_FALSE(fs::exists(shelves_ / "s2.bks"));
  EXPECT_TRUE(fs::exists(books_ / "keep.boo"));
  EXPECT_EQ(shown(view->container()), (std::vector<std::string>{"B.BOO", "KEEP.BOO"}));
}

// After a Files View delete the marks equal those of the notebook's own
// analysis of the same catalogue, and none points at a deleted record.
TEST_F(FilesViewTest, MarksAfterADeleteEqualANotebookAnalysis)
{
  // Written before the notebook opens, so that the catalogue includes them. The names differ only
  // in the final number, which makes the highest one, DOC3, the replacement of the other two.
  for (const char *name : {"doc1.boo", "doc2.boo", "doc3.boo"}) writeShelf(books_ / name, "book");
  writeShelf(shelves_ / "s4.bks", shelfText("s4.bks", "Shelf Four", {{"doc3", "Newest", ""}}));
  openNotebook();
  EXPECT_EQ(marks().at("DOC1.BOO"), "DOC3");
  EXPECT_EQ(marks().at("DOC2.BOO"), "DOC3");
  W *view = openView({"S4.BKS"});
  ASSERT_NE(view, nullptr);
  select(view->container(), {"S4.BKS"});
  kvt::uitest::answerMessageBox(IMessageBox::yes, "deletes only the shelf file");
  deleteIn(view);
  ASSERT_TRUE(quiet());
  ASSERT_FALSE(fs::exists(books_ / "doc3.boo"));
  // From here on the test uses only the notebook: S4 and its one book are gone, which leaves the
  // view empty, and an emptied view closes.
  const auto afterView = marks();
  // With DOC3 gone, DOC2 is the highest left: it replaces DOC1 and has no replacement itself.
  EXPECT_EQ(afterView.at("DOC1.BOO"), "DOC2");
  EXPECT_EQ(afterView.at("DOC2.BOO"), "");
  // The names alone could agree by chance, so this also checks that the mark leads to the very
  // record that is in the catalogue now.
  EXPECT_EQ(ReplacedByTable::by(realFile(catalog(), "DOC1.BOO")), realFile(catalog(), "DOC2.BOO"));
  kvt::uitest::chooseMenuItem(*frame_, MyNoteBook::updateReplacedById);
  // Lets the notebook take in the menu choice before the wait on the next line. Without it the
  // item could still be enabled from before, and the wait would end before the analysis had begun.
  ASSERT_TRUE(drainOwner(*frame_));
  ASSERT_TRUE(kvt::uitest::waitUntil([&] { return frame_->menuBar()->isItemEnabled(MyNoteBook::updateReplacedById); }));
  EXPECT_EQ(marks(), afterView);
}

// A delete in one Files View while another's delete runs (it waits for the
// catalogue's run guard, as for an analysis) is refused with the message
// and 1051; when the running delete ends the notebook is closable again.
TEST_F(FilesViewTest, ADeleteWhileAnotherDeletesIsRefusedAndTheNotebookClosesAfterwards)
{
  openNotebook();
  W *first = openView({"S3.BKS"});
  W *second = openView({"S2.BKS"});
  ASSERT_TRUE(first && second);
  // Taken by the test itself, so the first view's delete stops after its question and stays in
  // progress for as long as the test needs. The release further down lets it finish.
  catalog().runGuard().acquire();
  select(first->container(), {"S3.BKS"});
  kvt::uitest::answerMessageBox(IMessageBox::no, "deletes only the shelf file");
  kvt::uitest::chooseMenuItem(*first, first->itemId(W::deleteOffset));
  // Waits for both signs, that the catalogue is marked as having a delete and that the question
  // has been shown, so that what follows surely meets a running delete.
  ASSERT_TRUE(kvt::uitest::waitUntil([&] { return catalog().deleteInProgress() != 0 && kvt::uitest::messageBoxShown("deletes only the shelf file"); }));
  // This window's own pop-up menu and Delete key are ignored meanwhile.
  kvt::uitest::rightClickObject(*first->container(), first->container()->objects().front());
  first->container()->postEvent(kvt::ui::eventChar,
                                IEventParameter1(IKeyboardEvent::pack(0, IKeyboardEvent::deleteKey, 0)));
  // Lets the view handle the click and the key first; otherwise the checks below could pass merely
  // because nothing had been processed yet.
  drainOwner(*first);
  EXPECT_FALSE(first->popUpMenuShown());
  EXPECT_EQ(first->deletesEnded(), 0u);
  select(second->container(), {"KEEP.BOO"});
  kvt::uitest::answerMessageBox(IMessageBox::ok, "Delete Process is still running");
  // Returns although the first delete is still held up, because a refusal also ends the second
  // view's own attempt.
  deleteIn(second);
  ASSERT_TRUE(kvt::uitest::waitUntil([&] { return kvt::uitest::messageBoxes().size() == 2; }));
  // The refused attempt is counted by its 1046 and taken off again by its 1051, which leaves the
  // first view's delete as the one still running.
  ASSERT_TRUE(kvt::uitest::waitUntil([&] { return frame_->childDeletesRunning() == 1; }));
  // Exit of the notebook is refused while the first delete runs.
  kvt::uitest::answerMessageBox(IMessageBox::ok, "Delete Process is still running");
  kvt::uitest::chooseMenuItem(*frame_, MyNoteBook::exitId);
  ASSERT_TRUE(kvt::uitest::waitUntil([&] { return kvt::uitest::messageBoxes().size() == 3; }));
  // The notebook's thread is still running, so the Exit was indeed refused and not merely delayed
  // by the box.
  EXPECT_TRUE(worker_->isRunning());
  // Now the first delete can go on. Its answer was No, so s3.bks goes, and keep.boo must still be
  // there because the second view's delete was refused.
  catalog().runGuard().release();
  ASSERT_TRUE(quiet());
  EXPECT_FALSE(fs::exists(shelves_ / "s3.bks"));
  EXPECT_TRUE(fs::exists(books_ / "keep.boo"));
  EXPECT_EQ(frame_->childDeletesRunning(), 0);
}

// The notebook's analysis and a Files View delete started together: the
// delete waits for the analysis's marks, or the analysis for the delete;
// either way both end and the marks are those of the catalogue left.
TEST_F(FilesViewTest, ADeleteDuringTheNotebooksAnalysis)
{
  for (const char *name : {"doc1.boo", "doc2.boo", "doc3.boo"}) writeShelf(books_ / name, "book");
  writeShelf(shelves_ / "s4.bks", shelfText("s4.bks", "Shelf Four", {{"doc3", "Newest", ""}}));
  openNotebook();
  // S1 is chosen as well so that the view still has rows after S4 and DOC3 are gone, and does not
  // close itself.
  W *view = openView({"S4.BKS", "S1.BKS"});
  ASSERT_NE(view, nullptr);
  select(view->container(), {"S4.BKS"});
  kvt::uitest::answerMessageBox(IMessageBox::yes, "deletes only the shelf file");
  // The delete follows without waiting for the analysis to end, so that the two can overlap; the
  // test accepts either order.
  kvt::uitest::chooseMenuItem(*frame_, MyNoteBook::updateReplacedById);
  deleteIn(view);
  ASSERT_TRUE(quiet());
  ASSERT_TRUE(kvt::uitest::waitUntil([&] { return frame_->menuBar()->isItemEnabled(MyNoteBook::updateReplacedById); }));
  EXPECT_FALSE(fs::exists(books_ / "doc3.boo"));
  EXPECT_EQ(marks().at("DOC1.BOO"), "DOC2");
  // Neither left the run guard taken.
  ASSERT_TRUE(catalog().runGuard().try_acquire());
  catalog().runGuard().release();
}

TEST_F(FilesViewTest, ARefusalWhileTheNotebookDeletesLeavesTheNotebookClosable)
{
  openNotebook();
  W *view = openView({"S2.BKS"});
  ASSERT_NE(view, nullptr);
  {
    const unsigned long changes = frame_->pageChanges();
    // Turns to the page with the files container, because the notebook's Delete acts on the page
    // that is showing.
    frame_->notebook()->turnToPage(frame_->page(2));
    ASSERT_TRUE(kvt::uitest::waitUntil([&] { return frame_->pageChanges() > changes; }));
  }
  select(frame_->filesContainer(), {"A1.BOO"});
  // Holds the notebook's own delete after its question, so the view's attempt meets a delete that
  // is in progress.
  catalog().runGuard().acquire();
  kvt::uitest::answerMessageBox(IMessageBox::yes, "delete the selected objects");
  const unsigned long before = frame_->deletesEnded();
  kvt::uitest::chooseMenuItem(*frame_, MyNoteBook::deleteId);
  ASSERT_TRUE(kvt::uitest::waitUntil([&] { return catalog().deleteInProgress() != 0 && kvt::uitest::messageBoxShown("delete the selected objects"); }));
  select(view->container(), {"S2.BKS"});
  grabShown();
  kvt::uitest::answerMessageBox(IMessageBox::ok, "Delete Process is still running");
  deleteIn(view);
  // Two events, 1046 and 1051, are the whole of a refused delete; the notebook's own delete adds
  // none to this counter.
  ASSERT_TRUE(kvt::uitest::waitUntil([&] { return frame_->filesViewEvents() == 2; }));
  EXPECT_EQ(frame_->childDeletesRunning(), 0);
  // The refusal's box comes from its own thread; the end report after it.
  ASSERT_TRUE(kvt::uitest::waitUntil([] {
    const auto boxes = kvt::uitest::messageBoxes();
    return !boxes.empty() && boxes.back().text == "Delete Process is still running";
  }));
  // Registered only after the refusal's box has been seen, so that this answer is there for the
  // report at the end of the delete and does not mix with the refusal.
  kvt::uitest::answerMessageBox(IMessageBox::ok, "1 object was deleted.");
  catalog().runGuard().release();
  ASSERT_TRUE(kvt::uitest::waitUntil([&] { return frame_->deletesEnded() > before; }));
  EXPECT_FALSE(fs::exists(books_ / "a1.boo"));
  EXPECT_TRUE(fs::exists(shelves_ / "s2.bks"));
  EXPECT_TRUE(frame_->menuBar()->isItemEnabled(MyNoteBook::deleteId));
}

// One delete at a time, from its first question to its end: a Files View's
// delete while the notebook's shelf question is open is refused and frees
// nothing the notebook chose; the notebook starts no delete while a Files
// View's question is open.
TEST_F(FilesViewTest, NoDeleteStartsWhileAnotherWindowsDeleteAsks)
{
  openNotebook();
  W *view = openView({"S3.BKS"});
  ASSERT_NE(view, nullptr);
  {
    const unsigned long changes = frame_->pageChanges();
    frame_->notebook()->turnToPage(frame_->page(2));
    ASSERT_TRUE(kvt::uitest::waitUntil([&] { return frame_->pageChanges() > changes; }));
  }
  // The notebook's delete: the shelf question is open while the user
  // deletes in the Files View.
  select(frame_->filesContainer(), {"A1.BOO", "S1.BKS"});
  // Selected in advance, because the view's delete is started from inside the handler of the
  // notebook's question.
  select(view->container(), {"C1.BOO"});
  // The answers are listed in the order the boxes come: the notebook's shelf question, the refusal
  // in the view, and the notebook's report at the end.
  kvt::uitest::answerMessageBox(IMessageBox::no, "deletes only the shelf file");
  kvt::uitest::answerMessageBox(IMessageBox::ok, "Delete Process is still running");
  kvt::uitest::answerMessageBox(IMessageBox::ok, "objects were deleted.");
  // Set at the end of the handler and checked afterwards. Without it the test would pass even if
  // the question never came and nothing had been tried.
  std::atomic<bool> viewTried{false};
  // Runs while the shelf question is open, which is the moment under test: the catalogue must be
  // marked as having a delete although nothing has been deleted yet.
  kvt::uitest::onMessageBox("deletes only the shelf file", [&] {
    EXPECT_NE(catalog().deleteInProgress(), 0);
    const std::size_t boxes = kvt::uitest::messageBoxes().size();
    deleteIn(view);
    // The refusal's box comes from a thread of its own.
    EXPECT_TRUE(kvt::uitest::waitUntil([&] { return kvt::uitest::messageBoxes().size() > boxes; }));
    viewTried = true;
  });
  const unsigned long before = frame_->deletesEnded();
  kvt::uitest::chooseMenuItem(*frame_, MyNoteBook::deleteId);
  ASSERT_TRUE(kvt::uitest::waitUntil([&] { return frame_->deletesEnded() > before; }));
  ASSERT_TRUE(quiet());
  EXPECT_TRUE(viewTried);
  EXPECT_FALSE(fs::exists(books_ / "a1.boo"));
  EXPECT_FALSE(fs::exists(shelves_ / "s1.bks"));
  EXPECT_TRUE(fs::exists(books_ / "c1.boo")) << "the Files View's delete was refused";
  EXPECT_NE(realFile(catalog(), "C1.BOO"), nullptr);

  // The reverse: the Files View asks about its shelf file while the user
  // chooses Delete in the notebook.
  select(view->container(), {"S3.BKS"});
  select(frame_->filesContainer(), {"A2.BOO"});
  kvt::uitest::answerMessageBox(IMessageBox::no, "deletes only the shelf file");
  std::atomic<bool> notebookTried{false};
  const unsigned long notebookDeletes = frame_->deletesEnded();
  kvt::uitest::onMessageBox("deletes only the shelf file", [&] {
    EXPECT_NE(catalog().deleteInProgress(), 0);
    const IThread owner(frame_->threadId());
    // Waits until the notebook has handled the view's 1046. Delete chosen earlier could be handled
    // before the notebook knows that a view is deleting. The count is read on the notebook's
    // thread.
    EXPECT_TRUE(kvt::uitest::waitUntil([&] {
      int running = 0;
      owner.sendTask([&] { running = frame_->childDeletesRunning(); });
      return running == 1;
    }));
    kvt::uitest::chooseMenuItem(*frame_, MyNoteBook::deleteId);
    // After this the choice has been handled, so an unchanged deletesEnded() means that the
    // notebook ignored it and not that it was slow.
    EXPECT_TRUE(drainOwner(*frame_));
    EXPECT_EQ(frame_->deletesEnded(), notebookDeletes);
    notebookTried = true;
  });
  deleteIn(view);
  ASSERT_TRUE(quiet());
  EXPECT_TRUE(notebookTried);
  EXPECT_FALSE(fs::exists(shelves_ / "s3.bks"));
  EXPECT_TRUE(fs::exists(books_ / "a2.boo")) << "the notebook started no delete";
  EXPECT_EQ(frame_->deletesEnded(), notebookDeletes);
  // The mark must be cleared at the end, or later deletes in any window would be refused.
  EXPECT_EQ(catalog().deleteInProgress(), 0);
}

// Exit of a Files View while its analysis waits for the run guard: the
// progress window closes, the notebook hears 1047 and can close.
TEST_F(FilesViewTest, ExitDuringThePostDeleteAnalysis)
{
  // More than 20 records: the analysis shows its progress window.
  for (int k = 0; k < 20; ++k) writeShelf(books_ / ("x" + std::to_string(k) + ".boo"), "book");
  openNotebook();
  W *view = openView({"S3.BKS", "S2.BKS"});
  ASSERT_NE(view, nullptr);
  ACatalog &c = catalog();
  // The test needs the analysis to be waiting for the guard, so it controls both locks: the guard
  // stops the delete before it starts, the record lock stops it while it has the guard, and the
  // holder thread takes the guard before the analysis can.
  c.runGuard().acquire();
  std::recursive_mutex &records = c.recordMutex();
  records.lock();  // the delete, once it has the guard, waits for the records
  select(view->container(), {"S3.BKS"});
  kvt::uitest::answerMessageBox(IMessageBox::yes, "deletes only the shelf file");
  kvt::uitest::chooseMenuItem(*view, view->itemId(W::deleteOffset));
  ASSERT_TRUE(kvt::uitest::waitUntil([&] { return c.deleteInProgress() != 0 && kvt::uitest::messageBoxShown("deletes only the shelf file"); }));
  c.runGuard().release();
  // The delete has the guard when it cannot be taken; a holder waits next.
  ASSERT_TRUE(kvt::uitest::waitUntil([&] {
    // A failed attempt means the delete has the guard. A successful one means it has not got there
    // yet, so the guard is given back for it and the wait goes on.
    if (!c.runGuard().try_acquire()) return true;
    c.runGuard().release();
    return false;
  }));
  // The holder takes the guard the moment the delete lets it go, before
  // the analysis that the delete then starts can ask for it.
  std::atomic<bool> held{false};
  // Tries again without a pause, because any pause would give the analysis a chance to be first.
  // The deadline ends the loop if the guard never comes free, so the join cannot hang.
  std::jthread holder([&] {
    const auto deadline = std::chrono::steady_clock::now() + kvt::test::eventDeadline;
    while (!c.runGuard().try_acquire())
      if (std::chrono::steady_clock::now() > deadline) return;
    held = true;
  });
  // Has to come after the holder is started: from here the delete can finish and let the guard go.
  // It is also on the thread that locked, as the mutex requires.
  records.unlock();
  ASSERT_TRUE(kvt::uitest::waitUntil([&] { return held.load(); }));
  if (!view->analysisRunning() && view->analysesEnded() > 0) {
    // A holder kept off its processor under heavy load lost the guard to
    // the analysis, which has ended: there is nothing left to stop.
    c.runGuard().release();
    GTEST_SKIP() << "the analysis took the guard before the holder";
  }
  ASSERT_TRUE(kvt::uitest::waitUntil([&] { return view->analysisRunning(); }));
  ASSERT_TRUE(kvt::uitest::waitUntil([&] { return view->progressShown(); }));
  // Still one although the files are gone: the notebook counts the delete until 1047, which comes
  // after the analysis.
  EXPECT_EQ(frame_->childDeletesRunning(), 1);
  // No pop-up menu while the analysis runs.
  ASSERT_EQ(shown(view->container()), (std::vector<std::string>{"KEEP.BOO", "S2.BKS"}));
  kvt::uitest::rightClickObject(*view->container(), view->container()->objects().front());
  drainOwner(*view);
  EXPECT_FALSE(view->popUpMenuShown());
  kvt::uitest::chooseMenuItem(*view, view->itemId(W::exitOffset));
  ASSERT_TRUE(kvt::uitest::waitUntil([&] { return frame_->filesViews().empty(); }));
  // The guard is still held here, so the analysis has ended because of the Exit and not because it
  // got its turn.
  ASSERT_TRUE(kvt::uitest::waitUntil([&] { return frame_->childDeletesRunning() == 0; }));
  EXPECT_TRUE(frame_->menuBar()->isItemEnabled(MyNoteBook::deleteId));
  holder.join();
  // The holder took the guard and the test thread gives it back; the guard, unlike a mutex, is not
  // tied to the thread that acquired it.
  c.runGuard().release();
  EXPECT_FALSE(fs::exists(shelves_ / "s3.bks"));
}

TEST_F(FilesViewTest, PopUpMenuDeletesTheObjectUnderItAndTheCloseBoxIsExit)
{
  openNotebook();
  W *view = openView({"S1.BKS"});
  ASSERT_NE(view, nullptr);
  ICnrObj *shelfFile = kvt::test::rowOf(*view->container(), realFile(catalog(), "S1.BKS"));
  ASSERT_NE(shelfFile, nullptr);
  kvt::uitest::rightClickObject(*view->container(), shelfFile);
  ASSERT_TRUE(kvt::uitest::waitUntil([&] { return view->popUpMenuShown(); }));
  // The view opened with nothing selected, so it is the right click that selected the row, and
  // Delete then acts on it.
  EXPECT_TRUE(view->container()->isSelected(shelfFile));
  EXPECT_TRUE(kvt::uitest::grab(*view, screenshotPath("filesview_popup.png")));
  kvt::uitest::answerMessageBox(IMessageBox::no, "deletes only the shelf file");
  const unsigned long before = view->deletesEnded();
  kvt::uitest::chooseMenuItem(*view, view->itemId(W::deleteOffset));
  ASSERT_TRUE(kvt::uitest::waitUntil([&] { return view->deletesEnded() > before; }));
  ASSERT_TRUE(quiet());
  EXPECT_FALSE(fs::exists(shelves_ / "s1.bks"));
  EXPECT_EQ(shown(view->container()), (std::vector<std::string>{"B.BOO", "KEEP.BOO"}));
  kvt::uitest::pressCloseBox(*view);
  ASSERT_TRUE(kvt::uitest::waitUntil([&] { return frame_->filesViews().empty(); }));
}

TEST_F(FilesViewTest, ViewContentsRefusalsAndTheSixthView)
{
  openNotebook();
  // Clears the selection so that View contents has nothing to open and must answer with its
  // message.
  select(frame_->shelvesContainer(), {});
  kvt::uitest::answerMessageBox(IMessageBox::ok, "You must select an item");
  kvt::uitest::chooseMenuItem(*frame_, MyNoteBook::viewContentsId);
  ASSERT_TRUE(kvt::uitest::waitUntil([&] { return kvt::uitest::messageBoxes().size() == 1; }));
  // The same shelf may be open in several views. Five is the limit, and openView leaves S2
  // selected, so the next choice asks for a sixth view and is refused.
  for (int k = 0; k < 5; ++k) ASSERT_NE(openView({"S2.BKS"}), nullptr);
  grabShown();
  kvt::uitest::answerMessageBox(IMessageBox::ok, "Too many File-View windows open");
  kvt::uitest::chooseMenuItem(*frame_, MyNoteBook::viewContentsId);
  ASSERT_TRUE(kvt::uitest::waitUntil([&] { return kvt::uitest::messageBoxes().size() == 2; }));
  EXPECT_EQ(frame_->filesViews().size(), 5u);
  // A closed one frees its slot for the next.
  W *third = frame_->filesViews()[2];
  kvt::uitest::chooseMenuItem(*third, third->itemId(W::exitOffset));
  ASSERT_TRUE(kvt::uitest::waitUntil([&] { return frame_->filesViews().size() == 4; }));
  ASSERT_NE(openView({"S1.BKS"}), nullptr);
  EXPECT_EQ(frame_->filesViews().size(), 5u);
  // The notebook's Exit closes them all.
}

// Pictures of the menus, the pop-up menu and the messages of a Files View
// on three shelves, to be looked at.
TEST_F(FilesViewTest, ScreenshotsOfMenusPopUpAndMessages)
{
  openNotebook();
  W *view = openView({"S1.BKS", "S2.BKS", "S3.BKS"});
  ASSERT_NE(view, nullptr);
  grabShown();
  auto savedCount = [&] { return shownCount(); };
  for (auto menu : {W::fileMenuOffset, W::sortMenuOffset, W::findMenuOffset, W::optionsMenuOffset, W::helpMenuOffset}) {
    const std::size_t before = savedCount();
    kvt::uitest::openSubmenu(*view, view->itemId(menu));
    EXPECT_TRUE(kvt::uitest::waitUntil([&] { return savedCount() > before; })) << menu;
    kvt::uitest::closeMenus();
  }
  {
    const std::size_t before = savedCount();
    // The click is on a row because the pop-up menu belongs to an object; the shelf file serves
    // here.
    kvt::uitest::rightClickObject(*view->container(), kvt::test::rowOf(*view->container(), realFile(catalog(), "S1.BKS")));
    EXPECT_TRUE(kvt::uitest::waitUntil([&] { return savedCount() > before; }));
    kvt::uitest::closeMenus();
  }
  // The question, the shelf question, the reference warning, nothing chosen.
  select(view->container(), {"S1.BKS"});
  kvt::uitest::answerMessageBox(IMessageBox::cancel, "deletes only the shelf file");
  deleteIn(view);
  select(view->container(), {"KEEP.BOO"});
  kvt::uitest::answerMessageBox(IMessageBox::yes, "delete the selected objects");
  kvt::uitest::answerMessageBox(IMessageBox::cancel, "will not be deleted");
  deleteIn(view);
  select(view->container(), {});
  kvt::uitest::answerMessageBox(IMessageBox::yes, "delete the selected objects");
  kvt::uitest::answerMessageBox(IMessageBox::ok, "Select at least one");
  deleteIn(view);
  ASSERT_TRUE(quiet());
  // Five menus and the pop-up menu give 6 pictures, and 4 stands for the different messages. The
  // general question comes twice but under one file name, so the count may go higher.
  EXPECT_TRUE(kvt::uitest::waitUntil([&] { return savedCount() >= 6 + 4; }));
  // Grabbing ends before the lock is taken, as the callback locks the same mutex and would
  // otherwise have to wait for the loop.
  kvt::uitest::grabPopUps({});
  std::lock_guard<std::mutex> lock(shownMutex_);
  for (const std::string &path : shown_) EXPECT_TRUE(fs::exists(path)) << path;
}

TEST_F(FilesViewTest, AboutAndServiceAreOwnedByTheView)
{
  openNotebook();
  W *view = openView({"S2.BKS"});
  ASSERT_NE(view, nullptr);
  for (auto offset : {W::aboutOffset, W::serviceOffset}) {
    std::atomic<bool> shown{false};
    // Registered anew for each item. It closes the modal window at the end, which lets the command
    // end and the counter below move on.
    kvt::uitest::onModal(15000, [&](IFrameWindow &w) {
      EXPECT_EQ(w.owner(), view);
      // Both sides must agree, so Service has to open an AServiceWindow and About must open
      // something else.
      EXPECT_EQ(offset == W::serviceOffset, dynamic_cast<AServiceWindow *>(&w) != nullptr);
      shown = true;
      w.close();
    });
    const unsigned long ended = view->commandsEnded();
    kvt::uitest::chooseMenuItem(*view, view->itemId(offset));
    ASSERT_TRUE(kvt::uitest::waitUntil([&] { return view->commandsEnded() > ended; }));
    EXPECT_TRUE(shown.load());
  }
}

// A Files View on a data-set host (the FTP peer, pyftpdlib, in its data-set
// dialect): an abandoned delete sends nothing; a deleted shelf's data sets
// are deleted on the host and the emptied view closes.
class FilesViewDataSetTest : public FilesViewTest {
protected:
  // Replaces the base SetUp and does not call it, so there are no local books and the scripts must
  // be set up here again. Each file under root_ stands for a data set of the same name on the
  // peer.
  void SetUp() override
  {
    writeShelf(root_ / "KVTUSER.BOOKS.A.BOOK", "book");
    writeShelf(root_ / "KVTUSER.BOOKS.B.BOOK", "book");
    writeShelf(root_ / "KVTUSER.SHELVES.S1.BKSHELF", shelfText("s1.bks", "Shelf One", {{"a", "Book A", "KVTUSER.BOOKS.A.BOOK"}}));
    writeShelf(root_ / "KVTUSER.SHELVES.S2.BKSHELF", shelfText("s2.bks", "Shelf Two", {{"b", "Book B", "KVTUSER.BOOKS.B.BOOK"}}));
    peer_ = kvt::test::startFtpPeer(root_, "dataset", "");
    kvt::test::describeOnPeer(repository_, "Host", ARepository::DPX, *peer_);
    // The quotes make the names fully qualified, so the host puts no prefix of the user in front
    // of them.
    repository_.setSoftcopyDirectories("'KVTUSER.BOOKS'");
    repository_.setShelvesDirectories("'KVTUSER.SHELVES'");
    kvt::uitest::resetScripts();
    kvt::uitest::enableScripts([](const std::string &failure) { ADD_FAILURE() << failure; });
  }
  void TearDown() override
  {
    // The notebook goes first, while the peer still answers; stopping the peer earlier could leave
    // the windows talking to a host that is gone.
    FilesViewTest::TearDown();
    peer_.reset();
  }
  std::vector<std::string> deletes() const
  {
    std::vector<std::string> out;
    // The data sets deleted; the catalogue written before a delete sends
    // its bookcase, which replaces a name of its own.
    for (const std::string &line : peer_->logLines())
      if (line.rfind("DELE '", 0) == 0) out.push_back(line);
    std::sort(out.begin(), out.end());
    return out;
  }

  const fs::path root_ = profile_.base() / "root";
  std::unique_ptr<kvt::test::PeerProcess> peer_;
};

TEST_F(FilesViewDataSetTest, AnAbandonedDeleteSendsNothingAndADeletedShelfLeavesTheHost)
{
  openNotebook();
  W *view = openView({"S1.BKS"});
  W *other = openView({"S2.BKS"});
  ASSERT_TRUE(view && other);
  ASSERT_EQ(shown(view->container()), (std::vector<std::string>{"A.BOO", "S1.BKS"}));
  select(view->container(), {"S1.BKS"});
  // Taken after both views are filled, so that traffic from opening them is not counted. An
  // unchanged length later means the cancelled delete sent no command at all.
  const std::size_t lines = peer_->logLines().size();
  kvt::uitest::answerMessageBox(IMessageBox::cancel, "deletes only the shelf file");
  deleteIn(view);
  ASSERT_TRUE(kvt::uitest::waitUntil([&] { return frame_->filesViewEvents() == 2; }));
  EXPECT_EQ(peer_->logLines().size(), lines);
  EXPECT_EQ(frame_->childDeletesRunning(), 0);

  kvt::uitest::answerMessageBox(IMessageBox::yes, "deletes only the shelf file");
  deleteIn(view);
  // Waits with the longer event deadline, since this delete has to go through the host before the
  // emptied view closes.
  ASSERT_TRUE(kvt::uitest::waitUntil([&] { return frame_->filesViews().size() == 1; }, kvt::test::eventDeadlineMs));
  ASSERT_TRUE(quiet());
  EXPECT_EQ(frame_->filesViews(), (std::vector<W *>{other}));
  // Exactly these two: the book of S1 and then its shelf, in sorted order. B.BOOK is on S2 only
  // and must not appear.
  EXPECT_EQ(deletes(), (std::vector<std::string>{"DELE 'KVTUSER.BOOKS.A.BOOK'", "DELE 'KVTUSER.SHELVES.S1.BKSHELF'"}));
  EXPECT_FALSE(fs::exists(root_ / "KVTUSER.SHELVES.S1.BKSHELF"));
  EXPECT_FALSE(fs::exists(root_ / "KVTUSER.BOOKS.A.BOOK"));
  EXPECT_TRUE(fs::exists(root_ / "KVTUSER.BOOKS.B.BOOK"));
  EXPECT_EQ(shown(frame_->shelvesContainer()), (std::vector<std::string>{"S2.BKS"}));
  EXPECT_EQ(frame_->childDeletesRunning(), 0);
}

}  // namespace
