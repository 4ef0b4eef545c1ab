/*
 * Moves the FTP logon data between the page's controls and the working copy of the definition.
 * prepareWindow fills the controls from that copy; afterwards a field writes itself back when it
 * loses the focus, and the check box when it is toggled. Next stores all of them once more,
 * insists on a host and a user id, and only then notifies nextId. The controls must exist before
 * texts, layout and help are set, so the constructor creates them first.
 */
#include "librarian/asetupwindowb.h"

#include "foundation/aprofileobject.h"
#include "platform/ui/icheckbox.h"
#include "platform/ui/ientryfield.h"
#include "platform/ui/isetcanvas.h"
#include "platform/ui/isettingbutton.h"
#include "platform/ui/istatictext.h"
#include "repository/arepositoryintermediatesettings.h"

namespace {
// Applies to the host and account fields; the port field has its own, shorter portLimit.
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
    : ARepositorySetupWindow(repositoryLocal, id, parent, owner, rect, style, title, nextId, previousId)
{
  heading_ = addControl<IStaticText>(headingId);
  hostLabel_ = addControl<IStaticText>(hostLabelId);
  useridLabel_ = addControl<IStaticText>(useridLabelId);
  passwordLabel_ = addControl<IStaticText>(passwordLabelId);
  accountLabel_ = addControl<IStaticText>(accountLabelId);
  portLabel_ = addControl<IStaticText>(portLabelId);
  // Shared by the five fields; the password field adds unreadable, so its characters are not shown
  // while typed.
  const auto fieldStyle = IEntryField::defaultStyle() | IWindow::tabStop;
  hostField_ = addControl<IEntryField>(hostFieldId, IRectangle(), fieldStyle);
  portField_ = addControl<IEntryField>(portFieldId, IRectangle(), fieldStyle);
  useridField_ = addControl<IEntryField>(useridFieldId, IRectangle(), fieldStyle);
  passwordField_ = addControl<IEntryField>(passwordFieldId, IRectangle(), fieldStyle | IEntryField::unreadable);
  accountField_ = addControl<IEntryField>(accountFieldId, IRectangle(), fieldStyle);
  savePassword_ = addControl<ICheckBox>(savePasswordId, IRectangle(), ICheckBox::defaultStyle() | IWindow::tabStop);
  ISetCanvas *row = createButtonRow(buttonRowId, "Next>");
  createFlyOver(flyOverId);

  setTexts({{heading_, "FTP logon information:"},
            {hostLabel_, "Host:"},
            {useridLabel_, "Userid:"},
            {passwordLabel_, "Password:"},
            {accountLabel_, "Account:"},
            {portLabel_, "Port:"},
            {savePassword_, "Save password"}});
  hostField_->setLimit(fieldLimit);
  accountField_->setLimit(fieldLimit);
  portField_->setLimit(portLimit);
  // Only the width is meant to change: the present minimum height is passed back in.
  portField_->setMinimumSize(ISize(45, portField_->minimumSize().height()));
  // Without a profile the fields keep their default font. The port field is not in the list and
  // keeps its own in either case.
  if (vaskProfile)
    for (IEntryField *field : {hostField_, useridField_, passwordField_, accountField_})
      field->setFont(vaskProfile->entryFieldFont());

  // The fields' column takes the extra width, so the labels stay beside them.
  layOut({{heading_, 3, 2, 4},
          {hostLabel_, 4, 4},
          {useridLabel_, 4, 6},
          {passwordLabel_, 4, 8},
          {accountLabel_, 4, 10},
          {portLabel_, 8, 4},
          {hostField_, 6, 4},
          {useridField_, 6, 6},
          {passwordField_, 6, 8},
          {accountField_, 6, 10},
          {portField_, 10, 4},
          {savePassword_, 4, 12, 7},
          {row, 3, 15, 4}},
         {.column = 6, .rows = {3, 5, 7, 9, 11, 13, 14}, .marginColumn = 11, .marginRow = 15});
  setFocus();

  // A label and its field get the same text, so the help appears whichever of the two the pointer
  // is over.
  setHelpTexts({{hostLabel_, hostHelp},
                {hostField_, hostHelp},
                {useridLabel_, useridHelp},
                {useridField_, useridHelp},
                {passwordLabel_, passwordHelp},
                {passwordField_, passwordHelp},
                {accountLabel_, accountHelp},
                {accountField_, accountHelp},
                {portLabel_, portHelp},
                {portField_, portHelp}});
}

// Deleting the controls in this destructor's body matters: the object is still an ASetupWindowB
// here, so a focus notification raised meanwhile reaches this class's handler, where the isValid
// test deals with it.
ASetupWindowB::~ASetupWindowB() { deleteControls(); }

void ASetupWindowB::makeConnections()
{
  connectBase();
  // Only controls listed here report to dispatchNotificationEvent. A new field must be added to
  // this list, to the one below it, and to those in the focus handler, storeField and
  // pushButtonNext.
  observe({hostField_, portField_, useridField_, passwordField_, accountField_, savePassword_});
  for (IEntryField *field : {hostField_, useridField_, passwordField_, accountField_, portField_})
    refuseCharacters(field, " ");
}

ASetupWindowB &ASetupWindowB::prepareWindow()
{
  const ARepositoryIntermediateSettings &local = *repositoryLocal();
  hostField_->setText(local.ftpHost());
  useridField_->setText(local.ftpUserid());
  passwordField_->setText(local.ftpPassword());
  accountField_->setText(local.ftpAccount());
  portField_->setText(local.ftpPort());
  // The working copy holds the choice as a number; anything but 0 ticks the box.
  savePassword_->select(local.ftpSavePassword() != 0);
  return *this;
}

IObserver &ASetupWindowB::dispatchNotificationEvent(const INotificationEvent &event)
{
  const INotifier *from = &event.notifier();
  // A closed page's fields lose the focus as they go: nothing to store.
  if (event.notificationId() == IWindow::focusId && !isValid()) return *this;
  // Focus events end here even when they come from a control outside the list, such as the check
  // box; dispatchCommon does not see them.
  if (event.notificationId() == IWindow::focusId) {
    for (IEntryField *field : {hostField_, useridField_, passwordField_, accountField_, portField_})
      if (from == field) {
        // Event data 1 means the focus was gained: the whole text is selected, so typing replaces
        // it. Any other value counts as a loss and stores the text.
        if (event.eventData().asUnsignedLong() == 1) field->selectRange();
        else storeField(field);
        return *this;
      }
    return *this;
  }
  if (event.notificationId() == ISettingButton::selectId && from == savePassword_) {
    // The event data carries the new state of the box, non-zero for ticked, so the control need
    // not be asked.
    repositoryLocal()->setFtpSavePassword(event.eventData().asUnsignedLong() != 0);
    return *this;
  }
  dispatchCommon(event);
  return *this;
}

// Finds the setter by comparing pointers, so a field not named here is ignored without notice.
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
  // The box is read again too, so the working copy matches the page whatever events came before.
  repositoryLocal()->setFtpSavePassword(savePassword_->isSelected());
  const ARepositoryIntermediateSettings &local = *repositoryLocal();
  // The checks read the working copy, which the loop above has just brought up to date. Host comes
  // before user id: with both empty, only the host message appears and the focus goes to that
  // field. Password, account and port may stay empty.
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
