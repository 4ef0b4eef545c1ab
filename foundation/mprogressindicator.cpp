/*
 * Builds a grey frame with an optional bar, a text line and an optional Cancel button, and turns
 * progress values into arm pixels. MProgressObject constructs it on the window's thread, calls
 * initializePart() to attach the event handler and the click observer, then showPlaced(). From
 * then on the caller's thread drives the bar and the text. A platform exception while moving the
 * arm is reported and returned as 0, after which MProgressObject ignores further updates.
 */
#include "foundation/mprogressindicator.h"

#include <cmath>
#include <cstdint>

#include "foundation/mprogresscancelconnection.h"
#include "foundation/texts.h"
#include "foundation/windowplacement.h"
#include "platform/base/iexception.h"
#include "platform/ui/icolor.h"
#include "platform/ui/icommandevent.h"
#include "platform/ui/imulticellcanvas.h"
#include "platform/ui/iprogressindicator.h"
#include "platform/ui/ipushbutton.h"
#include "platform/ui/istatictext.h"

const INotificationId mProgressIndicator::readyId("mProgressIndicator::readyId");

namespace {

constexpr unsigned long canvasId = 32776;
constexpr unsigned long cancelText = 10306;  // "&Cancel"

}  // namespace

// Pixels count from 0, so the last one is range - 1. With range 200 and maximum 100, value 50
// gives pixel 100, while value 100 gives 200, which is cut to 199.
unsigned long mProgressIndicator::armPosition(int value, unsigned long range, double maximum)
{
  if (range == 0) return 0;
  if (value < 0) return range - 1;
  // Written as a negation so that a NaN maximum is replaced too, as well as zero and negative
  // ones; the division below needs a positive number.
  if (!(maximum > 0)) maximum = 1.0;
  // In floating point: the product of a large value and the range does not
  // fit 32 bits.
  const double position = std::floor(static_cast<double>(value) * static_cast<double>(range) / maximum);
  // The limit is tested before the cast, because converting a double too large for unsigned long
  // is undefined.
  if (position >= static_cast<double>(range)) return range - 1;
  return static_cast<unsigned long>(position);
}

IRectangle mProgressIndicator::defaultFramingSpec()
{
  // The place depends on the desktop height: 768 gives y = 503, with the size fixed at 409 by 170.
  const long height = IWindow::desktopWindow()->size().height();
  return IRectangle(IPoint(86, height - 265), ISize(409, 170));
}

IFrameWindow::Style mProgressIndicator::defaultStyle()
{
  // A title bar and a sizing border: no window menu, so the user cannot
  // close the window; only its owner does.
  return IFrameWindow::defaultStyle() & ~IFrameWindow::systemMenu & ~IFrameWindow::minimizeButton &
         ~IFrameWindow::maximizeButton;
}

const char *mProgressIndicator::defaultTitle() { return kvt::foundation::progressWindowTitle; }

mProgressIndicator::mProgressIndicator(double maximum, int cancelButton, int noPlacement, int withoutBar,
                                       IWindow *owner, unsigned long id, IWindow *parent, const IRectangle &rect,
                                       const IFrameWindow::Style &style, const char *title)
    : IFrameWindow(id, parent, owner, rect, style, title), cancelButton_(cancelButton), maximum_(maximum),
      withoutBar_(withoutBar), noPlacement_(noPlacement)
{
  canvas_ = new IMultiCellCanvas(canvasId, this, this);
  // Without the bar bar_ stays null, and the methods that use it test for that. MProgressObject
  // asks for this form when its first attempt with a bar has failed.
  if (!withoutBar_) {
    bar_ = new IProgressIndicator(id + 1, canvas_, canvas_);
    bar_->setTicks(IProgressIndicator::scale1, 11, 0);
    bar_->moveArmToPixel(0);
    bar_->setShaftBreadth(10);
    canvas_->addToCell(bar_, 3, 3, 3);
  }
  if (cancelButton_) {
    cancel_ = new IPushButton(id + 2, canvas_, canvas_);
    cancel_->setText(getResourceString(cancelText));
    canvas_->addToCell(cancel_, 4, 7);
  }
  // The text spans columns 3 to 5 just like the bar, two rows below it; the button sits in column
  // 4 under both.
  text_ = new IStaticText(id + 3, canvas_, canvas_);
  text_->setAlignment(IStaticText::centerLeft);
  canvas_->addToCell(text_, 3, 5, 3);

  canvas_->setColumnWidth(3, IMultiCellCanvas::defaultCellWidth(), true);
  canvas_->setColumnWidth(5, IMultiCellCanvas::defaultCellWidth(), true);
  canvas_->setColumnWidth(7, IMultiCellCanvas::defaultCellWidth(), false);
  canvas_->setRowHeight(6, IMultiCellCanvas::defaultCellHeight(), true);
  canvas_->setRowHeight(8, IMultiCellCanvas::defaultCellHeight(), false);

  const IColor paleGrey(192, 192, 192);
  setBackgroundColor(paleGrey);
  canvas_->setBackgroundColor(paleGrey);
  setClient(canvas_);
  registration_ = std::make_unique<kvt::foundation::StatusWindowRegistration>(this, kvt::foundation::progressWindowTitle);
}

mProgressIndicator::~mProgressIndicator()
{
  // Order matters: the registration and the click observer hold pointers to this frame and the
  // button, so they go before what they point to. The controls are then deleted before their
  // parent canvas; deleting an absent bar or button does nothing.
  registration_.reset();
  cancelConnection_.reset();
  stopHandlingEventsFor(this);
  delete text_;
  delete cancel_;
  delete bar_;
  delete canvas_;
}

mProgressIndicator &mProgressIndicator::initializePart()
{
  makeConnections();
  notifyObservers(readyId);
  return *this;
}

mProgressIndicator &mProgressIndicator::makeConnections()
{
  // Without this the frame would not receive its own system commands and systemCommand() would not
  // be called. The destructor undoes it.
  handleEventsFor(this);
  canvas_->enableNotification();
  if (bar_) bar_->enableNotification();
  text_->enableNotification();
  if (cancel_) {
    cancel_->enableNotification();
    cancelConnection_ = std::make_unique<mProgressCancelConnection>(cancel_, this);
  }
  return *this;
}

int mProgressIndicator::updateProgressBar(int value)
{
  if (!bar_) return 0;
  try {
    // The range is read again on each update, since the sizing border lets the user change the
    // bar's width between two calls.
    armRange_ = bar_->armPixelRange();
    lastValue_ = value;
    // Stored before the arm moves, so after a failed move armPixel() tells the intended pixel.
    armPosition_ = armPosition(value, armRange_, maximum_);
    bar_->moveArmToPixel(armPosition_);
  } catch (const IException &exception) {
    showExceptionMessage("Error updating Progress Indicator", exception);
    return 0;
  }
  return 1;
}

int mProgressIndicator::restartProgressBar(int newMaximum)
{
  int result = 1;
  maximum_ = newMaximum;
  armPosition_ = 0;
  try {
    if (bar_) bar_->moveArmToPixel(0);
  } catch (const IException &exception) {
    showExceptionMessage("Error restarting Progress Indicator", exception);
    result = 0;
  }
  // The text is cleared even when the arm could not be moved; the result speaks only for the bar.
  setStaticText(IString());
  return result;
}

mProgressIndicator &mProgressIndicator::setStaticText(const IString &text)
{
  currentText_ = text;
  text_->setText(text);
  return *this;
}

mProgressIndicator &mProgressIndicator::showPlaced()
{
  // The flag is inverted: noPlacement_ 0 asks for a place among the suite's windows.
  kvt::foundation::showPlaced(*this, !noPlacement_);
  return *this;
}

// True marks the close command as handled, so the default closing does not follow; other system
// commands return false and keep their default treatment.
bool mProgressIndicator::systemCommand(ICommandEvent &event)
{
  // Only the progress object closes the window.
  return event.commandId() == ICommandEvent::systemClose;
}
