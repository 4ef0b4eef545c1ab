// Dialogs and boxes as the window manager sees them: transient for their
// owner, of dialog type, without a minimise action, and kept above the
// owner when the user clicks the owner's title bar.

#include "platform/os/ithread.h"
#include "platform/ui/icommandhandler.h"
#include "platform/ui/iframewindow.h"
#include "platform/ui/imessagebox.h"
#include "platform/ui/internal/uiservice.h"
#include "platform/ui/nativewindow.h"
#include "platform/ui/uitest.h"
#include "support/xdesktop.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <memory>
#include <chrono>
#include <sstream>
#include <thread>

namespace {

using namespace kvt::uitest;
using kvt::test::runProgramOutput;

class Desktop : public ::testing::Test {
protected:
  void SetUp() override
  {
    if (!kvt::test::desktopMissing.empty()) GTEST_SKIP() << kvt::test::desktopMissing;
  }
};

std::string x(std::vector<std::string> args)
{
  return runProgramOutput(args);
}

// The X window of the shown top-level window with exactly this title.
// None shown by the deadline fails the test with what the server holds of
// that name (mapped or not, the window manager's state of it) and whether
// a window manager still runs.
std::string windowNamed(const std::string &title)
{
  const std::string name = "^" + title + "$";
  std::string id;
  if (waitUntil([&] {
        std::istringstream found(x({"xdotool", "search", "--onlyvisible", "--name", name}));
        return static_cast<bool>(found >> id);
      }))
    return id;
  std::ostringstream seen;
  std::istringstream any(x({"xdotool", "search", "--name", name}));
  for (std::string window; any >> window;)
    seen << "\n  window " << window << ": " << x({"xprop", "-id", window, "WM_STATE", "WM_NAME"});
  ADD_FAILURE() << "no shown window named \"" << title << "\"" << seen.str()
                << "\n  root: " << x({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK", "_NET_ACTIVE_WINDOW"});
  return {};
}

// An X window id as xprop prints it ("0x400007").
std::string hexId(const std::string &decimal)
{
  // None found (a slow server): a text no listing holds.
  if (decimal.empty() || decimal.find_first_not_of("0123456789") != std::string::npos) return "none";
  std::ostringstream hex;
  hex << "0x" << std::hex << std::stoul(decimal);
  return hex.str();
}

std::string property(const std::string &window, const std::string &name)
{
  return x({"xprop", "-id", window, name});
}

// The buttons and actions the window asks its frame for (_MOTIF_WM_HINTS:
// flags, functions, decorations, ...).
struct MotifHints {
  unsigned long functions = 0, decorations = 0;
  static constexpr unsigned long functionsGiven = 0x1, minimiseFunction = 0x8, maximiseFunction = 0x10;
  static constexpr unsigned long minimiseButton = 0x20, maximiseButton = 0x40;
  bool minimise() const { return (functions & minimiseFunction) || (decorations & minimiseButton); }
  bool maximise() const { return (functions & maximiseFunction) || (decorations & maximiseButton); }
};

MotifHints motifHints(const std::string &window)
{
  MotifHints hints;
  std::string text = property(window, "_MOTIF_WM_HINTS");
  const auto equals = text.find('=');
  if (equals == std::string::npos) return hints;
  std::replace(text.begin(), text.end(), ',', ' ');
  std::istringstream fields(text.substr(equals + 1));
  unsigned long flags = 0;
  fields >> std::hex >> flags >> hints.functions >> hints.decorations;
  if (!(flags & MotifHints::functionsGiven)) hints.functions = MotifHints::minimiseFunction | MotifHints::maximiseFunction;
  return hints;
}

// The managed windows from bottom to top, as the window manager stacks them.
std::vector<std::string> stacking()
{
  std::string text = x({"xprop", "-root", "_NET_CLIENT_LIST_STACKING"});
  std::vector<std::string> ids;
  const auto hash = text.find('#');
  if (hash == std::string::npos) return ids;
  std::istringstream list(text.substr(hash + 1));
  for (std::string id; list >> id;) {
    if (!id.empty() && id.back() == ',') id.pop_back();
    ids.push_back(id);
  }
  return ids;
}

bool stackedAbove(const std::string &upper, const std::string &lower)
{
  const auto ids = stacking();
  const auto up = std::find(ids.begin(), ids.end(), hexId(upper));
  const auto low = std::find(ids.begin(), ids.end(), hexId(lower));
  return up != ids.end() && low != ids.end() && up > low;
}

// A click on the middle of the window's title bar, as the user activates it.
void clickTitleBar(const std::string &window)
{
  std::istringstream geometry(x({"xdotool", "getwindowgeometry", "--shell", window}));
  int left = 0, top = 0, width = 0;
  for (std::string line; std::getline(geometry, line);) {
    if (line.rfind("X=", 0) == 0) left = std::stoi(line.substr(2));
    if (line.rfind("Y=", 0) == 0) top = std::stoi(line.substr(2));
    if (line.rfind("WIDTH=", 0) == 0) width = std::stoi(line.substr(6));
  }
  // The title bar lies just above the client area. (No --sync: it waits
  // in vain when the pointer is there already.)
  x({"xdotool", "mousemove", std::to_string(left + width / 2), std::to_string(std::max(top - 8, 0)),
     "click", "1"});
}

// Ends the open box as the user does: activates it and presses Escape
// (X delivers keys to the window with the focus, whichever window they are
// sent to). A box that never became active is closed directly, so that
// the test goes on to report what it found.
void endBox(const std::string &box)
{
  const bool active = !box.empty() && waitUntil([&] {
    x({"xdotool", "windowactivate", box});
    std::istringstream id(x({"xdotool", "getactivewindow"}));
    std::string activeId;
    return id >> activeId && activeId == box;
  });
  if (active) {
    x({"xdotool", "key", "Escape"});
    return;
  }
  kvt::ui::post([] {
    for (QWidget *top : QApplication::topLevelWidgets())
      if (top->property("kvtMessageBox").toBool()) top->close();
  });
}

// What the window manager makes of an open box over the owner it should
// have: read, then a click on the owner's title bar, then the box ends.
struct BoxSeen {
  std::string transientFor, type;
  bool aboveAfterClick = false;
};

BoxSeen seeAndEndBox(const std::string &box, const std::string &owner)
{
  BoxSeen seen;
  if (!box.empty()) {
    seen.transientFor = property(box, "WM_TRANSIENT_FOR");
    seen.type = property(box, "_NET_WM_WINDOW_TYPE");
  }
  clickTitleBar(owner);
  seen.aboveAfterClick = waitUntil([&] { return stackedAbove(box, owner); });
  endBox(box);
  return seen;
}

void expectTransientDialog(const BoxSeen &seen, const std::string &owner)
{
  EXPECT_NE(seen.transientFor.find(hexId(owner)), std::string::npos) << seen.transientFor;
  EXPECT_NE(seen.type.find("_NET_WM_WINDOW_TYPE_DIALOG"), std::string::npos) << seen.type;
  EXPECT_TRUE(seen.aboveAfterClick);
}

const IRectangle ownerRect(100, 100, 500, 400);

// Shows and activates the frame: its X window.
std::string showActive(IFrameWindow &frame, const std::string &title)
{
  frame.show();
  frame.setFocus();
  return windowNamed(title);
}

TEST_F(Desktop, AnOwnedFrameIsATransientDialogThatStaysAboveItsOwnerWhenTheOwnerIsClicked)
{
  IFrameWindow owner(16100, nullptr, nullptr, ownerRect, IFrameWindow::defaultStyle(), "Owner Frame");
  const std::string ownerId = showActive(owner, "Owner Frame");
  ASSERT_FALSE(ownerId.empty());

  // Shown modally, as Find and Help About are: the owner is greyed.
  IFrameWindow find(16101, nullptr, &owner, IRectangle(150, 150, 400, 300), IFrameWindow::defaultStyle(),
                    "Find First");
  std::string findId, transientFor, type;
  MotifHints hints;
  bool aboveAfterClick = false;
  onModal(16101, [&](IFrameWindow &frame) {
    findId = windowNamed("Find First");
    // Not found: the modal loop still ends, and the checks below say so.
    if (findId.empty()) {
      frame.dismiss(1);
      return;
    }
    transientFor = property(findId, "WM_TRANSIENT_FOR");
    type = property(findId, "_NET_WM_WINDOW_TYPE");
    hints = motifHints(findId);
    clickTitleBar(ownerId);
    settle();
    aboveAfterClick = waitUntil([&] { return stackedAbove(findId, ownerId); });
    frame.dismiss(1);
  });
  find.showModally();

  ASSERT_FALSE(findId.empty());
  EXPECT_NE(transientFor.find(hexId(ownerId)), std::string::npos) << transientFor;
  EXPECT_NE(type.find("_NET_WM_WINDOW_TYPE_DIALOG"), std::string::npos) << type;
  EXPECT_FALSE(hints.minimise());
  EXPECT_FALSE(hints.maximise());
  EXPECT_TRUE(aboveAfterClick);

  // The frame without an owner stays a normal, minimisable window.
  EXPECT_EQ(property(ownerId, "WM_TRANSIENT_FOR").find("window id"), std::string::npos);
  EXPECT_NE(property(ownerId, "_NET_WM_WINDOW_TYPE").find("_NET_WM_WINDOW_TYPE_NORMAL"), std::string::npos);
  EXPECT_TRUE(motifHints(ownerId).minimise());
}

// A box whose program names no owner, shown while no window of the program
// is active: it belongs to the window the user worked in last, not to a
// hidden one that nothing raises.
TEST_F(Desktop, ABoxWithoutAnOwnerIsTransientForTheProgramsWindowWhenNoneIsActive)
{
  IFrameWindow main(16110, nullptr, nullptr, ownerRect, IFrameWindow::defaultStyle(), "Descriptor Main");
  const std::string mainId = showActive(main, "Descriptor Main");
  ASSERT_FALSE(mainId.empty());
  ASSERT_TRUE(waitUntil([&] { return IWindow::activeWindow() == &main; }));
  // Another program's window is activated (Alt+Tab): none of this
  // program's windows is active.
  kvt::test::OtherProgramWindow other("Other Program");
  const std::string otherId = windowNamed("Other Program");
  ASSERT_FALSE(otherId.empty());
  x({"xdotool", "windowactivate", otherId});
  ASSERT_TRUE(waitUntil([&] { return IWindow::activeWindow() == nullptr; }));

  disableScripts();
  std::string boxId;
  BoxSeen seen;
  IThread me = IThread::current().createMessageQueue();
  me.postTask([&] {
    boxId = windowNamed("Descriptor Message");
    seen = seeAndEndBox(boxId, mainId);
  });
  IMessageBox box(nullptr);
  box.setTitle("Descriptor Message");
  box.show("Fill in every field.", IMessageBox::okButton | IMessageBox::errorIcon);
  enableScripts([](const std::string &failure) { ADD_FAILURE() << failure; });

  ASSERT_FALSE(boxId.empty());
  expectTransientDialog(seen, mainId);
}

// A box from a thread other than the active window's (a job thread, with
// a window of its own or with none) without an owner belongs to the
// program's active window: transient for it, kept above it after a click
// on it, so the greyed window never covers the box that greys it.
TEST_F(Desktop, ABoxFromAnotherThreadIsTransientForTheActiveWindow)
{
  struct Case {
    const char *name;
    bool threadHasAWindow;
  };
  const Case cases[] = {{"a job thread with a window of its own", true}, {"a thread without windows", false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    IFrameWindow main(16120, nullptr, nullptr, ownerRect, IFrameWindow::defaultStyle(), "Librarian Main");
    const std::string mainId = showActive(main, "Librarian Main");
    ASSERT_FALSE(mainId.empty());

    disableScripts();
    std::atomic<bool> jobWindowShown{false}, showBox{false};
    IThread job([&] {
      std::unique_ptr<IFrameWindow> own;
      if (c.threadHasAWindow) {
        own = std::make_unique<IFrameWindow>(16121, nullptr, nullptr, IRectangle(650, 100, 950, 300),
                                             IFrameWindow::defaultStyle(), "Job Window");
        own->show();
      }
      jobWindowShown = true;
      waitUntil([&] { return showBox.load(); });
      IMessageBox box(nullptr);
      box.setTitle("Job Message");
      box.show("Catalog created.", IMessageBox::okButton | IMessageBox::informationIcon);
    });
    ASSERT_TRUE(waitUntil([&] { return jobWindowShown.load(); }));
    if (c.threadHasAWindow) {
      ASSERT_FALSE(windowNamed("Job Window").empty());
    }
    // The user works in the main window when the job's box comes.
    main.setFocus();
    ASSERT_TRUE(waitUntil([&] { return IWindow::activeWindow() == &main; }));
    showBox = true;

    const std::string boxId = windowNamed("Job Message");
    const BoxSeen seen = seeAndEndBox(boxId, mainId);
    EXPECT_TRUE(job.waitFor(kvt::uitest::eventDeadlineMs));
    enableScripts([](const std::string &failure) { ADD_FAILURE() << failure; });

    ASSERT_FALSE(boxId.empty());
    expectTransientDialog(seen, mainId);
  }
}

// A window whose close box the program answers (the status window of a
// job minimises instead of closing), counting the requests.
class CountingCloses : public IFrameWindow, public ICommandHandler {
public:
  CountingCloses(unsigned long id, const IRectangle &rect, const IString &title, bool minimises)
      : IFrameWindow(id, nullptr, nullptr, rect, IFrameWindow::defaultStyle(), title), minimises_(minimises)
  {
    handleEventsFor(this);
  }
  ~CountingCloses() override { stopHandlingEventsFor(this); }
  std::atomic<int> closeRequests{0};

protected:
  bool systemCommand(ICommandEvent &event) override
  {
    if (event.commandId() != ICommandEvent::systemClose) return false;
    if (minimises_) minimize();
    ++closeRequests;
    return true;
  }

private:
  bool minimises_;
};

// Makes the window active as the user does and presses Alt+F4, which the
// window manager turns into a close request; false when the window never
// became active.
bool altF4(const std::string &window)
{
  const bool active = waitUntil([&] {
    x({"xdotool", "windowactivate", window});
    std::istringstream id(x({"xdotool", "getactivewindow"}));
    std::string activeId;
    return id >> activeId && activeId == window;
  });
  if (active) x({"xdotool", "key", "alt+F4"});
  return active;
}

// The status window of a job belongs to a thread of its own; the job's
// box is transient for it (owned by it, or without an owner while it is
// the active window). The user closes it with Alt+F4: it stays on the
// screen, and so does the box that waits for an answer.
TEST_F(Desktop, AWindowUnderAJobsBoxStaysOnTheScreenWhenTheUserClosesIt)
{
  for (const bool owned : {true, false}) {
    SCOPED_TRACE(owned ? "the box is owned by the window" : "the box has no owner");
    std::atomic<CountingCloses *> status{nullptr};
    std::atomic<bool> stop{false};
    IThread statusThread([&] {
      CountingCloses frame(16140, ownerRect, "Job Status", true);
      frame.show();
      status = &frame;
      IThread::current().processMsgsUntil([&] { return stop.load(); });
    });
    ASSERT_TRUE(waitUntil([&] { return status.load() != nullptr; }));
    const std::string statusId = windowNamed("Job Status");
    ASSERT_FALSE(statusId.empty());
    status.load()->setFocus();
    ASSERT_TRUE(waitUntil([&] { return IWindow::activeWindow() == status.load(); }));

    disableScripts();
    IThread job([&] {
      IMessageBox box(owned ? status.load() : nullptr);
      box.setTitle("Job Message");
      box.show("Catalog created.", IMessageBox::defaultStyle());
    });
    const std::string boxId = windowNamed("Job Message");
    ASSERT_FALSE(boxId.empty());
    EXPECT_NE(property(boxId, "WM_TRANSIENT_FOR").find(hexId(statusId)), std::string::npos);

    EXPECT_TRUE(altF4(statusId));
    // Alt+F4 on a window shown after the box: once its request has arrived,
    // so has the status window's, and the status thread has run it.
    CountingCloses marker(16141, IRectangle(650, 100, 950, 300), "Later Window", false);
    marker.show();
    const std::string markerId = windowNamed("Later Window");
    EXPECT_TRUE(altF4(markerId));
    EXPECT_TRUE(waitUntil([&] { return marker.closeRequests.load() == 1; }));
    std::atomic<bool> handled{false};
    statusThread.postTask([&] { handled = true; });
    EXPECT_TRUE(waitUntil([&] { return handled.load(); }));

    EXPECT_EQ(status.load()->closeRequests.load(), 0);
    EXPECT_NE(property(statusId, "WM_STATE").find("Normal"), std::string::npos) << property(statusId, "WM_STATE");
    std::istringstream shownBoxes(x({"xdotool", "search", "--onlyvisible", "--name", "^Job Message$"}));
    std::string shownBox;
    EXPECT_TRUE(shownBoxes >> shownBox) << "the box was taken off the screen";

    endBox(boxId);
    EXPECT_TRUE(job.waitFor(kvt::uitest::eventDeadlineMs));
    enableScripts([](const std::string &failure) { ADD_FAILURE() << failure; });
    stop = true;
    statusThread.postTask([] {});
    EXPECT_TRUE(statusThread.waitFor(kvt::uitest::eventDeadlineMs));
  }
}

// A box whose owner is not on the screen (the list window a transfer
// unmaps while it runs) belongs to the window the user works in: transient
// for it and kept above it after a click on it, never under it.
TEST_F(Desktop, ABoxWhoseOwnerIsHiddenIsTransientForTheActiveWindow)
{
  IFrameWindow main(16150, nullptr, nullptr, ownerRect, IFrameWindow::defaultStyle(), "Transfer Status");
  const std::string mainId = showActive(main, "Transfer Status");
  ASSERT_FALSE(mainId.empty());
  IFrameWindow list(16151, nullptr, nullptr, IRectangle(650, 100, 950, 400), IFrameWindow::defaultStyle(),
                    "Process List");
  list.show();
  ASSERT_FALSE(windowNamed("Process List").empty());
  list.hide();
  ASSERT_TRUE(waitUntil([&] { return !isShown(list); }));
  main.setFocus();
  ASSERT_TRUE(waitUntil([&] { return IWindow::activeWindow() == &main; }));

  disableScripts();
  IThread job([&] {
    IMessageBox box(&list);
    box.setTitle("Transfer Message");
    box.show("Transfer complete", IMessageBox::defaultStyle());
  });
  const std::string boxId = windowNamed("Transfer Message");
  const BoxSeen seen = seeAndEndBox(boxId, mainId);
  EXPECT_TRUE(job.waitFor(kvt::uitest::eventDeadlineMs));
  enableScripts([](const std::string &failure) { ADD_FAILURE() << failure; });

  ASSERT_FALSE(boxId.empty());
  expectTransientDialog(seen, mainId);
}

// A window another program shows for this one (the version check started
// from the librarian) is a dialog of the window that started it when it is
// given that window's id: transient for it, above it after a click on it.
TEST_F(Desktop, AWindowGivenAnotherWindowsIdAsItsOwnerIsItsTransientDialog)
{
  IFrameWindow starter(16130, nullptr, nullptr, ownerRect, IFrameWindow::defaultStyle(), "Starting Window");
  const std::string starterId = showActive(starter, "Starting Window");
  ASSERT_FALSE(starterId.empty());
  const std::string id = kvt::ui::nativeWindowId(starter);
  EXPECT_EQ(id, hexId(starterId));

  IFrameWindow check(16131, nullptr, nullptr, IRectangle(300, 200, 700, 430), IFrameWindow::defaultStyle(),
                     "Checking for updated Suite");
  kvt::ui::setNativeOwner(check, id);
  const std::string checkId = showActive(check, "Checking for updated Suite");
  ASSERT_FALSE(checkId.empty());
  EXPECT_NE(property(checkId, "WM_TRANSIENT_FOR").find(hexId(starterId)), std::string::npos);
  EXPECT_NE(property(checkId, "_NET_WM_WINDOW_TYPE").find("_NET_WM_WINDOW_TYPE_DIALOG"), std::string::npos);
  clickTitleBar(starterId);
  EXPECT_TRUE(waitUntil([&] { return stackedAbove(checkId, starterId); }));
}

} // namespace
