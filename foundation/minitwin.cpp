/*
 * Puts one line of text on a bare grey frame and lets that text be replaced while the frame is up.
 * The constructor builds a canvas around the text, makes it the client and registers the frame as
 * a status window. MInitObject then calls initializePart() and showPlaced() on the window's
 * thread, while setMsgText() is reached from the caller's thread through updateInitText().
 */
#include "foundation/minitwin.h"

#include "foundation/mprogressindicator.h"
#include "foundation/windowplacement.h"
#include "platform/ui/icolor.h"
#include "platform/ui/imulticellcanvas.h"
#include "platform/ui/istatictext.h"

const INotificationId mInitWin::readyId("mInitWin::readyId");

IRectangle mInitWin::defaultFramingSpec() { return mProgressIndicator::defaultFramingSpec(); }

IFrameWindow::Style mInitWin::defaultStyle()
{
  // A bare panel with a dialog frame: no title bar, menu, buttons or
  // sizing border.
  return (IFrameWindow::defaultStyle() | IFrameWindow::dialogBorder) &
         ~(IFrameWindow::titleBar | IFrameWindow::border | IFrameWindow::sizingBorder | IFrameWindow::systemMenu |
           IFrameWindow::minimizeButton | IFrameWindow::maximizeButton | IFrameWindow::shellPosition);
}

const char *mInitWin::defaultTitle() { return kvt::foundation::progressWindowTitle; }

mInitWin::mInitWin(const IString &message, IWindow *owner, unsigned long id, IWindow *parent,
                   const IRectangle &rect, const IFrameWindow::Style &style, const char *title)
    : IFrameWindow(id, parent, owner, rect, style, title)
{
  // The canvas comes first because it is the text's parent and owner. MInitObject's frame id 15000
  // gives 47776 for the canvas and 30001 for the text.
  canvas_ = new IMultiCellCanvas(id + 32776, this, this);
  text_ = new IStaticText(id + 15001, canvas_, canvas_);
  text_->setAlignment(IStaticText::centerLeft);
  text_->setText(message);
  canvas_->addToCell(text_, 3, 3);
  // Column 3 and row 3 hold the text and take up spare space; column 5 and row 5 stay fixed as a
  // margin.
  canvas_->setColumnWidth(3, IMultiCellCanvas::defaultCellWidth(), true);
  canvas_->setColumnWidth(5, IMultiCellCanvas::defaultCellWidth(), false);
  canvas_->setRowHeight(3, IMultiCellCanvas::defaultCellHeight(), true);
  canvas_->setRowHeight(5, IMultiCellCanvas::defaultCellHeight(), false);

  const IColor paleGrey(192, 192, 192);
  setBackgroundColor(paleGrey);
  canvas_->setBackgroundColor(paleGrey);
  setClient(canvas_);
  registration_ = std::make_unique<kvt::foundation::StatusWindowRegistration>(this, kvt::foundation::progressWindowTitle);
}

mInitWin::~mInitWin()
{
  // The registration refers to this frame, so it ends before the controls go; the text goes before
  // its parent canvas.
  registration_.reset();
  delete text_;
  delete canvas_;
}

mInitWin &mInitWin::setMsgText(const IString &message)
{
  text_->setText(message);
  return *this;
}

mInitWin &mInitWin::showPlaced()
{
  kvt::foundation::showPlaced(*this, true);
  return *this;
}

mInitWin &mInitWin::initializePart()
{
  // Notification must be on before readyId is sent, or observers would miss it.
  makeConnections();
  notifyObservers(readyId);
  return *this;
}

mInitWin &mInitWin::makeConnections()
{
  canvas_->enableNotification();
  text_->enableNotification();
  enableNotification();
  return *this;
}
