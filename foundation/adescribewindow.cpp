/*
 * Builds a fixed-size window that shows the fields of the global package as rows of a label and a
 * value. The constructor reads the package once and creates the controls; later changes to the
 * package do not reach the window. initializePart() must follow, because only makeConnections()
 * ties the OK button to closing the window. The destructor undoes that tie first and then deletes
 * the controls, which the window owns through plain pointers.
 */
#include "foundation/adescribewindow.h"

#include "foundation/acloseconnection.h"
#include "foundation/aprofileobject.h"
#include "foundation/pkgobject.h"
#include "foundation/texts.h"
#include "foundation/windowlayer.h"
#include "platform/ui/icanvas.h"
#include "platform/ui/icolor.h"
#include "platform/ui/ipushbutton.h"
#include "platform/ui/istatictext.h"

const INotificationId ADescribeWindow::readyId("ADescribeWindow::readyId");

namespace {

constexpr unsigned long canvasId = 32776;
constexpr long frameWidth = 448;
constexpr long frameHeight = 368;
constexpr long labelX = 20, valueX = 170, rowHeight = 22;

// Rows from the top of the canvas; the canvas keeps distances from its
// bottom edge, so the places count from there.
long rowY(int row) { return 300 - row * 28; }
// A label ends 5 short of the value column, so it is 170 - 20 - 5 = 145 wide. Rows go down as
// their number grows: row 0 is at 300, row 3 at 300 - 3 * 28 = 216.
IRectangle labelPlace(int row) { return IRectangle(IPoint(labelX, rowY(row)), ISize(valueX - labelX - 5, rowHeight)); }

// The text without one double quote at each end.
IString withoutQuotes(IString text)
{
  // Each end is tested by itself, so a text quoted only in front loses just that quote. A text
  // that is a single quote is empty after this step, and the length test of the next step keeps
  // back() off an empty string.
  if (text.length() > 0 && text.str().front() == '"') text = IString(text.str().substr(1));
  if (text.length() > 0 && text.str().back() == '"') text = IString(text.str().substr(0, text.length() - 1));
  return text;
}

}  // namespace

IRectangle ADescribeWindow::defaultFramingSpec()
{
  const ISize desktop = kvt::foundation::desktopSize();
  return IRectangle(IPoint((desktop.width() - frameWidth) / 2, (desktop.height() - frameHeight) / 2),
                    ISize(frameWidth, frameHeight));
}

IFrameWindow::Style ADescribeWindow::defaultStyle()
{
  // The unwanted bits are masked out last, so they are gone even if the default style contains
  // them.
  return (IFrameWindow::defaultStyle() | IFrameWindow::titleBar | IFrameWindow::dialogBorder) &
         ~(IFrameWindow::systemMenu | IFrameWindow::minimizeButton | IFrameWindow::maximizeButton |
           IFrameWindow::sizingBorder);
}

IStaticText *ADescribeWindow::label(unsigned long offset, unsigned long textId, const IRectangle &place)
{
  auto *text = new IStaticText(id() + offset, canvas_, canvas_, place);
  text->setForegroundColor(IColor(IColor::black));
  // A textId of 0 leaves the label blank but still creates it, so labels_ has no gaps.
  if (textId) text->setText(getResourceString(textId));
  return text;
}

IStaticText *ADescribeWindow::value(unsigned long offset, const IString &text, const IRectangle &place,
                                    int alignment)
{
  auto *control = new IStaticText(id() + offset, canvas_, canvas_, place);
  // The alignment arrives as an int because the header only forward-declares IStaticText and so
  // cannot name its nested enum.
  control->setAlignment(static_cast<IStaticText::Alignment>(alignment));
  control->setText(text);
  return control;
}

ADescribeWindow::ADescribeWindow(IWindow *owner, int descriptorCreated, unsigned long id, IWindow *parent,
                                 const IRectangle &framing, const IFrameWindow::Style &style, const char *title)
    : IFrameWindow(id, parent, owner, framing, style, title), descriptorCreated_(descriptorCreated)
{
  // Without a profile object the product row is filled too; only a profile that reports library
  // management blanks it.
  const bool products = !(vaskProfile && vaskProfile->usingLibraryManagement());
  const bool disc = descriptorCreated_ == 0;
  // Stands in when there is no current package, so that the code below needs no null tests. The
  // reference p is used only inside this constructor, which the local object outlives.
  const pkgObject empty("", "", "", "", "", "", "", "");
  const pkgObject &p = package ? *package : empty;

  canvas_ = new ICanvas(canvasId, this, this);
  canvas_->setBackgroundColor(IColor(192, 192, 192));
  labels_[0] = label(headingId, 10502, IRectangle(IPoint(labelX, rowY(0)), ISize(400, rowHeight)));
  labels_[1] = label(titleLabelId, 10503, labelPlace(1));
  labels_[2] = label(orderLabelId, 10504, labelPlace(3));
  labels_[3] = label(dateLabelId, 10505, labelPlace(4));
  labels_[4] = label(discLabelId, 10506, labelPlace(5));
  labels_[5] = label(productsLabelId, products ? 10507 : 0, labelPlace(6));
  labels_[6] = label(shelvesLabelId, 10508, labelPlace(7));
  labels_[7] = label(filesLabelId, 10509, labelPlace(8));

  // The title may take two lines (about 55 characters).
  values_[0] = value(titleId, withoutQuotes(p.packageName()),
                     IRectangle(IPoint(valueX, rowY(1) - 28), ISize(260, rowHeight + 28)),
                     IStaticText::topLeftWrapped);
  // Row 2 is skipped because the title box reaches down into it: it starts at 272 - 28 = 244,
  // which is the place of row 2.
  values_[1] = value(orderId, withoutQuotes(p.packageNumber()), IRectangle(IPoint(valueX, rowY(3)), ISize(260, rowHeight)),
                     IStaticText::topLeft);
  values_[2] = value(dateId, withoutQuotes(p.packageDate()), IRectangle(IPoint(valueX, rowY(4)), ISize(260, rowHeight)),
                     IStaticText::topLeft);
  // Only this branch creates ofLabel_ and discCount_. Otherwise they stay null, which
  // makeConnections() has to test for.
  if (disc) {
    values_[3] = value(discId, p.volNum(), IRectangle(IPoint(valueX, rowY(5)), ISize(50, rowHeight)),
                       IStaticText::topRight);
    ofLabel_ = label(ofLabelId, 10510, IRectangle(IPoint(valueX + 58, rowY(5)), ISize(25, rowHeight)));
    discCount_ = value(discCountId, p.numOfVols(), IRectangle(IPoint(valueX + 85, rowY(5)), ISize(50, rowHeight)),
                       IStaticText::topLeft);
  } else {
    values_[3] = value(discId, "Unknown", IRectangle(IPoint(valueX, rowY(5)), ISize(150, rowHeight)),
                       IStaticText::topLeft);
  }
  const auto countPlace = [](int row) { return IRectangle(IPoint(valueX, rowY(row)), ISize(50, rowHeight)); };
  values_[4] = value(productsId, products ? p.productCount() : IString(), countPlace(6), IStaticText::topRight);
  values_[5] = value(shelvesId, p.groupCount(), countPlace(7), IStaticText::topRight);
  values_[6] = value(filesId, p.fileCount(), countPlace(8), IStaticText::topRight);

  ok_ = new IPushButton(id + okId, canvas_, canvas_, IRectangle(IPoint((frameWidth - 90) / 2, 15), ISize(90, 30)),
                        IPushButton::defaultStyle() | IPushButton::defaultButton);
  ok_->setText(getResourceString(10301));
  connection_ = new ADescribeWindowConnection;
  setClient(canvas_);
  setFocus();
}

ADescribeWindow::~ADescribeWindow()
{
  // The connection observes ok_, so it must let go before the button is deleted.
  connection_->release();
  delete connection_;
  delete ok_;
  delete discCount_;
  delete ofLabel_;
  for (IStaticText *v : values_) delete v;
  for (IStaticText *l : labels_) delete l;
  delete canvas_;
}

ADescribeWindow &ADescribeWindow::initializePart()
{
  // The connections come first, so an observer that reacts to readyId finds the OK button already
  // working.
  makeConnections();
  notifyObservers(readyId);
  return *this;
}

ADescribeWindow &ADescribeWindow::makeConnections()
{
  enableNotification();
  canvas_->enableNotification();
  for (IStaticText *l : labels_) l->enableNotification();
  for (IStaticText *v : values_) v->enableNotification();
  if (ofLabel_) ofLabel_->enableNotification();
  if (discCount_) discCount_->enableNotification();
  ok_->enableNotification();
  connection_->initialize(ok_, this);
  return *this;
}
