/*
 * Builds a small modal dialog and hands the edited text back through a shared AFindText. The
 * constructor creates, fills and lays out the controls but connects no handler, so initializePart
 * must follow or the buttons have no effect. From then on a click arrives in command, which picks
 * pushButtonFind or pushButtonClose, and both end the dialog through dismiss with a result that
 * tells them apart.
 */
#include "receiver/afindwindow.h"

#include "foundation/aprofileobject.h"
#include "foundation/texts.h"
#include "platform/ui/icolor.h"
#include "platform/ui/icommandevent.h"
#include "platform/ui/ientryfield.h"
#include "platform/ui/ifont.h"
#include "platform/ui/imulticellcanvas.h"
#include "platform/ui/ipushbutton.h"
#include "platform/ui/isetcanvas.h"
#include "platform/ui/istatictext.h"
#include "receiver/afindtext.h"

namespace {
constexpr unsigned long canvasId = 32776;
constexpr long frameWidth = 510;
constexpr long frameHeight = 247;
} // namespace

AFindWindow::AFindWindow(AFindText *findText, IWindow *owner, unsigned long id, IWindow *parent,
                         const IRectangle &framing, const IFrameWindow::Style &style, const char *title)
    : IFrameWindow(id, parent, owner, framing, style, title), findText_(findText)
{
  canvas_ = new IMultiCellCanvas(canvasId, this, this);
  buttonRow_ = new ISetCanvas(buttonRowId, canvas_, canvas_);
  entry_ = new IEntryField(id + entryOffset, canvas_, canvas_);
  // The button ids derive from id, but command compares with fixed ids, so the window has to be
  // created with windowId: 15000 + 1 is findId and 15000 + 2 is closeId.
  findButton_ = new IPushButton(id + 1, buttonRow_, buttonRow_, IRectangle(),
                                IPushButton::defaultStyle() | IPushButton::defaultButton);
  closeButton_ = new IPushButton(id + 2, buttonRow_, buttonRow_);
  description_ = new IStaticText(id + descriptionOffset, canvas_, canvas_);
  prompt_ = new IStaticText(id + promptOffset, canvas_, canvas_);
  if (vaskProfile) entry_->setFont(vaskProfile->entryFieldFont());
  setClient(canvas_);
  canvas_->setBackgroundColor(IColor(192, 192, 192));
  description_->setForegroundColor(IColor(0, 0, 0));
  prompt_->setForegroundColor(IColor(0, 0, 0));
  description_->enableWordWrap();
  const IString text = getResourceString(10602);
  description_->setText(text);
  prompt_->setText(getResourceString(10603));
  findButton_->setText(getResourceString(10302));
  closeButton_->setText(getResourceString(10303));
  // Without an AFindText the field keeps its initial content, and Find later ends the dialog
  // without storing anything.
  if (findText_) entry_->setText(findText_->searchText());
  entry_->setFocus();
  const IFont font(description_);
  // The wrapped description needs its height before layout. The default width of 510 is measured
  // at 410; a frame of 100 or less is measured at 1, because a negative width cast to unsigned
  // would become huge.
  const long wrapWidth = static_cast<long>(framing.width()) - 100;
  const unsigned long lines = font.textLines(text, wrapWidth > 0 ? static_cast<unsigned long>(wrapWidth) : 1);
  description_->setMinimumSize(ISize(1, static_cast<long>(lines * font.maxCharHeight())));
  buttonRow_->setMargin(0);

  canvas_->addToCell(description_, 3, 3);
  canvas_->addToCell(prompt_, 3, 5);
  canvas_->addToCell(entry_, 3, 6);
  canvas_->addToCell(buttonRow_, 2, 8, 3, 1);
  // Column 3 and row 7 absorb extra space, so the entry field widens and the buttons stay at the
  // bottom; column 5 and row 9 remain fixed margins.
  canvas_->setColumnWidth(3, IMultiCellCanvas::defaultCellWidth(), true);
  canvas_->setRowHeight(7, IMultiCellCanvas::defaultCellHeight(), true);
  canvas_->setColumnWidth(5, IMultiCellCanvas::defaultCellWidth(), false);
  canvas_->setRowHeight(9, IMultiCellCanvas::defaultCellHeight(), false);
}

AFindWindow::~AFindWindow()
{
  // Handling stops first, so no command can reach deleted controls. Children then go before their
  // parents: the buttons before their row, the canvas last.
  ICommandHandler::stopHandlingEventsFor(this);
  delete findButton_;
  delete closeButton_;
  delete buttonRow_;
  delete entry_;
  delete description_;
  delete prompt_;
  delete canvas_;
}

IRectangle AFindWindow::defaultFramingSpec()
{
  // Centres the frame: a 1024 by 768 screen gives the origin (257, 260), the halves being rounded
  // down.
  const IWindow *desktop = IWindow::desktopWindow();
  const ISize screen = desktop ? desktop->size() : ISize(1024, 768);
  return IRectangle(IPoint((static_cast<long>(screen.width()) - frameWidth) / 2,
                           (static_cast<long>(screen.height()) - frameHeight) / 2),
                    ISize(frameWidth, frameHeight));
}

IFrameWindow::Style AFindWindow::defaultStyle()
{
  return IFrameWindow::defaultStyle() & ~(IFrameWindow::minimizeButton | IFrameWindow::maximizeButton |
                                          IFrameWindow::systemMenu);
}

IString AFindWindow::defaultTitle() { return getResourceString(10601); }

AFindWindow &AFindWindow::initializePart() { return makeConnections(); }

AFindWindow &AFindWindow::makeConnections()
{
  ICommandHandler::handleEventsFor(this);
  return *this;
}

AFindWindow &AFindWindow::pushButtonFind()
{
  // Stored before dismiss, so the new text is in place when the caller sees the result. An empty
  // text is stored too.
  if (findText_) findText_->setSearchText(entry_->text());
  dismiss(1);
  return *this;
}

AFindWindow &AFindWindow::pushButtonClose()
{
  dismiss(0);
  return *this;
}

bool AFindWindow::command(ICommandEvent &event)
{
  if (event.commandId() == findId) {
    pushButtonFind();
    return true;
  }
  if (event.commandId() == closeId) {
    pushButtonClose();
    return true;
  }
  return false;
}
