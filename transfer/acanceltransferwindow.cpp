/*
 * Builds the notice's controls, connects its handlers and swallows the close command. The
 * constructor makes a canvas with a disabled button and the centred notice text. initializePart
 * must follow, because only there does the window become its own command handler; from then on a
 * system close request ends in systemCommand.
 */
#include "transfer/acanceltransferwindow.h"

#include "foundation/texts.h"
#include "foundation/windowlayer.h"
#include "platform/ui/icanvas.h"
#include "platform/ui/icolor.h"
#include "platform/ui/icommandevent.h"
#include "platform/ui/ipushbutton.h"
#include "platform/ui/istatictext.h"

namespace {

constexpr unsigned long titleText = 11601;   // "VASK - Transfer Progress:  Canceling"
constexpr unsigned long noticeText = 11603;  // "Stopping..."
constexpr unsigned long okText = 10301;      // "&OK"

}  // namespace

IRectangle ACancelTransferWindow::defaultFramingSpec()
{
  const ISize desktop = kvt::foundation::desktopSize();
  const long width = 511;
  const long height = 268;
  // On a 1024 by 768 desktop the origin is (1024 - 511) / 2 = 256 and (768 - 268) / 2 = 250.
  return IRectangle(IPoint((desktop.width() - width) / 2, (desktop.height() - height) / 2), ISize(width, height));
}

IFrameWindow::Style ACancelTransferWindow::defaultStyle() { return IFrameWindow::titleBar | IFrameWindow::sizingBorder; }

IString ACancelTransferWindow::defaultTitle() { return getResourceString(titleText); }

ACancelTransferWindow::ACancelTransferWindow(IWindow *owner, unsigned long id, IWindow *parent,
                                             const IRectangle &framing, const IFrameWindow::Style &style,
                                             const char *title)
    : IFrameWindow(id, parent, owner, framing, style, title)
{
  canvas_ = new ICanvas(clientCanvasId, this, this);
  canvas_->setBackgroundColor(IColor(IColor::paleGray));
  ok_ = new IPushButton(id + 1, canvas_, canvas_, IRectangle(IPoint(224, 67), ISize(51, 34)),
                        IPushButton::defaultStyle() | IWindow::disabled);
  ok_->setText(getResourceString(okText));
  ok_->disable();
  notice_ = new IStaticText(id + 2, canvas_, canvas_, IRectangle(IPoint(34, 163), ISize(432, 25)));
  notice_->setAlignment(IStaticText::centerCenter);
  notice_->setForegroundColor(IColor(0, 0, 0));
  notice_->setText(getResourceString(noticeText));
  setClient(canvas_);
}

ACancelTransferWindow::~ACancelTransferWindow()
{
  // The handler is detached before the controls go, and the canvas goes last because it is the
  // parent of the other two.
  stopHandlingEventsFor(this);
  delete notice_;
  delete ok_;
  delete canvas_;
}

ACancelTransferWindow &ACancelTransferWindow::initializePart() { return makeConnections(); }

ACancelTransferWindow &ACancelTransferWindow::makeConnections()
{
  enableNotification();
  canvas_->enableNotification();
  ok_->enableNotification();
  notice_->enableNotification();
  handleEventsFor(this);
  return *this;
}

// Returning true marks the close command as handled, so the frame's own closing does not run;
// other system commands return false and take their normal course.
bool ACancelTransferWindow::systemCommand(ICommandEvent &event)
{
  // Only the transfer closes the notice.
  return event.commandId() == ICommandEvent::systemClose;
}
