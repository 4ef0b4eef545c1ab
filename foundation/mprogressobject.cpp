#include "foundation/mprogressobject.h"

#include <exception>

#include "foundation/atracestream.h"
#include "foundation/events.h"
#include "foundation/mprogressindicator.h"
#include "foundation/texts.h"
#include "foundation/windowplacement.h"
#include "platform/base/iexception.h"
#include "platform/os/ithread.h"

namespace {

constexpr unsigned long frameId = 15000;
constexpr unsigned long noTimeLimit = ~0ul;

}  // namespace

MProgressObject::MProgressObject(double maximum, int cancelButton) : maximum_(maximum), cancelButton_(cancelButton)
{
  start(true);
}

MProgressObject::MProgressObject(double maximum, int cancelButton, IWindow *owner)
    : maximum_(maximum), cancelButton_(cancelButton), owner_(owner)
{
  start(false);
}

MProgressObject::MProgressObject(double maximum, int cancelButton, int noPlacement)
    : maximum_(maximum), cancelButton_(cancelButton), noPlacement_(noPlacement)
{
  start(false);
}

MProgressObject::~MProgressObject()
{
  // A window left open would keep its thread waiting for ever.
  closeProgressWindow();
}

void MProgressObject::start(bool reportStartFailure)
{
  readyEvent_ = createEvent();
  if (!readyEvent_) return;  // no way to hand over: an object without window
  thread_ = std::make_unique<IThread>();
  try {
    thread_->start(this, &MProgressObject::startProgressIndicator, true);
  } catch (const std::exception &error) {
    closeEvent(readyEvent_);
    readyEvent_ = nullptr;
    if (!reportStartFailure) throw;
    showExceptionMessage("Error starting Progress Indicator", IException(error.what()));
    return;
  }
  waitEvent(readyEvent_, noTimeLimit);
  if (window_) window_->refresh();
}

void MProgressObject::startProgressIndicator()
{
  updateFailed_ = 0;
  if (maximum_ <= 0) maximum_ = 1.0;
  std::unique_ptr<mProgressIndicator> window;
  // Held while the window shows, as this thread runs until it closes.
  const kvt::foundation::ProgressPlace place(mProgressIndicator::defaultFramingSpec());
  try {
    // The second attempt goes without the bar.
    for (int withoutBar = 0; withoutBar < 2 && !window; ++withoutBar) {
      try {
        window.reset(new mProgressIndicator(maximum_, cancelButton_, noPlacement_, withoutBar, owner_, frameId,
                                            IWindow::desktopWindow(), place.rectangle(),
                                            mProgressIndicator::defaultStyle(), mProgressIndicator::defaultTitle()));
        withoutBar_ = withoutBar;
        window->initializePart();
      } catch (const IException &exception) {
        window.reset();
        showExceptionMessage("Error starting Progress Indicator", exception);
      }
    }
  } catch (...) {
    // Whatever went wrong, the caller must not wait for ever.
    window.reset();
    debug_file << "MProgressObject::startProgressIndicator() - no window" << std::endl;
  }

  window_ = window.get();
  windowCreated_ = window ? 1 : 0;
  if (window) window->showPlaced();
  setEvent(readyEvent_);
  if (!window) return;

  // Runs until the window closes (the last frame of this thread) or a
  // quit arrives; the frame goes with the thread.
  IThread::current().processMsgs();
}

void MProgressObject::updateIndicatorText(const IString &text, int value)
{
  if (!windowCreated_ || !window_ || updateFailed_) return;
  if (!withoutBar_ && !window_->updateProgressBar(value)) updateFailed_ = 1;
  text_ = text;
  window_->setStaticText(text_);
}

void MProgressObject::restartIndicator(int newMaximum)
{
  if (!windowCreated_ || !window_ || withoutBar_) return;
  maximum_ = newMaximum <= 0 ? 1.0 : newMaximum;
  if (!window_->restartProgressBar(static_cast<int>(maximum_))) updateFailed_ = 1;
}

IString MProgressObject::progressCanceled() const
{
  if (!windowCreated_ || !thread_) return IString();
  return thread_->variable("Canceled");
}

void MProgressObject::closeProgressWindow()
{
  if (thread_ && thread_->isStarted()) {
    if (window_) {
      try {
        window_->close();
      } catch (const IException &exception) {
        showExceptionMessage("MProgressObject::closeProgressWindow()", exception);
      }
    }
    // Closing the thread's only frame ends its loop; the quit makes sure
    // of it. The frame is deleted on its own thread as the thread ends.
    thread_->stopProcessingMsgs();
    thread_->waitFor();
  }
  window_ = nullptr;
  if (readyEvent_) {
    closeEvent(readyEvent_);
    readyEvent_ = nullptr;
  }
}
