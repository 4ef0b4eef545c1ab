#pragma once

// ACancelTransferWindow: the notice "Stopping..." shown while a cancelled
// transfer stops. The transfer engine builds it hidden on its window thread
// with every transfer; the progress window shows it when the user presses
// Cancel, and the engine closes it when the transfer has ended. The user
// cannot close it: it has no system menu, the close command is ignored and
// its OK button is never enabled.

#include "platform/ui/icommandhandler.h"
#include "platform/ui/iframewindow.h"

class ICanvas;
class IPushButton;
class IStaticText;

class ACancelTransferWindow : public IFrameWindow, public ICommandHandler {
public:
  static constexpr unsigned long clientCanvasId = 32776;

  ACancelTransferWindow(IWindow *owner, unsigned long id, IWindow *parent, const IRectangle &framing,
                        const IFrameWindow::Style &style, const char *title);
  ~ACancelTransferWindow() override;

  virtual ACancelTransferWindow &initializePart();

  // 511 by 268, centred on the desktop.
  static IRectangle defaultFramingSpec();
  // A title bar and a sizing border only.
  static IFrameWindow::Style defaultStyle();
  // Text 11601.
  static IString defaultTitle();

protected:
  bool systemCommand(ICommandEvent &event) override;

private:
  ACancelTransferWindow &makeConnections();

  ICanvas *canvas_;
  IPushButton *ok_;
  IStaticText *notice_;
};
