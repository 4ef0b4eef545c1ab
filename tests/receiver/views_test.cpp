// The controller and the five views over a sample medium, offscreen: what
// the fill puts where, switching views, the Process List's additions and
// removals, save as through the menu, and screenshots of each window.
#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QTreeView>

#include <atomic>
#include <fstream>

#include "foundation/fileobject.h"
#include "foundation/groupobject.h"
#include "foundation/prodobject.h"
#include "platform/ui/icnrtest.h"
#include "platform/ui/icontainercolumn.h"
#include "platform/ui/imenu.h"
#include "platform/ui/imessagebox.h"
#include "platform/ui/internal/windowstate.h"
#include "platform/ui/internal/uiservice.h"
#include "platform/ui/istatictext.h"
#include "receiver/avaskcontainer.h"
#include "receiver/receiverglobals.h"
#include "receiver/views/afileviewwindow.h"
#include "receiver/views/aprocesslistwindow.h"
#include "receiver/views/aproductviewwindow.h"
#include "receiver/views/ashelfviewwindow.h"
#include "receiver/views/atreeviewwindow.h"
#include "receivertestsupport.h"
#include "repository/acatalog.h"
#include "repository/acatalogfileobject.h"
#include "repository/acataloggroupobject.h"
#include "repository/acatalogobjectssets.h"
#include "repository/arepository.h"

namespace {

using namespace receivertest;
using kvt::uitest::waitUntil;

std::string readText(const fs::path &file)
{
  // Binary mode keeps each CR LF as it stands in the file, which the save-as test looks for. A
  // file that cannot be opened gives an empty string and no error here, so the caller's comparison
  // has to notice it.
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs what the window system queued for this thread's windows.
void drainOwnerQueue()
{
  // Settling comes before the messages are run, so that what it brings into this thread's queue is
  // worked off in the same call.
  kvt::uitest::settle();
  IThread::current().processPendingMsgs();
}

// Looks at the newest box alone and answers false while there is none, so it can be polled with
// waitUntil before any box has come up. An earlier box with the same text does not count once
// another has followed it.
bool lastMessageHas(const std::string &part)
{
  const auto boxes = kvt::uitest::messageBoxes();
  return !boxes.empty() && boxes.back().text.str().find(part) != std::string::npos;
}

class Views : public ReceiverTest {};

TEST_F(Views, FillPutsThePackageIntoTheFourViews)
{
  startPass();
  EXPECT_EQ(aProductViewWindow->container()->objectCount(), 2u);
  EXPECT_EQ(aShelfViewWindow->container()->objectCount(), 3u);
  EXPECT_EQ(aFileViewWindow->container()->objectCount(), static_cast<unsigned long>(medium.fileCount()));
  // Product 1 holds shelves 1 and 3, product 2 shelf 2 and the shared
  // shelf 3 a second time, as a copy with its own files below it; a book
  // that shelves 1 and 2 share stands as a copy under shelf 2.
  ICnrCtl &tree = *aTreeViewWindow->container();
  // Without an argument childObjects gives the top level of the tree, here the two products. With
  // an object it gives what stands directly below that object.
  const auto products = tree.childObjects();
  ASSERT_EQ(products.size(), 2u);
  const auto first = tree.childObjects(products[0]);
  const auto second = tree.childObjects(products[1]);
  ASSERT_EQ(first.size(), 2u);
  ASSERT_EQ(second.size(), 2u);
  auto *shelf3 = dynamic_cast<groupObject *>(aShelfViewWindow->container()->objects()[2]);
  // Pointers are compared, not names: the first product holds the very object of the Shelves View,
  // while the second must hold another object with the same group name. The Process List relies on
  // this difference, as it tells objects apart by identity.
  EXPECT_EQ(first[1], shelf3);
  auto *copy = dynamic_cast<groupObject *>(second[1]);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, shelf3);
  EXPECT_EQ(copy->groupName(), shelf3->groupName());
  EXPECT_EQ(tree.childObjects(copy).size(), shelf3->fileList.numberOfElements());
  for (ICnrObj *file : tree.childObjects(copy)) EXPECT_FALSE(aFileViewWindow->container()->containsObject(file));
  // objectCount takes in every level of the tree, not just the top. The 2 stands for the products
  // and the 4 for the shelf entries, two below each product as asserted above; the rest are the
  // entries further down.
  EXPECT_EQ(tree.objectCount(), 2u + 4u + 2u * 3u + static_cast<unsigned long>(medium.books.size()) + 1u + 4u);
  // The Process List shows first, behind the view the profile names
  // (Shelves by default): zero of zero.
  EXPECT_TRUE(aProcessListWindow->isVisible());
  // viewTable is indexed by the profile's view number: 0 Process List, 1 Files, 2 Shelves, 3
  // Products, 4 tree.
  EXPECT_TRUE(viewTable[vaskProfile->activeView()]->isVisible());
  EXPECT_EQ(aProcessListWindow->positionField()->text(), "         0 of 0");
  EXPECT_EQ(aShelfViewWindow->objectCount(), 3);
  // Titles name the disc and the package.
  EXPECT_EQ(aShelfViewWindow->text(), "VASK - Shelves View: Disc " + package->volNum() + ", Sample softcopy");
  // With this flag set, frameTitle hands the title back as it came, without disc and package.
  descriptor->desFileCreated = 1;
  EXPECT_EQ(AVaskWindow::frameTitle("VASK - Files View"), "VASK - Files View");
}

TEST_F(Views, ActiveViewByProfileAndMode)
{
  struct Row {
    int stored;
    bool managed;
    // Under library management the stored views 3 and 4 give way to 2, because the product and
    // tree views stay empty in that mode. Numbers outside the table, here 7 and -1, also fall back
    // to 2, so viewTable is not indexed out of its range.
    int active;
  } rows[] = {{0, false, 0}, {3, false, 3}, {4, false, 4}, {3, true, 2}, {4, true, 2}, {7, false, 2}, {-1, false, 2}};
  for (const Row &row : rows) {
    SCOPED_TRACE(row.stored);
    makeProfile().setActiveView(row.stored);
    profile->setUsingLibraryManagement(row.managed);
    startPass();
    EXPECT_EQ(vaskProfile->activeView(), row.active);
    EXPECT_TRUE(viewTable[row.active]->isVisible());
    // Each row needs a pass of its own: the view is chosen while a pass starts, so the next row's
    // profile would have no effect on one still running.
    endPass();
  }
}

TEST_F(Views, LibraryManagementFillsOnlyShelvesAndFilesWithStatuses)
{
  makeProfile().setUsingLibraryManagement(1);
  startPass();
  // Only the package's shelves and files are filled in this mode. This matches the active view
  // test, where a stored product or tree view turns into Shelves.
  EXPECT_EQ(aProductViewWindow->container()->objectCount(), 0u);
  EXPECT_EQ(aTreeViewWindow->container()->objectCount(), 0u);
  EXPECT_EQ(aShelfViewWindow->container()->objectCount(), 3u);
  // No catalogue: every book is new or not installed by its own status.
  for (ICnrObj *o : aFileViewWindow->container()->objects()) {
    auto *file = dynamic_cast<fileObject *>(o);
    EXPECT_TRUE(file->chgStat() == "New" || file->chgStat() == "Not installed") << file->chgStat();
  }
  EXPECT_EQ(aShelfViewWindow->column(AVaskWindow::statusColumn)->heading(), "Status");
  // The media lists were merged into the master list in the work directory.
  EXPECT_TRUE(fs::exists(work() / "mastexcp.fil"));
}

TEST_F(Views, SwitchViewKeepsMaximisedOrMovesToTheSavedRectangle)
{
  startPass();
  // Read before anything is maximised or switched, so the later comparison uses the rectangle the
  // profile held at the start.
  const IRectangle saved = vaskProfile->viewWinRectangle();
  aShelfViewWindow->maximize();
  controller->switchView(1);
  EXPECT_TRUE(aFileViewWindow->isMaximized());
  EXPECT_FALSE(aShelfViewWindow->isVisible());
  EXPECT_EQ(vaskProfile->activeView(), 1);
  // A view takes over the maximised state of the one it replaces. Without this restore the product
  // view would come up maximised as well and the saved rectangle would not be used.
  aFileViewWindow->restore();
  controller->switchView(3);
  EXPECT_FALSE(aProductViewWindow->isMaximized());
  // Only the size is compared, not the position. It is polled because the new size need not be
  // there as soon as switchView returns.
  EXPECT_TRUE(waitUntil([&] { return aProductViewWindow->rect().size() == saved.size(); }));
  // The view already shown is shown again.
  controller->switchView(3);
  EXPECT_TRUE(aProductViewWindow->isVisible());
}

TEST_F(Views, ControllerReactsToTheViewsNotifications)
{
  startPass();
  AVaskWindow *shelves = aShelfViewWindow;
  kvt::uitest::chooseMenuItem(*shelves, AVaskWindow::filesItem);
  ASSERT_TRUE(waitUntil([] { return vaskProfile->activeView() == 1; }));
  // A transfer start (1035 FTP, 1036 copy) hides the active view and the
  // Process List; its end (1034 FTP, 1037 copy) brings both back and clears
  // the active view's selection.
  ICnrObj *first = aFileViewWindow->container()->objects().front();
  for (auto [started, complete] : {std::pair{AVaskWindow::copyStartedEvent, AVaskWindow::copyCompleteEvent},
                                   std::pair{AVaskWindow::ftpStartedEvent, AVaskWindow::ftpCompleteEvent}}) {
    SCOPED_TRACE(started);
    // Selected anew in each round, since the end of the previous transfer cleared the selection.
    // Otherwise the last check of the second round would pass without proving anything.
    aFileViewWindow->container()->setSelected(first);
    aProcessListWindow->postEvent(IWindow::commandEvent, IEventParameter1(started));
    // The hidden state must be seen before the end event is posted. If it were skipped, the next
    // wait could be met at once by windows that had not been hidden yet, and the test would miss a
    // start event without effect.
    ASSERT_TRUE(waitUntil([] { return !aFileViewWindow->isVisible() && !aProcessListWindow->isVisible(); }));
    aProcessListWindow->postEvent(IWindow::commandEvent, IEventParameter1(complete));
    ASSERT_TRUE(waitUntil([] { return aFileViewWindow->isVisible() && aProcessListWindow->isVisible(); }));
    EXPECT_FALSE(aFileViewWindow->container()->isSelected(first));
  }
  // Refresh sets the restart flag.
  restart = 0;
  // Dispatched straight to the controller and not posted, so the flag can be checked on the next
  // line without waiting. It is zeroed before, so that the 1 can only come from this call.
  controller->dispatchNotificationEvent(INotificationEvent(AVaskWindow::refresh, *aShelfViewWindow));
  EXPECT_EQ(restart, 1);
}

TEST_F(Views, ProcessListAddsByIdentityOnce)
{
  startPass();
  AVaskWindow &shelves = *aShelfViewWindow;
  auto objects = shelves.container()->objects();
  // The selection is added, a hidden object left out, with one renumbering.
  shelves.container()->setSelected(objects[0]);
  shelves.container()->setSelected(objects[1]);
  // Two shelves are selected and one of them is then hidden, so the menu command must leave a
  // count of 1, not 2.
  shelves.container()->setFiltered(objects[1]);
  kvt::uitest::chooseMenuItem(shelves, AVaskWindow::addItem);
  ASSERT_TRUE(waitUntil([] { return aProcessListWindow->objectCount() == 1; }));
  // The same shelf again (from the tree) is not listed twice; its tree copy
  // is another object and is.
  EXPECT_FALSE(aProcessListWindow->addObject(dynamic_cast<baseObject *>(objects[0]), false));
  ICnrCtl &tree = *aTreeViewWindow->container();
  auto *copy = dynamic_cast<baseObject *>(tree.childObjects(tree.childObjects()[1])[1]);
  ASSERT_NE(copy, objects[2]);
  EXPECT_TRUE(aProcessListWindow->addObject(copy, false));
  EXPECT_TRUE(aProcessListWindow->addObject(dynamic_cast<baseObject *>(objects[2]), false));
  // A drop adds each object once.
  kvt::uitest::answerDropMenus([](const std::vector<IString> &) { return unsigned(IDMCnrItem::copy); });
  kvt::uitest::dropObjects(*aFileViewWindow->container(), {aFileViewWindow->container()->objects()[0]},
                           *aProcessListWindow->container());
  ASSERT_TRUE(waitUntil([&] { return aProcessListWindow->container()->containsObject(aFileViewWindow->container()->objects()[0]); }));
  // The same object dropped again is not listed twice.
  const unsigned long listed = aProcessListWindow->container()->objectCount();
  kvt::uitest::dropObjects(*aFileViewWindow->container(), {aFileViewWindow->container()->objects()[0]},
                           *aProcessListWindow->container());
  kvt::uitest::settle();
  // A count that must stay the same cannot be waited for. The pending work is therefore run to its
  // end first, so that a wrong second entry would already be in the list when the count is
  // compared.
  drainOwnerQueue();
  EXPECT_EQ(aProcessListWindow->container()->objectCount(), listed);
  kvt::uitest::stopAnsweringDropMenus();
  // The window keeps a count for its position field; after menu, direct calls and drops it must
  // still agree with what the container holds.
  EXPECT_EQ(aProcessListWindow->objectCount(), static_cast<int>(aProcessListWindow->container()->objectCount()));
  // Remove with nothing selected in the source: text 10003.
  kvt::uitest::answerMessageBox(IMessageBox::ok, "You must select an item");
  aFileViewWindow->container()->setSelected(aFileViewWindow->container()->objects()[0], false);
  // The argument is the container whose selection names the objects to remove, not the Process
  // List's own. With its only candidate deselected above, the call ends in the message box, whose
  // answer has to be set up beforehand because the box blocks.
  aProcessListWindow->removeSelected(aFileViewWindow->container());
  EXPECT_TRUE(lastMessageHas("You must select an item"));
}

// Return pressed in the container's list, where the keyboard sends it.
void pressReturnIn(const ICnrCtl &container)
{
  // The key must be delivered in the user interface's thread, hence the post. The window state is
  // captured by value, and the widget is read only once the task runs; if there is no widget or no
  // list inside it, the key is dropped silently.
  kvt::ui::post([state = container.windowState()] {
    QWidget *widget = state->widget;
    QWidget *list = widget ? widget->findChild<QTreeView *>() : nullptr;
    if (!list) return;
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    QCoreApplication::sendEvent(list, &press);
  });
}

// Return in the Shelves View with nothing selected says so in a box
// without an owner. While it waits no window of the receiver takes input:
// Return twice more opens no second box, and the Process List is greyed.
TEST_F(Views, ABoxFromAViewsHandlerKeepsTheWindowsFromInputUntilItIsAnswered)
{
  startPass();
  ICnrCtl &shelves = *aShelfViewWindow->container();
  // The cursor on a shelf that is not selected.
  shelves.setCursor(shelves.objects()[0]);
  for (ICnrObj *o : shelves.objects()) shelves.setSelected(o, false);
  ASSERT_TRUE(waitUntil([] { return kvt::uitest::isShown(*aShelfViewWindow) && kvt::uitest::isShown(*aProcessListWindow); }));
  // The scripted answers are switched off so that the box stays open. Left on, they would deal
  // with it before the second thread could look at it.
  kvt::uitest::disableScripts();
  std::vector<IString> boxesOpen;  // what the user finds open, once the box's loop ran the keys
  std::atomic<bool> listLive{true}, done{false};
  IThread views = IThread::current();
  // A second thread plays the user, because the views' thread is held in the box's own loop. It
  // captures the locals by reference, so it must have ended before the test returns.
  IThread user([&] {
    // What the user does while the first box waits.
    if (waitUntil([] { return kvt::uitest::openMessageBoxes().size() == 1; })) {
      pressReturnIn(shelves);
      pressReturnIn(shelves);
      kvt::uitest::settle();
      std::atomic<bool> handled{false};
      // A marker behind the two keys: once the views' thread has run this task inside the box's
      // loop, it has had its turn at what the keys caused. Only then is the number of open boxes
      // worth reading.
      views.postTask([&] { handled = true; });
      waitUntil([&] { return handled.load(); });
      boxesOpen = kvt::uitest::openMessageBoxes();
      listLive = kvt::uitest::isEnabledOnScreen(*aProcessListWindow);
    }
    kvt::ui::post([] {
      // Clicks the default button of each visible box, not just the first, so a wrongly opened
      // second box makes the test fail and not hang. This also runs when the first wait timed out.
      for (QWidget *top : QApplication::topLevelWidgets())
        if (auto *box = qobject_cast<QMessageBox *>(top); box && box->isVisible()) box->defaultButton()->click();
    });
    done = true;
  });
  pressReturnIn(shelves);
  // Both conditions are needed: done is set once the click has been posted, which may be before
  // the box has closed.
  EXPECT_TRUE(waitUntil([&] { return done.load() && kvt::uitest::openMessageBoxes().empty(); }));
  EXPECT_TRUE(user.waitFor(kvt::uitest::eventDeadlineMs));
  kvt::uitest::enableScripts([](const std::string &failure) { ADD_FAILURE() << failure; });
  // Stops the test here if the count is wrong, since the next line reads the first element.
  ASSERT_EQ(boxesOpen.size(), 1u);
  EXPECT_NE(boxesOpen[0].str().find("You must select an item"), std::string::npos) << boxesOpen[0];
  EXPECT_FALSE(listLive.load());
  EXPECT_TRUE(waitUntil([] { return kvt::uitest::isEnabledOnScreen(*aProcessListWindow); }));
}

TEST_F(Views, ProcessListCommandsOnEmptyAndFilledLists)
{
  startPass();
  kvt::uitest::answerMessageBox(IMessageBox::ok, "You must copy items");
  aProcessListWindow->copyProcess();
  EXPECT_TRUE(lastMessageHas("You must copy items"));
  aProcessListWindow->addObject(dynamic_cast<baseObject *>(aFileViewWindow->container()->objects()[0]), false);
  // On a filled list the options window comes first; cancelled, it ends
  // the command.
  kvt::uitest::onModal(15000, [](IFrameWindow &frame) { kvt::uitest::pressCloseBox(frame); });
  aProcessListWindow->ftpProcess();
  ASSERT_EQ(kvt::uitest::modalRuns().size(), 1u);
  EXPECT_EQ(kvt::uitest::modalRuns()[0].id, 15000u);
  // Removing the selection collects it first: all of it goes.
  for (ICnrObj *o : aShelfViewWindow->container()->objects()) aProcessListWindow->addObject(dynamic_cast<baseObject *>(o), false);
  for (ICnrObj *o : aProcessListWindow->container()->objects()) aProcessListWindow->container()->setSelected(o);
  aProcessListWindow->removeFromProcessList();
  // Four objects were listed: the file added before the FTP command and the three shelves.
  // Removing while walking the selection could skip some, so the test selects all of them and
  // expects none to remain.
  EXPECT_EQ(aProcessListWindow->container()->objectCount(), 0u);
  EXPECT_EQ(aProcessListWindow->positionField()->text(), "         0 of 0");
}

TEST_F(Views, MenusByModeAndRepository)
{
  startPass();
  IMenuBar &files = *aFileViewWindow->menuBar();
  EXPECT_FALSE(files.containsItem(AVaskWindow::processMenu));
  EXPECT_EQ(files.itemText(AVaskWindow::statusSortItem), "&New/Changed");
  EXPECT_FALSE(files.containsItem(AVaskWindow::openSourceItem));
  IMenuBar &list = *aProcessListWindow->menuBar();
  EXPECT_TRUE(list.containsItem(AVaskWindow::copyItem));
  EXPECT_TRUE(list.containsItem(AVaskWindow::ftpItem));
  EXPECT_FALSE(list.containsItem(AVaskWindow::nfsItem));
  EXPECT_FALSE(list.containsItem(AVaskWindow::viewsMenu));
  EXPECT_FALSE(aTreeViewWindow->menuBar()->containsItem(AVaskWindow::sortMenu));
  endPass();

  // The menus are fitted to the mode when a pass starts, so each mode is tested with a fresh
  // profile and a new pass, after the previous one has ended.
  makeProfile().setRunningInstalled(1);
  profile->setUsingLibraryManagement(1);
  startPass();
  EXPECT_TRUE(aShelfViewWindow->menuBar()->containsItem(AVaskWindow::openSourceItem));
  EXPECT_TRUE(aShelfViewWindow->menuBar()->containsItem(AVaskWindow::refreshItem));
  EXPECT_TRUE(aShelfViewWindow->menuBar()->containsItem(AVaskWindow::editTitleItem));
  EXPECT_EQ(aShelfViewWindow->menuBar()->itemText(AVaskWindow::statusSortItem), "Status");
  EXPECT_FALSE(aFileViewWindow->menuBar()->containsItem(AVaskWindow::editTitleItem));
  endPass();

  // An internet source: no Open anywhere; the same filter item both ways.
  makeProfile();
  startPass([this] { profile->setUsingInternet(1); });
  for (AVaskWindow *view : viewTable) {
    EXPECT_FALSE(view->menuBar()->containsItem(AVaskWindow::openItem)) << view->id();
    // Views without this item are passed over; where it exists, its text must be the same in each
    // view, key name included.
    if (view->menuBar()->containsItem(AVaskWindow::newOrUpdatedItem)) {
      EXPECT_EQ(view->menuBar()->itemText(AVaskWindow::newOrUpdatedItem), "S&how New or Changed\tCtrl+K");
    }
  }
}

TEST_F(Views, SaveAsWritesTheVisibleObjects)
{
  startPass();
  AVaskWindow &shelves = *aShelfViewWindow;
  const fs::path report = dir_.path() / "shelves.lst";
  auto objects = shelves.container()->objects();
  shelves.container()->setFiltered(objects[2]);
  // The title is longer than one report line holds. Of its 70 letters, 60 stand on the first line
  // after two leading characters; the other 10 and the tail follow on a second line behind three
  // blanks.
  dynamic_cast<baseObject *>(objects[0])->setTitle(std::string(70, 'A') + " tail #1");
  kvt::uitest::answerFileDialog(report.string());
  kvt::uitest::answerMessageBox(IMessageBox::ok, "saved");
  kvt::uitest::chooseMenuItem(shelves, AVaskWindow::saveAsItem);
  ASSERT_TRUE(waitUntil([] { return lastMessageHas("have been saved"); }));
  const std::string text = readText(report);
  EXPECT_EQ(text.substr(2, 60), std::string(60, 'A'));
  EXPECT_NE(text.find("\r\n   AAAAAAAAAA tail #1\r\n"), std::string::npos) << text;
  // Two lines for the wrapped title of the first shelf and one for the second make three line
  // ends. The third shelf is filtered out and adds none.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3);
  EXPECT_EQ(vaskProfile->saveAsFileName(), report.string());

  // Everything filtered out: an empty file, still confirmed.
  for (ICnrObj *o : objects) shelves.container()->setFiltered(o);
  kvt::uitest::answerFileDialog(report.string());
  kvt::uitest::answerMessageBox(IMessageBox::ok, "have been saved");
  shelves.saveAs();
  // The same file held three lines from the first save, so a size of 0 also shows that saving
  // replaces the old content and does not append to it.
  EXPECT_EQ(fs::file_size(report), 0u);
  EXPECT_EQ(kvt::uitest::messageBoxes().back().icon, 1) << "a success says so with the information icon";

  kvt::uitest::answerFileDialog((dir_.path() / "none" / "x.lst").string());
  kvt::uitest::answerMessageBox(IMessageBox::ok, "could not be created");
  shelves.saveAs();
  EXPECT_TRUE(lastMessageHas("could not be created. No such file or directory."));
  EXPECT_EQ(kvt::uitest::messageBoxes().back().icon, 2);

  // One shelf is shown again so that there is something to write. /dev/full can be opened but
  // refuses every write for lack of space, which separates a write error from the create error
  // tested above.
  shelves.container()->setFiltered(objects[0], false);
  kvt::uitest::answerFileDialog("/dev/full");
  kvt::uitest::answerMessageBox(IMessageBox::ok, "Error writing to /dev/full");
  const auto before = kvt::uitest::messageBoxes().size();
  shelves.saveAs();
  // Exactly one more box: the error must not be followed by the message that the objects have been
  // saved.
  EXPECT_EQ(kvt::uitest::messageBoxes().size(), before + 1);
  EXPECT_TRUE(lastMessageHas("Error writing"));
  EXPECT_TRUE(lastMessageHas("No space left on device"));

  // Cancelled: the proposed name stays.
  kvt::uitest::answerFileDialog("");
  shelves.saveAs();
  // The chosen name was stored although writing to it failed, and cancelling the next dialog
  // leaves it in place.
  EXPECT_EQ(vaskProfile->saveAsFileName(), "/dev/full");
}

TEST_F(Views, ScreenshotsOfEachView)
{
  startPass();
  aProcessListWindow->addObject(dynamic_cast<baseObject *>(aShelfViewWindow->container()->objects()[0]), false);
  aProcessListWindow->addObject(dynamic_cast<baseObject *>(aFileViewWindow->container()->objects()[1]), false);
  struct Shot {
    int view;
    const char *png;
  } shots[] = {{0, "processlist.png"}, {1, "filesview.png"}, {2, "shelvesview.png"}, {3, "productsview.png"},
               {4, "treeview.png"}};
  for (const Shot &shot : shots) {
    controller->switchView(shot.view);
    // Expanded for the picture, since a collapsed tree would show only the products.
    if (shot.view == 4) aTreeViewWindow->container()->expandTree();
    kvt::uitest::settle();
    EXPECT_TRUE(kvt::uitest::grab(*viewTable[shot.view], screenshotPath(shot.png)));
  }
  // A contents window of the first product's shelves.
  bool grabbed = false;
  // Set up before viewContents is called, because that call returns only after the contents window
  // has been dismissed. The captured flag stays false if the window never opens, which the last
  // check reports.
  kvt::uitest::onModal(18001, [&](IFrameWindow &frame) {
    kvt::uitest::settle();
    grabbed = kvt::uitest::grab(frame, screenshotPath("contents.png"));
    auto &contents = dynamic_cast<AShelfViewWindow &>(frame);
    EXPECT_EQ(contents.container()->objectCount(), 2u);
    EXPECT_FALSE(contents.menuBar()->containsItem(AVaskWindow::viewsMenu));
    frame.dismiss(0);
  });
  aProductViewWindow->container()->setSelected(aProductViewWindow->container()->objects()[0]);
  aProductViewWindow->viewContents();
  EXPECT_TRUE(grabbed);
}

TEST_F(Views, ScreenshotUnderLibraryManagement)
{
  makeProfile().setUsingLibraryManagement(1);
  startPass();
  controller->switchView(1);
  kvt::uitest::settle();
  EXPECT_TRUE(kvt::uitest::grab(*aFileViewWindow, screenshotPath("filesview_managed.png")));
}

} // namespace

namespace {

using namespace receivertest;

class ManagedFill : public ReceiverTest {};

TEST_F(ManagedFill, StatusesFromTheCatalogueAndTheMediaExceptionLists)
{
  ARepository repository;
  repository.setAccessMethod(ARepository::LOCAL);
  // The test owns the catalogue and the repository only points to it. Being declared later, the
  // catalogue is destroyed first, which is why it is detached at the end.
  auto catalog = std::make_unique<ACatalog>(&repository, nullptr);
  auto *book = new ACatalogFileObject("BOOK0001", "BOO", "BOOK", "BOOK0001", "t", IDate(), IDate(), nullptr, nullptr);
  catalog->fileObjectsSet()->add(book);
  catalog->groupObjectsSet()->add(new ACatalogGroupObject("OLDSHELF", "BKS", "BKSHELF", "OLDSHELF", "t", IDate(), IDate()));
  repository.setCatalog(catalog.get());
  fs::create_directories(cd() / "VASK" / "EXCEPT");
  // The line pairs a name on the medium with an older one. OLDSHELF is in the catalogue and
  // SHELF0003 is not, so shelf 3 must come out as Updated, while SHELF0001, which has no such
  // predecessor, is Not installed.
  std::ofstream(cd() / "VASK" / "EXCEPT" / "media.exc") << "SHELF0003.BKS OLDSHELF.BKS\r\n";
  makeProfile().setUsingLibraryManagement(1);
  profile->setRepository(&repository);
  startPass();
  auto status = [](AVaskWindow &view, const std::string &name) {
    for (ICnrObj *o : view.container()->objects())
      if (auto *b = dynamic_cast<baseObject *>(o); b && b->fileName().str() == name) return b->chgStat().str();
    // A name that is not in the view gives a question mark, so the comparison fails with a
    // readable value. Files are looked up with their extension, shelves without.
    return std::string("?");
  };
  EXPECT_EQ(status(*aFileViewWindow, "BOOK0001.BOO"), "Installed");
  EXPECT_EQ(status(*aFileViewWindow, "BOOK0003.BOO"), "Updated");
  EXPECT_EQ(status(*aFileViewWindow, "SHELF0001.BKI"), "Not installed");
  EXPECT_EQ(status(*aShelfViewWindow, "SHELF0003"), "Updated");
  EXPECT_EQ(status(*aShelfViewWindow, "SHELF0001"), "Not installed");
  EXPECT_EQ(catalog->currentKey(), ACatalog::stubKey);
  // The media list went into the master list.
  std::ifstream master(work() / "mastexcp.fil", std::ios::binary);
  std::string line;
  std::getline(master, line);
  // rfind with position 0 finds the text only at the very start of the line, so this is a prefix
  // test; what follows the pair and its blank is left open.
  EXPECT_EQ(line.rfind("SHELF0003.BKS OLDSHELF.BKS ", 0), 0u) << line;
  endPass();
  // The repository is a local of this test while the profile belongs to the fixture, so the
  // pointer is taken back before the repository goes out of scope.
  profile->setRepository(nullptr);
  repository.setCatalog(nullptr);
}

} // namespace
