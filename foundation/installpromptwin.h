#pragma once

// InstallPromptWin: the librarian's update reminder. A modal dialog with
// "Automatic update" (preselected) and "Manual update": OK ends with 1 and
// autoUpdate() telling the choice; Cancel and closing end with 0 and leave
// autoUpdate() at 1.

#include "platform/ui/icommandhandler.h"
#include "platform/ui/iframewindow.h"

class ICanvas;
class IMultiCellCanvas;
class IPushButton;
class IRadioButton;
class IStaticText;

class InstallPromptWin : public IFrameWindow, public ICommandHandler {
public:
  enum ControlOffset : unsigned long {
    messageId = 1,
    automaticId = 2,
    manualId = 3,
    buttonCanvasId = 4,
    okId = 5,
    cancelId = 6,
  };

  InstallPromptWin(unsigned long id, IWindow *parent, IWindow *owner, const IRectangle &framing,
                   const IFrameWindow::Style &style, const char *title);
  ~InstallPromptWin() override;

  static IRectangle defaultFramingSpec();
  static const char *defaultTitle() { return "Install Prompt Window"; }

  virtual InstallPromptWin &initializePart();
  InstallPromptWin &makeConnections();
  void setAutoUpdate(int automatic) { autoUpdate_ = automatic; }
  int autoUpdate() const { return autoUpdate_; }

protected:
  bool command(ICommandEvent &event) override;
  bool systemCommand(ICommandEvent &event) override;

private:
  IMultiCellCanvas *canvas_;
  IStaticText *message_;
  IRadioButton *automatic_;
  IRadioButton *manual_;
  ICanvas *buttonCanvas_;
  IPushButton *ok_;
  IPushButton *cancel_;
  int autoUpdate_ = 1;
};
