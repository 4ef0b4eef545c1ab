#pragma once

// mProgressIndicator: the progress window's frame, "TWD - Progress Window":
// a bar, a line of text and, on request, a Cancel button. It lives on the
// window thread of its MProgressObject; the object's thread (usually busy
// with the long operation) calls the bar and text operations directly,
// which the window layer carries out without waiting for the window thread.

#include <memory>

#include "platform/base/inotificationevent.h"
#include "platform/ui/icommandhandler.h"
#include "platform/ui/iframewindow.h"

class IMultiCellCanvas;
class IProgressIndicator;
class IPushButton;
class IStaticText;
class mProgressCancelConnection;

namespace kvt::foundation {
class StatusWindowRegistration;
}

class mProgressIndicator : public IFrameWindow, public ICommandHandler {
public:
  static const INotificationId readyId;

  // Builds the frame and its controls; the bar only unless withoutBar, the
  // Cancel button only with cancelButton. With noPlacement the frame keeps
  // its default place and is shown as it is (see show()).
  mProgressIndicator(double maximum, int cancelButton, int noPlacement, int withoutBar, IWindow *owner,
                     unsigned long id, IWindow *parent, const IRectangle &rect, const IFrameWindow::Style &style,
                     const char *title);
  ~mProgressIndicator() override;

  // Moves the arm to the value's place; 1 done, 0 failed (reported).
  int updateProgressBar(int value);
  // Arm to its start, a new maximum, the text cleared; 1 done, 0 failed.
  int restartProgressBar(int newMaximum);
  mProgressIndicator &setStaticText(const IString &text);

  // Shows the frame in its place among the suite's windows: with the focus
  // only when a status window is active (windowplacement.h).
  mProgressIndicator &showPlaced();

  virtual mProgressIndicator &initializePart();
  mProgressIndicator &makeConnections();

  static IRectangle defaultFramingSpec();
  static IFrameWindow::Style defaultStyle();
  static const char *defaultTitle();

  // The arm's pixel for value on a bar of range pixels and this maximum:
  // value * range / maximum cut towards zero, at most range - 1; a negative
  // value gives range - 1, a bar without pixels 0.
  static unsigned long armPosition(int value, unsigned long range, double maximum);

  unsigned long armPixel() const { return armPosition_; }

protected:
  bool systemCommand(ICommandEvent &event) override;

private:
  IMultiCellCanvas *canvas_;
  IProgressIndicator *bar_ = nullptr;
  IPushButton *cancel_ = nullptr;
  IStaticText *text_;
  int cancelButton_;
  double maximum_;
  unsigned long armRange_ = 0;
  unsigned long armPosition_ = 0;
  int lastValue_ = 0;
  IString currentText_;
  int withoutBar_;
  int noPlacement_;
  std::unique_ptr<mProgressCancelConnection> cancelConnection_;
  std::unique_ptr<kvt::foundation::StatusWindowRegistration> registration_;
};
