/*
 * Collects the FTP logon values and opens the connection while the window is still up. The
 * constructor presets the fields from the process object; Next writes them back to it and calls
 * openConnection. Success closes the window, while a failure shows the process object's message
 * and leaves the fields ready for another try. initializePart attaches what drives this: commands
 * from the window, and key presses and focus changes from the entry fields.
 */
#include "transfer/aftpconnectwindow.h"

#include "foundation/aprofileobject.h"
#include "foundation/texts.h"
#include "foundation/windowlayer.h"
#include "platform/base/inotificationevent.h"
#include "platform/ui/icheckbox.h"
#include "platform/ui/icolor.h"
#include "platform/ui/icommandevent.h"
#include "platform/ui/ientryfield.h"
#include "platform/ui/ikeyboardevent.h"
#include "platform/ui/imulticellcanvas.h"
#include "platform/ui/ipushbutton.h"
#include "platform/ui/isetcanvas.h"
#include "platform/ui/istatictext.h"
#include "transfer/ftpobject.h"
#include "transfer/ftpprocesstext.h"

namespace {

constexpr long frameWidth = 480;
constexpr long frameHeight = 295;
constexpr unsigned long titleText = 10711;
constexpr unsigned long noHostText = 10712;
constexpr unsigned long noUserText = 10713;
constexpr unsigned long nextText = 10312;
constexpr unsigned long cancelText = 10306;
constexpr long portFieldWidth = 45;
constexpr int refusalTone = 1400;   // Hz
constexpr int refusalLength = 100;  // ms

// Places one field and its label: the offsets are added to the window id, and the columns and row
// are cells of the canvas.
struct FieldSpec {
  unsigned long labelOffset;
  unsigned long fieldOffset;
  unsigned long labelColumn;
  unsigned long fieldColumn;
  unsigned long row;
};
// In creation order: host, port, user, password, account.
constexpr FieldSpec fieldSpecs[] = {
    {AFtpConnectWindow::hostLabelOffset, AFtpConnectWindow::hostOffset, 3, 5, 2},
    {AFtpConnectWindow::portLabelOffset, AFtpConnectWindow::portOffset, 7, 9, 2},
    {AFtpConnectWindow::userLabelOffset, AFtpConnectWindow::userOffset, 3, 5, 4},
    {AFtpConnectWindow::passwordLabelOffset, AFtpConnectWindow::passwordOffset, 3, 5, 6},
    {AFtpConnectWindow::accountLabelOffset, AFtpConnectWindow::accountOffset, 3, 5, 8},
};

// The same index selects the label text, the fieldSpecs entry, the label and the field, so these
// cases, the table and the names used as field indices must change together.
IString labelText(int field)
{
  switch (field) {
  case 0: return getResourceString(10714);
  case 1: return "Port:";
  case 2: return getResourceString(10715);
  case 3: return getResourceString(10716);
  default: return getResourceString(10717);
  }
}

void showPlain(const IString &text) { showErrorMessage("%s", text.str().c_str()); }

}  // namespace

IRectangle AFtpConnectWindow::defaultFramingSpec()
{
  const ISize desktop = kvt::foundation::desktopSize();
  return IRectangle(IPoint((desktop.width() - frameWidth) / 2, (desktop.height() - frameHeight) / 2),
                    ISize(frameWidth, frameHeight));
}

IFrameWindow::Style AFtpConnectWindow::defaultStyle() { return IFrameWindow::titleBar | IFrameWindow::sizingBorder; }

IString AFtpConnectWindow::defaultTitle() { return getResourceString(titleText); }

// process must not be null and must outlive the window: it is read here without a test and written
// to by pushButtonNext.
AFtpConnectWindow::AFtpConnectWindow(ftpObject *process, IWindow *owner, unsigned long id, IWindow *parent,
                                     const IRectangle &framing, const IFrameWindow::Style &style, const char *title)
    : IFrameWindow(id, parent, owner, framing, style, title), process_(process)
{
  canvas_ = new IMultiCellCanvas(clientCanvasId, this, this);
  canvas_->setBackgroundColor(IColor(192, 192, 192));
  for (int f = 0; f < fieldCount; ++f) {
    labels_[f] = new IStaticText(id + fieldSpecs[f].labelOffset, canvas_, canvas_);
    labels_[f]->setText(labelText(f));
    labels_[f]->setForegroundColor(IColor(0, 0, 0));
  }
  traceName_ = new IStaticText(id + traceNameOffset, canvas_, canvas_);
  traceName_->setForegroundColor(IColor(0, 0, 0));
  traceName_->setText(kvt::transfer::shortenedTraceName(process_->ftpTraceFileName()));
  for (int f = 0; f < fieldCount; ++f) {
    IEntryField::Style fieldStyle = IEntryField::defaultStyle() | IWindow::tabStop;
    if (f == password) fieldStyle |= IEntryField::unreadable;
    // The port field is held to a width of 45 by this rectangle and by its minimum size below; the
    // other fields start from an empty rectangle.
    const IRectangle rect = f == port ? IRectangle(0, 0, portFieldWidth, 0) : IRectangle();
    fields_[f] = new IEntryField(id + fieldSpecs[f].fieldOffset, canvas_, canvas_, rect, fieldStyle);
    // Without a profile the fields keep their default font.
    if (vaskProfile) fields_[f]->setFont(vaskProfile->entryFieldFont());
  }
  fields_[port]->setLimit(portLimit);
  fields_[port]->setMinimumSize(ISize(portFieldWidth, 0));
  fields_[host]->setText(process_->ftpHost());
  fields_[user]->setText(process_->ftpUserid());
  fields_[password]->setText(process_->ftpPassword());
  fields_[account]->setText(process_->ftpAccount());
  fields_[port]->setText(process_->ftpPort());

  trace_ = new ICheckBox(id + traceCheckOffset, canvas_, canvas_, IRectangle(),
                         ICheckBox::defaultStyle() | IWindow::tabStop);
  trace_->setText("Create FTP trace file:");
  trace_->setForegroundColor(IColor(0, 0, 0));

  buttons_ = new ISetCanvas(id + buttonsOffset, canvas_, canvas_);
  buttons_->setBackgroundColor(IColor(192, 192, 192));
  next_ = new IPushButton(id + nextOffset, buttons_, buttons_, IRectangle(),
                          IPushButton::defaultStyle() | IPushButton::defaultButton | IWindow::tabStop);
  next_->setText(getResourceString(nextText));
  cancel_ = new IPushButton(id + cancelOffset, buttons_, buttons_, IRectangle(),
                            IPushButton::defaultStyle() | IWindow::tabStop);
  cancel_->setText(getResourceString(cancelText));

  for (int f = 0; f < fieldCount; ++f) {
    canvas_->addToCell(labels_[f], fieldSpecs[f].labelColumn, fieldSpecs[f].row);
    canvas_->addToCell(fields_[f], fieldSpecs[f].fieldColumn, fieldSpecs[f].row);
  }
  // Seven columns from 3 and six columns from 4 both end at column 9, where the port field stands.
  canvas_->addToCell(trace_, 3, 10, 7, 1);
  canvas_->addToCell(traceName_, 4, 11, 6, 1);
  canvas_->addToCell(buttons_, 3, 13, 7, 1);
  canvas_->setColumnWidth(3, IMultiCellCanvas::defaultCellWidth(), true);
  canvas_->setColumnWidth(5, IMultiCellCanvas::defaultCellWidth(), true);
  canvas_->setColumnWidth(10, IMultiCellCanvas::defaultCellWidth(), false);
  // Rows 1, 9 and 12 hold no controls. They may expand and so take up spare height above the
  // fields, before the trace box and before the buttons.
  for (unsigned long row : {1ul, 9ul, 12ul}) canvas_->setRowHeight(row, IMultiCellCanvas::defaultCellHeight(), true);
  canvas_->setRowHeight(13, IMultiCellCanvas::defaultCellHeight(), false);
  setClient(canvas_);
}

AFtpConnectWindow::~AFtpConnectWindow()
{
  // The base class is named because the window is both a command and a keyboard handler; each
  // brings a method of this name, and a plain call would be ambiguous.
  ICommandHandler::stopHandlingEventsFor(this);
  // Each field is released from its key handler and observer before any control is deleted.
  for (IEntryField *field : fields_) {
    IKeyboardHandler::stopHandlingEventsFor(field);
    stopHandlingNotificationsFor(*field);
  }
  delete next_;
  delete cancel_;
  delete buttons_;
  delete trace_;
  for (IEntryField *field : fields_) delete field;
  delete traceName_;
  for (IStaticText *label : labels_) delete label;
  delete canvas_;
}

AFtpConnectWindow &AFtpConnectWindow::initializePart() { return makeConnections(); }

AFtpConnectWindow &AFtpConnectWindow::makeConnections()
{
  enableNotification();
  canvas_->enableNotification();
  ICommandHandler::handleEventsFor(this);
  // Keys and focus changes are followed field by field, so a new entry field gets both only when
  // it is part of fields_.
  for (IEntryField *field : fields_) {
    field->enableNotification();
    handleNotificationsFor(*field);
    IKeyboardHandler::handleEventsFor(field);
  }
  return *this;
}

bool AFtpConnectWindow::command(ICommandEvent &event)
{
  // An id below the window's own wraps round to a huge unsigned value, matches neither offset and
  // is left to others.
  const unsigned long offset = event.commandId() - id();
  if (offset == nextOffset) pushButtonNext();
  else if (offset == cancelOffset) pushButtonCancel();
  else return false;
  return true;
}

bool AFtpConnectWindow::systemCommand(ICommandEvent &event)
{
  if (event.commandId() != ICommandEvent::systemClose) return false;
  pushButtonCancel();
  return true;
}

void AFtpConnectWindow::pushButtonCancel() { dismiss(cancelResult); }

void AFtpConnectWindow::pushButtonNext()
{
  // Only host and user are required; port, password and account may be blank. The test strips a
  // copy, so the text is stored below as it was typed.
  if (IString::stripBlanks(fields_[host]->text()).isEmpty()) {
    showPlain(getResourceString(noHostText));
    fields_[host]->setFocus();
    return;
  }
  if (IString::stripBlanks(fields_[user]->text()).isEmpty()) {
    showPlain(getResourceString(noUserText));
    fields_[user]->setFocus();
    return;
  }
  // The values go in before openConnection, which takes no arguments. They stay in the process
  // object even when the connection fails or the user then cancels.
  process_->setFtpHost(fields_[host]->text());
  process_->setFtpUserid(fields_[user]->text());
  process_->setFtpPassword(fields_[password]->text());
  process_->setFtpAccount(fields_[account]->text());
  process_->setFtpPort(fields_[port]->text());
  process_->setFtpTraceActive(trace_->isSelected() ? 1 : 0);

  // openConnection holds up this handler until it returns, hence the wait pointer; the empty
  // handle puts the usual pointer back before any message is shown.
  setMousePointer(iPointerWait);
  const int result = process_->openConnection();
  setMousePointer(IPointerHandle());
  // 2 is the only result taken as success. After any other the window stays open, so the user can
  // correct a field and press Next again.
  if (result == 2) {
    dismiss(nextResult);
    return;
  }
  // The reply is shown as it came: a "%" in it is no format.
  showPlain(process_->ftpMessage());
}

IObserver &AFtpConnectWindow::dispatchNotificationEvent(const INotificationEvent &event)
{
  // Reacts only to a focus change whose data is 1, and then selects the text of the field that
  // sent it, so that typing replaces a preset value.
  if (event.notificationId() != IWindow::focusId || event.eventData().asUnsignedLong() != 1) return *this;
  for (IEntryField *field : fields_)
    if (&event.notifier() == field) field->selectRange();
  return *this;
}

bool AFtpConnectWindow::key(IKeyboardEvent &event)
{
  // A typed space is refused with a beep in each entry field, the password included. Returning
  // true ends the event here, so the character does not reach the field; other keys return false
  // and are processed as usual.
  if (event.isCharacter() && event.character() == ' ') {
    beepIt(refusalTone, refusalLength);
    return true;
  }
  return false;
}
