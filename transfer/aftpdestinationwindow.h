#pragma once

// AFtpDestinationWindow: the last window of an interactive FTP transfer.
// The user confirms the kind of host (sequential data sets, a hierarchical
// file system, Tarn, other), which starts from the session's host type,
// and whether shelves get the host's data-set names, above them the host's
// working directory that the files go to; the data-set choices
// and the block-size notebook are enabled only for data sets. Transfer
// (result 0) sets the session's host type and both update choices; Back
// ends with 2, Cancel and the close box with 3, changing nothing.

#include "platform/base/iobserver.h"
#include "platform/base/irectangle.h"
#include "platform/ui/icommandhandler.h"
#include "platform/ui/iframewindow.h"

class IMultiCellCanvas;
class IPushButton;
class IRadioButton;
class ISetCanvas;
class IStaticText;
class ftpObject;

class AFtpDestinationWindow : public IFrameWindow, public ICommandHandler, public IObserver {
public:
  enum ControlOffset : unsigned long {
    systemLabelOffset = 1,
    dataSetsOffset = 2,
    tarnOffset = 3,
    otherOffset = 4,
    questionOffset = 5,
    yesOffset = 6,
    noOffset = 7,
    prevOffset = 8,
    transferOffset = 9,
    cancelOffset = 10,
    helpOffset = 11,
    notebookLabelOffset = 12,
    notebookOffset = 13,
    notebookCanvasOffset = 14,
    fileSystemOffset = 15,
    buttonsOffset = 16,
    directoryOffset = 17,
  };
  static constexpr unsigned long clientCanvasId = 32776;
  static constexpr int transferResult = 0;
  static constexpr int backResult = 2;
  static constexpr int cancelResult = 3;

  AFtpDestinationWindow(ftpObject *process, IWindow *owner, unsigned long id, IWindow *parent,
                        const IRectangle &framing, const IFrameWindow::Style &style, const char *title);
  ~AFtpDestinationWindow() override;

  // 600 by 440 (at most the desktop less 40), centred.
  static IRectangle defaultFramingSpec();
  static IFrameWindow::Style defaultStyle();
  static IString defaultTitle();

  virtual AFtpDestinationWindow &initializePart();
  virtual AFtpDestinationWindow &makeConnections();
  void enableDataSetChoices(bool enable = true);
  void disableDataSetChoices() { enableDataSetChoices(false); }
  void pushButtonTransfer();
  void pushButtonBlocksizeNotebook();
  void pushButtonHelp();

  IObserver &dispatchNotificationEvent(const INotificationEvent &event) override;

protected:
  bool command(ICommandEvent &event) override;
  bool systemCommand(ICommandEvent &event) override;

private:
  ftpObject *process_;
  IMultiCellCanvas *canvas_;
  IStaticText *directory_, *systemLabel_, *notebookLabel_, *question_;
  IRadioButton *dataSets_, *tarn_, *fileSystem_, *other_, *yes_, *no_;
  ISetCanvas *notebookCanvas_, *buttons_;
  IPushButton *notebook_, *prev_, *transfer_, *cancel_, *help_;
};
