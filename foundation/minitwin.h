#pragma once

// mInitWin: the wait panel, "TWD - Progress Window" without a title bar:
// one line of text, no bar, no button. It lives on the window thread of its
// MInitObject.

#include <memory>

#include "platform/base/inotificationevent.h"
#include "platform/ui/iframewindow.h"

class IMultiCellCanvas;
class IStaticText;

namespace kvt::foundation {
class StatusWindowRegistration;
}

class mInitWin : public IFrameWindow {
public:
  static const INotificationId readyId;

  mInitWin(const IString &message, IWindow *owner, unsigned long id, IWindow *parent, const IRectangle &rect,
           const IFrameWindow::Style &style, const char *title);
  ~mInitWin() override;

  // Sets the shown text.
  mInitWin &setMsgText(const IString &message);
  // Shows the panel in its place among the suite's windows (windowplacement.h).
  mInitWin &showPlaced();

  virtual mInitWin &initializePart();
  mInitWin &makeConnections();

  static IRectangle defaultFramingSpec();
  static IFrameWindow::Style defaultStyle();
  static const char *defaultTitle();

private:
  IMultiCellCanvas *canvas_;
  IStaticText *text_;
  std::unique_ptr<kvt::foundation::StatusWindowRegistration> registration_;
};
