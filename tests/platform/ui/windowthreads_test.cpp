// The threading model of the window layer: windows belong to the thread
// that made them, their handlers run there, and the window system stays
// responsive whatever suite threads do.
#include "platform/os/ithread.h"
#include "platform/ui/icommandhandler.h"
#include "platform/ui/iframewindow.h"
#include "platform/ui/ipushbutton.h"
#include "platform/ui/istatictext.h"
#include "platform/ui/uitest.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>

namespace {

using namespace kvt::uitest;

// A frame with one button whose command handler records the thread it ran
// on. Built, shown and looped by whatever thread constructs it.
class ButtonFrame : public IFrameWindow, public ICommandHandler {
public:
  explicit ButtonFrame(unsigned long id)
      : IFrameWindow(id, nullptr, nullptr, IRectangle(100, 100, 400, 300)),
        button(id + 1, this, this, IRectangle(10, 10, 110, 40))
  {
    button.setText("&Cancel");
    handleEventsFor(this);
    show();
  }
  ~ButtonFrame() override { stopHandlingEventsFor(this); }

  IPushButton button;
  std::atomic<IThreadId> clickedOn{0};
  std::atomic<int> clicks{0};

protected:
  bool command(ICommandEvent &event) override
  {
    if (event.commandId() != id() + 1)
      return false;
    clickedOn = IThread::current().id();
    ++clicks;
    return true;
  }
};

TEST(WindowThreads, AClickRunsTheHandlerOnTheWindowsOwnerThread)
{
  std::promise<ButtonFrame *> made;
  IThread worker([&made] {
    ButtonFrame frame(15000);
    made.set_value(&frame);
    IThread::current().processMsgs();
  });
  ButtonFrame *frame = made.get_future().get();

  IWindow *button = control(*topLevel(15000), 15001);
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button, &frame->button);
  click(*button);
  ASSERT_TRUE(waitUntil([&] { return frame->clicks.load() == 1; }));
  EXPECT_EQ(frame->clickedOn.load(), worker.id());
  EXPECT_NE(frame->clickedOn.load(), IThread::current().id());

  worker.stopProcessingMsgs();
  EXPECT_TRUE(worker.waitFor(5000));
}

} // namespace
