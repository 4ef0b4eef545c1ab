#pragma once

// ATraceWindow: the status window of the librarian's run. It shows the
// texts that components hand to AProfileObject::putTraceLine and copies
// each of them to the trace file. It lives on the trace thread, which
// alone creates, updates and deletes it; the user can minimise it but not
// close it.

#include <memory>
#include <string>

#include "platform/base/iobserver.h"
#include "platform/ui/icommandhandler.h"
#include "platform/ui/iframewindow.h"
#include "platform/ui/itimer.h"

class ATraceQueue;
class IMultiCellCanvas;
class IMultiLineEdit;
class IPushButton;
class ISetCanvas;
class ITitle;

namespace kvt::foundation {
class StatusWindowRegistration;
}

class ATraceWindow : public IFrameWindow, public IObserver, public ICommandHandler {
public:
  // Texts come from queue; each is also written to the file at
  // traceFilePath as it is taken (a non-empty file of an earlier run is
  // first renamed to kvt::foundation::olderTracePath; without a file the
  // window still works).
  ATraceWindow(ATraceQueue *queue, const IString &traceFilePath, IWindow *owner, unsigned long id,
               IWindow *parent, const IRectangle &rect, const IFrameWindow::Style &style, const char *title);
  ~ATraceWindow() override;

  static IRectangle defaultFramingSpec();
  static IFrameWindow::Style defaultStyle();
  static const char *defaultTitle() { return "Status Window"; }

  // Moves the queued texts into the trace file at once and into the field
  // at most every showIntervalMs while texts keep coming (the first of
  // them at once, the last within that interval).
  ATraceWindow &putLineIntoWindow();
  ATraceWindow &pushButtonClose();
  // Restores the minimised window, shows it and gives it the focus.
  ATraceWindow &restoreAndActivate();

  virtual ATraceWindow &initializePart();
  ATraceWindow &makeConnections();

  // Whether the trace file is open.
  bool hasTraceFile() const { return traceFile_ >= 0; }

protected:
  IObserver &dispatchNotificationEvent(const INotificationEvent &event) override;
  bool systemCommand(ICommandEvent &event) override;

private:
  void showField();
  // Shows what is pending at each tick; stops at a tick with nothing.
  void onShowTick();

  ATraceQueue *queue_;
  IMultiCellCanvas *canvas_;
  IMultiLineEdit *field_;
  ISetCanvas *buttonCanvas_;
  IPushButton *pushButton_;
  ITitle *title_;
  std::unique_ptr<kvt::foundation::StatusWindowRegistration> registration_;
  int traceFile_ = -1;
  std::string pending_;  // texts taken, not yet in the field
  bool pendingCut_ = false;  // pending_ lost its head: the field is cut
  bool unshown_ = false;  // texts taken since the field was last set
  ITimer showTimer_;      // runs while texts keep coming
};
