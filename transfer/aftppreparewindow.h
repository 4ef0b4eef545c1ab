#pragma once

// AFtpPrepareWindow: the second window of an interactive FTP transfer, a
// small console over the process's open connection. Execute sends the
// command field's line, Execute list every non-empty line of the command
// list; the replies collect in the results box (at most 40000 characters,
// older text dropped from the front with a deletion line). Save and
// Restore keep the list in the user's profile. Next asks the host's
// working directory and closes with 0 only when it is known and, when the
// host refused a line of the last command list, only after the user
// agreed to go on into that directory; Back ends with 2, Cancel, the close
// box and a command without reply with 3.

#include "platform/base/iobserver.h"
#include "platform/base/irectangle.h"
#include "platform/ui/icommandhandler.h"
#include "platform/ui/iframewindow.h"

class IComboBox;
class IMultiCellCanvas;
class IMultiLineEdit;
class IPushButton;
class ISetCanvas;
class ISplitCanvas;
class IStaticText;
class ftpObject;

class AFtpPrepareWindow : public IFrameWindow, public ICommandHandler, public IObserver {
public:
  enum ControlOffset : unsigned long {
    upperSplitOffset = 1,
    consoleOffset = 2,
    instructionsOffset = 3,
    resultsOffset = 4,
    clearCanvasOffset = 5,
    clearOffset = 6,
    commandsSplitOffset = 8,
    singleCanvasOffset = 9,
    executeCanvasOffset = 10,
    executeOffset = 11,
    commandOffset = 12,
    singleLabelOffset = 13,
    listCanvasOffset = 14,
    listButtonsOffset = 15,
    saveOffset = 16,
    restoreOffset = 17,
    executeListOffset = 18,
    listOffset = 19,
    listLabelOffset = 20,
    windowButtonsOffset = 21,
    prevOffset = 22,
    nextOffset = 23,
    cancelOffset = 24,
    helpOffset = 25,
    mainSplitOffset = 26,
  };
  static constexpr unsigned long clientCanvasId = 32776;
  static constexpr int nextResult = 0;
  static constexpr int backResult = 2;
  static constexpr int cancelResult = 3;
  static constexpr unsigned long resultsKept = 40000;
  static constexpr unsigned long resultsLimit = 44000;
  static constexpr unsigned long listLimit = 511;

  AFtpPrepareWindow(ftpObject *process, IWindow *owner, unsigned long id, IWindow *parent, const IRectangle &framing,
                    const IFrameWindow::Style &style, const char *title);
  ~AFtpPrepareWindow() override;

  // 750 by 550 (at most the desktop less 40), centred.
  static IRectangle defaultFramingSpec();
  static IFrameWindow::Style defaultStyle();
  static IString defaultTitle();

  virtual AFtpPrepareWindow &initializePart();
  virtual AFtpPrepareWindow &makeConnections();
  AFtpPrepareWindow &addResults(const IString &text);

  void pushButtonExecute();
  void pushButtonExecuteList();
  void pushButtonClear();
  void pushButtonSave();
  void pushButtonRestore();
  void pushButtonNext();
  void pushButtonHelp();

  IObserver &dispatchNotificationEvent(const INotificationEvent &event) override;

protected:
  bool command(ICommandEvent &event) override;
  bool systemCommand(ICommandEvent &event) override;

private:
  void afterExecute(int digit);
  // Yes/No: go on although the host refused lines of the command list.
  bool goOnAfterRefusals();

  ftpObject *process_;
  ISplitCanvas *mainSplit_, *upperSplit_, *commandsSplit_;
  IMultiCellCanvas *clientCanvas_, *console_, *single_, *listCanvas_;
  IMultiLineEdit *results_, *list_;
  ISetCanvas *clearCanvas_, *executeCanvas_, *listButtons_, *windowButtons_;
  IPushButton *clear_, *execute_, *save_, *restore_, *executeList_, *prev_, *next_, *cancel_, *help_;
  IStaticText *instructions_, *singleLabel_, *listLabel_;
  IComboBox *command_;
};
