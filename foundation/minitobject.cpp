#include "foundation/minitobject.h"

#include "foundation/atracestream.h"
#include "foundation/events.h"
#include "foundation/minitwin.h"
#include "foundation/windowlayer.h"
#include "platform/base/iexception.h"
#include "platform/os/ithread.h"
#include "platform/ui/imessagebox.h"

namespace {

constexpr unsigned long frameId = 15000;
constexpr unsigned long noTimeLimit = ~0ul;

}  // namespace

MInitObject::MInitObject(const IString &message) : text_(message)
{
  readyEvent_ = createEvent();
  if (!readyEvent_) {
    debug_file << "MInitObject::MInitObject() - no event, no window" << std::endl;
    return;
  }
  thread_ = std::make_unique<IThread>();
  try {
    thread_->start(this, &MInitObject::createInitObject, true);
  } catch (...) {
    closeEvent(readyEvent_);
    readyEvent_ = nullptr;
    thread_.reset();
    throw;
  }
  // Without a time limit the wait ends only with the signal: the event is
  // this object's own, so it cannot go away meanwhile.
  waitEvent(readyEvent_, noTimeLimit);
}

MInitObject::~MInitObject()
{
  closeInitWindow();
  if (readyEvent_) closeEvent(readyEvent_);
}

void MInitObject::createInitObject()
{
  std::unique_ptr<mInitWin> window;
  try {
    window.reset(new mInitWin(text_, nullptr, frameId, IWindow::desktopWindow(), mInitWin::defaultFramingSpec(),
                              mInitWin::defaultStyle(), mInitWin::defaultTitle()));
    window->initializePart();
  } catch (const IException &) {
    window.reset();
    IMessageBox box(nullptr);
    box.setTitle(kvt::foundation::messageBoxTitle);
    box.show("Error starting Init Window", IMessageBox::okButton | IMessageBox::informationIcon);
  } catch (...) {
    window.reset();
    debug_file << "MInitObject::createInitObject() - no window" << std::endl;
  }
  window_ = window.get();
  if (window) window->showPlaced();
  setEvent(readyEvent_);
  if (!window) return;
  // Runs until the panel closes (the last frame of this thread) or a quit
  // arrives; the panel is freed with the thread's end.
  IThread::current().processMsgs();
}

void MInitObject::updateInitText(const IString &message)
{
  text_ = message;
  if (window_) window_->setMsgText(text_);
}

void MInitObject::closeInitWindow()
{
  if (thread_ && thread_->isStarted()) {
    if (window_) window_->close();
    thread_->stopProcessingMsgs();
    thread_->waitFor();
  }
  window_ = nullptr;
}
