/*
 * Edits the data-set settings of four file types on notebook tabs and writes them back on Finish.
 * Viewports, page objects and help handlers sit in parallel arrays indexed by file type. The first
 * prepareWindow gives each page its settings object from the working copy and loads it. On Finish
 * the qualifiers are checked, the pages store their fields, changed qualifiers mark the catalogue
 * invalid, and setValues copies everything back. The comparison has to come before setValues,
 * which overwrites the old values it needs.
 */
#include "librarian/asetupwindowd.h"

#include "foundation/atracestream.h"
#include "foundation/texts.h"
#include "librarian/ageneralnotebookpage.h"
#include "platform/ui/iflyoverhelphandler.h"
#include "platform/ui/inotebook.h"
#include "platform/ui/ipushbutton.h"
#include "platform/ui/isetcanvas.h"
#include "platform/ui/istatictext.h"
#include "platform/ui/iviewport.h"
#include "repository/arepositoryintermediatesettings.h"
#include "repository/arepositorysettings.h"

const INotificationId ASetupWindowD::nextId("ASetupWindowD::nextId");
const INotificationId ASetupWindowD::previousId("ASetupWindowD::previousId");

ASetupWindowD::ASetupWindowD(ARepositoryIntermediateSettings *repositoryLocal, unsigned long id, IWindow *parent,
                             IWindow *owner, const IRectangle &rect, const IFrameWindow::Style &style,
                             const char *title)
    : ARepositorySetupWindow(repositoryLocal, id, parent, owner, rect, style, title, nextId, previousId)
{
  heading_ = addControl<IStaticText>(headingId);
  notebook_ = addControl<INotebook>(notebookId);
  heading_->setText("         Site Options for storing datasets");

  // The ids are not consecutive, hence the table. Its order must follow the file type values,
  // because viewPorts_[Book] and handles[Book] are later picked by type.
  const unsigned long viewPortIds[4] = {defaultViewPortId, bookViewPortId, bkshelfViewPortId, bklshelfViewPortId};
  IPageHandle handles[4];
  for (int t = 0; t < 4; ++t) {
    viewPorts_[t] = new IViewPort(id + viewPortIds[t], notebook_, notebook_);
    handles[t] = notebook_->addLastPage(INotebook::PageSettings(), viewPorts_[t]);
  }
  // The tab width is measured on the longest of the four type names, so the others fit as well.
  notebook_->setMajorTabSize(ISize(notebook_->font().textWidth("BKLSHELF"), 30));
  pages_[Default] = new AGeneralNotebookPageDefault(this, repositoryLocal, id, notebook_, viewPorts_[Default],
                                                    Default, handles[Default]);
  pages_[Default]->initializePart();
  pages_[Book] = new AGeneralNotebookPageBookAndShelf(this, repositoryLocal, id, notebook_, viewPorts_[Book], Book,
                                                      handles[Book]);
  pages_[Book]->initializePart();
  pages_[Bkshelf] = new AGeneralNotebookPageBookAndShelf(this, repositoryLocal, id, notebook_, viewPorts_[Bkshelf],
                                                         Bkshelf, handles[Bkshelf]);
  pages_[Bkshelf]->initializePart();
  pages_[Bklshelf] = new AGeneralNotebookPageBKlshelf(this, repositoryLocal, id, notebook_, viewPorts_[Bklshelf],
                                                      Bklshelf, handles[Bklshelf]);
  pages_[Bklshelf]->initializePart();

  ISetCanvas *row = createButtonRow(buttonRowId, "Finish");
  // The buttons exist only after createButtonRow, so their common size is set here.
  for (IPushButton *b : {backButton_, nextButton_, cancelButton_, helpButton_}) b->setMinimumSize(ISize(59, 25));
  createFlyOver(flyOverId);
  // Runs after createFlyOver, since registerHelp is given the fly-over it made. Each page's canvas
  // gets a handler of its own, which the destructor has to detach.
  for (int t = 0; t < 4; ++t) {
    pageHelp_[t] = new IFlyOverHelpHandler(nullptr);
    pageHelp_[t]->handleEventsFor(pages_[t]->canvas());
    pages_[t]->registerHelp(flyOver());
  }

  // The notebook takes the extra height; the heading keeps one line.
  layOut({{heading_, 3, 1}, {notebook_, 3, 2}, {row, 3, 3}},
         {.column = 3, .rows = {2}, .marginColumn = 5, .marginRow = 4});
}

ASetupWindowD::~ASetupWindowD()
{
  // Takes things down from the inside out: a help handler is detached while its canvas still
  // exists, then the page goes, then the viewports, and last the controls, among them the notebook
  // that is the viewports' parent.
  for (int t = 3; t >= 0; --t) {
    if (pageHelp_[t]) pageHelp_[t]->stopHandlingEventsFor(pages_[t]->canvas());
    delete pageHelp_[t];
    delete pages_[t];
  }
  for (int t = 3; t >= 0; --t) delete viewPorts_[t];
  deleteControls();
}

// Compares the host type and access method given by the working copy itself with those it gives
// when taken as an ARepository. A difference in either one counts as a change.
bool ASetupWindowD::isChanged() const
{
  const ARepositoryIntermediateSettings &local = *repositoryLocal();
  const ARepository &stored = local;
  return local.hostType() != stored.hostType() || local.accessMethod() != stored.accessMethod();
}

ASetupWindowD &ASetupWindowD::prepareWindow()
{
  ARepositoryIntermediateSettings &local = *repositoryLocal();
  const bool changed = isChanged();
  // An existing definition whose host type or access method changed loses both lists here.
  // setValues sets the shelves list only when a shelf qualifier is present, so an old value could
  // otherwise remain.
  if (changed && !local.isNewRepository()) {
    local.setHALDENShelvesDirectories("");
    local.setHALDENSoftcopyDirectories("");
  }
  // Loading once keeps the user's edits when the page is shown again. The loop index serves both
  // as array index and as file type.
  if (initialLoad_) {
    for (int t = 0; t < 4; ++t) {
      pages_[t]->repositorySettings =
          local.getARepositorySettingsObjectByType(static_cast<ARepository::fileTypeEnum>(t));
      pages_[t]->load(changed);
    }
    initialLoad_ = false;
  }
  return *this;
}

IObserver &ASetupWindowD::dispatchNotificationEvent(const INotificationEvent &event)
{
  dispatchCommon(event);
  return *this;
}

// Returns true when the qualifier is missing, and text of blanks alone counts as missing. The
// notebook turns to the page before its field takes the focus, as the field may be on a hidden
// tab.
bool ASetupWindowD::qualifierMissing(fileTypeEnum type, const char *message)
{
  if (!IString::stripBlanks(pages_[type]->qualifierText()).isEmpty()) return false;
  showErrorMessage(this, "%s", message);
  notebook_->turnToPage(pages_[type]->pageHandle());
  pages_[type]->qualifierField()->setFocus();
  return true;
}

void ASetupWindowD::pushButtonNext()
{
  // The chain stops at the first missing qualifier, so the user sees one message at a time. The
  // Default page may stay without one.
  if (qualifierMissing(Book, "Please enter a high-level qualifier on the Book page") ||
      qualifierMissing(Bkshelf, "Please enter a high-level qualifier on the Bkshelf page") ||
      qualifierMissing(Bklshelf, "Please enter a high-level qualifier on the Bklshelf page"))
    return;
  // The focus may still be in a field: its text counts as typed.
  for (AGeneralNotebookPage *page : pages_) page->storeFields();
  const AGeneralNotebookPage &book = *pages_[Book], &bkshelf = *pages_[Bkshelf], &bklshelf = *pages_[Bklshelf];
  // At this point workingSettings holds the edits and repositorySettings still the values from
  // before. Changing the Book qualifiers from A to B therefore makes the catalogue invalid,
  // whereas a new block size alone does not.
  if (book.workingSettings->HLQS() != book.repositorySettings->HLQS() ||
      bkshelf.workingSettings->HLQS() != bkshelf.repositorySettings->HLQS() ||
      bklshelf.workingSettings->HLQ() != bklshelf.repositorySettings->HLQ())
    repositoryLocal()->setCatalogValid(0);
  setValues();
  // The values are already in the working copy when this is asked; false only keeps the wizard on
  // this page.
  if (!queryEraseCatalog()) return;
  notifyObservers(nextId);
}

void ASetupWindowD::setValues()
{
  pages_[Book]->workingSettings->setBLKSize(pages_[Book]->blockSizeText());
  pages_[Bkshelf]->workingSettings->setBLKSize(pages_[Bkshelf]->blockSizeText());
  pages_[Bklshelf]->workingSettings->setBklShelfName(pages_[Bklshelf]->bklShelfNameText());
  // Assigns through the pointer: the object obtained in prepareWindow takes over the edits, and
  // repositorySettings goes on pointing to it. prepareWindow must therefore have run before.
  for (AGeneralNotebookPage *page : pages_) *page->repositorySettings = page->workingSettings.get();

  ARepositoryIntermediateSettings &local = *repositoryLocal();
  IString softcopy;
  // Sorts the qualifiers by file type: those of BKShelf become the shelves directories, and the
  // rest are joined into the softcopy list. Entries without qualifiers are skipped.
  for (const auto &settings : local.repositorySettingsSet()) {
    if (settings->HLQS().isEmpty()) continue;
    if (settings->fileType() == ARepositorySettings::BKShelf) local.setHALDENShelvesDirectories(settings->HLQS());
    else {
      std::string value = settings->HLQS().str();
      // The line end keeps neighbours apart: "A" and "B\r\n" join to "A\r\nB\r\n", not to
      // "AB\r\n".
      if (!value.ends_with("\r\n")) value += "\r\n";
      softcopy = softcopy + IString(value);
    }
  }
  local.setHALDENSoftcopyDirectories(softcopy);
}
