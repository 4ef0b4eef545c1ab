#pragma once

// Drives a progress window as the engine does: a window thread that builds
// the cancel notice and the progress window and runs their loop, the two
// events, the display thread object and the transfer thread's values.
// The cancel notice's close can be held, so a test sees the completion
// view that the display thread shows just before it closes the windows.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

#include "foundation/events.h"
#include "platform/os/ithread.h"
#include "platform/ui/iprogressindicator.h"
#include "platform/ui/ipushbutton.h"
#include "platform/ui/istatictext.h"
#include "platform/ui/uitest.h"
#include "transfer/acanceltransferwindow.h"
#include "transfer/aprogresswindow.h"
#include "support/deadline.h"

namespace kvt::test {

class HeldCancelWindow : public ACancelTransferWindow {
public:
  HeldCancelWindow()
      : ACancelTransferWindow(nullptr, 15000, IWindow::desktopWindow(), defaultFramingSpec(), defaultStyle(),
                              defaultTitle())
  {
  }
  IWindow &close() override
  {
    closing = true;
    if (hold) kvt::uitest::waitUntil([this] { return !hold.load(); }, kvt::test::eventDeadlineMs);
    return ACancelTransferWindow::close();
  }
  std::atomic<bool> hold{false};
  std::atomic<bool> closing{false};
};

class ProgressDriver {
public:
  static constexpr unsigned long id = 15000;

  // transfer: the thread object whose "StopGo" the window sets (by default
  // one that is never started and only holds the values).
  explicit ProgressDriver(IThread *transfer = nullptr) : transfer_(transfer ? transfer : &ownTransfer_) {}
  ~ProgressDriver()
  {
    end();
    closeEvent(ready);
    closeEvent(data);
  }

  void open(double totalSize, unsigned long files, bool copyMode, bool holdCancelClose = false)
  {
    windowThread_.start(
        [=, this] {
          cancel = new HeldCancelWindow;
          cancel->hold = holdCancelClose;
          cancel->initializePart();
          window = new AProgressWindow(totalSize, files, copyMode, ready, data, &display, transfer_, cancel, nullptr,
                                       id, IWindow::desktopWindow(), AProgressWindow::defaultFramingSpec(),
                                       AProgressWindow::defaultStyle(), AProgressWindow::defaultTitle());
          window->initializePart();
          window->show();
          built = true;
          IThread::current().processMsgs();
          window->stopDisplay();
          display.waitFor();
          ended = true;
          // The windows stay for the test to read; end() deletes them.
          IThread::current().processMsgsUntil([this] { return release.load(); });
          delete window;
          delete cancel;
        },
        true);
    kvt::uitest::waitUntil([this] { return built.load(); });
  }

  // The announcement of one file, as a transfer loop makes it.
  bool announce(const IString &source, const IString &target, const IString &size)
  {
    if (!waitEvent(ready, kvt::test::eventDeadlineMs)) return false;
    resetEvent(ready);
    display.setVariable("source", source);
    display.setVariable("target", target);
    display.setVariable("size", size);
    return setEvent(data) != 0;
  }
  // Waits until the display has handled the last announcement (it is ready
  // again) and leaves it ready for the next one.
  bool awaitDisplay()
  {
    if (!waitEvent(ready, kvt::test::eventDeadlineMs)) return false;
    return setEvent(ready) != 0;
  }
  void tell(const IString &stopGo)
  {
    display.setVariable("StopGo", stopGo);
    setEvent(data);
  }
  // Stops the display and closes both windows, as the engine's stop does.
  void stopAndClose()
  {
    windowThread_.postTask([this] {
      window->stopDisplay();
      window->close();
      cancel->close();
    });
  }
  bool waitEnded() { return kvt::uitest::waitUntil([this] { return ended.load(); }, kvt::test::eventDeadlineMs); }
  void end()
  {
    if (windowThread_.isStarted() && !ended) stopAndClose();
    release = true;
    windowThread_.postTask([] {});
    windowThread_.waitFor();
  }

  template <class T> T *control(unsigned long offset) const
  {
    return dynamic_cast<T *>(kvt::uitest::control(*window, id + offset));
  }
  IStaticText *text(unsigned long offset) const { return control<IStaticText>(offset); }
  IProgressIndicator *bar(unsigned long offset) const { return control<IProgressIndicator>(offset); }
  IPushButton *button(unsigned long offset) const { return control<IPushButton>(offset); }
  IString transferStopGo() const { return transfer_->variable("StopGo"); }

  void *ready = createEvent();
  void *data = createEvent();
  IThread display;
  AProgressWindow *window = nullptr;
  HeldCancelWindow *cancel = nullptr;
  std::atomic<bool> built{false}, ended{false}, release{false};

private:
  IThread ownTransfer_;
  IThread *transfer_;
  IThread windowThread_;
};

}  // namespace kvt::test
