/*
 * Keeps the trace window's whole life inside one run() call: the window is local to it, and the
 * message handler reaches it through window_ while the loop runs.
 */
#include "foundation/atracethreadfn.h"

#include <memory>

#include "foundation/atracewindow.h"

ATraceThreadFn::ATraceThreadFn(ATraceQueue *queue, const IString &traceFilePath)
    : queue_(queue), traceFilePath_(traceFilePath)
{
}

ATraceThreadFn::~ATraceThreadFn() = default;

void ATraceThreadFn::run()
{
  std::unique_ptr<ATraceWindow> window(new ATraceWindow(queue_, traceFilePath_, nullptr, 15000,
                                                        IWindow::desktopWindow(), ATraceWindow::defaultFramingSpec(),
                                                        ATraceWindow::defaultStyle(), ATraceWindow::defaultTitle()));
  window_ = window.get();
  window->initializePart();
  window->show();

  ICurrentThread &thread = IThread::current();
  thread.setMessageHandler([this](unsigned long id, unsigned long, unsigned long) {
    switch (id) {
    case traceLineMessage: window_->putLineIntoWindow(); return true;
    case traceShowMessage: window_->restoreAndActivate(); return true;
    default: return false;
    }
  });
  thread.processMsgs();
  // The handler uses window_, so it is removed before window_ is cleared and before the local
  // window is deleted on return.
  thread.setMessageHandler({});
  window_ = nullptr;
}
