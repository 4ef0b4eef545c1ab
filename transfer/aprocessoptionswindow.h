#pragma once

// AProcessOptionsWindow: the modal options of a copy or FTP transfer that
// the user starts from the Process List: whether new products and shelves
// bring all their files or only their new ones, and the directory of the
// transfer log. OK checks the directory (an absolute path, created with its
// parents when missing) and writes the choices into the process; its modal
// result is 1. Cancel and the close box end with 0 and change nothing.

#include "platform/base/iobserver.h"
#include "platform/base/irectangle.h"
#include "platform/ui/icommandhandler.h"
#include "platform/ui/iframewindow.h"

class IEntryField;
class IMultiCellCanvas;
class IPushButton;
class IRadioButton;
class ISetCanvas;
class IStaticText;
class processObject;

class AProcessOptionsWindow : public IFrameWindow, public ICommandHandler, public IObserver {
public:
  enum ControlOffset : unsigned long {
    okOffset = 1,
    cancelOffset = 2,
    allFilesOffset = 3,
    newFilesOffset = 4,
    logLabelOffset = 5,
    logDirectoryOffset = 6,
    helpOffset = 7,
    questionOffset = 8,
    closingNoteOffset = 9,
    buttonRowOffset = 10,
  };
  static constexpr unsigned long clientCanvasId = 32776;
  // Linux paths outgrow 64 characters; a cut default would name another directory.
  static constexpr unsigned long logDirectoryLimit = 1024;

  AProcessOptionsWindow(processObject *process, IWindow *owner, bool newItems, unsigned long id, IWindow *parent,
                        const IRectangle &framing, const IFrameWindow::Style &style, const char *title);
  ~AProcessOptionsWindow() override;

  // 545 by 362, centred on the desktop.
  static IRectangle defaultFramingSpec();
  static IFrameWindow::Style defaultStyle();
  static IString defaultTitle();

  virtual AProcessOptionsWindow &initializePart();
  virtual void pushButtonCancel();
  virtual void pushButtonOk();
  virtual void pushButtonHelp();
  virtual AProcessOptionsWindow &makeConnections();

  IObserver &dispatchNotificationEvent(const INotificationEvent &event) override;

protected:
  bool command(ICommandEvent &event) override;
  bool systemCommand(ICommandEvent &event) override;

private:
  processObject *process_;
  IMultiCellCanvas *canvas_;
  IStaticText *logLabel_, *question_, *closingNote_;
  IEntryField *logDirectory_;
  IRadioButton *allFiles_, *newFiles_;
  ISetCanvas *buttons_;
  IPushButton *ok_, *cancel_, *help_;
};
