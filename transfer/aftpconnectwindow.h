#pragma once

// AFtpConnectWindow: the first window of an interactive FTP transfer. It
// shows the process's logon values, lets the user change them and ask for
// the FTP trace file, and logs on through the process. Next (result 0)
// closes it only after a successful logon; Cancel and the close box end
// with 1. A failed logon shows the host's reply as plain text and keeps the
// window open. Blanks cannot be typed into the fields.

#include "platform/base/iobserver.h"
#include "platform/base/irectangle.h"
#include "platform/ui/icommandhandler.h"
#include "platform/ui/iframewindow.h"
#include "platform/ui/ikeyboardhandler.h"

class ICheckBox;
class IEntryField;
class IMultiCellCanvas;
class IPushButton;
class ISetCanvas;
class IStaticText;
class ftpObject;

class AFtpConnectWindow : public IFrameWindow, public ICommandHandler, public IObserver, public IKeyboardHandler {
public:
  enum ControlOffset : unsigned long {
    nextOffset = 1,
    cancelOffset = 2,
    hostLabelOffset = 3,
    userLabelOffset = 4,
    passwordLabelOffset = 5,
    accountLabelOffset = 6,
    hostOffset = 7,
    userOffset = 8,
    passwordOffset = 9,
    accountOffset = 10,
    buttonsOffset = 11,
    traceCheckOffset = 12,
    portLabelOffset = 13,
    portOffset = 14,
    traceNameOffset = 15,
  };
  static constexpr unsigned long clientCanvasId = 32776;
  static constexpr unsigned long portLimit = 8;
  static constexpr int nextResult = 0;
  static constexpr int cancelResult = 1;

  AFtpConnectWindow(ftpObject *process, IWindow *owner, unsigned long id, IWindow *parent, const IRectangle &framing,
                    const IFrameWindow::Style &style, const char *title);
  ~AFtpConnectWindow() override;

  // 480 by 295, centred on the desktop.
  static IRectangle defaultFramingSpec();
  static IFrameWindow::Style defaultStyle();
  static IString defaultTitle();

  virtual AFtpConnectWindow &initializePart();
  virtual AFtpConnectWindow &makeConnections();
  void pushButtonNext();
  void pushButtonCancel();

  IObserver &dispatchNotificationEvent(const INotificationEvent &event) override;

protected:
  bool command(ICommandEvent &event) override;
  bool systemCommand(ICommandEvent &event) override;
  bool key(IKeyboardEvent &event) override;

private:
  enum Field { host, port, user, password, account, fieldCount };

  ftpObject *process_;
  IMultiCellCanvas *canvas_;
  IStaticText *labels_[fieldCount];
  IEntryField *fields_[fieldCount];
  IStaticText *traceName_;
  ICheckBox *trace_;
  ISetCanvas *buttons_;
  IPushButton *next_, *cancel_;
};
