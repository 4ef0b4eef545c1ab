/*
 * Puts up a modal window that asks for the values of an FTP logon, and installs it as the password
 * prompt for sites. The constructor builds the controls and fills them from a values object that
 * the caller owns and must keep alive as long as the window. The controls go unheard until
 * initializePart() connects them, so it has to run before the window is shown. From then on edits
 * flow back into the values object when a field loses the focus, and once more on Logon. The
 * window ends with 0 for Logon and with 1 for Cancel or closing.
 */
#include "ftp/aftplogonwindow.h"

#include "foundation/aprofileobject.h"
#include "foundation/sitelogon.h"
#include "foundation/texts.h"
#include "foundation/windowlayer.h"
#include "platform/inet/interneturl.h"
#include "platform/ui/icolor.h"
#include "platform/ui/icommandevent.h"
#include "platform/ui/ientryfield.h"
#include "platform/ui/ikeyboardevent.h"
#include "platform/ui/imulticellcanvas.h"
#include "platform/ui/ipushbutton.h"
#include "platform/ui/isetcanvas.h"
#include "platform/ui/istatictext.h"

namespace {

// The table below is indexed by Field value, and the constructor compares that same index with
// port and password, so its rows must stay in the order of the enum. For example, the host label
// goes into column 3 and its field into column 5, the port label into 7 and its field into 9.
struct FieldSpec {
  unsigned long labelId;
  const char *label;
  unsigned long fieldId;
  unsigned long column;  // of the label; the field sits two columns on
  unsigned long row;
};

// Host and port share row 2; the others have a row each.
constexpr FieldSpec fieldSpecs[] = {
    {AFtpLogonWindow::hostLabelId, "Host:", AFtpLogonWindow::hostFieldId, 3, 2},
    {AFtpLogonWindow::portLabelId, "Port:", AFtpLogonWindow::portFieldId, 7, 2},
    {AFtpLogonWindow::useridLabelId, "Userid:", AFtpLogonWindow::useridFieldId, 3, 4},
    {AFtpLogonWindow::passwordLabelId, "Password:", AFtpLogonWindow::passwordFieldId, 3, 6},
    {AFtpLogonWindow::accountLabelId, "Account:", AFtpLogonWindow::accountFieldId, 3, 8},
};

// The port field takes at most this many characters.
constexpr unsigned long portLimit = 8;
constexpr long portFieldWidth = 45;
constexpr int refusalTone = 1400;  // Hz
constexpr int refusalLength = 100; // ms

}  // namespace

// Centres a 600 by 450 window: a desktop of 1920 by 1080 puts the corner at (660, 315).
IRectangle AFtpLogonWindow::defaultFramingSpec()
{
  ISize desktop = kvt::foundation::desktopSize();
  const long width = 600;
  const long height = 450;
  IPoint corner((desktop.width() - width) / 2, (desktop.height() - height) / 2);
  return IRectangle(corner, ISize(width, height));
}

AFtpLogonWindow::AFtpLogonWindow(AFtpLogonParameters *values, IWindow *owner, unsigned long id, IWindow *parent,
                                 const IRectangle &rect, const IFrameWindow::Style &style, const char *title)
    : IFrameWindow(id, parent, owner, rect, style, title), values_(values)
{
  canvas_ = new IMultiCellCanvas(clientCanvasId, this, this);
  canvas_->setBackgroundColor(IColor(IColor::paleGray));

  for (int f = 0; f < fieldCount; ++f) {
    const FieldSpec &spec = fieldSpecs[f];
    labels_[f] = new IStaticText(spec.labelId, canvas_, canvas_);
    labels_[f]->setText(spec.label);
    labels_[f]->setForegroundColor(IColor(0, 0, 0));
    IEntryField::Style fieldStyle = IEntryField::defaultStyle() | IWindow::tabStop;
    if (f == password) fieldStyle |= IEntryField::unreadable;
    IRectangle fieldRect = f == port ? IRectangle(0, 0, portFieldWidth, 0) : IRectangle();
    fields_[f] = new IEntryField(spec.fieldId, canvas_, canvas_, fieldRect, fieldStyle);
    // Without a profile the field keeps its default font.
    if (vaskProfile) fields_[f]->setFont(vaskProfile->entryFieldFont());
    canvas_->addToCell(labels_[f], spec.column, spec.row);
    canvas_->addToCell(fields_[f], spec.column + 2, spec.row);
  }
  fields_[port]->setLimit(portLimit);

  message_ = new IStaticText(messageId, canvas_, canvas_, IRectangle(0, 0, 350, 100));
  message_->setAlignment(IStaticText::topLeftWrapped);
  message_->setForegroundColor(IColor(0, 0, 0));
  // Seven columns from column 3 reach column 9, where the port field sits, so the message runs
  // under the whole first row of fields. The button row below has the same span.
  canvas_->addToCell(message_, 3, 10, 7, 1);

  buttons_ = new ISetCanvas(buttonCanvasId, canvas_, canvas_);
  buttons_->setBackgroundColor(IColor(IColor::paleGray));
  logon_ = new IPushButton(logonButtonId, buttons_, buttons_, IRectangle(),
                           IPushButton::defaultStyle() | IPushButton::defaultButton | IWindow::tabStop);
  logon_->setText("Logon");
  cancel_ = new IPushButton(cancelButtonId, buttons_, buttons_, IRectangle(),
                            IPushButton::defaultStyle() | IWindow::tabStop);
  cancel_->setText("Cancel");
  help_ = new IPushButton(helpButtonId, buttons_, buttons_, IRectangle(),
                          IPushButton::defaultStyle() | IWindow::tabStop);
  help_->setText("Help");
  canvas_->addToCell(buttons_, 3, 12, 7, 1);

  // Columns 3 and 5 (labels and fields) and rows 1 and 9 to 11 take up what
  // the window grows by; column 10 and the button row keep their size.
  canvas_->setColumnWidth(3, IMultiCellCanvas::defaultCellWidth(), true);
  canvas_->setColumnWidth(5, IMultiCellCanvas::defaultCellWidth(), true);
  canvas_->setColumnWidth(10, IMultiCellCanvas::defaultCellWidth(), false);
  for (unsigned long row : {1ul, 9ul, 10ul, 11ul}) canvas_->setRowHeight(row, IMultiCellCanvas::defaultCellHeight(), true);
  canvas_->setRowHeight(12, IMultiCellCanvas::defaultCellHeight(), false);

  setClient(canvas_);
  // The fields are filled before makeConnections() runs, so neither these texts nor the first
  // focus reach the handlers and the changed flag stays as the caller set it.
  fields_[host]->setText(values_->host());
  fields_[port]->setText(values_->port());
  fields_[userid]->setText(values_->userid());
  fields_[password]->setText(values_->password());
  fields_[account]->setText(values_->account());
  fields_[host]->setFocus();
}

// The controls are disconnected while they still exist; deleting one first would leave the calls
// here with a dangling pointer.
AFtpLogonWindow::~AFtpLogonWindow()
{
  for (IEntryField *field : fields_) {
    stopHandlingEventsFor(field);
    stopHandlingNotificationsFor(*field);
  }
  for (IPushButton *button : {logon_, cancel_, help_}) stopHandlingNotificationsFor(*button);
  stopHandlingNotificationsFor(*this);
  // Children before their parents.
  delete logon_;
  delete cancel_;
  delete help_;
  delete buttons_;
  delete message_;
  for (int f = 0; f < fieldCount; ++f) {
    delete fields_[f];
    delete labels_[f];
  }
  delete canvas_;
}

AFtpLogonWindow &AFtpLogonWindow::initializePart()
{
  return makeConnections();
}

AFtpLogonWindow &AFtpLogonWindow::makeConnections()
{
  // The window listens to itself too, because closing it from the system menu arrives as its own
  // notification.
  enableNotification();
  handleNotificationsFor(*this);
  for (IPushButton *button : {logon_, cancel_, help_}) {
    button->enableNotification();
    handleNotificationsFor(*button);
  }
  for (IEntryField *field : fields_) {
    field->enableNotification();
    handleNotificationsFor(*field);
    // Key presses come by this separate road and end in key(); focus changes come as
    // notifications.
    handleEventsFor(field);
  }
  return *this;
}

AFtpLogonWindow &AFtpLogonWindow::setMessage(const IString &message)
{
  message_->setText(message);
  return *this;
}

AFtpLogonWindow &AFtpLogonWindow::setWindowTitle(const IString &title)
{
  setText(title);
  return *this;
}

// The other fields stay visible but cannot be edited. The focus has to be moved because the
// constructor left it in the host field.
AFtpLogonWindow &AFtpLogonWindow::enableOnlyPassword()
{
  for (int f = 0; f < fieldCount; ++f)
    if (f != password) fields_[f]->enableReadOnly();
  fields_[password]->setFocus();
  return *this;
}

// Finds the field by address; -1 means that the notifier is the window or a button.
int AFtpLogonWindow::fieldOf(const INotifier &notifier) const
{
  for (int f = 0; f < fieldCount; ++f)
    if (fields_[f] == &notifier) return f;
  return -1;
}

// Copies one field into the values object. Equal text returns early, so merely tabbing through the
// fields does not count as a change. A new field needs a case in both switches.
void AFtpLogonWindow::takeOver(Field field)
{
  IString text = fields_[field]->text();
  IString current;
  switch (field) {
  case host: current = values_->host(); break;
  case port: current = values_->port(); break;
  case userid: current = values_->userid(); break;
  case password: current = values_->password(); break;
  case account: current = values_->account(); break;
  case fieldCount: return;
  }
  if (text == current) return;
  switch (field) {
  case host: values_->setHost(text); break;
  case port: values_->setPort(text); break;
  case userid: values_->setUserid(text); break;
  case password: values_->setPassword(text); break;
  case account: values_->setAccount(text); break;
  case fieldCount: return;
  }
  // The comparison is with the last text taken over, not the first one: a port changed from 21 to
  // 22 and back to 21, with a focus loss each time, still counts as changed.
  values_->setChanged(1);
}

// Leaves the window open, since nothing here dismisses it, so the user can correct the field and
// try again.
void AFtpLogonWindow::refuse(const char *message, Field field)
{
  setMessage(message);
  fields_[field]->setFocus();
  beepIt(refusalTone, refusalLength);
}

void AFtpLogonWindow::pushButtonLogon()
{
  // What the fields show counts, also for a field that still has the focus
  // (Enter pressed in the password field).
  for (int f = 0; f < fieldCount; ++f) takeOver(static_cast<Field>(f));
  // Only host and userid are required; an empty password, account or port is let through.
  if (values_->host().isEmpty()) {
    refuse("Please enter a Host name or IP address", host);
  } else if (values_->userid().isEmpty()) {
    refuse("Please enter a Userid", userid);
  } else {
    dismiss(0);
  }
}

void AFtpLogonWindow::pushButtonCancel()
{
  // Clears the flag only. Texts already taken over on a focus loss stay in the values object, so a
  // caller must go by the result or the flag.
  values_->setChanged(0);
  dismiss(1);
}

void AFtpLogonWindow::pushButtonHelp()
{
  // The window has no help of its own.
}

IObserver &AFtpLogonWindow::dispatchNotificationEvent(const INotificationEvent &event)
{
  const INotifier &source = event.notifier();
  // Closing by the system menu counts as Cancel, so it gives the same result 1.
  if (event.notificationId() == IWindow::systemCommandId && &source == static_cast<INotifier *>(this)) {
    if (event.eventData().asUnsignedLong() == ICommandEvent::systemClose) pushButtonCancel();
  } else if (event.notificationId() == IButton::buttonClickId) {
    if (&source == logon_) pushButtonLogon();
    else if (&source == cancel_) pushButtonCancel();
    else if (&source == help_) pushButtonHelp();
  } else if (event.notificationId() == IWindow::focusId) {
    int f = fieldOf(source);
    if (f >= 0) {
      // Event data 1 means the field gained the focus: its text is selected so that typing
      // replaces it. Otherwise the field lost the focus and its text is taken over.
      if (event.eventData().asUnsignedLong() == 1) fields_[f]->selectRange();
      else takeOver(static_cast<Field>(f));
    }
  }
  return *this;
}

bool AFtpLogonWindow::key(IKeyboardEvent &event)
{
  // Names, passwords, accounts and ports never hold blanks.
  if (event.isCharacter() && event.character() == ' ') {
    beepIt(refusalTone, refusalLength);
    // True marks the key as handled, so the blank does not get into the field.
    return true;
  }
  return false;
}

namespace kvt::ftp {

void installSiteLogonWindow()
{
  kvt::foundation::setSiteLogonPrompt(
      [](const IString &shownAddress, const IString &user) -> std::optional<IString> {
        const kvt::InternetUrl url(shownAddress.str());
        AFtpLogonParameters values(IString(url.host()), user, IString(), IString(),
                                   IString(static_cast<int>(url.port())));
        // The window keeps a pointer to values, which is declared first and therefore destroyed
        // after it.
        AFtpLogonWindow window(&values, nullptr);
        window.enableNotification();
        window.initializePart();
        window.setWindowTitle("Site Logon");
        // Asked again after a refusal: the site's answer comes first.
        const IString refusal = kvt::foundation::siteLogonRefusal(shownAddress, user);
        window.setMessage((refusal.isEmpty() ? IString() : "The site refused the password: " + refusal + ". ") +
                          "Type the password of " + user + " for " + shownAddress + ". It is not saved.");
        // Only the password is handed back, so an edit to the host or user would have no effect on
        // the logon.
        window.enableOnlyPassword();
        // No value means the user gave up; an empty password confirmed with Logon is returned as a
        // value.
        if (window.showModally() != 0) return std::nullopt;
        return values.password();
      });
}

}  // namespace kvt::ftp
