/*
 * Lets the user name a repository and choose how it is accessed and what type of host holds it.
 * Clicks and focus changes arrive in dispatchNotificationEvent, which writes the choice or title
 * to the wizard's working copy at once. The access method governs the host type: changing it
 * enables and disables type buttons and picks a matching type. Next checks the title and marks the
 * catalogue invalid if the type or access method differs from the stored definition. prepareWindow
 * must load the controls from the working copy before the page is used.
 */
#include "librarian/asetupwindowa.h"

#include "platform/ui/ibutton.h"
#include "platform/ui/ientryfield.h"
#include "platform/ui/ipushbutton.h"
#include "platform/ui/iradiobutton.h"
#include "platform/ui/isetcanvas.h"
#include "platform/ui/istatictext.h"
#include "repository/arepositoryintermediatesettings.h"

namespace {
constexpr const char *titleHelp = "Enter any name for identifying this repository";
} // namespace

const INotificationId ASetupWindowA::nextId("ASetupWindowA::nextId");
const INotificationId ASetupWindowA::previousId("ASetupWindowA::previousId");

ASetupWindowA::ASetupWindowA(ARepositoryIntermediateSettings *repositoryLocal, unsigned long id, IWindow *parent,
                             IWindow *owner, const IRectangle &rect, const IFrameWindow::Style &style,
                             const char *title)
    : ARepositorySetupWindow(repositoryLocal, id, parent, owner, rect, style, title, nextId, previousId)
{
  titleLabel_ = addControl<IStaticText>(titleLabelId);
  titleField_ = addControl<IEntryField>(titleFieldId);
  accessLabel_ = addControl<IStaticText>(accessLabelId);
  // ftp_ and zu_ both carry the group style, so the access methods and the host types form two
  // separate groups with one choice in each. A button added between them joins the group begun
  // before it.
  const auto groupStart = IRadioButton::defaultStyle() | IWindow::group | IWindow::tabStop;
  ftp_ = addControl<IRadioButton>(ftpId, IRectangle(), groupStart);
  local_ = addControl<IRadioButton>(localId);
  hostLabel_ = addControl<IStaticText>(hostLabelId);
  zu_ = addControl<IRadioButton>(zuId, IRectangle(), groupStart);
  dpx_ = addControl<IRadioButton>(dpxId);
  pc_ = addControl<IRadioButton>(pcId);
  tarn_ = addControl<IRadioButton>(tarnId);
  unix_ = addControl<IRadioButton>(unixId);
  ISetCanvas *row = createButtonRow(buttonRowId, "Next>");
  createFlyOver(flyOverId);

  setTexts({{titleLabel_, "Repository title:"},
            {accessLabel_, "Method of accessing the repository:"},
            {ftp_, "FTP commands to a Halden host"},
            {local_, "Copy commands to a local or network drive"},
            {hostLabel_, "Repository type and file system:"},
            {zu_, "Halden - Quellix HFS"},
            {dpx_, "Halden - Sequential datasets"},
            {tarn_, "Tarn"},
            {unix_, "UNIX or UNIX-like"},
            {pc_, "PC local or network drive"}});
  // createButtonRow makes the Back button in any case; here it is shown but cannot be pressed.
  backButton_->disable();
  // Not offered: a stored definition of these types keeps its type.
  tarn_->hide();
  unix_->hide();

  // A cell is control, column, row, then the columns spanned. titleLabel_ at 3, 2, 2 covers
  // columns 3 and 4 of row 2, while titleField_ sits in column 4 of row 3, indented under it. The
  // hidden tarn_ and unix_ get no cell.
  layOut({{titleLabel_, 3, 2, 2},
          {titleField_, 4, 3},
          {accessLabel_, 3, 5, 2},
          {ftp_, 4, 7},
          {local_, 4, 8},
          {hostLabel_, 3, 10, 2},
          {zu_, 4, 12},
          {dpx_, 4, 13},
          {pc_, 4, 14},
          {row, 3, 18, 2}},
         {.column = 4, .rows = {4, 9, 17}, .marginColumn = 6, .marginRow = 18});
  setFocus();

  setHelpTexts({{titleLabel_, titleHelp},
                {titleField_, titleHelp},
                {ftp_, "Access the repository on a host via FTP"},
                {local_, "Access the repository via a drive letter or network name"},
                {zu_, "The repository is in Halden Quellix HFS directories"},
                {dpx_, "The repository is in Halden sequential datasets"},
                {tarn_, "The repository is on Tarn dasd, non-QFS"},
                {unix_, "The repository is on a UNIX, QRIX, or similar system"},
                {pc_, "The repository is on a PC or workstation"}});
}

ASetupWindowA::~ASetupWindowA() { deleteControls(); }

void ASetupWindowA::makeConnections()
{
  connectBase();
  observe({titleField_, ftp_, local_, zu_, dpx_, pc_, tarn_, unix_});
  // Filters typed characters only; the title is not checked against this set again when it is
  // stored.
  refuseCharacters(titleField_, refusedTitleCharacters);
}

ASetupWindowA &ASetupWindowA::prepareWindow()
{
  ARepositoryIntermediateSettings &local = *repositoryLocal();
  titleField_->setText(local.title());
  if (local.accessMethod() == ARepository::FTP) ftp_->select();
  else local_->select();
  // Marks the current type and disables types that do not go with it: a Halden type rules out PC,
  // and PC rules out both Halden types. Tarn and UNIX have hidden buttons, which are still
  // selected so that the group reflects the working copy.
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
    // Arriving focus (1) selects the whole title, so typing replaces it; leaving focus stores it.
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
    // Pairs each radio button with its handler. A button with a new type has to be added here as
    // well as in makeConnections, or its clicks change nothing in the working copy.
    for (const Choice &c : {Choice{ftp_, &ASetupWindowA::radioButtonFTP}, Choice{local_, &ASetupWindowA::radioButtonLOCAL},
                            Choice{zu_, &ASetupWindowA::radioButtonZU}, Choice{dpx_, &ASetupWindowA::radioButtonDPX},
                            Choice{tarn_, &ASetupWindowA::radioButtonTarn},
                            Choice{unix_, &ASetupWindowA::radioButtonUNIX}, Choice{pc_, &ASetupWindowA::radioButtonPC}})
      if (from == c.button) {
        // The deselected button's click is swallowed too: the return lies outside the test, so it
        // does not go on to dispatchCommon.
        if (c.button->isSelected()) (this->*c.action)();
        return *this;
      }
  }
  dispatchCommon(event);
  return *this;
}

// Blanks around the title are cut off before storing, so a title of blanks alone is stored as
// empty; pushButtonNext then refuses it.
void ASetupWindowA::storeTitle() { repositoryLocal()->setTitle(IString::stripBlanks(titleField_->text())); }

void ASetupWindowA::setWizardHostType(int type)
{
  ARepositoryIntermediateSettings &local = *repositoryLocal();
  // An unchanged type is not set again, so a repeated click or a handler called after select() has
  // no further effect.
  if (local.hostType() != type) local.setHostType(static_cast<ARepository::hostTypeEnum>(type));
}

void ASetupWindowA::radioButtonFTP()
{
  ARepositoryIntermediateSettings &local = *repositoryLocal();
  // Without this return, a click on the method already chosen would reset the host type: a UNIX
  // definition under FTP would fall to DPX below.
  if (local.accessMethod() == ARepository::FTP) return;
  for (IRadioButton *b : {zu_, dpx_, tarn_, unix_}) b->enable();
  pc_->disable();
  // Reads the type in the stored definition, not the wizard's current one. If HaldenQuellix is
  // stored and the user switches to LOCAL and back, the working copy holds PC by then, but
  // HaldenQuellix is chosen again. Any other stored type, such as PC or UNIX, leads to DPX.
  const ARepository::hostTypeEnum stored = static_cast<const ARepository &>(local).hostType();
  if (stored == ARepository::HaldenQuellix) {
    zu_->select();
    // The type is set here directly, so the result does not depend on select() reporting a click.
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
  // As in radioButtonFTP, a click on the current method leaves everything as it is.
  if (local.accessMethod() == ARepository::LOCAL) return;
  for (IRadioButton *b : {zu_, dpx_, tarn_, unix_}) b->disable();
  // PC is the one type left for drive access, so it is enabled, selected and stored without
  // looking at the stored type.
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
  // Stores the title first, as the field may still have the focus; the check below then reads the
  // field itself.
  storeTitle();
  if (IString::stripBlanks(titleField_->text()).isEmpty()) {
    refuse("Please enter a Title", titleField_);
    return;
  }
  ARepositoryIntermediateSettings &local = *repositoryLocal();
  const ARepository &stored = local;
  // Compares the edited values with those of the ARepository base. Switching a stored FTP
  // definition to LOCAL clears the flag, while a new title alone does not. Nothing is erased or
  // asked here; the flag stays in the working copy for queryEraseCatalog on a later page.
  if (local.hostType() != stored.hostType() || local.accessMethod() != stored.accessMethod())
    local.setCatalogValid(0);
  notifyObservers(nextId);
}
