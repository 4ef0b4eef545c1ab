/*
 * Builds the about box: product name between two icons, version, legal notice and a Close button.
 * The constructor creates, fills and places the controls, choosing title and name by product, but
 * leaves the Close button unconnected. initializePart has to be called for that, as it hands the
 * button and the window to the connection object. The window owns its controls and the connection,
 * and its destructor releases the connection before deleting them.
 */
#include "foundation/aaboutwindow.h"

#include "foundation/acloseconnection.h"
#include "foundation/aservicewindow.h"
#include "foundation/texts.h"
#include "foundation/windowlayer.h"
#include "platform/ui/icolor.h"
#include "platform/ui/ifont.h"
#include "platform/ui/iiconcontrol.h"
#include "platform/ui/imulticellcanvas.h"
#include "platform/ui/ipushbutton.h"
#include "platform/ui/isetcanvas.h"
#include "platform/ui/istatictext.h"
#include "platform/ui/ititle.h"

const INotificationId AAboutWindow::readyId("AAboutWindow::readyId");

namespace {

constexpr unsigned long canvasId = 32776;
constexpr long frameWidth = 564;
constexpr long frameHeight = 350;

IFont titleFont(unsigned long points)
{
  IFont font("Times New Roman", points);
  font.setItalic();
  return font;
}

}  // namespace

IRectangle AAboutWindow::defaultFramingSpec()
{
  // On a 1920 x 1080 desktop the corner lands at (678, 365).
  const ISize desktop = kvt::foundation::desktopSize();
  return IRectangle(IPoint((desktop.width() - frameWidth) / 2, (desktop.height() - frameHeight) / 2),
                    ISize(frameWidth, frameHeight));
}

IFrameWindow::Style AAboutWindow::defaultStyle() { return AServiceWindow::defaultStyle(); }

// The framing width matters beyond the frame itself, since the height of the notice is worked out
// from it.
AAboutWindow::AAboutWindow(IWindow *owner, ProductName product, unsigned long id, IWindow *parent,
                           const IRectangle &framing, const IFrameWindow::Style &style, const char *title)
    : IFrameWindow(id, parent, owner, framing, style, title)
{
  title_ = new ITitle(this);
  canvas_ = new IMultiCellCanvas(canvasId, this, this);
  productName_ = new IStaticText(id + productNameId, canvas_, canvas_);
  version_ = new IStaticText(id + versionId, canvas_, canvas_);
  notice_ = new IStaticText(id + noticeId, canvas_, canvas_);
  spacer_ = new IStaticText(id + spacerId, canvas_, canvas_);
  // Both icons use the same id offset, so only the member pointers tell them apart.
  leftIcon_ = new IIconControl(id + iconId, canvas_, canvas_, appIcon);
  rightIcon_ = new IIconControl(id + iconId, canvas_, canvas_, appIcon);
  buttonRow_ = new ISetCanvas(id + buttonRowId, canvas_, canvas_);
  close_ = new IPushButton(id + closeId, buttonRow_, buttonRow_, IRectangle(),
                           IPushButton::defaultStyle() | IPushButton::defaultButton);
  setClient(canvas_);

  productName_->setFont(titleFont(18));
  // The receiver's title and name come from the resource texts; any other product value takes the
  // fixed texts below.
  if (product == receiver) {
    title_->setTitleText(getResourceString(10101));
    productName_->setText(getResourceString(10102));
  } else {
    title_->setTitleText("TWD - Help About");
    productName_->setText("Tomewarden");
  }
  for (IStaticText *text : {productName_, spacer_, version_}) {
    text->setForegroundColor(IColor(IColor::neutral));
    text->setAlignment(IStaticText::centerCenter);
  }
  version_->setText(getResourceString(10104) + " " + ourVersion());
  spacer_->setFont(titleFont(14));
  notice_->setAlignment(IStaticText::topLeftWrapped);
  notice_->setText(getResourceString(10105) + " " + getResourceString(10108) + " " + getResourceString(10109));
  // Measures with the notice's own font, so the text must be set before this point. With a framing
  // 564 wide the text wraps at 514; six lines of 16 would then reserve a height of 96.
  const IFont font(notice_);
  const long width = framing.width() - 50;
  // A framing of 50 or less leaves no room, and a negative width cast to unsigned long would
  // become huge.
  if (width > 0)
    notice_->setMinimumSize(
        ISize(width, static_cast<long>(font.textLines(notice_->text(), static_cast<unsigned long>(width)) *
                                       font.maxCharHeight())));
  close_->setText(getResourceString(10323));

  canvas_->addToCell(leftIcon_, 3, 2);
  canvas_->addToCell(productName_, 4, 2);
  canvas_->addToCell(rightIcon_, 5, 2);
  canvas_->addToCell(spacer_, 4, 3);
  canvas_->addToCell(version_, 4, 4);
  // The notice and the button row span columns 3 to 5, the same columns that hold icon, name and
  // icon above.
  canvas_->addToCell(notice_, 3, 6, 3);
  canvas_->addToCell(buttonRow_, 3, 7, 3);
  canvas_->setColumnWidth(4, IMultiCellCanvas::defaultCellWidth(), true);
  canvas_->setColumnWidth(7, IMultiCellCanvas::defaultCellWidth(), false);
  canvas_->setRowHeight(5, IMultiCellCanvas::defaultCellHeight(), true);
  canvas_->setRowHeight(8, IMultiCellCanvas::defaultCellHeight(), false);
  connection_ = new AAboutWindowConnection;
}

AAboutWindow::~AAboutWindow()
{
  // The connection was given close_ and this window, so it is released while both still exist.
  // This also runs when makeConnections was never called, so release must cope with an
  // uninitialized connection.
  connection_->release();
  delete connection_;
  // Children go before their parents: the button before its row, and the row before the canvas.
  delete close_;
  delete buttonRow_;
  delete rightIcon_;
  delete leftIcon_;
  delete spacer_;
  delete notice_;
  delete version_;
  delete productName_;
  delete canvas_;
  delete title_;
}

AAboutWindow &AAboutWindow::initializePart()
{
  makeConnections();
  return *this;
}

// Notification is switched on for the window and the button before the connection takes them over.
// The result is true in every case, so it tells a caller nothing about failure.
bool AAboutWindow::makeConnections()
{
  enableNotification();
  close_->enableNotification();
  connection_->initialize(close_, this);
  return true;
}
