/*
 * Builds a modal question window in one of two forms and records how the user left it. The
 * constructor creates and lays out the controls, and initializePart connects them, so it has to
 * run before the window is shown. Button commands and the system menu's close both lead to end,
 * which stores the answer and dismisses the window with a result. The caller can then read the
 * answer and the check box while the window object still exists.
 */
#include "descriptor/usermessagewin.h"

#include "foundation/texts.h"
#include "foundation/windowlayer.h"
#include "platform/ui/icheckbox.h"
#include "platform/ui/icommandevent.h"
#include "platform/ui/imulticellcanvas.h"
#include "platform/ui/ipushbutton.h"
#include "platform/ui/isetcanvas.h"
#include "platform/ui/istatictext.h"

namespace {

constexpr unsigned long canvasId = 32776;

}  // namespace

// Control ids are offsets from id, and command subtracts id again, so the offsets in both places
// must agree.
UserMessageWin::UserMessageWin(int withCheckBox, IString text, IWindow *owner, unsigned long id, IWindow *parent,
                               const IRectangle &rect, const IFrameWindow::Style &style, const char *title)
    : IFrameWindow(id, parent, owner, rect, style, title), withCheckBox_(withCheckBox)
{
  // The canvases come first because they are parents of the controls created after them.
  canvas_ = new IMultiCellCanvas(canvasId, this, this);
  buttonCanvas_ = new ISetCanvas(id + 6, canvas_, canvas_);
  message_ = new IStaticText(id + 4, canvas_, canvas_);
  first_ = new IPushButton(id + 1, buttonCanvas_, buttonCanvas_, IRectangle(),
                           IPushButton::defaultStyle() | IPushButton::defaultButton | IWindow::tabStop);
  second_ = new IPushButton(id + 2, buttonCanvas_, buttonCanvas_);
  // Just one of checkBox_ and third_ is created; the other stays null, so later uses must test it
  // or depend on withCheckBox_.
  if (withCheckBox_) checkBox_ = new ICheckBox(id + 3, canvas_, canvas_);
  else third_ = new IPushButton(id + 5, buttonCanvas_, buttonCanvas_);

  canvas_->addToCell(message_, 2, 2, 2);
  if (checkBox_) canvas_->addToCell(checkBox_, 2, 4);
  canvas_->addToCell(buttonCanvas_, 2, 6, 2);
  canvas_->setColumnWidth(3, IMultiCellCanvas::defaultCellWidth(), true);
  canvas_->setRowHeight(2, IMultiCellCanvas::defaultCellHeight(), true);
  canvas_->setRowHeight(5, IMultiCellCanvas::defaultCellHeight(), true);
  canvas_->setRowHeight(7, IMultiCellCanvas::defaultCellHeight(), false);

  message_->enableWordWrap();
  if (withCheckBox_) {
    message_->setMinimumSize(ISize(0, 25));
    checkBox_->setText("Do Not Show This Message Again");
    first_->setText(getResourceString(10329));   // "C&ontinue"
    second_->setText(getResourceString(10330));  // "&Stop"
  } else {
    message_->setMinimumSize(ISize(0, 150));
    first_->setText(getResourceString(10327));   // "C&hange Location"
    second_->setText(getResourceString(10328));  // "&Ignore"
    third_->setText(getResourceString(10306));   // "&Cancel"
  }
  message_->setText(text);
  setClient(canvas_);
}

UserMessageWin::~UserMessageWin()
{
  // Event handling stops before the controls go, and children are deleted before their canvases.
  // Deleting the pointer that stayed null has no effect.
  stopHandlingEventsFor(this);
  delete checkBox_;
  delete third_;
  delete second_;
  delete first_;
  delete message_;
  delete buttonCanvas_;
  delete canvas_;
}

IRectangle UserMessageWin::defaultFramingSpec()
{
  const auto desktop = kvt::foundation::desktopSize();
  // On a 1920 x 1080 desktop this gives x = 750 and y = 402, so the window reaches to 1169 and
  // 677.
  const long x = (desktop.width() - 419) / 2;
  const long y = (desktop.height() - 275) / 2;
  return IRectangle(x, y, x + 419, y + 275);
}

IFrameWindow::Style UserMessageWin::defaultStyle()
{
  return IFrameWindow::titleBar | IFrameWindow::systemMenu | IFrameWindow::dialogBorder;
}

UserMessageWin &UserMessageWin::initializePart()
{
  makeConnections();
  // Observers are told only after the connections are made.
  notifyObservers(readyId);
  return *this;
}

UserMessageWin &UserMessageWin::makeConnections()
{
  enableNotification();
  for (IWindow *control : {static_cast<IWindow *>(canvas_), static_cast<IWindow *>(buttonCanvas_),
                           static_cast<IWindow *>(first_), static_cast<IWindow *>(second_),
                           static_cast<IWindow *>(message_)})
    control->enableNotification();
  if (third_) third_->enableNotification();
  if (checkBox_) checkBox_->enableNotification();
  handleEventsFor(this);
  return *this;
}

int UserMessageWin::isCheckBoxSelected() const { return checkBox_ && checkBox_->isSelected() ? 1 : 0; }

bool UserMessageWin::command(ICommandEvent &event)
{
  // With window id 15000, command 15002 gives 2, the second button. The subtraction is unsigned,
  // so an id below the window's wraps to a huge number and matches no button.
  const unsigned long button = event.commandId() - id();
  // The same button means different things in the two forms: the first is Continue (result 0) with
  // a check box, but Change Location (result 1) without one.
  if (button == 1) {
    if (withCheckBox_) end(continueOrIgnore, 0);
    else end(stopOrChangeLocation, 1);
  } else if (button == 2) {
    if (withCheckBox_) end(stopOrChangeLocation, 1);
    else end(continueOrIgnore, 0);
  } else if (button == 5) {
    end(cancelled, 1);
  }
  return false;
}

bool UserMessageWin::systemCommand(ICommandEvent &event)
{
  if (event.commandId() != ICommandEvent::systemClose) return false;
  // Closing counts as Cancel in both forms.
  end(cancelled, 1);
  return true;
}

void UserMessageWin::end(int answer, unsigned long result)
{
  // Outside a modal showing nothing is stored or dismissed. The answer is set before dismiss so
  // that it is in place when the caller resumes.
  if (!isShownModally()) return;
  answer_ = answer;
  dismiss(result);
}
