#include "librarian/asetupwindowb.h"

#include "foundation/aprofileobject.h"
#include "platform/ui/icheckbox.h"
#include "platform/ui/ientryfield.h"
#include "platform/ui/iflyoverhelphandler.h"
#include "platform/ui/imulticellcanvas.h"
#include "platform/ui/isetcanvas.h"
#include "platform/ui/isettingbutton.h"
#include "platform/ui/istatictext.h"
#include "repository/arepositoryintermediatesettings.h"

namespace {
constexpr unsigned long canvasId = 32776;
constexpr unsigned long fieldLimit = 256;
constexpr const char *hostHelp = "For example: host.example.com or 192.0.2.10";
constexpr const char *useridHelp = "Your FTP userid, typically your DPX logon id";
constexpr const char *passwordHelp = "The password for your FTP userid";
constexpr const char *accountHelp = "Account information, usually blank";
constexpr const char *portHelp = "Address of a non-standard port, usually blank";
} // namespace

const INotificationId ASetupWindowB::nextId("ASetupWindowB::nextId");
const INotificationId ASetupWindowB::previousId("ASetupWindowB::previousId");

ASetupWindowB::ASetupWindowB(ARepositoryIntermediateSettings *repositoryLocal, unsigned long id, IWindow *parent,
                             IWindow *owner, const IRectangle &rect, const IFrameWindow::Style &style,
                             const char *title)
    : ARepositorySetupWindow(repositoryLocal, id, parent, owner, rect, style, title)
{
  canvas_ = new IMultiCellCanvas(canvasId, this, this);
  heading_ = new IStaticText(id + headingId, canvas_, canvas_);
  hostLabel_ = new IStaticText(id + hostLabelId, canvas_, canvas_);
  useridLabel_ = new IStaticText(id + useridLabelId, canvas_, canvas_);
  passwordLabel_ = new IStaticText(id + passwordLabelId, canvas_, canvas_);
  accountLabel_ = new IStaticText(id + accountLabelId, canvas_, canvas_);
  portLabel_ = new IStaticText(id + portLabelId, canvas_, canvas_);
  const auto fieldStyle = IEntryField::defaultStyle() | IWindow::tabStop;
  hostField_ = new IEntryField(id + hostFieldId, canvas_, canvas_, IRectangle(), fieldStyle);
  portField_ = new IEntryField(id + portFieldId, canvas_, canvas_, IRectangle(), fieldStyle);
  useridField_ = new IEntryField(id + useridFieldId, canvas_, canvas_, IRectangle(), fieldStyle);
  passwordField_ =
      new IEntryField(id + passwordFieldId, canvas_, canvas_, IRectangle(), fieldStyle | IEntryField::unreadable);
  accountField_ = new IEntryField(id + accountFieldId, canvas_, canvas_, IRectangle(), fieldStyle);
  savePassword_ = new ICheckBox(id + savePasswordId, canvas_, canvas_, IRectangle(),
                                ICheckBox::defaultStyle() | IWindow::tabStop);
  ISetCanvas *row = createButtonRow(canvas_, buttonRowId, "Next>");
  createFlyOver(flyOverId);

  heading_->setText("FTP logon information:");
  hostLabel_->setText("Host:");
  useridLabel_->setText("Userid:");
  passwordLabel_->setText("Password:");
  accountLabel_->setText("Account:");
  portLabel_->setText("Port:");
  savePassword_->setText("Save password");
  hostField_->setLimit(fieldLimit);
  accountField_->setLimit(fieldLimit);
  portField_->setLimit(portLimit);
  portField_->setMinimumSize(ISize(45, portField_->minimumSize().height()));
  if (vaskProfile)
    for (IEntryField *field : {hostField_, useridField_, passwordField_, accountField_})
      field->setFont(vaskProfile->entryFieldFont());

  canvas_->addToCell(heading_, 3, 2, 4);
  canvas_->addToCell(hostLabel_, 4, 4);
  canvas_->addToCell(useridLabel_, 4, 6);
  canvas_->addToCell(passwordLabel_, 4, 8);
  canvas_->addToCell(accountLabel_, 4, 10);
  canvas_->addToCell(portLabel_, 8, 4);
  canvas_->addToCell(hostField_, 6, 4);
  canvas_->addToCell(useridField_, 6, 6);
  canvas_->addToCell(passwordField_, 6, 8);
  canvas_->addToCell(accountField_, 6, 10);
  canvas_->addToCell(portField_, 10, 4);
  canvas_->addToCell(savePassword_, 4, 12, 7);
  canvas_->addToCell(row, 3, 15, 4);
  // The fields' column takes the extra width, so the labels stay beside them.
  canvas_->setColumnWidth(6, IMultiCellCanvas::defaultCellWidth(), true);
  canvas_->setColumnWidth(11, IMultiCellCanvas::defaultCellWidth(), false);
  for (unsigned long r : {3ul, 5ul, 7ul, 9ul, 11ul, 13ul, 14ul})
    canvas_->setRowHeight(r, IMultiCellCanvas::defaultCellHeight(), true);
  canvas_->setRowHeight(15, IMultiCellCanvas::defaultCellHeight(), false);
  setClient(canvas_);
  setFocus();

  IFlyOverHelpHandler *help = flyOver();
  help->setHelpText(hostLabel_, "", hostHelp);
  help->setHelpText(hostField_, "", hostHelp);
  help->setHelpText(useridLabel_, "", useridHelp);
  help->setHelpText(useridField_, "", useridHelp);
  help->setHelpText(passwordLabel_, "", passwordHelp);
  help->setHelpText(passwordField_, "", passwordHelp);
  help->setHelpText(accountLabel_, "", accountHelp);
  help->setHelpText(accountField_, "", accountHelp);
  help->setHelpText(portLabel_, "", portHelp);
  help->setHelpText(portField_, "", portHelp);
}

ASetupWindowB::~ASetupWindowB()
{
  stopRefusingCharacters();
  delete savePassword_;
  delete accountField_;
  delete passwordField_;
  delete useridField_;
  delete portField_;
  delete hostField_;
  delete portLabel_;
  delete accountLabel_;
  delete passwordLabel_;
  delete useridLabel_;
  delete hostLabel_;
  delete heading_;
  delete canvas_;
}

ASetupWindowB &ASetupWindowB::initializePart()
{
  makeConnections();
  return *this;
}

ASetupWindowB &ASetupWindowB::makeConnections()
{
  connectBase();
  for (IWindow *control :
       std::initializer_list<IWindow *>{hostField_, portField_, useridField_, passwordField_, accountField_,
                                        savePassword_}) {
    control->enableNotification();
    handleNotificationsFor(*control);
  }
  for (IEntryField *field : {hostField_, useridField_, passwordField_, accountField_, portField_})
    refuseCharacters(field, " ");
  return *this;
}

ASetupWindowB &ASetupWindowB::setWindowTitle(const IString &title)
{
  setText(title);
  return *this;
}

ASetupWindowB &ASetupWindowB::prepareWindow()
{
  const ARepositoryIntermediateSettings &local = *repositoryLocal();
  hostField_->setText(local.ftpHost());
  useridField_->setText(local.ftpUserid());
  passwordField_->setText(local.ftpPassword());
  accountField_->setText(local.ftpAccount());
  portField_->setText(local.ftpPort());
  savePassword_->select(local.ftpSavePassword() != 0);
  return *this;
}

IObserver &ASetupWindowB::dispatchNotificationEvent(const INotificationEvent &event)
{
  const INotifier *from = &event.notifier();
  // A closed page's fields lose the focus as they go: nothing to store.
  if (event.notificationId() == IWindow::focusId && !isValid()) return *this;
  if (event.notificationId() == IWindow::focusId) {
    for (IEntryField *field : {hostField_, useridField_, passwordField_, accountField_, portField_})
      if (from == field) {
        if (event.eventData().asUnsignedLong() == 1) field->selectRange();
        else storeField(field);
        return *this;
      }
    return *this;
  }
  if (event.notificationId() == ISettingButton::selectId && from == savePassword_) {
    repositoryLocal()->setFtpSavePassword(event.eventData().asUnsignedLong() != 0);
    return *this;
  }
  dispatchCommon(event);
  return *this;
}

void ASetupWindowB::storeField(const IEntryField *field)
{
  ARepositoryIntermediateSettings &local = *repositoryLocal();
  const IString text = field->text();
  if (field == hostField_) local.setFtpHost(text);
  else if (field == useridField_) local.setFtpUserid(text);
  else if (field == passwordField_) local.setFtpPassword(text);
  else if (field == accountField_) local.setFtpAccount(text);
  else if (field == portField_) local.setFtpPort(text);
}

void ASetupWindowB::pushButtonNext()
{
  // The focus may still be in a field: its text counts as typed.
  for (IEntryField *field : {hostField_, useridField_, passwordField_, accountField_, portField_}) storeField(field);
  repositoryLocal()->setFtpSavePassword(savePassword_->isSelected());
  const ARepositoryIntermediateSettings &local = *repositoryLocal();
  if (local.ftpHost().isEmpty()) {
    refuse("Please enter a Host name or IP address", hostField_);
    return;
  }
  if (local.ftpUserid().isEmpty()) {
    refuse("Please enter a Userid", useridField_);
    return;
  }
  notifyObservers(nextId);
}
