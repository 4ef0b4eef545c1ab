#pragma once

// UserMessageWin: the modal "file not found" window. It shows a message about
// a missing file and lets the user decide how to go on:
//  - with check box: "Continue" and "Stop", and "Do Not Show This Message
//    Again", which the caller reads after the window was dismissed;
//  - without check box: "Change Location", "Ignore" and "Cancel".
// Closing the window from its system menu counts as Cancel.
//
// The buttons' logic is here; the window is shown by a presenter, which the
// window layer (or a test) provides: it shows the window and ends it by
// calling command() with the id of the button pressed, or
// systemCommandClose().

#include <functional>

#include "platform/ui/iframewindow.h"
#include "platform/base/irectangle.h"
#include "platform/base/istring.h"

class IWindow;

class UserMessageWin {
public:
  // Command ids of the buttons; the window id is 15000.
  enum : unsigned long { firstButtonId = 15001, secondButtonId = 15002, checkBoxId = 15003, messageId = 15004,
                         cancelButtonId = 15005 };
  // answer(): which button ended the window.
  enum Answer { none = 0, continueOrIgnore = 1, stopOrChangeLocation = 2, cancelled = 3 };

  static constexpr const char *readyId = "UserMessageWin::readyId";

  UserMessageWin(int withCheckBox, IString text, IWindow *owner, unsigned long id, IWindow *parent,
                 const IRectangle &rect, const IFrameWindow::Style &style, const char *title);
  virtual ~UserMessageWin();
  UserMessageWin(const UserMessageWin &) = delete;
  UserMessageWin &operator=(const UserMessageWin &) = delete;

  // 419 x 275, centred on the desktop.
  static IRectangle defaultFramingSpec();
  // The default frame with a dialog border and without minimise and
  // maximise buttons.
  static IFrameWindow::Style defaultStyle();
  static const char *defaultTitle() { return "TWD/VASK: File not found"; }

  UserMessageWin &initializePart();
  // Shows the window until a button or the system menu ends it: 0 for
  // Continue and Ignore, 1 for Stop, Change Location, Cancel and close.
  int showModally();

  // The command handler: a button press ends the window. False for ids that
  // are not its buttons.
  bool command(unsigned long commandId);
  // The system menu's close: handled as the Cancel button.
  bool systemCommandClose();

  int withCheckBox() const { return withCheckBox_; }
  IString text() const { return text_; }
  IString title() const { return title_; }
  IWindow *owner() const { return owner_; }
  unsigned long id() const { return id_; }
  // The button labels of the form: two with check box, three without.
  IString buttonText(unsigned long commandId) const;
  static IString checkBoxText() { return "Do Not Show This Message Again"; }
  int isReady() const { return ready_; }

  int isCheckBoxSelected() const { return checked_; }
  void setCheckBoxSelected(int selected);
  int answer() const { return answer_; }
  int isDismissed() const { return dismissed_; }

  using Presenter = std::function<void(UserMessageWin &window)>;
  // Replaces the presenter for the whole process; an empty one puts the
  // default back, which has nobody to ask and closes the window.
  static void setPresenter(Presenter presenter);

private:
  void dismiss(int result, int answer);

  int withCheckBox_;
  IString text_;
  IWindow *owner_;
  unsigned long id_;
  IString title_;
  IString firstText_;
  IString secondText_;
  IString thirdText_;
  int checked_ = 0;
  int answer_ = none;
  int result_ = 1;
  int dismissed_ = 0;
  int ready_ = 0;
};
