#pragma once

// ALocationSourceWindow: asks where the softcopy to install comes from: a
// CD, a drive, a LAN path or a local copy ("CD or hard drive"), or an
// internet site. A modal frame over an ALocationSourceObject: OK (1) stores
// the choice into the object and the descriptor-creation flag into the
// profile; Cancel and the window's close (0) change nothing.
//
// Internet addresses are shown and stored without a password
// (sourceaddresses.h).

#include "platform/base/iobserver.h"
#include "platform/ui/icommandhandler.h"
#include "platform/ui/iframewindow.h"

class AProfileObject;
class ALocationSourceObject;
class ICheckBox;
class IComboBox;
class IEntryField;
class IMultiCellCanvas;
class IPushButton;
class IRadioButton;
class ISetCanvas;
class IStaticText;
class ITitle;

class ALocationSourceWindow : public IFrameWindow, public ICommandHandler, public IObserver {
public:
  // Control ids, counted from the window's id.
  enum ControlOffset : unsigned long {
    pathLabelId = 1,
    pathHintId = 2,
    pathFieldId = 3,
    browseId = 4,
    buttonRowId = 5,
    okId = 6,
    cancelId = 7,
    helpId = 8,
    addressBoxId = 9,
    addressLabelId = 10,
    warningId = 11,
    createCheckBoxId = 12,
    cdChoiceId = 13,
    internetChoiceId = 14,
  };

  // The initial choice and the descriptor-creation flag come from profile
  // (vaskProfile when null), which OK also sets the flag of.
  ALocationSourceWindow(ALocationSourceObject *source, IWindow *owner, unsigned long id, IWindow *parent,
                        const IRectangle &framing, const IFrameWindow::Style &style, const char *title,
                        AProfileObject *profile = nullptr);
  ~ALocationSourceWindow() override;

  static IRectangle defaultFramingSpec();
  static const char *defaultTitle() { return "FrameWindow"; }

  virtual ALocationSourceWindow &initializePart();
  virtual ALocationSourceWindow &setWindowTitle(const IString &title);
  ALocationSourceWindow &makeConnections();

  // Handlers of the controls.
  void radioButtonCDORLOCAL();
  void radioButtonInternet();
  void pushButtonBrowseSource();
  void pushButtonOK();
  void pushButtonCancel();
  void pushButtonHelp();

protected:
  IObserver &dispatchNotificationEvent(const INotificationEvent &event) override;
  bool systemCommand(ICommandEvent &event) override;

private:
  void fillAddressBox();
  void sizeWrappedText(IStaticText *text);
  bool confirmInternet();
  bool confirmSource();

  ALocationSourceObject *source_;
  AProfileObject *profile_;
  IWindow *owner_;
  ITitle *title_;
  IMultiCellCanvas *canvas_;
  IRadioButton *cdChoice_;
  IStaticText *pathLabel_;
  IEntryField *pathField_;
  IPushButton *browse_;
  IStaticText *pathHint_;
  IStaticText *warning_;
  ICheckBox *createCheckBox_;
  IRadioButton *internetChoice_;
  IStaticText *addressLabel_;
  IComboBox *addressBox_;
  ISetCanvas *buttonRow_;
  IPushButton *ok_;
  IPushButton *cancel_;
  IPushButton *help_;
};
