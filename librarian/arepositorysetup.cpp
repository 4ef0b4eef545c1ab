/*
 * Drives the set-up pages from notifications instead of letting them call each other. A page
 * reports which button ended it, and dispatchNotificationEvent picks the next page from the access
 * method and host type in the shared working copy. Finish goes through finishSetup, which folds
 * the wizard's fields back into the copy and assigns that to the definition; Cancel skips this
 * step. Both then go through closePages, whose ended_ flag lets run leave its message loop. The
 * working copy and the eraser must exist before the pages are built, because the pages keep plain
 * pointers to them.
 */
#include "librarian/arepositorysetup.h"

#include "foundation/atracestream.h"
#include "librarian/asetupcatalogeraser.h"
#include "librarian/asetupwindowa.h"
#include "librarian/asetupwindowb.h"
#include "librarian/asetupwindowd.h"
#include "librarian/asetupwindowe.h"
#include "librarian/asetupwindowf.h"
#include "platform/os/ithread.h"
#include "repository/arepositoryintermediatesettings.h"

// The order matters: setRepositoryLocal and the eraser supply what buildPages hands to the pages,
// and run comes last because it returns only after the pages have been closed. All notifications
// are therefore dispatched while this constructor is still executing.
ARepositorySetup::ARepositorySetup(ARepository *repository)
{
  debug_file << "ARepositorySetup::ARepositorySetup() entry" << std::endl;
  setRepository(repository);
  setRepositoryLocal(this->repository());
  eraser_ = std::make_unique<ASetupCatalogEraser>(repository);
  buildPages();
  run();
  debug_file << "ARepositorySetup::ARepositorySetup() exit" << std::endl;
}

// The pages go in the body, before the members are destroyed, since they point into
// repositoryLocal_ and were given eraser_.
ARepositorySetup::~ARepositorySetup()
{
  delete pageF_;
  delete pageE_;
  delete pageD_;
  delete pageB_;
  delete pageA_;
}

// Stores the pointer without taking ownership; the definition must outlive the wizard, as
// finishSetup writes through it.
ARepositorySetup &ARepositorySetup::setRepository(ARepository *repository)
{
  repository_ = repository;
  return *this;
}

// Replacing the copy destroys the previous one. Pages already built would keep pointing at the old
// copy, so this belongs before buildPages.
ARepositorySetup &ARepositorySetup::setRepositoryLocal(ARepository *source)
{
  repositoryLocal_ = std::make_unique<ARepositoryIntermediateSettings>(source);
  readRepositoryIntermediateSettings();
  return *this;
}

// All five pages are created up front and later only shown or hidden, so what the user typed on
// one survives going back and forth. Page D brings its own framing rectangle; the others share the
// default one.
void ARepositorySetup::buildPages()
{
  ARepositoryIntermediateSettings *local = repositoryLocal_.get();
  const IRectangle rect = ARepositorySetupWindow::defaultFramingSpec();
  const auto style = IFrameWindow::defaultStyle();
  IWindow *desktop = IWindow::desktopWindow();
  pageA_ = new ASetupWindowA(local, pageId, desktop, nullptr, rect, style, ASetupWindowA::defaultTitle());
  pageA_->initializePart();
  pageB_ = new ASetupWindowB(local, pageId, desktop, nullptr, rect, style, ASetupWindowB::defaultTitle());
  pageB_->initializePart();
  pageD_ = new ASetupWindowD(local, pageId, desktop, nullptr, ASetupWindowD::defaultFramingSpec(), style,
                             ASetupWindowD::defaultTitle());
  pageD_->initializePart();
  pageE_ = new ASetupWindowE(local, pageId, desktop, nullptr, rect, style, ASetupWindowE::defaultTitle());
  pageE_->initializePart();
  pageF_ = new ASetupWindowF(local, pageId, desktop, nullptr, rect, style, ASetupWindowF::defaultTitle());
  pageF_->initializePart();
  for (ARepositorySetupWindow *page : {static_cast<ARepositorySetupWindow *>(pageA_),
                                       static_cast<ARepositorySetupWindow *>(pageB_),
                                       static_cast<ARepositorySetupWindow *>(pageD_),
                                       static_cast<ARepositorySetupWindow *>(pageE_),
                                       static_cast<ARepositorySetupWindow *>(pageF_)}) {
    // One eraser for all pages: a lock obtained on one page is seen by the others, which then need
    // not ask again.
    page->setCatalogEraser(eraser_.get());
    handleNotificationsFor(*page);
  }
}

// The wizard ends on a notification that closes the pages. A stop request
// or quit message of the thread counts as Cancel. Then the closes are
// waited for, so that no page outlives the call.
void ARepositorySetup::run()
{
  // Page D has not been shown yet; it is named here for its rectangle, which page A takes over.
  // Later calls pass the rectangle on from page to page.
  showPage(pageA_, pageD_);
  ICurrentThread &thread = IThread::current();
  if (!thread.processMsgsUntil([this] { return ended_; })) {
    debug_file << "ARepositorySetup::run() ended by the thread: cancelled" << std::endl;
    closePages();
  }
  thread.processMsgsUntil([this] {
    for (IWindow *page : std::initializer_list<IWindow *>{pageA_, pageB_, pageD_, pageE_, pageF_})
      if (page->isValid()) return false;
    return true;
  });
}

// The working copy holds host type and access method twice: in its ARepository part and in the
// wizard's own fields. stored is the same object seen as its base class, so its getters read the
// definition's values while the setters on local fill the wizard's fields. The one stored pair of
// directory lists seeds all three sets, so a PC definition's directories also appear as the
// starting values for the other host types.
void ARepositorySetup::readRepositoryIntermediateSettings()
{
  ARepositoryIntermediateSettings &local = *repositoryLocal_;
  const ARepository &stored = local;
  local.setHostType(stored.hostType());
  local.setAccessMethod(stored.accessMethod());
  local.setPCShelvesDirectories(stored.shelvesDirectories());
  local.setPCSoftcopyDirectories(stored.softcopyDirectories());
  local.setHALDENZUShelvesDirectories(stored.shelvesDirectories());
  local.setHALDENZUSoftcopyDirectories(stored.softcopyDirectories());
  local.setHALDENShelvesDirectories(stored.shelvesDirectories());
  local.setHALDENSoftcopyDirectories(stored.softcopyDirectories());
}

// The reverse of the read. The qualified ARepository:: calls reach the base part; unqualified ones
// would write the wizard's fields back onto themselves. Of the three directory sets only the one
// for the chosen host type is kept: with PC, the pc lists become the stored lists and edits in the
// two halden sets are dropped. Another host type leaves the stored lists as they are.
void ARepositorySetup::saveRepositoryIntermediateSettings()
{
  ARepositoryIntermediateSettings &local = *repositoryLocal_;
  local.ARepository::setHostType(local.hostType());
  local.ARepository::setAccessMethod(local.accessMethod());
  switch (local.hostType()) {
  case ARepository::DPX:
    local.setShelvesDirectories(local.haldenShelvesDirectories());
    local.setSoftcopyDirectories(local.haldenSoftcopyDirectories());
    break;
  case ARepository::HaldenQuellix:
    local.setShelvesDirectories(local.haldenZUShelvesDirectories());
    local.setSoftcopyDirectories(local.haldenZUSoftcopyDirectories());
    break;
  case ARepository::PC:
    local.setShelvesDirectories(local.pcShelvesDirectories());
    local.setSoftcopyDirectories(local.pcSoftcopyDirectories());
    break;
  default: break;
  }
}

// The save must come first, because the assignment should carry the edited values. Whether the
// catalogue is still valid is asked of the definition after the assignment, so the answer reflects
// the edits.
void ARepositorySetup::finishSetup()
{
  debug_file << "ARepositorySetup::finishSetup() entry" << std::endl;
  saveRepositoryIntermediateSettings();
  *repository_ = repositoryLocal_.get();
  // The catalogue and cache of the definition as it was go only once the
  // caller has written the changed definition: until then a failed write
  // can still give the definition back with its catalogue.
  eraseDue_ = !repository_->catalogValid() && eraser_->catalogExists();
  repository_->setSetupComplete(true);
  debug_file << "ARepositorySetup::finishSetup() exit" << std::endl;
}

// When no erase is due, the eraser stays here and is destroyed with the wizard.
std::unique_ptr<ASetupCatalogEraser> ARepositorySetup::takeCatalogEraser()
{
  if (!eraseDue_) return nullptr;
  eraseDue_ = false;
  return std::move(eraser_);
}

// The page is loaded and placed while still hidden, and the old one is hidden only after the new
// one shows, so a page stays on screen throughout. Taking hide's rectangle keeps a window the user
// moved or resized where it was.
void ARepositorySetup::showPage(ARepositorySetupWindow *show, ARepositorySetupWindow *hide)
{
  show->prepareWindow();
  show->moveSizeTo(hide->rect());
  show->setFocus();
  show->show();
  // Without this test, showing a page in place of itself would leave it hidden.
  if (hide != show) hide->hide();
}

// Observation stops before the closes, so a notification sent by a closing page cannot come back
// into dispatchNotificationEvent. The page objects remain until the destructor, which lets run ask
// them whether their windows are gone.
void ARepositorySetup::closePages()
{
  ended_ = true;
  for (ARepositorySetupWindow *page : {static_cast<ARepositorySetupWindow *>(pageA_),
                                       static_cast<ARepositorySetupWindow *>(pageB_),
                                       static_cast<ARepositorySetupWindow *>(pageD_),
                                       static_cast<ARepositorySetupWindow *>(pageE_),
                                       static_cast<ARepositorySetupWindow *>(pageF_)})
    stopHandlingNotificationsFor(*page);
  for (IWindow *page : std::initializer_list<IWindow *>{pageA_, pageB_, pageD_, pageE_, pageF_}) page->close();
}

// The route is read from the working copy when the click arrives, so a page must have stored its
// fields before it sends its next id. With FTP and HaldenQuellix the route is A, B, E; with FTP
// and another host type A, B, D; without FTP A, F. The way back is fixed, as D and E are reached
// only from B, and F only from A. Unknown ids are ignored.
IObserver &ARepositorySetup::dispatchNotificationEvent(const INotificationEvent &event)
{
  const INotificationId &id = event.notificationId();
  if (id == ARepositorySetupWindow::cancelId) closePages();
  else if (id == ASetupWindowA::nextId) {
    if (repositoryLocal_->accessMethod() == ARepository::FTP) showPage(pageB_, pageA_);
    else showPage(pageF_, pageA_);
  } else if (id == ASetupWindowB::nextId) {
    if (repositoryLocal_->hostType() == ARepository::HaldenQuellix) showPage(pageE_, pageB_);
    else showPage(pageD_, pageB_);
  } else if (id == ASetupWindowB::previousId) showPage(pageA_, pageB_);
  else if (id == "ASetupWindowC::nextId" || id == ASetupWindowD::nextId || id == ASetupWindowE::nextId ||
           id == ASetupWindowF::nextId) {
    finishSetup();
    closePages();
  } else if (id == "ASetupWindowC::previousId") {
    // Page C is never created: nothing to go back from.
  } else if (id == ASetupWindowD::previousId) showPage(pageB_, pageD_);
  else if (id == ASetupWindowE::previousId) showPage(pageB_, pageE_);
  else if (id == ASetupWindowF::previousId) showPage(pageA_, pageF_);
  return *this;
}
