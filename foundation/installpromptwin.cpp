/*
 * Shows a modal-style prompt with a message, a choice between automatic and manual update, and OK
 * and Cancel buttons. The constructor builds and lays out the controls, but events are handled
 * only after initializePart has run makeConnections. OK stores the choice in autoUpdate_ and
 * dismisses the window with 1; Cancel dismisses it with 0. Closing the window takes the Cancel
 * path.
 */
#include "foundation/installpromptwin.h"
#include <initializer_list>


#include "foundation/windowlayer.h"
#include "platform/ui/icanvas.h"
#include "platform/ui/icolor.h"
#include "platform/ui/icommandevent.h"
#include "platform/ui/imulticellcanvas.h"
#include "platform/ui/ipushbutton.h"
#include "platform/ui/iradiobutton.h"
#include "platform/ui/istatictext.h"

namespace {

constexpr unsigned long canvasId = 32776;

}  // namespace

IRectangle InstallPromptWin::defaultFramingSpec()
{
  const ISize desktop = kvt::foundation::desktopSize();
  // On a desktop 1080 high the origin is (300, 550); the size is always 435 by 293.
  return IRectangle(IPoint(300, desktop.height() - 530), ISize(435, 293));
}

InstallPromptWin::InstallPromptWin(unsigned long id, IWindow *parent, IWindow *owner, const IRectangle &framing,
                                   const IFrameWindow::Style &style, const char *title)
    : IFrameWindow(id, parent, owner, framing, style, title)
{
  // Parents come before their children: the canvas first, and the button canvas before the two
  // buttons on it. Apart from the canvas, the controls' ids are offsets from the window's id,
  // which command() relies on.
  canvas_ = new IMultiCellCanvas(canvasId, this, this);
  message_ = new IStaticText(id + messageId, canvas_, canvas_);
  // The group style starts the group on this first button, and the manual button follows without
  // it, so the two form one choice.
  automatic_ = new IRadioButton(id + automaticId, canvas_, canvas_, IRectangle(),
                                IRadioButton::defaultStyle() | IWindow::group | IWindow::tabStop);
  manual_ = new IRadioButton(id + manualId, canvas_, canvas_);
  buttonCanvas_ = new ICanvas(id + buttonCanvasId, canvas_, canvas_);
  ok_ = new IPushButton(id + okId, buttonCanvas_, buttonCanvas_, IRectangle(IPoint(49, 11), ISize(48, 25)));
  cancel_ = new IPushButton(id + cancelId, buttonCanvas_, buttonCanvas_, IRectangle(IPoint(146, 11), ISize(71, 25)));

  message_->setText("Its's been 60 days since your last update");
  message_->setAlignment(IStaticText::topLeftWrapped);
  message_->setMinimumSize(ISize(300, 40));
  automatic_->setText("Automatic update");
  manual_->setText("Manual update");
  ok_->setText("&OK");
  cancel_->setText("&Cancel");
  buttonCanvas_->setMinimumSize(ISize(230, 50));
  // OK without any other selection therefore means automatic update.
  automatic_->select();

  canvas_->addToCell(message_, 2, 2, 2);
  canvas_->addToCell(automatic_, 2, 4);
  canvas_->addToCell(manual_, 2, 6);
  canvas_->addToCell(buttonCanvas_, 2, 8);
  canvas_->setColumnWidth(2, IMultiCellCanvas::defaultCellWidth(), true);
  canvas_->setRowHeight(2, IMultiCellCanvas::defaultCellHeight(), true);
  // Row 7 is empty and may grow, so extra height goes there and to the message row, while the
  // button row 8 keeps its height.
  canvas_->setRowHeight(7, IMultiCellCanvas::defaultCellHeight(), true);
  canvas_->setRowHeight(8, IMultiCellCanvas::defaultCellHeight(), false);
  canvas_->setBackgroundColor(IColor(192, 192, 192));
  setClient(canvas_);
  setFocus();
}

InstallPromptWin::~InstallPromptWin()
{
  // Handling stops before the controls go, so no command reaches a half-destroyed window. Children
  // are then deleted before the canvas that holds them.
  ICommandHandler::stopHandlingEventsFor(this);
  delete cancel_;
  delete ok_;
  delete buttonCanvas_;
  delete manual_;
  delete automatic_;
  delete message_;
  delete canvas_;
}

InstallPromptWin &InstallPromptWin::initializePart()
{
  makeConnections();
  return *this;
}

InstallPromptWin &InstallPromptWin::makeConnections()
{
  ICommandHandler::handleEventsFor(this);
  for (IWindow *part : std::initializer_list<IWindow *>{canvas_, message_, automatic_, manual_, buttonCanvas_, ok_,
                                                         cancel_})
    part->enableNotification();
  return *this;
}

bool InstallPromptWin::command(ICommandEvent &event)
{
  // The choice is read before dismiss; on Cancel autoUpdate_ keeps its earlier value.
  if (event.commandId() == id() + okId) {
    autoUpdate_ = automatic_->isSelected() ? 1 : 0;
    dismiss(1);
    return true;
  }
  if (event.commandId() == id() + cancelId) {
    dismiss(0);
    return true;
  }
  return false;
}

bool InstallPromptWin::systemCommand(ICommandEvent &event)
{
  // Other system commands are left to default handling. For a close, the Cancel command is posted
  // and true is returned, so the window ends through command().
  if (event.commandId() != ICommandEvent::systemClose) return false;
  // Closing is Cancel.
  postEvent(IWindow::commandEvent, IEventParameter1(id() + cancelId),
            IEventParameter2(static_cast<unsigned long>(ICommandEvent::pushButton)));
  return true;
}
