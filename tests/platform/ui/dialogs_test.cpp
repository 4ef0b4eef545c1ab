// Dialogs as a desktop user meets them: where typing goes when one opens,
// what Enter and Escape do, which window it stays in front of, and that it
// opens with its frame on the screen. The windows belong to the test's own
// thread; waitUntil and the modal loops run its queue.
#include "platform/ui/icommandhandler.h"
#include "platform/ui/ientryfield.h"
#include "platform/ui/ikeyboardhandler.h"
#include "platform/ui/iframewindow.h"
#include "platform/ui/imenu.h"
#include "platform/os/ithread.h"
#include "platform/ui/imessagebox.h"
#include "platform/ui/internal/qtbridge.h"
#include "platform/ui/ipushbutton.h"
#include "platform/ui/uitest.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFont>
#include <QFontMetrics>
#include <QMessageBox>
#include <QPushButton>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace {

using namespace kvt::uitest;

constexpr unsigned long dialogId = 15400, firstId = 15401, secondId = 15402, okId = 15403, cancelId = 15404;

// Ends the modal run with the id of the button pressed.
class Dismisser : public ICommandHandler {
public:
  explicit Dismisser(IFrameWindow &frame) : frame_(frame) { handleEventsFor(&frame); }
  ~Dismisser() override { stopHandlingEventsFor(&frame_); }

protected:
  bool command(ICommandEvent &event) override
  {
    frame_.dismiss(event.commandId());
    return true;
  }

private:
  IFrameWindow &frame_;
};

// A dialog of two entry fields over Cancel and OK (the default button).
struct Dialog {
  enum Fields { two, none };
  explicit Dialog(Fields fields, IWindow *owner = nullptr)
      : frame(dialogId, nullptr, owner, IRectangle(100, 100, 500, 300))
  {
    if (fields == two) {
      first = std::make_unique<IEntryField>(firstId, &frame, &frame, IRectangle(10, 150, 300, 180));
      second = std::make_unique<IEntryField>(secondId, &frame, &frame, IRectangle(10, 100, 300, 130));
    }
    cancel = std::make_unique<IPushButton>(cancelId, &frame, &frame, IRectangle(10, 10, 100, 40));
    ok = std::make_unique<IPushButton>(okId, &frame, &frame, IRectangle(120, 10, 220, 40));
    cancel->setText("Cancel");
    ok->setText("OK");
    ok->enableDefault();
  }
  IFrameWindow frame;
  std::unique_ptr<IEntryField> first, second;
  std::unique_ptr<IPushButton> cancel, ok;
};

class Dialogs : public ::testing::Test {
protected:
  void SetUp() override
  {
    resetScripts();
    enableScripts([](const std::string &failure) { ADD_FAILURE() << failure; });
  }
  void TearDown() override { disableScripts(); }
};

// Typing right after a dialog opens, then Enter: the keys land where the
// user types first, and Enter presses the default button.
TEST_F(Dialogs, KeysTypedAfterOpeningLandInTheFirstFieldAndEnterPressesTheDefaultButton)
{
  enum class Before { nothing, focusOnSecond, firstDisabled };
  struct Case {
    const char *name;
    Dialog::Fields fields;
    Before before;
    unsigned long typedInto;  // 0: no field
  };
  const Case cases[] = {
      {"the first entry field", Dialog::two, Before::nothing, firstId},
      {"the field the program gave the focus", Dialog::two, Before::focusOnSecond, secondId},
      {"the first field that takes typing", Dialog::two, Before::firstDisabled, secondId},
      {"no field: the default button", Dialog::none, Before::nothing, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Dialog dialog(c.fields);
    Dismisser dismisser(dialog.frame);
    if (c.before == Before::focusOnSecond)
      dialog.second->setFocus();
    if (c.before == Before::firstDisabled)
      dialog.first->disable();
    onModal(dialogId, [&](IFrameWindow &) { typeAtFocus(c.typedInto ? "Shelf 3\r" : "\r"); });
    EXPECT_EQ(dialog.frame.showModally(), okId);
    if (c.typedInto) {
      IWindow *typed = c.typedInto == firstId ? dialog.first.get() : dialog.second.get();
      IWindow *other = c.typedInto == firstId ? dialog.second.get() : dialog.first.get();
      EXPECT_EQ(typed->text(), IString("Shelf 3"));
      EXPECT_EQ(other->text(), IString(""));
    }
  }
}

// Escape is the close box of every dialog, modal or not; a main window
// (one with a menu bar) stays.
TEST_F(Dialogs, EscapeClosesADialogAsItsCloseBoxDoesButNotAMainWindow)
{
  {
    Dialog dialog(Dialog::two);
    onModal(dialogId, [](IFrameWindow &frame) { pressEscape(frame); });
    EXPECT_EQ(dialog.frame.showModally(), 0u);
  }
  {
    Dialog loose(Dialog::two);
    loose.frame.show();
    ASSERT_TRUE(waitUntil([&] { return isShown(loose.frame); }));
    pressEscape(*loose.first);
    EXPECT_TRUE(waitUntil([&] { return !isShown(loose.frame); }));
  }

  IFrameWindow main(15410, nullptr, nullptr, IRectangle(100, 100, 500, 300));
  IMenuBar bar(&main);
  bar.addSubmenu(15411, "&File");
  main.show();
  ASSERT_TRUE(waitUntil([&] { return isShown(main); }));
  pressEscape(main);
  settle();
  waitUntil([] { return false; }, 50);
  EXPECT_TRUE(isShown(main));
}

// Dialogs and message boxes stay in front of the window they belong to:
// the one the program names, or for a modal run without one the
// program's active window.
TEST_F(Dialogs, DialogsAndMessageBoxesAreKeptAboveTheirOwner)
{
  IFrameWindow owner(15420, nullptr, nullptr, IRectangle(40, 40, 700, 500));
  IEntryField field(15421, &owner, &owner, IRectangle(10, 10, 200, 40));
  owner.show();
  owner.setFocus();
  ASSERT_TRUE(waitUntil([&] { return IWindow::activeWindow() == &owner; }));

  IWindow *above = nullptr;
  for (IWindow *named : {static_cast<IWindow *>(&owner), static_cast<IWindow *>(nullptr)}) {
    SCOPED_TRACE(named ? "owner named" : "no owner named");
    owner.setFocus();  // the window manager gives the activation back
    ASSERT_TRUE(waitUntil([&] { return IWindow::activeWindow() == &owner; }));
    Dialog dialog(Dialog::two, named);
    onModal(dialogId, [&](IFrameWindow &frame) {
      above = shownAbove(frame);
      frame.dismiss(1);
    });
    dialog.frame.showModally();
    EXPECT_EQ(above, &owner);
  }
  {
    Dialog loose(Dialog::two, &owner);
    loose.frame.show();
    ASSERT_TRUE(waitUntil([&] { return isShown(loose.frame); }));
    EXPECT_EQ(shownAbove(loose.frame), &owner);
  }
  // A box whose owner is a control of the window, and one without owner
  // while the window is active.
  owner.setFocus();
  ASSERT_TRUE(waitUntil([&] { return IWindow::activeWindow() == &owner; }));
  answerMessageBox(IMessageBox::ok);
  IMessageBox(&field).show("Saved.", IMessageBox::okButton | IMessageBox::informationIcon);
  owner.setFocus();  // the window manager gives the activation back
  ASSERT_TRUE(waitUntil([&] { return IWindow::activeWindow() == &owner; }));
  answerMessageBox(IMessageBox::ok);
  IMessageBox(nullptr).show("Saved.", IMessageBox::okButton | IMessageBox::informationIcon);
  ASSERT_EQ(messageBoxes().size(), 2u);
  EXPECT_EQ(messageBoxes()[0].shownAbove, owner.handle());
  EXPECT_EQ(messageBoxes()[1].shownAbove, owner.handle());
}

// While a box or modal dialog is open, the windows it blocks refuse the
// close box and Escape: the code that waits for the box still uses them.
// Once it has ended they close again.
TEST_F(Dialogs, AWindowRefusesToCloseWhileABoxOrDialogItWaitsForIsOpen)
{
  enum class Open { box, dialog, boxOverDialog };
  struct Case {
    const char *name;
    Open open;
    enum { frame, control, none } owner;
    bool escape;  // Escape to the dialog, else the main window's close box
  };
  const Case cases[] = {
      {"a box owned by the window", Open::box, Case::frame, false},
      {"a box owned by a control of the window", Open::box, Case::control, false},
      {"a box without an owner", Open::box, Case::none, false},
      {"a modal dialog owned by the window", Open::dialog, Case::frame, false},
      {"a modal dialog without an owner", Open::dialog, Case::none, false},
      {"a box over a modal dialog: Escape to the dialog", Open::boxOverDialog, Case::none, true},
  };
  // Another window of the thread stays open, so that closing the main
  // window does not end the thread's loop.
  IFrameWindow other(15442, nullptr, nullptr, IRectangle(600, 40, 800, 200));
  other.show();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    IFrameWindow main(15440, nullptr, nullptr, IRectangle(40, 40, 700, 500));
    IEntryField field(15441, &main, &main, IRectangle(10, 10, 200, 40));
    main.show();
    main.setFocus();
    ASSERT_TRUE(waitUntil([&] { return IWindow::activeWindow() == &main; }));
    IWindow *owner = c.owner == Case::frame ? static_cast<IWindow *>(&main) : c.owner == Case::control ? &field : nullptr;
    // The request reaches the window's thread before the box ends.
    auto request = [&](IWindow &target) {
      c.escape ? pressEscape(target) : pressCloseBox(target);
      settle();
    };
    bool dialogStayed = false;
    if (c.open == Open::box) {
      // Whoever sees the box finds its owner's window already greyed.
      bool greyed = false;
      onMessageBox("Saved.", [&] {
        greyed = !main.isEnabled();
        request(main);
      });
      answerMessageBox(IMessageBox::ok);
      IMessageBox(owner).show("Saved.", IMessageBox::okButton | IMessageBox::informationIcon);
      EXPECT_EQ(greyed, c.owner != Case::none);
    } else {
      Dialog dialog(Dialog::two, owner);
      onModal(dialogId, [&](IFrameWindow &frame) {
        if (c.open == Open::dialog) {
          request(main);
          // Everything queued so far has been handled.
          std::atomic<bool> handled{false};
          IThread::current().postTask([&] { handled = true; });
          waitUntil([&] { return handled.load(); });
        } else {
          onMessageBox("Saved.", [&] { request(frame); });
          answerMessageBox(IMessageBox::ok);
          IMessageBox(nullptr).show("Saved.", IMessageBox::okButton | IMessageBox::informationIcon);
          dialogStayed = frame.isValid() && isShown(frame);
        }
        frame.dismiss(7);
      });
      EXPECT_EQ(dialog.frame.showModally(), 7u);
      if (c.open == Open::boxOverDialog) {
        EXPECT_TRUE(dialogStayed);
      }
    }
    settle();
    if (!main.isValid()) {
      ADD_FAILURE() << "the window closed under the open box or dialog";
      continue;
    }
    EXPECT_TRUE(isShown(main));
    EXPECT_TRUE(main.isEnabled());
    pressCloseBox(main);
    EXPECT_TRUE(waitUntil([&] { return !isShown(main); }));
  }
}

// Answers the open boxes whose text holds part as a click on their
// default button does.
void answerOpenBox(const IString &part)
{
  const QString text = kvt::ui::toQt(part);
  kvt::ui::post([text] {
    for (QWidget *top : QApplication::topLevelWidgets())
      if (auto *box = qobject_cast<QMessageBox *>(top); box && box->isVisible() && box->text().contains(text))
        box->defaultButton()->click();
  });
}

// The text of the box that is the active window; empty when none is.
QString activeBoxText()
{
  return kvt::ui::query<QString>([] {
    auto *box = qobject_cast<QMessageBox *>(QApplication::activeWindow());
    return box ? box->text() : QString();
  });
}

// Runs everything queued to the thread so far (it may wait in a box).
void drain(IThread thread)
{
  std::atomic<bool> handled{false};
  thread.postTask([&] { handled = true; });
  ASSERT_TRUE(waitUntil([&] { return handled.load(); }));
}

// A job's status window: its close box minimises it (it lives as long as
// its job), and says how often it was asked.
class StatusFrame : public IFrameWindow, public ICommandHandler {
public:
  StatusFrame() : IFrameWindow(15450, nullptr, nullptr, IRectangle(40, 40, 500, 300))
  {
    handleEventsFor(this);
    show();
  }
  ~StatusFrame() override { stopHandlingEventsFor(this); }
  std::atomic<int> closeRequests{0};

protected:
  bool systemCommand(ICommandEvent &event) override
  {
    if (event.commandId() != ICommandEvent::systemClose)
      return false;
    ++closeRequests;
    minimize();
    return true;
  }
};

// A job thread's box above a window of another thread: the window refuses
// its close box and Escape while the box is open, as one of its own boxes
// makes it do, and the box stays for its answer.
TEST_F(Dialogs, AWindowRefusesToCloseWhileABoxOfAnotherThreadIsOpenAboveIt)
{
  struct Case {
    const char *name;
    bool owned;   // the box names the window as its owner, else none (the window is active)
    bool escape;  // Escape to the window, else its close box
  };
  const Case cases[] = {
      {"owned: the close box", true, false},
      {"owned: Escape", true, true},
      {"without an owner: the close box", false, false},
      {"without an owner: Escape", false, true},
  };
  disableScripts();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    StatusFrame status;
    status.setFocus();
    ASSERT_TRUE(waitUntil([&] { return IWindow::activeWindow() == &status; }));
    IThread job([&] {
      IMessageBox box(c.owned ? &status : nullptr);
      box.show("Catalog created.", IMessageBox::defaultStyle());
    });
    ASSERT_TRUE(waitUntil([] { return openMessageBoxes().size() == 1; }));
    c.escape ? pressEscape(status) : pressCloseBox(status);
    settle();
    drain(IThread::current());
    EXPECT_EQ(status.closeRequests.load(), 0);
    EXPECT_FALSE(status.isMinimized());
    EXPECT_EQ(openMessageBoxes().size(), 1u);
    answerOpenBox("Catalog created.");
    EXPECT_TRUE(job.waitFor(kvt::uitest::eventDeadlineMs));
    // Once the box has ended the window hears its close box again.
    pressCloseBox(status);
    EXPECT_TRUE(waitUntil([&] { return status.closeRequests.load() == 1; }));
  }
}

// Return in a view with nothing selected: its handler says so in a box
// without an owner, as the suite's views do.
class SaysSelectFirst : public IKeyboardHandler {
public:
  std::atomic<int> boxes{0};

protected:
  bool key(IKeyboardEvent &event) override
  {
    if (event.virtualKey() != IKeyboardEvent::newLine)
      return false;
    ++boxes;
    IMessageBox(nullptr).show("You must select an item before using this function.", IMessageBox::defaultStyle());
    return true;
  }
};

// A modal box without an owner greys every frame of the program, of any
// thread, until it ends: the view whose handler showed it takes no second
// Return, and another thread's list is greyed with its menu bar (its
// File > Close answers again once the box has ended).
TEST_F(Dialogs, AModalBoxWithoutAnOwnerBlocksTheHandlersOfEveryFrameUntilItEnds)
{
  constexpr unsigned long viewId = 15460, fieldId = 15461, listId = 15462, closeId = 15463, fileId = 15464;
  disableScripts();
  SaysSelectFirst says;
  std::atomic<IWindow *> field{nullptr};
  std::atomic<IFrameWindow *> list{nullptr};
  std::atomic<bool> stop{false};
  std::mutex mutex;
  std::vector<unsigned long> listCommands;
  class Recorder : public ICommandHandler {
  public:
    explicit Recorder(std::function<void(unsigned long)> record) : record_(std::move(record)) {}

  protected:
    bool command(ICommandEvent &event) override
    {
      record_(event.commandId());
      return true;
    }

  private:
    std::function<void(unsigned long)> record_;
  } recorder([&](unsigned long id) {
    std::lock_guard lock(mutex);
    listCommands.push_back(id);
  });
  IThread viewThread([&] {
    IFrameWindow view(viewId, nullptr, nullptr, IRectangle(40, 40, 500, 300));
    IEntryField entry(fieldId, &view, &view, IRectangle(10, 10, 200, 40));
    says.handleEventsFor(&entry);
    view.show();
    entry.setFocus();
    field = &entry;
    IThread::current().processMsgsUntil([&] { return stop.load(); });
    says.stopHandlingEventsFor(&entry);
  });
  IThread listThread([&] {
    IFrameWindow frame(listId, nullptr, nullptr, IRectangle(560, 40, 900, 300));
    IMenuBar bar(&frame);
    bar.addSubmenu(fileId, "&File");
    bar.addText(closeId, "&Close", fileId);
    recorder.handleEventsFor(&frame);
    frame.show();
    list = &frame;
    IThread::current().processMsgsUntil([&] { return stop.load(); });
    recorder.stopHandlingEventsFor(&frame);
  });
  ASSERT_TRUE(waitUntil([&] { return field.load() && list.load(); }));
  IWindow &view = *IWindow::windowWithId(viewId, IWindow::desktopWindow());
  ASSERT_TRUE(waitUntil([&] { return isShown(view) && isShown(*list.load()); }));

  pressEnter(*field.load());
  ASSERT_TRUE(waitUntil([] { return openMessageBoxes().size() == 1; }));
  EXPECT_FALSE(isEnabledOnScreen(view));
  EXPECT_FALSE(isEnabledOnScreen(*list.load()));
  // Saved beside the test, to be looked at.
  EXPECT_TRUE(grabDesktop("dialog-frames-greyed-under-box.png"));
  pressEnter(*field.load());
  pressEnter(*field.load());
  settle();
  drain(viewThread);
  drain(listThread);
  EXPECT_EQ(says.boxes.load(), 1);
  EXPECT_EQ(openMessageBoxes().size(), 1u);

  answerOpenBox("You must select an item");
  EXPECT_TRUE(waitUntil([] { return openMessageBoxes().empty(); }));
  EXPECT_TRUE(waitUntil([&] { return isEnabledOnScreen(view) && isEnabledOnScreen(*list.load()); }));
  chooseMenuItem(*list.load(), closeId);
  EXPECT_TRUE(waitUntil([&] {
    std::lock_guard lock(mutex);
    return listCommands.size() == 1;
  }));
  stop = true;
  viewThread.postTask([] {});
  listThread.postTask([] {});
  EXPECT_TRUE(viewThread.waitFor(kvt::uitest::eventDeadlineMs));
  EXPECT_TRUE(listThread.waitFor(kvt::uitest::eventDeadlineMs));
}

// A delete thread asks its question in a box of the window it deletes
// from, which the notebook owns: the notebook is greyed with it, so that
// its File > Exit waits for the answer instead of finding a delete running.
TEST_F(Dialogs, ABoxOfAnOwnedWindowGreysTheWindowsThatOwnItToo)
{
  constexpr unsigned long notebookId = 15480, fileId = 15481, exitId = 15482, viewId = 15483;
  disableScripts();
  std::mutex mutex;
  std::vector<unsigned long> commands;
  class Recorder : public ICommandHandler {
  public:
    explicit Recorder(std::function<void(unsigned long)> record) : record_(std::move(record)) {}

  protected:
    bool command(ICommandEvent &event) override
    {
      record_(event.commandId());
      return true;
    }

  private:
    std::function<void(unsigned long)> record_;
  } recorder([&](unsigned long id) {
    std::lock_guard lock(mutex);
    commands.push_back(id);
  });
  IFrameWindow notebook(notebookId, nullptr, nullptr, IRectangle(40, 40, 700, 500));
  IMenuBar bar(&notebook);
  bar.addSubmenu(fileId, "&File");
  bar.addText(exitId, "E&xit", fileId);
  recorder.handleEventsFor(&notebook);
  notebook.show();
  IFrameWindow files(viewId, nullptr, &notebook, IRectangle(100, 100, 500, 400));
  files.show();
  ASSERT_TRUE(waitUntil([&] { return isShown(notebook) && isShown(files); }));

  IThread deleting([&] {
    IMessageBox(&files).show("Do you want to delete the selected files?",
                             IMessageBox::yesNoButton | IMessageBox::warningIcon);
  });
  ASSERT_TRUE(waitUntil([] { return openMessageBoxes().size() == 1; }));
  EXPECT_FALSE(isEnabledOnScreen(files));
  EXPECT_FALSE(isEnabledOnScreen(notebook));
  answerOpenBox("delete the selected files");
  EXPECT_TRUE(deleting.waitFor(kvt::uitest::eventDeadlineMs));
  EXPECT_TRUE(waitUntil([&] { return isEnabledOnScreen(notebook) && isEnabledOnScreen(files); }));
  chooseMenuItem(notebook, exitId);
  EXPECT_TRUE(waitUntil([&] {
    std::lock_guard lock(mutex);
    return commands.size() == 1;
  }));
  recorder.stopHandlingEventsFor(&notebook);
}

// Two boxes of two threads wait; the user answers the later one: the
// keyboard goes to the box still open, not to the window it greys.
TEST_F(Dialogs, WhenOneOfTwoOpenBoxesEndsTheOtherBecomesActive)
{
  disableScripts();
  IFrameWindow main(15470, nullptr, nullptr, IRectangle(40, 40, 500, 300));
  main.show();
  main.setFocus();
  ASSERT_TRUE(waitUntil([&] { return IWindow::activeWindow() == &main; }));
  auto ask = [](const char *text) {
    return [text] { IMessageBox(nullptr).show(text, IMessageBox::yesNoButton | IMessageBox::queryIcon | IMessageBox::applicationModal); };
  };
  IThread first(ask("Delete the first book?"));
  ASSERT_TRUE(waitUntil([] { return openMessageBoxes().size() == 1; }));
  IThread second(ask("Delete the second book?"));
  ASSERT_TRUE(waitUntil([] { return activeBoxText().contains(QStringLiteral("second")); }));
  answerOpenBox("the second book");
  EXPECT_TRUE(second.waitFor(kvt::uitest::eventDeadlineMs));
  EXPECT_TRUE(waitUntil([] { return activeBoxText().contains(QStringLiteral("first")); }));
  answerOpenBox("the first book");
  EXPECT_TRUE(first.waitFor(kvt::uitest::eventDeadlineMs));
}

// A box is as wide as its title needs, however short its text.
TEST_F(Dialogs, AMessageBoxIsAtLeastAsWideAsItsTitle)
{
  const IString title = "Tomewarden/Receiver Message - repository definition";
  answerMessageBox(IMessageBox::ok);
  // Saved beside the test, to be looked at.
  grabPopUps([](const IString &) { return std::string("dialog-message-title.png"); });
  IMessageBox box(nullptr);
  box.setTitle(title);
  box.show("Done.", IMessageBox::okButton | IMessageBox::informationIcon);
  grabPopUps({});
  ASSERT_EQ(messageBoxes().size(), 1u);
  QFont bold = QApplication::font();
  bold.setBold(true);
  EXPECT_GE(messageBoxes()[0].shownWidth, QFontMetrics(bold).horizontalAdvance(QString::fromStdString(title.str())));
}

// The first placement leaves the frame, title bar included, on the
// screen, wherever the program asked for it.
TEST_F(Dialogs, AFramesFirstPlacementLeavesItOnTheScreen)
{
  const ISize desktop = IWindow::desktopWindow()->size();
  const IRectangle asked[] = {
      IRectangle(IPoint(1, desktop.height() - 300), ISize(400, 300)),  // client top at the screen's top
      IRectangle(IPoint(-50, -40), ISize(300, 200)),                     // beyond the lower left corner
      IRectangle(IPoint(desktop.width() - 100, 100), ISize(300, 200)),  // beyond the right edge
  };
  for (const IRectangle &rect : asked) {
    IFrameWindow frame(15430, nullptr, nullptr, rect);
    frame.show();
    ASSERT_TRUE(waitUntil([&] { return isShown(frame); }));
    EXPECT_TRUE(frameOnScreen(frame)) << rect.left() << "," << rect.top();
  }
}

// Where a frame goes when the program asked for a place partly off the
// screen; before the window manager frames a window its frame is unknown,
// and room for a title bar is kept above it.
TEST(FramePlacement, TheFrameComesOnTheScreenTitleBarFirst)
{
  const QRect screen(0, 0, 1024, 768);
  struct Case {
    const char *name;
    QRect client;
    QMargins frame;
    QPoint expected;
  };
  const Case cases[] = {
      {"on the screen: left", QRect(100, 100, 400, 300), QMargins(2, 30, 2, 2), QPoint(100, 100)},
      {"client at the top, frame known", QRect(1, 0, 924, 576), QMargins(2, 30, 2, 2), QPoint(2, 30)},
      {"client at the top, frame unknown", QRect(1, 0, 924, 576), QMargins(), QPoint(1, 32)},
      {"beyond the right and lower edges", QRect(900, 700, 300, 200), QMargins(2, 30, 2, 2), QPoint(722, 566)},
      {"larger than the screen: title bar kept", QRect(-50, -40, 1200, 900), QMargins(2, 30, 2, 2), QPoint(2, 30)},
  };
  for (const Case &c : cases)
    EXPECT_EQ(kvt::ui::onScreenPosition(c.client, c.frame, screen), c.expected) << c.name;
}

} // namespace
