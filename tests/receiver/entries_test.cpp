// The entry functions run on a suite thread of their own, as a program's
// primary thread or a librarian job runs them, over a sample medium: a pass
// shown and closed, Refresh running a second pass, and a descriptor that
// cannot be read.
#include <atomic>
#include <fstream>
#include <functional>
#include <memory>
#include <iterator>
#include <string>

#include "descriptor/descriptorservices.h"
#include "platform/os/ithread.h"
#include "platform/ui/iapplication.h"
#include "platform/ui/screens.h"
#include "platform/ui/imessagebox.h"
#include "platform/ui/uitest.h"
#include "platform/os/profilestore.h"
#include "foundation/fileobject.h"
#include "foundation/groupobject.h"
#include "foundation/prodobject.h"
#include "receiver/avaskwindow.h"
#include "receiver/views/aprocesslistwindow.h"
#include "receiver/receiverentry.h"
#include "receiver/receiverglobals.h"
#include "receivertestsupport.h"
#include "support/deadline.h"
#include "support/immutablefile.h"

namespace {

using namespace receivertest;
using kvt::uitest::waitUntil;

class Entries : public ReceiverTest {
protected:
  Entries()
  {
    // The stored profile names the sample medium, as tools/run.sh sets it.
    AProfileObject &p = makeProfile();
    p.setValid(1);
    p.writeProfile();
    profile.reset();
    vaskProfile = nullptr;
    kvt::uitest::enableScripts([](const std::string &) {});
    kvt::descriptor::setMessageAsker([](IWindow *, const IString &, kvt::descriptor::MessageButtons,
                                        kvt::descriptor::MessageIcon) { return kvt::descriptor::MessageAnswer::Cancel; });
  }
  ~Entries() override
  {
    kvt::descriptor::setMessageAsker({});
    kvt::descriptor::setProfileSource({});
    delete package;
    package = nullptr;
  }

  // A value read on the entry's thread while its loop runs (the views
  // belong to that thread and change between passes).
  template <class T> T onEntryThread(const IThread &thread, std::function<T()> read)
  {
    auto result = std::make_shared<std::atomic<T>>(T());
    auto done = std::make_shared<std::atomic<bool>>(false);
    thread.postTask([=] {
      *result = read();
      *done = true;
    });
    EXPECT_TRUE(waitUntil([&] { return done->load(); }));
    return result->load();
  }
  static unsigned long shownShelvesHandle()
  {
    return viewTable[2] && viewTable[2]->isVisible() ? viewTable[2]->handle() : 0ul;
  }

  // A source that is not there: the reader's Retry question is cancelled.
  void unreadableMedium()
  {
    kvt::descriptor::setProfileSource([this] {
      kvt::descriptor::ProfileSettings settings;
      settings.cdromDirectory = AVaskDirectory((dir_.path() / "absent").string());
      settings.descriptorDirectory = settings.cdromDirectory;
      settings.tempDirectory = AVaskDirectory(work().string());
      return settings;
    });
  }

  long long storedActiveView() const
  {
    kvt::os::ProfileStore store("QVX", dir_.path() / "profiles");
    return store.integer("Vaskline", "activeView").value_or(-1);
  }
};

TEST_F(Entries, StandAlonePassShownAndClosed)
{
  std::atomic<int> result{-1};
  IThread thread([&] { result = mainVASK(0, nullptr); }, true);
  IWindow *shelves = kvt::uitest::topLevel(17000);
  ASSERT_NE(shelves, nullptr);
  ASSERT_TRUE(waitUntil([&] { return onEntryThread<bool>(thread, [] { return aProcessListWindow && aProcessListWindow->isVisible(); }); }));
  // Refresh: a second pass with new views.
  const unsigned long first = onEntryThread<unsigned long>(thread, shownShelvesHandle);
  ASSERT_NE(first, 0ul);
  shelves->postEvent(IWindow::commandEvent, IEventParameter1(AVaskWindow::refreshItem));
  ASSERT_TRUE(waitUntil([&] {
    const unsigned long now = onEntryThread<unsigned long>(thread, shownShelvesHandle);
    return now != 0 && now != first;
  }));
  // Open another source, cancelled: the pass goes on; confirmed: a new pass.
  const unsigned long second = onEntryThread<unsigned long>(thread, shownShelvesHandle);
  std::atomic<int> dialogs{0};
  kvt::uitest::onModal(15000, [&](IFrameWindow &frame) {
    ++dialogs;
    frame.dismiss(0);
  });
  thread.postTask([] { viewTable[2]->postEvent(IWindow::commandEvent, IEventParameter1(AVaskWindow::openSourceItem)); });
  ASSERT_TRUE(waitUntil([&] { return dialogs == 1; }));
  EXPECT_EQ(onEntryThread<unsigned long>(thread, shownShelvesHandle), second);
  kvt::uitest::onModal(15000, [&](IFrameWindow &frame) {
    ++dialogs;
    frame.dismiss(1);
  });
  thread.postTask([] { viewTable[2]->postEvent(IWindow::commandEvent, IEventParameter1(AVaskWindow::openSourceItem)); });
  ASSERT_TRUE(waitUntil([&] {
    const unsigned long now = onEntryThread<unsigned long>(thread, shownShelvesHandle);
    return dialogs == 2 && now != 0 && now != second;
  }));

  // Switch to the Files view, then close: the pass and the entry end, and
  // the profile is written with the view.
  thread.postTask([] { viewTable[2]->postEvent(IWindow::commandEvent, IEventParameter1(AVaskWindow::filesItem)); });
  ASSERT_TRUE(waitUntil([&] { return onEntryThread<bool>(thread, [] { return vaskProfile->activeView() == 1; }); }));
  // The frame's close box: the controller ends the pass, the frame stays
  // until then.
  IWindow *files = onEntryThread<IWindow *>(thread, [] { return static_cast<IWindow *>(viewTable[1]); });
  kvt::uitest::pressCloseBox(*files);
  ASSERT_TRUE(thread.waitFor(kvt::test::eventDeadlineMs));
  EXPECT_EQ(result, 0);
  EXPECT_EQ(aDescriptor, nullptr);
  EXPECT_NE(package, nullptr);  // the last package stays
  EXPECT_EQ(storedActiveView(), 1);
}

// A Refresh whose settings the store refuses (its file cannot be replaced):
// the next pass goes on with the settings the user left, as the refusal's
// box says, not with those the store still holds.
TEST_F(Entries, ARefreshWhoseSettingsTheStoreRefusesGoesOnWithThem)
{
  kvt::uitest::answerMessageBox(IMessageBox::ok, "The settings cannot be stored");
  std::atomic<int> result{-1};
  IThread thread([&] { result = mainVASK(0, nullptr); }, true);
  IWindow *shelves = kvt::uitest::topLevel(17000);
  ASSERT_NE(shelves, nullptr);
  ASSERT_TRUE(waitUntil([&] { return onEntryThread<bool>(thread, [] { return aProcessListWindow && aProcessListWindow->isVisible(); }); }));
  const long storedView = storedActiveView();
  // The Files view, then the store's file made immutable.
  thread.postTask([] { viewTable[2]->postEvent(IWindow::commandEvent, IEventParameter1(AVaskWindow::filesItem)); });
  ASSERT_TRUE(waitUntil([&] { return onEntryThread<bool>(thread, [] { return vaskProfile->activeView() == 1; }); }));
  ASSERT_NE(storedView, 1);
  const kvt::test::ImmutableFile refusing(kvt::os::ProfileStore("QVX", dir_.path() / "profiles").filePath());
  if (!refusing.made()) {
    kvt::uitest::pressCloseBox(*onEntryThread<IWindow *>(thread, [] { return static_cast<IWindow *>(viewTable[1]); }));
    ASSERT_TRUE(thread.waitFor(kvt::test::eventDeadlineMs));
    GTEST_SKIP() << "this file system or user cannot make a file immutable";
  }
  const unsigned long before = onEntryThread<unsigned long>(thread, [] { return viewTable[1]->handle(); });
  thread.postTask([] { viewTable[1]->postEvent(IWindow::commandEvent, IEventParameter1(AVaskWindow::refreshItem)); });
  // The next pass shows the Files view again.
  ASSERT_TRUE(waitUntil([&] {
    return onEntryThread<bool>(thread, [&] {
      return vaskProfile && viewTable[1] && viewTable[1]->isVisible() && viewTable[1]->handle() != before;
    });
  }));
  EXPECT_EQ(onEntryThread<long>(thread, [] { return long(vaskProfile->activeView()); }), 1);
  EXPECT_EQ(storedActiveView(), storedView);
  kvt::uitest::pressCloseBox(*onEntryThread<IWindow *>(thread, [] { return static_cast<IWindow *>(viewTable[1]); }));
  ASSERT_TRUE(thread.waitFor(kvt::test::eventDeadlineMs));
  EXPECT_EQ(result, 0);
}

TEST_F(Entries, F3ClosesTheViewAndEndsTheRun)
{
  std::atomic<int> result{-1};
  IThread thread([&] { result = mainVASK(0, nullptr); }, true);
  ASSERT_TRUE(waitUntil([&] { return onEntryThread<unsigned long>(thread, shownShelvesHandle) != 0; }));
  IWindow *shelves = onEntryThread<IWindow *>(thread, [] { return static_cast<IWindow *>(viewTable[2]); });
  kvt::uitest::pressAccelerator(*shelves, "F3");
  ASSERT_TRUE(thread.waitFor(kvt::test::eventDeadlineMs));
  EXPECT_EQ(result, 0);
}

TEST_F(Entries, UnreadableDescriptorEndsTheRunAsFailed)
{
  unreadableMedium();
  std::atomic<bool> returned{false};
  IThread thread([&] {
    mainVASK(0, nullptr);
    returned = true;
  }, true);
  const bool ended = thread.waitFor(kvt::test::eventDeadlineMs);
  ASSERT_TRUE(ended);
  EXPECT_FALSE(returned);
  EXPECT_EQ(thread.exitCode(), 1);
  EXPECT_EQ(aProcessListWindow, nullptr);
  EXPECT_EQ(aDescriptor, nullptr);
}

TEST_F(Entries, NoMediumAsksForTheSourceAndSearchesNothing)
{
  // An empty profile store, no medium named, none beside the program: the
  // source location window opens before anything is searched; cancelled, the
  // run ends.
  kvt::os::ProfileStore("QVX", dir_.path() / "profiles").removeApplication("Vaskline");
  std::atomic<int> dialogs{0};
  kvt::uitest::onModal(15000, [&](IFrameWindow &frame) {
    ++dialogs;
    frame.dismiss(0);
  });
  std::atomic<bool> returned{false};
  IThread thread([&] {
    mainVASK(0, nullptr);
    returned = true;
  }, true);
  ASSERT_TRUE(thread.waitFor(kvt::test::eventDeadlineMs));
  EXPECT_FALSE(returned);
  EXPECT_EQ(thread.exitCode(), 0);
  EXPECT_EQ(dialogs, 1);
  EXPECT_EQ(aDescriptor, nullptr);
  EXPECT_EQ(aProcessListWindow, nullptr);
}

TEST_F(Entries, MediumOnTheCommandLineShowsItsViewsAndLeavesTheCurrentDirectoryAlone)
{
  // A fresh profile store and a current directory the run may not write.
  kvt::os::ProfileStore("QVX", dir_.path() / "profiles").removeApplication("Vaskline");
  const fs::path cwd = dir_.path() / "readonly";
  fs::create_directories(cwd);
  fs::permissions(cwd, fs::perms::owner_read | fs::perms::owner_exec);
  const fs::path previous = fs::current_path();
  fs::current_path(cwd);
  std::string program = "kvtvask", mediumArgument = cd().string();
  char *argv[] = {program.data(), mediumArgument.data(), nullptr};
  IApplication::current().setArgs(2, argv);

  std::atomic<int> result{-1};
  IThread thread([&] { result = mainVASK(0, nullptr); }, true);
  ASSERT_TRUE(waitUntil([&] { return onEntryThread<unsigned long>(thread, shownShelvesHandle) != 0; }));
  IWindow *shelves = onEntryThread<IWindow *>(thread, [] { return static_cast<IWindow *>(viewTable[2]); });
  kvt::uitest::pressAccelerator(*shelves, "F3");
  ASSERT_TRUE(thread.waitFor(kvt::test::eventDeadlineMs));
  IApplication::current().setArgs(0, nullptr);
  fs::current_path(previous);
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(fs::is_empty(cwd));
  fs::permissions(cwd, fs::perms::owner_all);
  // The medium of one run is not remembered as the source.
  kvt::os::ProfileStore store("QVX", dir_.path() / "profiles");
  EXPECT_FALSE(store.text("Vaskline", "cdromDirectory").has_value());
}

TEST_F(Entries, DirectoryArgumentWinsOverAStoredSiteForTheRun)
{
  // The stored source is a site that answers nothing; the medium on the
  // command line is read instead, and the stored choice stays.
  {
    kvt::os::ProfileStore store("QVX", dir_.path() / "profiles");
    store.removeKey("Vaskline", "cdromDirectory");
    store.setInteger("Vaskline", "InternetFlag", 1);
    store.setText("Vaskline", "internetAddrDirectory", "http://127.0.0.1:1/site");
  }
  std::string program = "kvtvask", mediumArgument = cd().string();
  char *argv[] = {program.data(), mediumArgument.data(), nullptr};
  IApplication::current().setArgs(2, argv);
  std::atomic<int> result{-1};
  IThread thread([&] { result = mainVASK(0, nullptr); }, true);
  const bool shown = waitUntil([&] { return onEntryThread<unsigned long>(thread, shownShelvesHandle) != 0; });
  if (shown) {
    EXPECT_EQ(onEntryThread<int>(thread, [] { return vaskProfile->usingInternet(); }), 0);
    IWindow *shelves = onEntryThread<IWindow *>(thread, [] { return static_cast<IWindow *>(viewTable[2]); });
    kvt::uitest::pressAccelerator(*shelves, "F3");
  }
  ASSERT_TRUE(thread.waitFor(kvt::test::eventDeadlineMs));
  IApplication::current().setArgs(0, nullptr);
  EXPECT_TRUE(shown) << "the medium's views were not shown";
  EXPECT_EQ(result, 0);
  kvt::os::ProfileStore store("QVX", dir_.path() / "profiles");
  EXPECT_EQ(store.integer("Vaskline", "InternetFlag"), 1);
  EXPECT_EQ(store.text("Vaskline", "internetAddrDirectory"), "http://127.0.0.1:1/site");
  EXPECT_FALSE(store.text("Vaskline", "cdromDirectory").has_value());
}

TEST_F(Entries, AStoredAddressThatCannotBeUsedIsNamedOnceAndTheRunStarts)
{
  // An earlier version stored a mistyped address, with its password; the
  // stored medium is the sample's.
  {
    kvt::os::ProfileStore store("QVX", dir_.path() / "profiles");
    store.setInteger("Vaskline", "InternetFlag", 1);
    store.setText("Vaskline", "internetAddrDirectory", "ftp//u:Sek1@host/x");
  }
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    kvt::uitest::resetScripts();
    kvt::uitest::enableScripts([](const std::string &) {});
    kvt::uitest::answerMessageBox(IMessageBox::ok, "ftp//u@host/x");
    std::atomic<int> dialogs{0};
    kvt::uitest::onModal(15000, [&](IFrameWindow &frame) {
      ++dialogs;
      frame.dismiss(1);
    });
    kvt::uitest::grabPopUps([](const IString &text) {
      return text.indexOf("left out") ? (fs::current_path() / "unusable-start-address.png").string() : std::string();
    });
    std::atomic<int> result{-1};
    IThread thread([&] { result = mainVASK(0, nullptr); }, true);
    const bool shown = waitUntil([&] {
      return !thread.isStarted() || onEntryThread<unsigned long>(thread, shownShelvesHandle) != 0;
    });
    if (shown && thread.isStarted()) {
      IWindow *shelves = onEntryThread<IWindow *>(thread, [] { return static_cast<IWindow *>(viewTable[2]); });
      kvt::uitest::pressAccelerator(*shelves, "F3");
    }
    ASSERT_TRUE(thread.waitFor(kvt::test::eventDeadlineMs));
    kvt::uitest::grabPopUps({});
    EXPECT_EQ(result, 0) << "exit code " << thread.exitCode();
    const auto boxes = kvt::uitest::messageBoxes();
    if (run == 1) {
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0].text.str(), "The internet address ftp//u@host/x does not begin with a scheme and \"://\".\n\n"
                                     "The address is left out of the list of addresses; choose where the files to "
                                     "install come from.");
      EXPECT_EQ(dialogs, 1) << "the source location window opens";
    } else {
      EXPECT_TRUE(boxes.empty()) << boxes.front().text.str();
      EXPECT_EQ(dialogs, 0);
    }
  }
  kvt::os::ProfileStore store("QVX", dir_.path() / "profiles");
  EXPECT_FALSE(store.text("Vaskline", "internetAddrDirectory").has_value());
  EXPECT_EQ(store.integer("Vaskline", "InternetFlag"), 0);
}

// What an editor that saves UTF-8 does to bytes that are no UTF-8.
std::string savedAsUtf8(const std::string &bytes)
{
  std::string out;
  for (const char ch : bytes) {
    if (static_cast<unsigned char>(ch) < 0x80) out += ch;
    else out += "\xef\xbf\xbd";
  }
  return out;
}

TEST_F(Entries, AHandEditedProfileStartsOnTheScreen)
{
  // Window rectangles in the binary form of earlier stores, which an
  // editor saved as UTF-8 (as a user does who sets the help viewer).
  const ISize desktop = IWindow::desktopWindow()->size();
  {
    kvt::os::ProfileStore store("QVX", dir_.path() / "profiles");
    store.setInteger("Vaskline", "desktopWidth", desktop.width());
    store.setInteger("Vaskline", "desktopHeight", desktop.height());
    store.setText("Vaskline", "viewWinRect", AProfileObject::rectangleBytes(IRectangle(IPoint(200, 150), ISize(400, 300))));
    store.setText("Vaskline", "targWinRect", AProfileObject::rectangleBytes(IRectangle(IPoint(1, 200), ISize(300, 200))));
  }
  const fs::path file = dir_.path() / "profiles/QVX.profile";
  std::string text;
  {
    std::ifstream in(file, std::ios::binary);
    text.assign(std::istreambuf_iterator<char>(in), {});
  }
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << savedAsUtf8(text);
  }

  std::atomic<int> result{-1};
  IThread thread([&] { result = mainVASK(0, nullptr); }, true);
  ASSERT_TRUE(waitUntil([&] { return onEntryThread<unsigned long>(thread, shownShelvesHandle) != 0; }));
  ASSERT_TRUE(waitUntil([&] { return onEntryThread<bool>(thread, [] { return aProcessListWindow && aProcessListWindow->isVisible(); }); }));
  IWindow *shelves = onEntryThread<IWindow *>(thread, [] { return static_cast<IWindow *>(viewTable[2]); });
  IWindow *process = onEntryThread<IWindow *>(thread, [] { return static_cast<IWindow *>(aProcessListWindow); });
  for (IWindow *window : {shelves, process}) {
    const IRectangle placed = window->rect();
    EXPECT_TRUE(kvt::ui::liesOnAScreen(placed))
        << placed.left() << " " << placed.bottom() << " " << placed.width() << "x" << placed.height();
  }
  kvt::uitest::pressAccelerator(*shelves, "F3");
  ASSERT_TRUE(thread.waitFor(kvt::test::eventDeadlineMs));
  EXPECT_EQ(result, 0);
  // Written back as text, which an editor keeps.
  kvt::os::ProfileStore store("QVX", dir_.path() / "profiles");
  IRectangle stored;
  EXPECT_TRUE(AProfileObject::rectangleFromText(store.text("Vaskline", "viewWinRect").value_or(""), stored));
  EXPECT_TRUE(AProfileObject::rectangleFromText(store.text("Vaskline", "targWinRect").value_or(""), stored));
}

TEST_F(Entries, LibraryManagementReturnsAfterAnUnreadableDescriptor)
{
  unreadableMedium();
  AProfileObject &p = makeProfile();
  p.setUsingLibraryManagement(1);
  std::atomic<int> result{-1};
  IThread thread([&] { result = mainLibraryManagement(nullptr); }, true);
  ASSERT_TRUE(thread.waitFor(kvt::test::eventDeadlineMs));
  EXPECT_EQ(result, 0);
  EXPECT_EQ(aDescriptor, nullptr);
}

} // namespace

namespace {

// Two library-management runs in one process, as two "Install softcopy" jobs
// of one librarian: the first run's package is freed by the second (a leak
// shows under the leak checker), and a run that ends through the
// application's exit leaves no descriptor behind.
TEST_F(Entries, LibraryManagementFreesWhatEachRunMade)
{
  unreadableMedium();
  AProfileObject &p = makeProfile();
  p.setUsingLibraryManagement(1);
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    IThread thread([&] { mainLibraryManagement(nullptr); }, true);
    ASSERT_TRUE(thread.waitFor(kvt::test::eventDeadlineMs));
    EXPECT_EQ(aDescriptor, nullptr);
  }

  // A view that cannot be made: the run ends through the application's
  // exit, and the descriptor read for it goes all the same.
  kvt::descriptor::setProfileSource({});
  kvt::uitest::failWindowCreation(16000);  // the first view
  std::atomic<bool> returned{false};
  IThread thread([&] {
    mainLibraryManagement(nullptr);
    returned = true;
  }, true);
  ASSERT_TRUE(thread.waitFor(kvt::test::eventDeadlineMs));
  EXPECT_FALSE(returned);
  EXPECT_EQ(thread.exitCode(), 1);
  EXPECT_EQ(aDescriptor, nullptr);
}

} // namespace
