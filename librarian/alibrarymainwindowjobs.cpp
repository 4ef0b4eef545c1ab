// ALibraryMainWindow: the jobs it starts (create, install, maintain, set
// up) on their thread, under the catalogue lock, and their end.
#include "librarian/alibrarymainwindow.h"

#include <filesystem>

#include "foundation/aprofileobject.h"
#include "foundation/filehelpers.h"
#include "foundation/texts.h"
#include "foundation/workfilesmove.h"
#include "librarian/lockbreak.h"
#include "platform/os/lockfile.h"
#include "platform/os/processstamp.h"
#include "repository/acatalog.h"
#include "repository/arepository.h"

namespace {
const IString crlf = "\r\n";
} // namespace

IString ALibraryMainWindow::catalogLockName(const IString &catalogFilename)
{
  return kvt::foundation::catalogLockFileName(catalogFilename);
}

bool ALibraryMainWindow::takeCatalogLock(const IString &lock, kvt::os::LockFile &held)
{
  // This window's own lock of an earlier job is taken again; a leftover of
  // a holder that ended is taken over by fileLock, which keeps the reason
  // of a refusal for the message.
  if (held.isHeld() && held.path() == std::filesystem::path(lock.str())) (void)held.release();
  return kvt::librarian::takeLockOrBreak(lock, held, "this repository and its catalog");
}

void ALibraryMainWindow::tellCatalogLockRefused()
{
  showErrorMessage(this, "%s",
                   lockRefusalMessage("Another user is working with this repository." + crlf +
                                          "Try again when they have finished.",
                                      "The repository cannot be locked.")
                       .str()
                       .c_str());
}

int ALibraryMainWindow::createRepository(ARepository *repository)
{
  return startGuardedJob(kvt::librarian::JobKind::create, repository);
}

int ALibraryMainWindow::installRepository(ARepository *repository)
{
  return startGuardedJob(kvt::librarian::JobKind::install, repository);
}

int ALibraryMainWindow::maintainRepository(ARepository *repository)
{
  return startGuardedJob(kvt::librarian::JobKind::maintain, repository);
}

int ALibraryMainWindow::startGuardedJob(kvt::librarian::JobKind kind, ARepository *repository)
{
  using kvt::librarian::JobKind;
  if (jobRunning_) return 1;
  if (kind == JobKind::install && (isNoRepositoryEntrySelected() || !repository)) {
    vaskProfile->setUsingLibraryManagement(0);
    startJob(kind, nullptr);
    return 0;
  }
  vaskProfile->setUsingLibraryManagement(1);
  const IString catalog = repository->catalogFilename();
  // A move of the work files holds the list's write lock from its first
  // copy to its last removal, and a catalogue that does not exist yet has
  // no lock it could hold: a job started meanwhile would write its
  // catalogue into the directory being left. The catalogue lock is taken
  // under the write lock, so a move either comes first (and the job is
  // refused) or finds the job's catalogue lock held (and waits its turn).
  const IString listLock = listFile_->writeLockName();
  kvt::os::LockFile listLockHeld;
  if (!kvt::librarian::takeLockOrBreak(listLock, listLockHeld, "the repository definitions")) {
    showErrorMessage(this, "%s",
                     lockRefusalMessage("Another user is moving the work files or changing the repository "
                                        "definitions." + crlf + "Try again when they have finished.",
                                        "The repository definitions cannot be locked.")
                         .str()
                         .c_str());
    return 1;
  }
  const IString lock = catalogLockName(catalog);
  const bool taken = takeCatalogLock(lock, catalogLock_);
  fileUnLock(listLock, listLockHeld);
  if (!taken) {
    tellCatalogLockRefused();
    return 1;
  }
  catalogLockHeld_ = lock;
  // Compared only now that nobody else can write the catalogue: a write
  // made before the lock was taken is seen, and the job starts from it.
  if (compareFileDates(catalog, repository->catalogFileDate()) == -1) {
    showErrorMessage(this, "%s",
                     ("The repository has been updated by another user.\n\n" +
                      IString(kind == JobKind::create ? "Click on OK to restart with latest the catalog"
                                                      : "Click on OK to restart with the latest catalog"))
                         .str()
                         .c_str());
    delete repository->catalog();
    repository->setCatalog(nullptr);
  } else if (repository->catalog() &&
             kvt::os::mayBeSharedBetweenMachines(std::filesystem::path(catalog.str()).parent_path())) {
    // There the date cannot tell another machine's write: its client may
    // give the old date for seconds, and dates count whole seconds. The job
    // reads the catalogue again, under the lock.
    delete repository->catalog();
    repository->setCatalog(nullptr);
  }
  startJob(kind, repository);
  return 0;
}

void ALibraryMainWindow::startJob(kvt::librarian::JobKind kind, ARepository *repository)
{
  joinJob();
  jobRunning_ = true;
  job_ = IThread();
  job_.start([kind, repository, this] { kvt::librarian::runJob(kind, repository, this); });
}

void ALibraryMainWindow::joinJob()
{
  // The job posts its event as its last step; its thread ends right after.
  if (job_.isStarted()) job_.waitFor();
}

void ALibraryMainWindow::stopJob()
{
  // The window goes while the job may still show its windows (the
  // notebook, a box): they end with their Cancel answer.
  if (!job_.isStarted()) return;
  job_.requestStop();
  job_.waitFor();
}

void ALibraryMainWindow::releaseCatalogLock()
{
  if (catalogLockHeld_.isEmpty()) return;
  fileUnLock(catalogLockHeld_, catalogLock_);
  catalogLockHeld_ = IString();
}

void ALibraryMainWindow::functionComplete()
{
  joinJob();
  jobRunning_ = false;
  enableMenuAsSelected();
  if (!catalogLockHeld_.isEmpty()) {
    // The date of the catalogue this job left, taken while the lock still
    // keeps others from writing it: taken after, it may be the next
    // writer's, whose catalogue would then pass for the one in memory.
    if (current_) {
      FILETIME date;
      if (getFileDate(current_->catalogFilename(), &date) == 0) current_->setCatalogFileDate(date);
    }
    releaseCatalogLock();
  }
  selectSourceRadio();
  vaskProfile->setUsingLibraryManagement(1);
  show();
  setFocus();
}
