#pragma once

// AFtpLogonWindow: the modal "FTP Logon" window in which the user corrects
// the values of a refused logon or types a password that was not saved.
// Logon (result 0) takes over what the five fields show and checks that a
// host and a user id are there; Cancel and the close box end with 1. Blanks
// cannot be typed into the fields.

#include "ftp/aftplogonparameters.h"
#include "platform/base/iobserver.h"
#include "platform/base/irectangle.h"
#include "platform/ui/iframewindow.h"
#include "platform/ui/ikeyboardhandler.h"

class INotifier;

class IEntryField;
class IMultiCellCanvas;
class IPushButton;
class ISetCanvas;
class IStaticText;

class AFtpLogonWindow : public IFrameWindow, public IKeyboardHandler, public IObserver {
public:
  enum ControlId : unsigned long {
    windowId = 15000,
    hostLabelId = 15001,
    useridLabelId = 15002,
    passwordLabelId = 15003,
    accountLabelId = 15004,
    messageId = 15005,
    hostFieldId = 15006,
    useridFieldId = 15007,
    passwordFieldId = 15008,
    accountFieldId = 15009,
    buttonCanvasId = 15011,
    logonButtonId = 15012,
    cancelButtonId = 15014,
    helpButtonId = 15015,
    portLabelId = 15016,
    portFieldId = 15017,
    clientCanvasId = 32776,
  };
  static constexpr const char *defaultTitle = "FTP Logon";
  // 600 x 450, centred on the desktop.
  static IRectangle defaultFramingSpec();

  AFtpLogonWindow(AFtpLogonParameters *values, IWindow *owner, unsigned long id = windowId,
                  IWindow *parent = nullptr, const IRectangle &rect = defaultFramingSpec(),
                  const IFrameWindow::Style &style = IFrameWindow::defaultStyle(), const char *title = defaultTitle);
  ~AFtpLogonWindow() override;

  AFtpLogonWindow &initializePart();
  AFtpLogonWindow &makeConnections();
  AFtpLogonParameters *ftpLogonParameters() const { return values_; }
  AFtpLogonWindow &setMessage(const IString &message);
  AFtpLogonWindow &setWindowTitle(const IString &title);
  // Only the password can be typed; the other fields show their values.
  AFtpLogonWindow &enableOnlyPassword();

  void pushButtonLogon();
  void pushButtonCancel();
  void pushButtonHelp();

  IObserver &dispatchNotificationEvent(const INotificationEvent &event) override;

protected:
  bool key(IKeyboardEvent &event) override;

private:
  enum Field { host, port, userid, password, account, fieldCount };

  // Stores the field's text in its value when it differs, and marks the
  // values changed.
  void takeOver(Field field);
  void refuse(const char *message, Field field);
  int fieldOf(const INotifier &notifier) const;

  AFtpLogonParameters *values_;
  IMultiCellCanvas *canvas_;
  IStaticText *labels_[fieldCount];
  IEntryField *fields_[fieldCount];
  IStaticText *message_;
  ISetCanvas *buttons_;
  IPushButton *logon_, *cancel_, *help_;
};

namespace kvt::ftp {

// Installs the logon window as the prompt for the password of an internet
// site whose address names a user (foundation/sitelogon.h).
void installSiteLogonWindow();

}  // namespace kvt::ftp
