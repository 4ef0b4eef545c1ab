// The Process List's Copy and FTP commands over a sample medium, offscreen:
// the options window, the copy into real directories (stand-alone and into
// a PC repository under library management) and the FTP process against
// the FTP peer (pyftpdlib); the controller hides the views while a
// transfer runs and shows them again, redrawn, when it ends.
#include <algorithm>
#include <filesystem>
#include <fstream>

#include "foundation/fileobject.h"
#include "peers/peerprocess.h"
#include "platform/ui/icnrtest.h"
#include "platform/ui/ientryfield.h"
#include "platform/ui/imenu.h"
#include "platform/ui/imessagebox.h"
#include "platform/ui/istatictext.h"
#include "receiver/avaskcontainer.h"
#include "receiver/receiverglobals.h"
#include "receiver/views/afileviewwindow.h"
#include "receiver/views/aprocesslistwindow.h"
#include "receiver/views/ashelfviewwindow.h"
#include "receivertestsupport.h"
#include "repository/acatalog.h"
#include "repository/acatalogobjectssets.h"
#include "repository/arepository.h"
#include "transfer/acopywindow.h"
#include "transfer/aprocessoptionswindow.h"
#include "transfer/copyobject.h"
#include "transfer/ftpobject.h"
#include "support/deadline.h"

namespace {

using namespace receivertest;
using kvt::uitest::waitUntil;

constexpr unsigned long modalId = 15000;
constexpr long transferLimitMs = kvt::test::eventDeadlineMs;

std::string readBytes(const fs::path &file)
{
  std::ifstream in(file, std::ios::binary);
  if (!in) return "<missing>";
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The process's threads, without Qt's pooled workers, which the window
// system starts for itself and ends after their idle time.
std::size_t threadCount()
{
  std::size_t n = 0;
  for (const auto &entry : fs::directory_iterator("/proc/self/task"))
    if (readBytes(entry.path() / "comm") != "Thread (pooled)\n") ++n;
  return n;
}

std::string threadNames()
{
  std::string names;
  for (const auto &entry : fs::directory_iterator("/proc/self/task")) names += readBytes(entry.path() / "comm");
  return names;
}

IWindow *modalControl(IFrameWindow &frame, unsigned long offset) { return kvt::uitest::control(frame, modalId + offset); }

// The transfer notifications that a list window published, in order.
class TransferEvents : public IObserver {
public:
  explicit TransferEvents(INotifier &window) : window_(window) { handleNotificationsFor(window_); }
  ~TransferEvents() override { stopHandlingNotificationsFor(window_); }
  IObserver &dispatchNotificationEvent(const INotificationEvent &event) override
  {
    const INotificationId &id = event.notificationId();
    for (const INotificationId *known : {&AVaskWindow::copyStarted, &AVaskWindow::copyComplete,
                                         &AVaskWindow::ftpStarted, &AVaskWindow::ftpComplete})
      if (id == *known) seen.push_back(id);
    return *this;
  }
  std::vector<INotificationId> seen;

private:
  INotifier &window_;
};

class Transfers : public ReceiverTest {
protected:
  // Every object of the view into the Process List, through the view's
  // selection (which the controller clears when the transfer ends).
  void listAll(AVaskWindow &view)
  {
    ICnrCtl &objects = *view.container();
    for (ICnrObj *o : objects.objects()) objects.setSelected(o);
    aProcessListWindow->addSelected(&objects);
    ASSERT_EQ(aProcessListWindow->container()->objectCount(), objects.objectCount());
  }

  // Chooses Copy or FTP in the Process List's menu and waits until the
  // transfer has ended: its completion published, its threads joined, the
  // controller's answer run.
  void runCommand(AProcessListWindow::Transfer transfer)
  {
    const bool copy = transfer == AProcessListWindow::Transfer::copy;
    transferProcess_ = aProcessListWindow->process(transfer);
    threadsBefore_ = threadCount();
    TransferEvents events(*aProcessListWindow);
    kvt::uitest::chooseMenuItem(*aProcessListWindow, copy ? AVaskWindow::copyItem : AVaskWindow::ftpItem);
    auto *engine = dynamic_cast<transferProcessObject *>(transferProcess_);
    ASSERT_TRUE(waitUntil([&] { return events.seen.size() == 2 && engine->waitForEnd(0); }, transferLimitMs));
    kvt::uitest::settle();
    IThread::current().processPendingMsgs();
    // One start, then one completion, of the chosen process.
    EXPECT_EQ(events.seen, (std::vector<INotificationId>{copy ? AVaskWindow::copyStarted : AVaskWindow::ftpStarted,
                                                          copy ? AVaskWindow::copyComplete : AVaskWindow::ftpComplete}));
  }

  // Nothing of the transfer is left: no modal or progress window, no thread.
  void expectNothingLeft()
  {
    EXPECT_EQ(IWindow::windowWithId(modalId, IWindow::desktopWindow()), nullptr);
    // At most as many: a pooled worker may have been counted before Qt
    // named it.
    EXPECT_TRUE(waitUntil([&] { return threadCount() <= threadsBefore_; })) << threadNames();
  }

  // The views the controller shows again after a transfer.
  void expectViewsShownAgain()
  {
    EXPECT_TRUE(aProcessListWindow->isVisible());
    AVaskWindow *active = viewTable[vaskProfile->activeView()];
    EXPECT_TRUE(active->isVisible());
    for (ICnrObj *o : active->container()->objects()) EXPECT_FALSE(active->container()->isSelected(o));
  }

  processObject *transferProcess_ = nullptr;
  std::size_t threadsBefore_ = 0;
};

TEST_F(Transfers, CopyThroughTheOptionsAndDestinationWindows)
{
  startPass();
  ASSERT_EQ(viewTable[vaskProfile->activeView()], aShelfViewWindow);
  listAll(*aShelfViewWindow);
  const fs::path out = dir_.path() / "out";
  // Options: OK with the default log directory. Destinations: out/<type>,
  // typed into the copy window as a user does.
  kvt::uitest::onModal(modalId, [](IFrameWindow &frame) {
    kvt::uitest::click(*modalControl(frame, AProcessOptionsWindow::okOffset));
  });
  bool hiddenWhileCopying = false;
  kvt::uitest::onModal(modalId, [&](IFrameWindow &frame) {
    hiddenWhileCopying = waitUntil([] { return !aProcessListWindow->isVisible(); }) && !aShelfViewWindow->isVisible();
    int k = 0;
    for (const associatedItems &entry : package->itemSet)
      static_cast<IEntryField *>(modalControl(frame, ACopyWindow::destinationOffset + k++))
          ->setText(IString((out / entry.getItem().str()).string()));
    // The user's guide shows the window as a real transfer fills it.
    EXPECT_TRUE(kvt::uitest::grab(frame, screenshotPath("transfer-copy-destination.png")));
    kvt::uitest::click(*modalControl(frame, ACopyWindow::copyOffset));
  });
  kvt::uitest::answerMessageBox(IMessageBox::no, "Do you want to remove");
  runCommand(AProcessListWindow::Transfer::copy);

  EXPECT_TRUE(hiddenWhileCopying);
  expectViewsShownAgain();
  // The shelves bring their indexes and books.
  for (const auto &book : medium.books)
    EXPECT_EQ(readBytes(out / "BOOK" / (book.name + ".BOO")), readBytes(book.file)) << book.name;
  for (const auto &shelf : medium.shelves) {
    EXPECT_EQ(readBytes(out / "BKINDEX" / (shelf.name + ".BKI")), readBytes(shelf.indexFile)) << shelf.name;
    EXPECT_TRUE(fs::exists(out / "BKSHELF" / (shelf.name + ".BKS"))) << shelf.name;
  }
  // The items stay listed (No to the question); the log is where the
  // options window said.
  EXPECT_EQ(aProcessListWindow->container()->objectCount(), medium.shelves.size());
  const std::string log = readBytes(fs::path(transferProcess_->logDirectoryValue().text().str()) / "KVTVASKW.LOG");
  EXPECT_NE(log.find("Files copied on "), std::string::npos) << log;
  expectNothingLeft();
}

// A cancelled options window starts neither process: the views stay, no
// other window opens, nothing is logged.
TEST_F(Transfers, ACancelledOptionsWindowStartsNothing)
{
  struct Row {
    const char *name;
    AProcessListWindow::Transfer transfer;
    bool closeBox;
  } rows[] = {{"copy, Cancel", AProcessListWindow::Transfer::copy, false},
              {"FTP, close box", AProcessListWindow::Transfer::ftp, true}};
  startPass();
  listAll(*aShelfViewWindow);
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    const std::size_t modals = kvt::uitest::modalRuns().size();
    kvt::uitest::onModal(modalId, [&](IFrameWindow &frame) {
      if (row.closeBox) kvt::uitest::pressCloseBox(frame);
      else kvt::uitest::click(*modalControl(frame, AProcessOptionsWindow::cancelOffset));
    });
    if (row.transfer == AProcessListWindow::Transfer::copy) aProcessListWindow->copyProcess();
    else aProcessListWindow->ftpProcess();
    kvt::uitest::settle();
    IThread::current().processPendingMsgs();
    EXPECT_EQ(kvt::uitest::modalRuns().size(), modals + 1);
    EXPECT_TRUE(aProcessListWindow->isVisible());
    EXPECT_TRUE(viewTable[vaskProfile->activeView()]->isVisible());
  }
  EXPECT_FALSE(fs::exists(work() / "KVTVASKW.LOG"));
  EXPECT_EQ(IWindow::windowWithId(modalId, IWindow::desktopWindow()), nullptr);
}

// Under library management with a local PC repository: no options window,
// the files go into the repository's directories and the views show the
// statuses the copy set.
TEST_F(Transfers, ManagedCopyIntoAPcRepositoryShowsTheNewStatuses)
{
  ARepository repository;
  repository.setTitle("Repo");
  repository.setHostType(ARepository::PC);
  repository.setAccessMethod(ARepository::LOCAL);
  const fs::path repo = dir_.path() / "repo";
  repository.setSoftcopyDirectories(IString((repo / "books").string()));
  repository.setShelvesDirectories(IString((repo / "shelves").string()));
  fs::create_directories(repo / "books");
  fs::create_directories(repo / "shelves");
  auto catalog = std::make_unique<ACatalog>(&repository, nullptr);
  repository.setCatalog(catalog.get());
  makeProfile().setUsingLibraryManagement(1);
  profile->setActiveView(1);
  profile->setRepository(&repository);
  startPass();
  listAll(*aFileViewWindow);
  EXPECT_FALSE(aProcessListWindow->menuBar()->containsItem(AVaskWindow::ftpItem));
  kvt::uitest::answerMessageBox(IMessageBox::ok, "Transfer complete");
  runCommand(AProcessListWindow::Transfer::copy);

  expectViewsShownAgain();
  EXPECT_TRUE(kvt::uitest::modalRuns().empty());
  for (const auto &book : medium.books) EXPECT_EQ(readBytes(repo / "books" / (book.name + ".BOO")), readBytes(book.file));
  for (const auto &shelf : medium.shelves) EXPECT_TRUE(fs::exists(repo / "shelves" / (shelf.name + ".BKS")));
  // The Files view shows what the copy set, without a new reading.
  const auto shown = kvt::uitest::shownTexts(*aFileViewWindow->container(), aFileViewWindow->column(AVaskWindow::statusColumn));
  ASSERT_EQ(shown.size(), aFileViewWindow->container()->objectCount());
  for (const IString &status : shown) EXPECT_EQ(status, "Installed");
  EXPECT_EQ(catalog->fileObjectsSet()->numberOfElements(), aFileViewWindow->container()->objectCount());
  // Under library management the process empties the Process List, which
  // counts again.
  EXPECT_EQ(aProcessListWindow->container()->objectCount(), 0u);
  EXPECT_EQ(aProcessListWindow->positionField()->text(), "         0 of 0");
  kvt::uitest::grab(*aFileViewWindow, screenshotPath("receiver_files_after_managed_copy.png"));
  expectNothingLeft();
  endPass();
  profile->setRepository(nullptr);
  repository.setCatalog(nullptr);
}

// FTP to a UNIX host: options, Open Remote Connection, Prepare for Transfer
// and Confirm Destination System each go on with Next.
TEST_F(Transfers, FtpToTheFtpPeerThroughItsWindows)
{
  const fs::path root = dir_.path() / "host";
  fs::create_directories(root);
  std::unique_ptr<kvt::test::PeerProcess> peer = kvt::test::startFtpPeer(root, "unix");
  makeProfile().setFtpHost("127.0.0.1");
  profile->setFtpPort(IString(unsigned(peer->port())));
  profile->setFtpUserid(kvt::test::kPeerFtpUser);
  profile->setFtpPassword(kvt::test::kPeerFtpPassword);
  startPass();
  listAll(*aFileViewWindow);
  aProcessListWindow->ftpProcessObject()->setSessionTimeLimits(kvt::test::eventDeadlineMs, kvt::test::eventDeadlineMs);
  bool hiddenWhileSending = false;
  kvt::uitest::onModal(modalId, [&](IFrameWindow &frame) {
    kvt::uitest::click(*modalControl(frame, AProcessOptionsWindow::okOffset));
  });
  // Next of the connect, prepare and destination windows.
  for (unsigned long next : {1ul, 23ul, 9ul})
    kvt::uitest::onModal(ftpObject::windowId, [&, next](IFrameWindow &frame) {
      if (next == 1) hiddenWhileSending = waitUntil([] { return !aProcessListWindow->isVisible(); });
      kvt::uitest::click(*kvt::uitest::control(frame, frame.id() + next));
    });
  kvt::uitest::answerMessageBox(IMessageBox::no, "Do you want to remove");
  runCommand(AProcessListWindow::Transfer::ftp);

  EXPECT_TRUE(hiddenWhileSending);
  expectViewsShownAgain();
  EXPECT_EQ(aProcessListWindow->ftpProcessObject()->ftpSession(), nullptr);
  for (const auto &book : medium.books) {
    std::string name = book.name + ".boo";
    for (char &c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(readBytes(root / name), readBytes(book.file)) << name;
  }
  const std::vector<std::string> commands = peer->logLines();
  EXPECT_NE(std::find(commands.begin(), commands.end(), "QUIT"), commands.end());
  expectNothingLeft();
}

} // namespace
