#pragma once

// UserMessageWin: the modal "file not found" window. It shows a message about
// a missing file and lets the user decide how to go on:
//  - with check box: "Continue" and "Stop", and "Do Not Show This Message
//    Again", which the caller reads after the window was dismissed;
//  - without check box: "Change Location", "Ignore" and "Cancel".
// Closing the window from its system menu counts as Cancel. Shown modally:
// 0 for Continue and Ignore, 1 for Stop, Change Location, Cancel and close.

#include "platform/base/irectangle.h"
#include "platform/base/istring.h"
#include "platform/ui/icommandhandler.h"
#include "platform/ui/iframewindow.h"

class ICheckBox;
class IMultiCellCanvas;
class IPushButton;
class ISetCanvas;
class IStaticText;

class UserMessageWin : public IFrameWindow, public ICommandHandler {
public:
  // Command ids of the buttons; the window id is 15000.
  enum : unsigned long { firstButtonId = 15001, secondButtonId = 15002, checkBoxId = 15003, messageId = 15004,
                         cancelButtonId = 15005, buttonCanvasId = 15006 };
  // answer(): which button ended the window.
  enum Answer { none = 0, continueOrIgnore = 1, stopOrChangeLocation = 2, cancelled = 3 };

  static constexpr const char *readyId = "UserMessageWin::readyId";

  UserMessageWin(int withCheckBox, IString text, IWindow *owner, unsigned long id, IWindow *parent,
                 const IRectangle &rect, const IFrameWindow::Style &style, const char *title);
  ~UserMessageWin() override;

  // 419 x 275, centred on the desktop.
  static IRectangle defaultFramingSpec();
  // The default frame with a dialog border and without minimise and
  // maximise buttons.
  static IFrameWindow::Style defaultStyle();
  static const char *defaultTitle() { return "TWD/VASK: File not found"; }

  UserMessageWin &initializePart();
  UserMessageWin &makeConnections();

  int withCheckBox() const { return withCheckBox_; }
  // The tick of the check box (form with check box; 0 otherwise).
  int isCheckBoxSelected() const;
  int answer() const { return answer_; }

protected:
  bool command(ICommandEvent &event) override;
  bool systemCommand(ICommandEvent &event) override;

private:
  void end(int answer, unsigned long result);

  int answer_ = none;
  ISetCanvas *buttonCanvas_;
  IMultiCellCanvas *canvas_;
  IPushButton *first_;
  IPushButton *second_;
  IPushButton *third_ = nullptr;
  ICheckBox *checkBox_ = nullptr;
  IStaticText *message_;
  int withCheckBox_;
};
