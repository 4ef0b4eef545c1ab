#pragma once

// Support of the transfer tests: a profile over a private store and work
// directory set as vaskProfile; a Process List stand-in (a frame with a
// container) that records the command events the processes post and the
// renumbering after it was emptied; softcopy objects for its container;
// and a test process whose transferObject is the test's.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "foundation/aprofileobject.h"
#include "foundation/fileobject.h"
#include "foundation/groupobject.h"
#include "foundation/prodobject.h"
#include "foundation/windowtestsupport.h"
#include "platform/os/ithread.h"
#include "platform/ui/icnrctl.h"
#include "platform/ui/icommandhandler.h"
#include "platform/ui/iframewindow.h"
#include "support/scopedenvironment.h"
#include "transfer/transferprocessobject.h"

namespace kvt::test {

inline constexpr unsigned long transferCompleteEvent = 1037;

// The Process List as the processes see it: its container and the events
// and the renumbering they send it. Events arrive on the test's thread.
class ProcessListStandIn : public IFrameWindow, public ICommandHandler, public AProcessListOwner {
public:
  ProcessListStandIn() : IFrameWindow(19000, nullptr, nullptr, IRectangle(20, 20, 420, 320)), container(19004, this, this)
  {
    setText("Process List");
    setClient(&container);
    handleEventsFor(this);
  }
  ~ProcessListStandIn() override
  {
    stopHandlingEventsFor(this);
    container.removeAllObjects();
  }

  void renumberObjects(int show) override { renumbered += show; }
  std::vector<unsigned long> events() const
  {
    std::lock_guard lock(mutex_);
    return events_;
  }
  size_t eventCount(unsigned long id) const
  {
    size_t n = 0;
    for (unsigned long e : events())
      if (e == id) ++n;
    return n;
  }

  void clearEvents()
  {
    std::lock_guard lock(mutex_);
    events_.clear();
  }

  ICnrCtl container;
  std::atomic<int> renumbered{0};

protected:
  bool command(ICommandEvent &event) override
  {
    std::lock_guard lock(mutex_);
    events_.push_back(event.commandId());
    return true;
  }

private:
  mutable std::mutex mutex_;
  std::vector<unsigned long> events_;
};

inline std::unique_ptr<fileObject> makeFile(const char *title, const char *name, double size, const char *status = " ",
                                            const char *type = "BOO")
{
  auto file = std::make_unique<fileObject>(status, title, "SC-1", name, type, 0, size, "", IDate(IDate::March, 4, 2001),
                                           "ENU", IString("/BOOKS/") + name, "", "F", 4096, "B");
  return file;
}

inline std::unique_ptr<groupObject> makeShelf(const char *title, const char *name, std::vector<fileObject *> files,
                                              const char *status = " ")
{
  ISequenceAsList<associatedFile> list;
  auto shelf = std::make_unique<groupObject>(status, title, name, static_cast<int>(files.size()), 1, 0.1, "", IDate(),
                                             list);
  for (fileObject *f : files) shelf->addItem(f);
  return shelf;
}

inline std::unique_ptr<prodObject> makeProduct(const char *title, std::vector<groupObject *> shelves,
                                               const char *status = " ")
{
  ISequenceAsList<associatedBks> list;
  auto product = std::make_unique<prodObject>(status, "5697-ABC", "1.1.0", title, 1.0, 0, list);
  for (groupObject *s : shelves) product->addItem(s);
  return product;
}

// A profile set as vaskProfile with its work and temporary directories in
// the test's directory.
class TransferTest : public WindowTest {
protected:
  TransferTest()
  {
    profile_ = makeProfile();
    profile_->workDirectory = AVaskDirectory(dir_ / "work");
    profile_->tempDirectory = AVaskDirectory(dir_ / "temp");
    std::filesystem::create_directories(dir_ / "work");
    std::filesystem::create_directories(dir_ / "temp");
    vaskProfile = profile_.get();
  }
  ~TransferTest() override
  {
    if (vaskProfile == profile_.get()) vaskProfile = nullptr;
  }

  std::unique_ptr<AProfileObject> profile_;
  // The record of names left on FTP hosts is the test's own.
  ScopedEnvironment stateHome_{"XDG_STATE_HOME", dir_ / "state"};
};

// A transfer process whose transferObject is the test's. closeLog posts the
// completion event, as the copy and FTP processes do.
class TestProcess : public transferProcessObject {
public:
  using Transfer = std::function<int(TestProcess &, fileObject *)>;

  TestProcess(ICnrCtl *container, IWindow *owner, bool copyMode = false)
      : transferProcessObject(container, owner, copyMode)
  {
  }
  ~TestProcess() override { waitForEnd(); }

  // The announcement of a file to the display, as the processes make it.
  void announce(fileObject *file, const IString &target = "/target")
  {
    displayThreadObject()->setVariable("source", file->filePath());
    displayThreadObject()->setVariable("target", target);
    displayThreadObject()->setVariable("size", IString(file->size()));
    signalData();
  }
  int transferObject(fileObject *file) override
  {
    ++transferred;
    return transfer ? transfer(*this, file) : 0;
  }
  int closeLog() override
  {
    transferProcessObject::closeLog();
    ++logsClosed;
    owner->postEvent(IWindow::commandEvent, transferCompleteEvent);
    return 0;
  }
  // Reset, start and begin, as the Process List runs a transfer.
  int run()
  {
    reset();
    int rc = start();
    return rc != 0 ? rc : begin();
  }
  IThread *transferThread() const { return transferThreadObject(); }
  IThread *displayThread() const { return displayThreadObject(); }

  Transfer transfer;
  std::atomic<int> transferred{0};
  std::atomic<int> logsClosed{0};
};

}  // namespace kvt::test
