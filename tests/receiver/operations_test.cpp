// List-window operations over a sample medium: Open's documents and viewer
// names, pop-up objects against the selection, the in-place title edit and
// its keys, the fill's progress window, and the controller's pure parts.
#include "descriptor/descriptorservices.h"
#include "foundation/fileobject.h"
#include "foundation/groupobject.h"
#include "foundation/prodobject.h"
#include "platform/ui/icnrtest.h"
#include "platform/ui/ikeyboardevent.h"
#include "platform/ui/internal/eventids.h"
#include "platform/ui/icontainercolumn.h"
#include "platform/ui/ifont.h"
#include "platform/ui/imenu.h"
#include "platform/ui/imessagebox.h"
#include "platform/ui/istatictext.h"
#include "receiver/avaskcontainer.h"
#include "receiver/receiverglobals.h"
#include "receiver/viewerstarter.h"
#include "receiver/views/afileviewwindow.h"
#include "receiver/views/aprocesslistwindow.h"
#include "receiver/views/aproductviewwindow.h"
#include "receiver/views/ashelfviewwindow.h"
#include "receiver/views/atreeviewwindow.h"
#include "receivertestsupport.h"
#include "repository/arepository.h"

namespace {

using namespace receivertest;
using kvt::uitest::waitUntil;

// The tests build a pass over the sample medium, give a view commands directly or through
// simulated mouse and keyboard input, and then look at containers, menus and the profile. Viewer
// starts are diverted into started as pairs of document and viewer, so no program runs; the
// starter captures the fixture and is therefore removed in the destructor. A test that needs
// special settings calls makeProfile() before startPass(), which makes a default profile only if
// none exists. Effects that arrive through events are awaited with waitUntil before they are
// checked.
class Operations : public ReceiverTest {
protected:
  Operations()
  {
    setViewerStarter([this](const IString &document, const IString &viewer) {
      started.push_back({document.str(), viewer.str()});
      return 0;
    });
  }
  ~Operations() override { setViewerStarter({}); }

  // Returns the first object that has the wanted type and exactly this file name, case included,
  // or a null pointer. Objects of other types with the same name are passed over.
  template <class T> T *objectOf(AVaskWindow &view, const std::string &fileName)
  {
    for (ICnrObj *o : view.container()->objects())
      if (auto *t = dynamic_cast<T *>(o); t && t->fileName().str() == fileName) return t;
    return nullptr;
  }

  std::vector<std::pair<std::string, std::string>> started;
};

TEST_F(Operations, OpenStartsTheViewerByObjectType)
{
  startPass();
  // The viewer is given the resolved path, so the expected one is resolved too. canonical() throws
  // if the file does not exist, so this must come after the medium is written.
  const std::string shelfFile = fs::canonical(medium.shelves[0].file).string();
  const std::string bookFile = fs::canonical(medium.books[0].file).string();
  struct Row {
    AVaskWindow *view;
    std::string name;
    // An empty list means that opening the object must start no viewer, as for the shelf index
    // file.
    std::vector<std::pair<std::string, std::string>> expected;
  } rows[] = {
      {aShelfViewWindow, "SHELF0001", {{shelfFile, "READQVXW"}}},
      {aFileViewWindow, "BOOK0001.BOO", {{bookFile, "READQVXW"}}},
      {aFileViewWindow, "SHELF0001.BKI", {}},
  };
  for (Row &row : rows) {
    SCOPED_TRACE(row.name);
    started.clear();
    auto *object = objectOf<baseObject>(*row.view, row.name);
    ASSERT_NE(object, nullptr);
    row.view->openInViewer(object);
    EXPECT_EQ(started, row.expected);
  }
  // A product starts nothing; nothing selected and no pop-up object: 10003.
  started.clear();
  // The first object of the tree stands for a product and is handed to the product view.
  aProductViewWindow->openInViewer(dynamic_cast<baseObject *>(aTreeViewWindow->container()->objects()[0]));
  EXPECT_TRUE(started.empty());
  // The answer is registered first, because the box appears inside the call that follows.
  kvt::uitest::answerMessageBox(IMessageBox::ok, "You must select an item");
  aFileViewWindow->openSelected();
  EXPECT_TRUE(started.empty());
}

TEST_F(Operations, OpenRefusesPathsOutsideTheSource)
{
  startPass();
  auto *book = objectOf<fileObject>(*aFileViewWindow, "BOOK0002.BOO");
  // The first two paths lead outside the source and the third holds a control character. The
  // fourth is well formed but names no file. The dot after \x01 also ends the escape, which would
  // otherwise take in any further hex digits.
  for (const char *path : {"\\..\\..\\etc\\passwd", "/etc/passwd", "\\BOOKS\\BOOK\x01.BOO", "\\BOOKS\\NONE.BOO"}) {
    started.clear();
    // Each round overwrites the path of the same object, so nothing has to be put back in between.
    book->setFilePath(path);
    kvt::uitest::answerMessageBox(IMessageBox::ok, "not found");
    aFileViewWindow->openInViewer(book);
    EXPECT_TRUE(started.empty()) << path;
  }
  // A shelf whose file is not on the medium opens by its name alone.
  auto *shelf = objectOf<groupObject>(*aShelfViewWindow, "SHELF0002");
  // The file goes only after the pass has read the descriptor, so the shelf object is still in the
  // view.
  fs::remove(medium.shelves[1].file);
  started.clear();
  aShelfViewWindow->openInViewer(shelf);
  // The next check reads the first element, so an empty list must end the test here.
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0].first, "SHELF0002.BKS");
}

TEST_F(Operations, PopUpObjectAgainstTheSelection)
{
  startPass();
  controller->switchView(1);
  AVaskWindow &files = *aFileViewWindow;
  auto objects = files.container()->objects();
  files.container()->setSelected(objects[0]);
  // Objects 0 and 1 form the selection, and object 3 stays outside it.
  files.container()->setSelected(objects[1]);
  // The menu bar's Add greyed, so that the choice goes to the pop-up menu.
  files.menuBar()->disableItem(AVaskWindow::addItem);
  // A pop-up menu over an unselected object: Add takes it alone.
  kvt::uitest::rightClickObject(*files.container(), objects[3]);
  // The right click works through events; choosing Add before the pop-up object is set would act
  // on the selection instead.
  ASSERT_TRUE(waitUntil([&] { return files.popUpObject() == objects[3]; }));
  kvt::uitest::chooseMenuItem(files, AVaskWindow::addItem);
  ASSERT_TRUE(waitUntil([] { return aProcessListWindow->objectCount() == 1; }));
  EXPECT_TRUE(aProcessListWindow->container()->containsObject(objects[3]));
  // The pop-up object is gone once its command has run, so it cannot redirect a later one.
  EXPECT_EQ(files.popUpObject(), nullptr);
  // Over a selected object: the whole selection.
  kvt::uitest::rightClickObject(*files.container(), objects[1]);
  ASSERT_TRUE(waitUntil([&] { return files.popUpObject() == objects[1]; }));
  kvt::uitest::chooseMenuItem(files, AVaskWindow::addItem);
  // Object 3 from the first Add plus the selected objects 0 and 1 make three.
  ASSERT_TRUE(waitUntil([] { return aProcessListWindow->objectCount() == 3; }));
  // The closed pop-up menus delete themselves through tasks posted to this
  // thread: run them before the test ends.
  kvt::uitest::settle();
  IThread::current().processPendingMsgs();
}

TEST_F(Operations, TitleEditKeys)
{
  // Set before startPass(), which would otherwise make a profile of its own.
  makeProfile().setUsingLibraryManagement(1);
  startPass();
  AShelfViewWindow &shelves = *aShelfViewWindow;
  auto *shelf = dynamic_cast<groupObject *>(shelves.container()->objects()[0]);
  // The shelf has a file object with its own title and changed mark. The test compares both
  // titles, since an edit must leave them equal.
  fileObject *own = shelf->fileObjectPtr();
  ASSERT_NE(own, nullptr);
  const IString original = own->title();

  // Esc: the title goes back to the shelf file's title, nothing is marked.
  shelves.container()->setSelected(shelf);
  shelves.editTitle();
  ASSERT_TRUE(waitUntil([&] { return shelves.isEditingTitle(); }));
  kvt::uitest::typeText(*shelves.container()->editWindow(), "Dropped");
  kvt::uitest::pressEscapeInEdit(*shelves.container());
  ASSERT_TRUE(waitUntil([&] { return !shelves.isEditingTitle(); }));
  EXPECT_EQ(shelf->title(), original);
  EXPECT_EQ(own->titleUpdated(), 0);

  // Up, Down, Page Up, Page Down and F1 do nothing; Return keeps the edit
  // on one line and marks the shelf file.
  shelves.editTitle();
  ASSERT_TRUE(waitUntil([&] { return shelves.isEditingTitle(); }));
  IWindow *edit = shelves.container()->editWindow();
  // None of these keys may end the edit, since the new title is typed into the same edit window
  // afterwards.
  for (auto key : {IKeyboardEvent::up, IKeyboardEvent::down, IKeyboardEvent::pageUp, IKeyboardEvent::pageDown,
                   IKeyboardEvent::f1}) {
    edit->postEvent(kvt::ui::eventChar, IEventParameter1(IKeyboardEvent::pack(0, key, 0)));
  }
  kvt::uitest::typeText(*edit, "New title");
  kvt::uitest::pressEnter(*edit);
  ASSERT_TRUE(waitUntil([&] { return !shelves.isEditingTitle(); }));
  EXPECT_EQ(own->titleUpdated(), 1);
  EXPECT_TRUE(shelves.container()->isEditing() == false);
  EXPECT_EQ(own->title(), shelf->title());
  EXPECT_NE(shelf->title(), original);

  // A click elsewhere ends the edit without Return: the shelf file's title
  // comes back.
  const IString kept = own->title();
  shelves.editTitle();
  ASSERT_TRUE(waitUntil([&] { return shelves.isEditingTitle(); }));
  kvt::uitest::typeText(*shelves.container()->editWindow(), " changed");
  kvt::uitest::setFocus(*shelves.positionField());
  kvt::uitest::mouseClick(*shelves.container());
  ASSERT_TRUE(waitUntil([&] { return !shelves.isEditingTitle(); }));
  EXPECT_EQ(shelf->title(), kept);
}

TEST_F(Operations, EditedTitleStaysOneLine)
{
  // Carriage return, line feed and tab are dropped without a blank in their place, so the words
  // around them run together.
  EXPECT_EQ(editedTitle("One\r\nline\there"), "Onelinehere");
  EXPECT_EQ(editedTitle("Plain title"), "Plain title");
}

// Records the texts a progress window was given.
class RecordedProgress : public kvt::descriptor::ProgressReporter {
public:
  // Keeps a reference to the caller's list, so the texts outlive the reporter, which the factory's
  // caller owns and destroys.
  explicit RecordedProgress(std::vector<std::string> &texts) : texts_(texts) {}
  void updateIndicatorText(const IString &text, int) override { texts_.push_back(text.str()); }
  void restartIndicator(int) override {}
  void closeProgressWindow() override {}

private:
  std::vector<std::string> &texts_;
};

TEST_F(Operations, FillShowsProgressOnlyFromTenSteps)
{
  std::vector<double> maxima;
  std::vector<std::string> texts;
  // Installed before startPass(), because the progress windows to be recorded are opened while the
  // pass is built.
  kvt::descriptor::setProgressFactory([&](double maximum, int) -> std::unique_ptr<kvt::descriptor::ProgressReporter> {
    maxima.push_back(maximum);
    return std::make_unique<RecordedProgress>(texts);
  });
  startPass();
  // The factory refers to local variables and must be removed before they go out of scope.
  kvt::descriptor::setProgressFactory({});
  // The last window is the fill's: 2 x (files + products) steps.
  ASSERT_FALSE(maxima.empty());
  // The 2 is the number of products the fixture writes to the descriptor. With 12 files the
  // maximum would be 2 x (12 + 2) = 28.
  EXPECT_EQ(maxima.back(), 2.0 * (medium.fileCount() + 2));
  ASSERT_FALSE(texts.empty());
  EXPECT_NE(texts.back().find("  Adding the item lists to the windows..."), std::string::npos) << texts.back();
  // Searching backwards from position 0 can match only at the beginning, so this tests for the
  // prefix.
  EXPECT_EQ(texts.back().rfind("Step ", 0), 0u);
}

TEST_F(Operations, StepTextAndFontShrink)
{
  // Only a text at the last step but one is moved on to the final step. 1 of 3 is further away and
  // stays, as does an empty text.
  EXPECT_EQ(AMainWindow::finalStepText("1 of 2"), "2 of 2");
  EXPECT_EQ(AMainWindow::finalStepText("3 of 4"), "4 of 4");
  EXPECT_EQ(AMainWindow::finalStepText("1 of 3"), "1 of 3");
  EXPECT_EQ(AMainWindow::finalStepText(""), "");
  const IFont small("DejaVu Sans", 9);
  // A font that is already small enough comes back unchanged; a large one is reduced until its
  // characters are at most 24 high.
  EXPECT_EQ(AMainWindow::shrunkFont(small), small);
  const IFont large("DejaVu Sans", 40);
  const IFont shrunk = AMainWindow::shrunkFont(large);
  EXPECT_LE(shrunk.maxCharHeight(), 24u);
  EXPECT_LT(shrunk.pointSize(), 40u);
}

TEST_F(Operations, FtpRepositoryNamesItsHostInTheProcessMenu)
{
  ARepository repository;
  repository.setAccessMethod(ARepository::FTP);
  repository.setFtpHost("host.example");
  makeProfile().setUsingLibraryManagement(1);
  // The profile holds a pointer to the local repository, so it is set to null at the end, before
  // the repository is destroyed.
  profile->setRepository(&repository);
  startPass();
  IMenuBar &list = *aProcessListWindow->menuBar();
  EXPECT_EQ(list.itemText(AVaskWindow::ftpItem), "FTP to host.example");
  EXPECT_FALSE(list.containsItem(AVaskWindow::copyItem));
  // The access method shows in the menus of a new pass, so the views are taken down and built
  // again with the same profile.
  endPass();
  repository.setAccessMethod(ARepository::LOCAL);
  startPass();
  EXPECT_TRUE(aProcessListWindow->menuBar()->containsItem(AVaskWindow::copyItem));
  EXPECT_FALSE(aProcessListWindow->menuBar()->containsItem(AVaskWindow::ftpItem));
  endPass();
  profile->setRepository(nullptr);
}

TEST_F(Operations, ViewRectangleStoredUnlessMaximised)
{
  startPass();
  AVaskWindow &shelves = *aShelfViewWindow;
  const IRectangle moved(40, 50, 640, 500);
  shelves.moveSizeTo(moved);
  ASSERT_TRUE(waitUntil([&] { return vaskProfile->viewWinRectangle() == moved; }));
  shelves.maximize();
  kvt::uitest::settle();
  EXPECT_TRUE(waitUntil([&] { return shelves.isMaximized(); }));
  // Lets outstanding size events run, so that a maximised rectangle stored by mistake would show
  // in the next check.
  kvt::uitest::settle();
  EXPECT_EQ(vaskProfile->viewWinRectangle(), moved);
  const IRectangle listRect(10, 20, 510, 320);
  aProcessListWindow->moveSizeTo(listRect);
  // The process list has a rectangle of its own in the profile, separate from the one the views
  // store.
  ASSERT_TRUE(waitUntil([&] { return vaskProfile->targWinRectangle() == listRect; }));
}

} // namespace
