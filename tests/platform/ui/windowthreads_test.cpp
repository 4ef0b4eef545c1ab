// The threading model of the window layer: windows belong to the thread
// that made them, their handlers run there, and the window system stays
// responsive whatever suite threads do.
#include "platform/base/iobserver.h"
#include "platform/os/ithread.h"
#include "platform/ui/icommandhandler.h"
#include "platform/ui/ientryfield.h"
#include "platform/ui/iheldcalls.h"
#include "platform/ui/iframewindow.h"
#include "platform/ui/imenu.h"
#include "platform/ui/ikeyboardhandler.h"
#include "platform/ui/imessagebox.h"
#include "platform/ui/ipushbutton.h"
#include "platform/ui/istatictext.h"
#include "platform/ui/uitest.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>
#include "support/deadline.h"

namespace {

using namespace kvt::uitest;
using namespace std::chrono_literals;

// A frame with a text and a Cancel button, built by whatever thread
// constructs it. Its command handler records where it ran; Cancel sets the
// thread value "Canceled" as the suite's progress window does.
class TestFrame : public IFrameWindow, public ICommandHandler {
public:
  // The controls take the two ids after the frame's: frame 15000 has its text at 15001 and Cancel
  // at 15002. The handler is attached before the frame is shown, so no early command is missed.
  explicit TestFrame(unsigned long id, IWindow *owner = nullptr)
      : IFrameWindow(id, nullptr, owner, IRectangle(100, 100, 420, 260)),
        text(id + 1, this, this, IRectangle(10, 60, 300, 90)),
        cancel(id + 2, this, this, IRectangle(10, 10, 110, 40))
  {
    cancel.setText("&Cancel");
    handleEventsFor(this);
    show();
  }
  // Detaches the handler before the members it writes to are destroyed.
  ~TestFrame() override { stopHandlingEventsFor(this); }

  IStaticText text;
  IPushButton cancel;
  // Written on the frame's thread and read by the test's, hence atomic; the list of commands is
  // guarded by the mutex instead.
  std::atomic<IThreadId> commandOn{0};
  std::atomic<int> cancels{0};
  std::mutex mutex;
  std::vector<unsigned long> commands;  // in arrival order
  // With all bits set, Cancel leaves the frame open, which keeps 0 free as a real dismiss value. A
  // test that wants another value sets it before the frame can be clicked.
  unsigned long dismissWith = static_cast<unsigned long>(-1);

protected:
  // Serves clicks, posted events and sent events alike. The result is twice the command's id, so a
  // sender of 1027 gets 2054 and can tell that this handler has answered.
  bool command(ICommandEvent &event) override
  {
    // Stored before the list and the count grow, so a test that has waited for either finds the
    // thread already set.
    commandOn = IThread::current().id();
    {
      std::lock_guard lock(mutex);
      commands.push_back(event.commandId());
    }
    if (event.commandId() == cancel.id()) {
      // The count last: a test that waits for it then finds the value set.
      IThread::current().setVariable("Canceled", "Yes");
      ++cancels;
      if (dismissWith != static_cast<unsigned long>(-1))
        dismiss(dismissWith);
    }
    event.setResult(IEventData(event.commandId() * 2));
    return true;
  }
};

// A thread that builds a TestFrame and runs its loop until told to quit.
struct WindowThread {
  IThread thread;
  TestFrame *frame = nullptr;

  // Returns once the frame is built and shown, so the member is set for all users of this struct.
  // The frame lives on the thread's own stack: the pointer holds until that thread's loop ends.
  explicit WindowThread(unsigned long id)
  {
    std::promise<TestFrame *> made;
    thread.start([&made, id] {
      TestFrame frame(id);
      made.set_value(&frame);
      IThread::current().processMsgs();
    });
    frame = made.get_future().get();
  }
  // The loop has to be told to stop before the wait, or the wait would last to its deadline. The
  // frame is then destroyed by its own thread as the lambda returns.
  ~WindowThread()
  {
    thread.stopProcessingMsgs();
    thread.waitFor(kvt::test::eventDeadlineMs);
  }
};

// The process number in the name keeps test runs at the same time from overwriting each other's
// pictures.
std::filesystem::path tempPng(const std::string &name)
{
  return std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid()) + ".png");
}

TEST(WindowThreads, AClickRunsTheHandlerOnTheWindowsOwnerThread)
{
  WindowThread worker(15000);
  IWindow *cancel = control(*topLevel(15000), 15002);
  ASSERT_EQ(cancel, &worker.frame->cancel);
  click(*cancel);
  ASSERT_TRUE(waitUntil([&] { return worker.frame->cancels.load() == 1; }));
  EXPECT_EQ(worker.frame->commandOn.load(), worker.thread.id());
  EXPECT_NE(worker.frame->commandOn.load(), IThread::current().id());
  // Needs no wait of its own: the handler sets the value before it raises the count that was
  // waited for above.
  EXPECT_EQ(worker.thread.variable("Canceled"), "Yes");
}

// A frame whose constructor stops half way, after the base and one control
// are made, until it is let go; then it adds a control and shows itself.
class SlowFrame : public IFrameWindow {
public:
  // Signals halfWay when the frame and its text exist but the button does not, then holds its
  // thread there until goOn is set. The button is a pointer so that it can be made after this
  // stop.
  SlowFrame(unsigned long id, std::promise<void> &halfWay, std::shared_future<void> goOn)
      : IFrameWindow(id, nullptr, nullptr, IRectangle(100, 100, 420, 260)), text(id + 1, this, this)
  {
    halfWay.set_value();
    goOn.wait();
    button = std::make_unique<IPushButton>(id + 2, this, this);
    show();
  }
  IStaticText text;
  std::unique_ptr<IPushButton> button;
};

TEST(WindowThreads, AWindowStillBeingBuiltByItsThreadIsNotFoundYet)
{
  std::promise<void> halfWay, goOn;
  std::shared_future<void> released = goOn.get_future().share();
  std::promise<SlowFrame *> made;
  IThread worker([&] {
    SlowFrame frame(15200, halfWay, released);
    made.set_value(&frame);
    IThread::current().processMsgs();
  });
  halfWay.get_future().wait();

  // It exists, but neither it nor its controls are handed out yet.
  IWindow *building = IWindow::windowWithId(15200, IWindow::desktopWindow());
  // The plain lookup by id does find the unfinished frame, which shows that the null results below
  // come from its state and not from its absence.
  EXPECT_NE(building, nullptr);
  EXPECT_EQ(topLevel(15200, 100), nullptr);
  if (building) {
    EXPECT_EQ(control(*building, 15201, 100), nullptr);
  }

  // Lets the constructor finish. The promise made is set after it has returned, so the lookups
  // below meet a complete frame with its button.
  goOn.set_value();
  SlowFrame *frame = made.get_future().get();
  EXPECT_EQ(dynamic_cast<SlowFrame *>(topLevel(15200)), frame);
  EXPECT_EQ(control(*frame, 15201), &frame->text);
  EXPECT_EQ(control(*frame, 15202), frame->button.get());
  worker.stopProcessingMsgs();
  EXPECT_TRUE(worker.waitFor(kvt::test::eventDeadlineMs));
}

TEST(WindowThreads, ABusyThreadFreezesNoOtherThreadsWindow)
{
  WindowThread window(15000);
  std::atomic<bool> busy{false};
  std::atomic<bool> release{false};
  // The feeder updates the window, then is busy (handles no messages) until
  // the test lets it go.
  std::thread feeder([&] {
    window.frame->text.setText("Copying file 1 of 2");
    busy = true;
    // The deadline ends the feeder's loop even if release is never set.
    const auto end = std::chrono::steady_clock::now() + kvt::test::eventDeadline;
    while (!release.load() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(1ms);
    // Cleared on both ways out of the loop, so the later check of busy also fails if the feeder
    // gave up before the test's steps were done.
    busy = false;
  });
  ASSERT_TRUE(waitUntil([&] { return busy.load(); }));

  // Waits for the text to be on the screen before the picture is taken; otherwise both pictures
  // could show the same state.
  ASSERT_TRUE(waitUntil([&] { return shownText(window.frame->text) == "Copying file 1 of 2"; }));
  auto first = tempPng("busy-1"), second = tempPng("busy-2");
  ASSERT_TRUE(grab(*window.frame, first.string()));
  window.frame->text.setText("Copying file 2 of 2");
  ASSERT_TRUE(waitUntil([&] { return shownText(window.frame->text) == "Copying file 2 of 2"; }));
  ASSERT_TRUE(grab(*window.frame, second.string()));
  click(window.frame->cancel);
  // The value is set by the window's thread in its command handler, so this shows that the click
  // was handled while the feeder still slept.
  ASSERT_TRUE(waitUntil([&] { return window.thread.variable("Canceled") == "Yes"; }));
  EXPECT_TRUE(busy.load()) << "all of it happened while the feeder was busy";
  release = true;
  feeder.join();

  auto bytes = [](const std::filesystem::path &p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  std::string a = bytes(first), b = bytes(second);
  // A PNG file starts with one byte that is not text, followed by these three letters.
  EXPECT_EQ(a.substr(1, 3), "PNG");
  EXPECT_NE(a, b) << "the screenshots show the two texts";
  std::filesystem::remove(first);
  std::filesystem::remove(second);
}

// Calls held on a thread reach the window only at the end of the outermost
// holder, or before a call of that thread that waits for an answer; the
// order stays as made.
TEST(WindowThreads, HeldCallsReachTheWindowAtTheEndOrBeforeACallThatWaits)
{
  WindowThread window(15300);
  window.frame->text.setText("before");
  ASSERT_TRUE(waitUntil([&] { return shownText(window.frame->text) == "before"; }));
  // Passes the turn between the threads: the holder sets 1 after its held calls, the test 2 once
  // it has seen no change, the holder 3 after its read and one more call, and the test 4 to let it
  // end.
  std::atomic<int> step{0};
  IString seenByHolder;
  std::thread holder([&] {
    IHeldCalls held;
    window.frame->text.setText("held");
    {
      // This holder ends before step 1, yet the button must still show its old text then: the end
      // of an inner holder releases nothing while an outer one lives.
      IHeldCalls inner;
      window.frame->cancel.setText("&Stop");
    }
    step = 1;
    waitUntil([&] { return step.load() == 2; }, kvt::test::eventDeadlineMs);
    // Reading the text needs an answer, so both held calls go out first and the holder sees its
    // own "held" instead of "before".
    seenByHolder = shownText(window.frame->text);
    // Held again, since the read did not end the holding: at step 3 the test still sees "held",
    // and "last" appears once the outer holder is destroyed at the end of the lambda.
    window.frame->text.setText("last");
    step = 3;
    waitUntil([&] { return step.load() == 4; }, kvt::test::eventDeadlineMs);
  });
  ASSERT_TRUE(waitUntil([&] { return step.load() == 1; }));
  // Checked at once and not polled, because nothing may have changed. These reads come from a
  // thread that holds no calls, so they do not push out the holder's.
  EXPECT_EQ(shownText(window.frame->text), "before");
  EXPECT_EQ(shownText(window.frame->cancel), "&Cancel");
  step = 2;
  ASSERT_TRUE(waitUntil([&] { return step.load() == 3; }));
  EXPECT_EQ(shownText(window.frame->cancel), "&Stop");
  EXPECT_EQ(shownText(window.frame->text), "held");
  step = 4;
  holder.join();
  EXPECT_EQ(seenByHolder, "held");
  EXPECT_TRUE(waitUntil([&] { return shownText(window.frame->text) == "last"; }));
}

TEST(WindowThreads, PostedEventsArriveInOrderOnTheOwner)
{
  WindowThread worker(15000);
  constexpr unsigned long count = 500;
  // The ids run from 1000 to 1499 and the handler appends them as they come, so entry i must be
  // 1000 + i; a lost, doubled or swapped event breaks the match.
  for (unsigned long i = 0; i < count; ++i)
    worker.frame->postEvent(IWindow::commandEvent, IEventParameter1(1000 + i));
  ASSERT_TRUE(waitUntil([&] {
    // The owner's thread may be appending at this moment, so even the size is read under the lock.
    std::lock_guard lock(worker.frame->mutex);
    return worker.frame->commands.size() == count;
  }));
  std::lock_guard lock(worker.frame->mutex);
  for (unsigned long i = 0; i < count; ++i)
    ASSERT_EQ(worker.frame->commands[i], 1000 + i);
  EXPECT_EQ(worker.frame->commandOn.load(), worker.thread.id());
}

TEST(WindowThreads, ASentEventRunsOnTheOwnerWhileTheSenderWaits)
{
  WindowThread worker(15000);
  IEventResult result = worker.frame->sendEvent(IWindow::commandEvent, IEventParameter1(1027));
  // The handler's result is there when sendEvent returns: the sender waited.
  EXPECT_EQ(result.asUnsignedLong(), 2054u);
  EXPECT_EQ(worker.frame->commandOn.load(), worker.thread.id());

  // Sent by the owner itself: runs inline.
  std::promise<std::pair<unsigned long, bool>> inline_;
  // The sender is here the same thread that would have to take the event from its queue, so
  // waiting for the queue would never end; the handler has to be called directly.
  worker.thread.postTask([&] {
    // Empties the queue first, so that the result below belongs to the sent event and not to
    // something left over.
    auto before = IThread::current().processPendingMsgs();
    (void)before;
    IEventResult r = worker.frame->sendEvent(IWindow::commandEvent, IEventParameter1(7));
    inline_.set_value({r.asUnsignedLong(), worker.frame->commandOn.load() == IThread::current().id()});
  });
  auto [value, onOwner] = inline_.get_future().get();
  EXPECT_EQ(value, 14u);
  EXPECT_TRUE(onOwner);
}

TEST(WindowThreads, AModalWindowOfAWorkerReturnsItsDismissValue)
{
  enum class Way { cancel, closeBox, escape };
  struct Case {
    const char *name;
    Way way;
    unsigned long expected;
  };
  for (const Case &c : {Case{"Cancel dismisses with 7", Way::cancel, 7}, Case{"the close box gives 0", Way::closeBox, 0},
                        Case{"Escape is the close box", Way::escape, 0}}) {
    std::promise<TestFrame *> shown;
    std::promise<unsigned long> result;
    IThread worker([&] {
      TestFrame dialog(15100);
      // Set before the pointer is handed out, so the test cannot click Cancel while the frame
      // would still ignore it.
      dialog.dismissWith = 7;
      shown.set_value(&dialog);
      result.set_value(dialog.showModally());
    });
    TestFrame *dialog = shown.get_future().get();
    // The pointer arrives before showModally is called, so the test waits for the modal run to
    // begin before it tries to end it.
    ASSERT_TRUE(waitUntil([&] { return dialog->isShownModally(); })) << c.name;
    switch (c.way) {
    case Way::cancel: click(dialog->cancel); break;
    case Way::closeBox: pressCloseBox(*dialog); break;
    // On the button: the key travels up to the frame.
    case Way::escape: pressEscape(dialog->cancel); break;
    }
    // The dialog is on the worker's stack and goes once its modal run has returned, so it must not
    // be touched from here on. The promise keeps the value even if it was set before the future is
    // asked for.
    auto f = result.get_future();
    ASSERT_EQ(f.wait_for(kvt::test::eventDeadline), std::future_status::ready) << c.name;
    EXPECT_EQ(f.get(), c.expected) << c.name;
    EXPECT_TRUE(worker.waitFor(kvt::test::eventDeadlineMs));
  }
}

// A main window (one with a menu bar) is no dialog: Escape leaves it.
TEST(WindowThreads, EscapeLeavesAMainWindow)
{
  std::promise<TestFrame *> made;
  std::atomic<bool> stop{false};
  IThread worker([&] {
    TestFrame frame(15300);
    // The menu bar is what makes this frame a main window; without it, Escape would act as the
    // close box, as in the modal test above.
    IMenuBar bar(&frame);
    bar.addSubmenu(15301, "&File");
    frame.show();
    made.set_value(&frame);
    IThread::current().processMsgsUntil([&] { return stop.load(); });
  });
  TestFrame *frame = made.get_future().get();
  pressEscape(frame->cancel);
  settle();
  // That nothing happens cannot be waited for. A task posted after the key and seen to run shows
  // instead that the worker has come past what was queued before it.
  std::atomic<bool> handled{false};
  worker.postTask([&] { handled = true; });
  ASSERT_TRUE(waitUntil([&] { return handled.load(); }));
  EXPECT_TRUE(isShown(*frame));
  stop = true;
  // Follows the change of stop, so that the loop has something to handle and then looks at its
  // condition again.
  worker.postTask([] {});
  EXPECT_TRUE(worker.waitFor(kvt::test::eventDeadlineMs));
}

TEST(WindowThreads, AModalRunDisablesItsOwnerAndAScriptCanAnswerIt)
{
  WindowThread main(15000);
  std::promise<unsigned long> result;
  // Registered before the dialog is made, so the answer is in place when the modal run starts. The
  // 42 given to dismiss is what showModally returns.
  onModal(15200, [](IFrameWindow &frame) {
    EXPECT_FALSE(IWindow::windowWithId(15000, IWindow::desktopWindow())->isEnabled());
    frame.dismiss(42);
  });
  // Runs on the main window's own thread, which then stays inside showModally until the script
  // dismisses the dialog. Passing the main frame as owner is what gets it disabled.
  main.thread.postTask([&] {
    TestFrame dialog(15200, main.frame);
    result.set_value(dialog.showModally());
  });
  EXPECT_EQ(result.get_future().get(), 42u);
  // The owner has to come back by itself: nothing in the test enables it.
  EXPECT_TRUE(waitUntil([&] { return main.frame->isEnabled(); }));
  ASSERT_EQ(modalRuns().size(), 1u);
  EXPECT_EQ(modalRuns()[0].thread, main.thread.id());
}

TEST(WindowThreads, ClosingTheLastFrameEndsItsThreadsLoop)
{
  std::promise<TestFrame *> made;
  IThread worker([&] {
    // Made with new and set to delete itself, so closing it also frees it; the lambda never
    // deletes it.
    auto *frame = new TestFrame(15000);
    frame->setAutoDeleteObject();
    made.set_value(frame);
    IThread::current().processMsgs();
  });
  TestFrame *frame = made.get_future().get();
  // The frame may be gone at any time after this, so its pointer is not used again.
  pressCloseBox(*frame);  // no handler takes the system close: the frame closes
  // No one tells this loop to stop, so the thread can end in time just because its one frame has
  // closed.
  EXPECT_TRUE(worker.waitFor(kvt::test::eventDeadlineMs)) << "the thread's loop ended with its last window";
}

// A box made without a title carries the program's default title, never
// the window system's (the program file's name); a title set wins.
TEST(MessageBoxes, ABoxWithoutATitleTakesTheDefaultTitle)
{
  // The default title is shared by the whole program; it is kept here and put back below so that
  // later tests do not see this one's.
  const IString before = IMessageBox::defaultTitle();
  IMessageBox::setDefaultTitle("Suite Message");
  // One answer for each of the two boxes, queued before the worker opens them.
  answerMessageBox(IMessageBox::ok);
  answerMessageBox(IMessageBox::ok);
  IThread worker([&] {
    IMessageBox plain(nullptr);
    plain.show("untitled");
    IMessageBox titled(nullptr);
    titled.setTitle("VASK - Find Next");
    titled.show("titled");
  });
  EXPECT_TRUE(worker.waitFor(kvt::test::eventDeadlineMs));
  // Put back after the wait for the worker, so that the untitled box cannot pick up the old title.
  IMessageBox::setDefaultTitle(before);
  const auto shown = messageBoxes();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].title, "Suite Message");
  EXPECT_EQ(shown[1].title, "VASK - Find Next");
}

TEST(MessageBoxes, AScriptedAnswerComesBackAndIsRecorded)
{
  // The second argument is a piece of the text the box will show, which ties the answer to this
  // box.
  answerMessageBox(IMessageBox::no, "continue");
  std::promise<IMessageBox::Response> answer;
  IThread worker([&] {
    IMessageBox box(nullptr);
    box.setTitle("TWD/VASK Message");
    answer.set_value(box.show("Standard softcopy directory X not found.\n\nDo you want to continue?",
                              IMessageBox::yesNoButton | IMessageBox::warningIcon));
  });
  EXPECT_EQ(answer.get_future().get(), IMessageBox::no);
  worker.waitFor(kvt::test::eventDeadlineMs);
  auto shown = messageBoxes();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].title, "TWD/VASK Message");
  EXPECT_EQ(shown[0].buttons, (std::vector<int>{IMessageBox::yes, IMessageBox::no}));
  EXPECT_EQ(shown[0].icon, 2);
  EXPECT_TRUE(shown[0].scripted);
  EXPECT_EQ(shown[0].thread, worker.id());
}

// A command handled inside the box's loop may delete the box's owner; the
// box must not enable the owner afterwards.
TEST(MessageBoxes, AnOwnerDeletedWhileTheBoxIsUpIsLeftAlone)
{
  answerMessageBox(IMessageBox::ok, "deleted meanwhile");
  std::promise<IMessageBox::Response> answer;
  IThread worker([&] {
    // On the heap, because the posted task ends its life and not this scope. Once the box is
    // shown, the lambda must not use the pointer again.
    auto *owner = new TestFrame(15300);
    // Queued before the box's answer, so it runs inside the box's loop.
    IThread::current().postTask([owner] { delete owner; });
    IMessageBox box(owner);
    answer.set_value(box.show("The owner is deleted meanwhile.", IMessageBox::okButton));
  });
  EXPECT_EQ(answer.get_future().get(), IMessageBox::ok);
  EXPECT_TRUE(worker.waitFor(kvt::test::eventDeadlineMs));
  // Shows that the delete really ran, so the answer above came back from a box whose owner was
  // gone.
  EXPECT_EQ(IWindow::windowWithId(15300, IWindow::desktopWindow()), nullptr);
}

TEST(MessageBoxes, AnUnscriptedBoxFailsAtOnceWithItsEscapeAnswer)
{
  std::mutex mutex;
  std::vector<std::string> failures;
  // Collects the reports in place of failing the test, since a box without an answer is what this
  // test wants.
  enableScripts([&](const std::string &f) {
    std::lock_guard lock(mutex);
    failures.push_back(f);
  });
  struct Case {
    IMessageBox::Style style;
    IMessageBox::Response escape;
  };
  // Pairs each set of buttons with the answer expected from Escape: cancel where the box has it,
  // otherwise ok, no or ignore.
  const Case cases[] = {
      {IMessageBox::okButton, IMessageBox::ok},
      {IMessageBox::yesNoButton, IMessageBox::no},
      {IMessageBox::yesNoCancelButton, IMessageBox::cancel},
      {IMessageBox::retryCancelButton, IMessageBox::cancel},
      {IMessageBox::abortRetryIgnoreButton, IMessageBox::ignore},
  };
  for (const Case &c : cases) {
    IMessageBox box(nullptr);
    EXPECT_EQ(box.show("Nobody answers this", c.style), c.escape);
  }
  // Replaces the callback above before the test returns, because that one refers to the local list
  // and mutex. From here on a report is a failure again.
  enableScripts([](const std::string &f) { ADD_FAILURE() << f; });
  std::lock_guard lock(mutex);
  ASSERT_EQ(failures.size(), std::size(cases));
  EXPECT_NE(failures[0].find("Nobody answers this"), std::string::npos);
}

// Refuses typed blanks, as the logon window's fields do.
class NoBlanks : public IKeyboardHandler {
protected:
  // True takes the key away from the field, false lets it in: of "a b c" the two blanks are
  // dropped and "abc" arrives.
  bool characterKey(IKeyboardEvent &event) override { return event.character() == ' '; }
};

TEST(WindowThreads, AKeyboardHandlerOnTheOwnerDecidesWhichKeysGoIn)
{
  std::promise<IEntryField *> made;
  // Declared outside the worker so that it outlives the field it is attached to.
  NoBlanks noBlanks;
  IThread worker([&] {
    IFrameWindow frame(15000, nullptr, nullptr, IRectangle(0, 0, 300, 100));
    IEntryField field(15001, &frame, &frame, IRectangle(10, 10, 200, 40));
    noBlanks.handleEventsFor(&field);
    frame.show();
    made.set_value(&field);
    IThread::current().processMsgs();
    // Detaches after the loop has ended but while the field still exists; the field is destroyed
    // when the lambda returns.
    noBlanks.stopHandlingEventsFor(&field);
  });
  IEntryField *field = made.get_future().get();
  typeText(*field, "a b c");
  EXPECT_TRUE(waitUntil([&] { return field->text() == "abc"; })) << field->text();
  worker.stopProcessingMsgs();
  worker.waitFor(kvt::test::eventDeadlineMs);
}

// Observes one control and records the notifications with their thread.
class Recorder : public IObserver {
public:
  std::mutex mutex;
  std::vector<std::pair<IString, unsigned long>> seen;
  std::atomic<IThreadId> on{0};
  // Runs on the thread that sends the notification and notes that thread before the entry is
  // added, so once saw finds an entry, the thread is known as well.
  IObserver &dispatchNotificationEvent(const INotificationEvent &event) override
  {
    on = IThread::current().id();
    std::lock_guard lock(mutex);
    seen.emplace_back(event.notificationId(), event.eventData().asUnsignedLong());
    return *this;
  }
  // Searches the whole list and not just its end, since other notifications may arrive between the
  // ones a test waits for.
  bool saw(const IString &id, unsigned long data)
  {
    std::lock_guard lock(mutex);
    for (auto &s : seen)
      if (s.first == id && s.second == data)
        return true;
    return false;
  }
};

TEST(WindowThreads, FocusNotificationsReachObserversOnTheOwner)
{
  WindowThread worker(15000);
  Recorder recorder;
  std::unique_ptr<IEntryField> field;
  std::promise<void> ready;
  // The field is made on the worker, as a window belongs to the thread that makes it, although the
  // pointer to it is a local of the test.
  worker.thread.postTask([&] {
    field = std::make_unique<IEntryField>(15003, worker.frame, worker.frame, IRectangle(150, 10, 300, 40));
    field->enableNotification();
    recorder.handleNotificationsFor(*field);
    ready.set_value();
  });
  ready.get_future().wait();

  setFocus(*field);
  // The data tells the direction: 1 when the field gets the focus, 0 when it loses it to the
  // Cancel button below.
  ASSERT_TRUE(waitUntil([&] { return recorder.saw(IWindow::focusId, 1); }));
  setFocus(worker.frame->cancel);
  EXPECT_TRUE(waitUntil([&] { return recorder.saw(IWindow::focusId, 0); }));
  EXPECT_EQ(recorder.on.load(), worker.thread.id());

  std::promise<void> done;
  // Detaches the recorder before the field goes, and does both on the field's own thread; left to
  // the end of the test, the field would be destroyed on the wrong one.
  worker.thread.postTask([&] {
    recorder.stopHandlingNotificationsFor(*field);
    field.reset();
    done.set_value();
  });
  // The task refers to locals of this test, so the test must not return before it has run.
  done.get_future().wait();
}

} // namespace
