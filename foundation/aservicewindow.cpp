/*
 * Builds a window of instruction texts from the string table above a single OK button. The static
 * functions supply a centred frame, a style and a title to construct it with; the constructor
 * creates the controls and sizes each text for the frame's width. The button is tied to the
 * connection object only in initializePart, which must therefore run after construction.
 */
#include "foundation/aservicewindow.h"
#include <algorithm>


#include "foundation/acloseconnection.h"
#include "foundation/texts.h"
#include "foundation/windowlayer.h"
#include "platform/ui/ifont.h"
#include "platform/ui/imulticellcanvas.h"
#include "platform/ui/ipushbutton.h"
#include "platform/ui/isetcanvas.h"
#include "platform/ui/istatictext.h"

const INotificationId AServiceWindow::readyId("AServiceWindow::readyId");

namespace {

constexpr unsigned long canvasId = 32776;
constexpr long frameWidth = 600;
constexpr long frameHeight = 442;

// The offset plus the window id makes the control's id, so offsets must differ from each other and
// from okId (5) and buttonRowId (17).
struct Line {
  unsigned long row, offset;
  const char *prefix;
  unsigned long text;
  long minimumHeight;
};

// 12007 and 12010 take two lines.
constexpr Line serviceLines[] = {
    {4, 1, "", 12002, 20},       {5, 6, " - ", 12004, 20},    {7, 8, "   1. ", 12005, 20},
    {8, 9, "     ", 12006, 20},  {9, 10, "     ", 12007, 40}, {11, 12, "   2. ", 12008, 20},
    {13, 14, "   3. ", 12009, 20}, {15, 16, "   4. ", 12010, 40}, {17, 2, " - ", 12003, 20},
};

}  // namespace

IRectangle AServiceWindow::defaultFramingSpec()
{
  const ISize desktop = kvt::foundation::desktopSize();
  // A 1920 by 1080 desktop gives the origin (660, 319); on one 500 wide, x is -50.
  return IRectangle(IPoint((desktop.width() - frameWidth) / 2, (desktop.height() - frameHeight) / 2),
                    ISize(frameWidth, frameHeight));
}

IFrameWindow::Style AServiceWindow::defaultStyle()
{
  return IFrameWindow::defaultStyle() | IFrameWindow::titleBar | IFrameWindow::systemMenu |
         IFrameWindow::dialogBorder | IFrameWindow::dialogBackground | IFrameWindow::shellPosition;
}

const char *AServiceWindow::defaultTitle()
{
  // Static, so that the returned pointer stays valid after the call; the text is loaded on the
  // first call only.
  static const std::string title = getResourceString(12001).str();
  return title.c_str();
}

AServiceWindow::AServiceWindow(IWindow *owner, unsigned long id, IWindow *parent, const IRectangle &framing,
                               const IFrameWindow::Style &style, const char *title)
    : IFrameWindow(id, parent, owner, framing, style, title)
{
  canvas_ = new IMultiCellCanvas(canvasId, this, this);
  buttonRow_ = new ISetCanvas(id + buttonRowId, canvas_, canvas_);
  ok_ = new IPushButton(id + okId, buttonRow_, buttonRow_, IRectangle(),
                        IPushButton::defaultStyle() | IPushButton::defaultButton);
  ok_->setText(getResourceString(10301));
  const long width = framing.width() - 40;
  for (const Line &line : serviceLines) {
    auto *text = new IStaticText(id + line.offset, canvas_, canvas_);
    text->setText(IString(line.prefix) + getResourceString(line.text));
    // The two-line texts wrap at the window's width.
    if (line.minimumHeight > 20) text->enableWordWrap();
    const IFont font(text);
    // A frame 40 wide or less leaves nothing to measure with: the text counts as one line, and no
    // negative width is cast to unsigned.
    const long lines = width > 0 ? static_cast<long>(font.textLines(text->text(), static_cast<unsigned long>(width))) : 1;
    // The table's height is a floor: three lines of 18 need 54, which replaces a minimum of 40.
    text->setMinimumSize(ISize(10, std::max(line.minimumHeight, lines * static_cast<long>(font.maxCharHeight()))));
    canvas_->addToCell(text, 2, line.row);
    lines_.push_back(text);
  }
  canvas_->addToCell(buttonRow_, 2, 22);
  canvas_->setColumnWidth(2, 0, true);
  setClient(canvas_);
  connection_ = new AServiceWindowConnection;
}

AServiceWindow::~AServiceWindow()
{
  // Released while the button it was initialized with still exists; after that, each control goes
  // before its parent canvas.
  connection_->release();
  delete connection_;
  delete ok_;
  delete buttonRow_;
  for (IStaticText *line : lines_) delete line;
  delete canvas_;
}

AServiceWindow &AServiceWindow::initializePart()
{
  makeConnections();
  notifyObservers(readyId);
  return *this;
}

bool AServiceWindow::makeConnections()
{
  enableNotification();
  canvas_->enableNotification();
  buttonRow_->enableNotification();
  for (IStaticText *line : lines_) line->enableNotification();
  ok_->enableNotification();
  connection_->initialize(ok_, this);
  return true;
}
