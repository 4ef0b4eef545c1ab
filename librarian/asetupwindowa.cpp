#include "librarian/asetupwindowa.h"

#include "platform/ui/ibutton.h"
#include "platform/ui/ientryfield.h"
#include "platform/ui/iflyoverhelphandler.h"
#include "platform/ui/imulticellcanvas.h"
#include "platform/ui/ipushbutton.h"
#include "platform/ui/iradiobutton.h"
#include "platform/ui/isetcanvas.h"
#include "platform/ui/istatictext.h"
#include "repository/arepositoryintermediatesettings.h"

namespace {
constexpr unsigned long canvasId = 32776;
constexpr const char *titleHelp = "Enter any name for identifying this repository";
} // namespace

const INotificationId ASetupWindowA::nextId("ASetupWindowA::nextId");
const INotificationId ASetupWindowA::previousId("ASetupWindowA::previousId");

ASetupWindowA::ASetupWindowA(ARepositoryIntermediateSettings *repositoryLocal, unsigned long id, IWindow *parent,
                             IWindow *owner, const IRectangle &rect, const IFrameWindow::Style &style,
                             const char *title)
    : ARepositorySetupWindow(repositoryLocal, id, parent, owner, rect, style, title)
{
  canvas_ = new IMultiCellCanvas(canvasId, this, this);
  titleLabel_ = new IStaticText(id + titleLabelId, canvas_, canvas_);
  titleField_ = new IEntryField(id + titleFieldId, canvas_, canvas_);
  accessLabel_ = new IStaticText(id + accessLabelId, canvas_, canvas_);
  const auto groupStart = IRadioButton::defaultStyle() | IWindow::group | IWindow::tabStop;
  ftp_ = new IRadioButton(id + ftpId, canvas_, canvas_, IRectangle(), groupStart);
  local_ = new IRadioButton(id + localId, canvas_, canvas_);
  hostLabel_ = new IStaticText(id + hostLabelId, canvas_, canvas_);
  zu_ = new IRadioButton(id + zuId, canvas_, canvas_, IRectangle(), groupStart);
  dpx_ = new IRadioButton(id + dpxId, canvas_, canvas_);
  pc_ = new IRadioButton(id + pcId, canvas_, canvas_);
  tarn_ = new IRadioButton(id + tarnId, canvas_, canvas_);
  unix_ = new IRadioButton(id + unixId, canvas_, canvas_);
  ISetCanvas *row = createButtonRow(canvas_, buttonRowId, "Next>");
  createFlyOver(flyOverId);

  titleLabel_->setText("Repository title:");
  accessLabel_->setText("Method of accessing the repository:");
  ftp_->setText("FTP commands to a Halden host");
  local_->setText("Copy commands to a local or network drive");
  hostLabel_->setText("Repository type and file system:");
  zu_->setText("Halden - Quellix HFS");
  dpx_->setText("Halden - Sequential datasets");
  tarn_->setText("Tarn");
  unix_->setText("UNIX or UNIX-like");
  pc_->setText("PC local or network drive");
  backButton_->disable();
  // Not offered: a stored definition of these types keeps its type.
  tarn_->hide();
  unix_->hide();

  canvas_->addToCell(titleLabel_, 3, 2, 2);
  canvas_->addToCell(titleField_, 4, 3, 1);
  canvas_->addToCell(accessLabel_, 3, 5, 2);
  canvas_->addToCell(ftp_, 4, 7, 1);
  canvas_->addToCell(local_, 4, 8, 1);
  canvas_->addToCell(hostLabel_, 3, 10, 2);
  canvas_->addToCell(zu_, 4, 12, 1);
  canvas_->addToCell(dpx_, 4, 13, 1);
  canvas_->addToCell(pc_, 4, 14, 1);
  canvas_->addToCell(row, 3, 18, 2);
  canvas_->setColumnWidth(4, IMultiCellCanvas::defaultCellWidth(), true);
  canvas_->setColumnWidth(6, IMultiCellCanvas::defaultCellWidth(), false);
  for (unsigned long r : {4ul, 9ul, 17ul}) canvas_->setRowHeight(r, IMultiCellCanvas::defaultCellHeight(), true);
  canvas_->setRowHeight(18, IMultiCellCanvas::defaultCellHeight(), false);
  setClient(canvas_);
  setFocus();

  IFlyOverHelpHandler *help = flyOver();
  help->setHelpText(titleLabel_, "", titleHelp);
  help->setHelpText(titleField_, "", titleHelp);
  help->setHelpText(ftp_, "", "Access the repository on a host via FTP");
  help->setHelpText(local_, "", "Access the repository via a drive letter or network name");
  help->setHelpText(zu_, "", "The repository is in Halden Quellix HFS directories");
  help->setHelpText(dpx_, "", "The repository is in Halden sequential datasets");
  help->setHelpText(tarn_, "", "The repository is on Tarn dasd, non-QFS");
  help->setHelpText(unix_, "", "The repository is on a UNIX, QRIX, or similar system");
  help->setHelpText(pc_, "", "The repository is on a PC or workstation");
}

ASetupWindowA::~ASetupWindowA()
{
  stopRefusingCharacters();
  delete unix_;
  delete tarn_;
  delete pc_;
  delete dpx_;
  delete zu_;
  delete hostLabel_;
  delete local_;
  delete ftp_;
  delete accessLabel_;
  delete titleField_;
  delete titleLabel_;
  delete canvas_;
}

ASetupWindowA &ASetupWindowA::initializePart()
{
  makeConnections();
  return *this;
}

ASetupWindowA &ASetupWindowA::makeConnections()
{
  connectBase();
  for (IWindow *control : std::initializer_list<IWindow *>{titleField_, ftp_, local_, zu_, dpx_, pc_, tarn_, unix_}) {
    control->enableNotification();
    handleNotificationsFor(*control);
  }
  refuseCharacters(titleField_, refusedTitleCharacters);
  return *this;
}

ASetupWindowA &ASetupWindowA::setWindowTitle(const IString &title)
{
  setText(title);
  return *this;
}

ASetupWindowA &ASetupWindowA::prepareWindow()
{
  ARepositoryIntermediateSettings &local = *repositoryLocal();
  titleField_->setText(local.title());
  if (local.accessMethod() == ARepository::FTP) ftp_->select();
  else local_->select();
  switch (local.hostType()) {
  case ARepository::HaldenQuellix:
    zu_->select();
    pc_->disable();
    break;
  case ARepository::DPX:
    dpx_->select();
    pc_->disable();
    break;
  case ARepository::PC:
    pc_->select();
    zu_->disable();
    dpx_->disable();
    break;
  case ARepository::Tarn: tarn_->select(); break;
  case ARepository::UNIX: unix_->select(); break;
  }
  return *this;
}

IObserver &ASetupWindowA::dispatchNotificationEvent(const INotificationEvent &event)
{
  const INotifier *from = &event.notifier();
  // A closed page's fields lose the focus as they go: nothing to store.
  if (event.notificationId() == IWindow::focusId && !isValid()) return *this;
  if (event.notificationId() == IWindow::focusId && from == titleField_) {
    if (event.eventData().asUnsignedLong() == 1) titleField_->selectRange();
    else storeTitle();
    return *this;
  }
  if (event.notificationId() == IButton::buttonClickId) {
    // A radio button that a click in its group deselected reports a click
    // too; only the chosen one counts.
    struct Choice {
      IRadioButton *button;
      void (ASetupWindowA::*action)();
    };
    for (const Choice &c : {Choice{ftp_, &ASetupWindowA::radioButtonFTP}, Choice{local_, &ASetupWindowA::radioButtonLOCAL},
                            Choice{zu_, &ASetupWindowA::radioButtonZU}, Choice{dpx_, &ASetupWindowA::radioButtonDPX},
                            Choice{tarn_, &ASetupWindowA::radioButtonTarn},
                            Choice{unix_, &ASetupWindowA::radioButtonUNIX}, Choice{pc_, &ASetupWindowA::radioButtonPC}})
      if (from == c.button) {
        if (c.button->isSelected()) (this->*c.action)();
        return *this;
      }
  }
  dispatchCommon(event);
  return *this;
}

void ASetupWindowA::storeTitle() { repositoryLocal()->setTitle(IString::stripBlanks(titleField_->text())); }

void ASetupWindowA::setWizardHostType(int type)
{
  ARepositoryIntermediateSettings &local = *repositoryLocal();
  if (local.hostType() != type) local.setHostType(static_cast<ARepository::hostTypeEnum>(type));
}

void ASetupWindowA::radioButtonFTP()
{
  ARepositoryIntermediateSettings &local = *repositoryLocal();
  if (local.accessMethod() == ARepository::FTP) return;
  for (IRadioButton *b : {zu_, dpx_, tarn_, unix_}) b->enable();
  pc_->disable();
  const ARepository::hostTypeEnum stored = static_cast<const ARepository &>(local).hostType();
  if (stored == ARepository::HaldenQuellix) {
    zu_->select();
    setWizardHostType(ARepository::HaldenQuellix);
  } else {
    dpx_->select();
    setWizardHostType(ARepository::DPX);
  }
  local.setAccessMethod(ARepository::FTP);
}

void ASetupWindowA::radioButtonLOCAL()
{
  ARepositoryIntermediateSettings &local = *repositoryLocal();
  if (local.accessMethod() == ARepository::LOCAL) return;
  for (IRadioButton *b : {zu_, dpx_, tarn_, unix_}) b->disable();
  pc_->enable();
  pc_->select();
  setWizardHostType(ARepository::PC);
  local.setAccessMethod(ARepository::LOCAL);
}

void ASetupWindowA::radioButtonZU() { setWizardHostType(ARepository::HaldenQuellix); }
void ASetupWindowA::radioButtonDPX() { setWizardHostType(ARepository::DPX); }
void ASetupWindowA::radioButtonTarn() { setWizardHostType(ARepository::Tarn); }
void ASetupWindowA::radioButtonUNIX() { setWizardHostType(ARepository::UNIX); }
void ASetupWindowA::radioButtonPC() { setWizardHostType(ARepository::PC); }

void ASetupWindowA::pushButtonNext()
{
  storeTitle();
  if (IString::stripBlanks(titleField_->text()).isEmpty()) {
    refuse("Please enter a Title", titleField_);
    return;
  }
  ARepositoryIntermediateSettings &local = *repositoryLocal();
  const ARepository &stored = local;
  if (local.hostType() != stored.hostType() || local.accessMethod() != stored.accessMethod())
    local.setCatalogValid(0);
  notifyObservers(nextId);
}
