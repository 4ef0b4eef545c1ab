// ALibraryMainWindow: the changes of the repository definitions (set up,
// delete) and the erasing of a repository's cache.
#include "librarian/alibrarymainwindow.h"

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <vector>

#include "foundation/aprofileobject.h"
#include "foundation/filehelpers.h"
#include "foundation/minitobject.h"
#include "foundation/texts.h"
#include "librarian/asetupcatalogeraser.h"
#include "librarian/lockbreak.h"
#include "platform/os/lockfile.h"
#include "platform/ui/icombobox.h"
#include "platform/ui/imessagebox.h"
#include "repository/cachefill.h"
#include "repository/acatalog.h"
#include "repository/arepository.h"
#include "repository/cacherecord.h"

namespace {
// Changes the repository definitions and erases cache files while holding lock files that keep
// other users out. A set-up spans two calls: setupRepositoryAccess takes the set-up lock,
// remembers the old state in members and starts the job; after the job, setupRepositoryComplete or
// setupRepositoryCancel joins its thread, clears that state and releases the lock. Delete and
// cache clearing each run within one call, under the catalogue lock. Where definitions change, the
// list file is written first and catalogue or cache files are touched only after that succeeded,
// so a refused write leaves the files as they were.
const IString crlf = "\r\n";

// A change's write lock that stayed is told at once: it refuses every
// later change until someone removes it.
void tellLockLeft(IWindow *owner, const ARepositoryListFile &file)
{
  const IString text = file.lockLeftText();
  if (text.isEmpty()) return;
  vaskProfile->putTraceLine(text + crlf);
  // The text goes through "%s" because it may contain a percent sign, which would be read as a
  // format if passed directly.
  showErrorMessage(owner, "%s", text.str().c_str());
}

// One change of the definitions; where the write lock is held on a machine
// that alone can tell whether its holder works, the user may break it and
// the change is tried once more.
int applyListChange(ARepositoryListFile &file, ARepositoryListFile::Change change, ARepository *definition,
                    ARepositoryListFile::List &list)
{
  const int written = file.applyChange(change, definition, list);
  // Only result 1, not written, can come from a held write lock, so the user is asked for no other
  // code. Example: 1, then a broken lock, then 0 returns 0; a first result of 2 or 3 returns at
  // once. A second 1 is returned without asking again.
  if (written != 1 ||
      !kvt::librarian::userBreaksLock(file.writeLockRefusal(), file.writeLockName(), "the repository definitions"))
    return written;
  return file.applyChange(change, definition, list);
}
} // namespace

void ALibraryMainWindow::setupRepositoryAccess()
{
  if (jobRunning_) return;
  const IString file = listFile_->fileName();
  // A result of -1 is taken as a file changed since it was last read. The selection may then name
  // an outdated definition, so the list is read again and the user has to start the set-up anew.
  if (doesFileExist(file) && compareFileDates(file, &listFile_->listFileDate()) == -1) {
    showErrorMessage(this, "%s",
                     "The repository definitions have been changed by another user.\n\nClick on OK to read in the "
                     "changes");
    clearList();
    fillRepositoryList();
    return;
  }
  // Without a list file there is nothing to lock, and the set-up goes ahead. Otherwise a refused
  // lock is tried a second time only if the user agreed to break it; breaking alone does not take
  // it.
  if (doesFileExist(file) && !listFile_->takeSetupLock() &&
      !(kvt::librarian::userBreaksLock(lastLockRefusal(), listFile_->setupLockName(), "the repository definitions") &&
        listFile_->takeSetupLock())) {
    showErrorMessage(this, "%s",
                     lockRefusalMessage("Another user is setting up a repository." + crlf +
                                            "Try again when they have completed setup.",
                                        "The repository definitions cannot be locked for a setup.")
                         .str()
                         .c_str());
    return;
  }
  setupIsNew_ = isNewEntrySelected();
  if (!setupIsNew_) {
    underSetup_ = selectedRepository();
    if (!underSetup_) {
      // From here on the set-up lock may be held, so an exit that starts no job has to release it.
      listFile_->releaseSetupLock();
      showErrorMessage(this, "%s", "Internal error - Cannot identify selected repository");
      return;
    }
    // The old names are kept because the set-up may change them in the definition;
    // setupRepositoryComplete compares and renames from these copies.
    oldCatalogName_ = underSetup_->catalogFilename();
    oldCacheDirectory_ = underSetup_->cacheDirectory().text();
    beforeSetup_ = std::make_unique<ARepository>(underSetup_);
  } else {
    newDefinition_ = std::make_unique<ARepository>();
    // underSetup_ only points: the owner is newDefinition_ here and the list for an existing
    // definition. It must be cleared whenever its target goes.
    underSetup_ = newDefinition_.get();
    oldCatalogName_ = IString();
    oldCacheDirectory_ = IString();
  }
  underSetup_->setNewRepository(setupIsNew_);
  startJob(kvt::librarian::JobKind::setup, underSetup_);
  hide();
}

void ALibraryMainWindow::adoptCatalogEraser(std::unique_ptr<ASetupCatalogEraser> eraser)
{
  // No mutex guards this write from the job's thread. Both handlers that use setupEraser_ call
  // joinJob first, and that order must stay.
  setupEraser_ = std::move(eraser);
}

void ALibraryMainWindow::setupRepositoryCancel()
{
  // The job's thread must have ended before the definition and the eraser are touched.
  joinJob();
  // Dropping the eraser without calling erase leaves the catalogue in place and gives up its lock.
  setupEraser_.reset();
  // The wizard works on a copy; whatever reached the definition is undone.
  if (beforeSetup_ && underSetup_) *underSetup_ = beforeSetup_.get();
  newDefinition_.reset();
  beforeSetup_.reset();
  underSetup_ = nullptr;
  vaskProfile->putTraceLine("Repository setup cancelled." + crlf);
  listFile_->releaseSetupLock();
  notifyObservers(INotificationEvent(functionCompleteId, *this));
}

void ALibraryMainWindow::setupRepositoryComplete()
{
  joinJob();
  ARepository *r = underSetup_;
  ARepositoryListFile::List fresh;
  const auto change = setupIsNew_ ? ARepositoryListFile::Change::add : ARepositoryListFile::Change::replace;
  const int written = applyListChange(*listFile_, change, r, fresh);
  // Told before the result is looked at, since a lock can stay behind after a successful write as
  // well as after a failed one.
  tellLockLeft(this, *listFile_);
  if (written != 0) {
    // Code 2 means the definition is gone from the file, 3 that the file could not be read, and
    // the remaining non-zero results that it could not be written.
    if (written == 2)
      showErrorMessage(this, "%s",
                       "The repository definition has been deleted by another user.\n\nClick on OK to read in the "
                       "changes");
    else if (written == 3)
      showErrorMessage(this, "%s", listFile_->readFaultText().str().c_str());
    else
      showErrorMessage(this, "%s",
                       ("The repository definitions could not be written - " + listFile_->fileName() + " (" +
                        listFile_->writeFailure() + ").  Nothing has been changed.")
                           .str()
                           .c_str());
    // Nothing is erased: the eraser's lock goes with it.
    setupEraser_.reset();
    // Puts the definition in memory back in step with the unchanged file. A new definition has no
    // earlier copy and is simply destroyed by the next line.
    if (beforeSetup_) *r = beforeSetup_.get();
    newDefinition_.reset();
    beforeSetup_.reset();
    underSetup_ = nullptr;
    listFile_->releaseSetupLock();
    // Only code 2 proves that the list in memory is out of date. r must not be used after the list
    // is cleared.
    if (written == 2) {
      clearList();
      fillRepositoryList();
    }
    notifyObservers(INotificationEvent(functionCompleteId, *this));
    return;
  }
  if (setupEraser_) {
    // The definition is written: the catalogue it no longer matches goes,
    // under the lock the wizard took, before any rename to a new title.
    setupEraser_->erase();
    setupEraser_.reset();
    // The loaded catalogue describes the erased file. The pointer is nulled as well, because
    // adoptList carries loaded catalogues over to the fresh list and would otherwise pass on a
    // dangling one.
    delete r->catalog();
    r->setCatalog(nullptr);
  }
  const IString title = IString::stripBlanks(r->title());
  if (setupIsNew_) {
    // The definition is already written at this point, so a directory that cannot be made is
    // reported but undoes nothing.
    if (const Existence made = ensureDirectory(r->cacheDirectory().text()); made != Existence::Yes)
      showErrorMessage(this, "%s",
                       ("The repository was defined, but not its cache directory:" + crlf +
                        directoryFailureText(r->cacheDirectory().text(), made))
                           .str()
                           .c_str());
  } else if (!oldCatalogName_.isEmpty() && oldCatalogName_ != r->catalogFilename()) {
    // The files follow the new title, under the catalogue lock. A catalogue
    // that the set-up made invalid was erased above; its emptied cache
    // directory follows.
    kvt::os::LockFile lock;
    // The lock is named after the old catalogue, the name under which others still use it: ABC.CAT
    // gives ABC.lok.
    const IString lockName = catalogLockName(oldCatalogName_);
    if (fileLock(lockName, lock)) {
      // A file that cannot follow keeps its old name, and the user learns
      // which and why: under the new title the repository would seem to
      // have no catalogue.
      IString notRenamed;
      // Returns whether the rename worked. A failure is collected in notRenamed instead of ending
      // the work, so one message can cover the catalogue and the cache together.
      const auto follow = [&](const IString &from, const IString &to) {
        if (renameFile(from, to)) return true;
        notRenamed += crlf + from + crlf + "   could not be renamed to " + to + " (" +
                      systemErrorText(twdGetLastError()) + ")" + crlf;
        return false;
      };
      // The result is ignored on purpose: the cache directory is still moved if the catalogue
      // could not be.
      if (r->catalogValid() && doesFileExist(oldCatalogName_)) (void)follow(oldCatalogName_, r->catalogFilename());
      // Copies still being made for the old cache stop before it moves.
      kvt::catalog::stopCacheFill(std::filesystem::path(oldCacheDirectory_.str()));
      // A directory that does not exist needs no move, but one that cannot be checked is reported,
      // since it may hold copies left under the old name. The records move only after the
      // directory did, so that they keep matching it.
      switch (directoryExistence(oldCacheDirectory_)) {
      case Existence::Yes:
        // The build's records of the copies go with them.
        if (follow(oldCacheDirectory_, r->cacheDirectory().text()))
          kvt::catalog::moveCacheRecords(oldCacheDirectory_.str(), r->cacheDirectory().text().str());
        break;
      case Existence::CannotTell:
        notRenamed += crlf + oldCacheDirectory_ + crlf + "   cannot be checked (" +
                      systemErrorText(twdGetLastError()) + ")" + crlf;
        break;
      case Existence::No: break;
      }
      // Released before the message box, which would otherwise keep the lock held until the user
      // answers.
      fileUnLock(lockName, lock);
      if (!notRenamed.isEmpty())
        showErrorMessage(this, "%s",
                         ("The definition was changed, but its files keep their old names:" + crlf + notRenamed +
                          crlf + "Rename them, or re-create the catalog.")
                             .str()
                             .c_str());
    } else {
      // A refused lock skips only the renames; the changed definition stays written and is adopted
      // below.
      showErrorMessage(this, "%s",
                       lockRefusalMessage("Another user is working with this repository." + crlf +
                                              "The catalog and cache keep their old names.",
                                          "The repository cannot be locked: the catalog and cache keep their "
                                          "old names.")
                           .str()
                           .c_str());
    }
  }
  // Read before adoptList takes over the fresh definitions, after which r may no longer be valid.
  // The title was copied earlier for the same reason.
  const int selectIndex = r->index();
  adoptList(fresh, selectIndex);
  newDefinition_.reset();
  beforeSetup_.reset();
  underSetup_ = nullptr;
  listFile_->releaseSetupLock();
  vaskProfile->putTraceLine("Setup of repository \"" + title + "\" completed." + crlf);
  // Observers are told last, when the list is refilled, the set-up members are cleared and the
  // lock is released.
  notifyObservers(INotificationEvent(functionCompleteId, *this));
}

void ALibraryMainWindow::deleteRepository()
{
  ARepository *r = selectedRepository();
  if (!r || jobRunning_) return;
  const IString title = listBox_->text();
  const IString lock = catalogLockName(r->catalogFilename());
  kvt::os::LockFile held;
  // Taken before the question, so that nobody can start work on the catalogue while the box is
  // open. Each exit below this point has to come after an unlock.
  if (!takeCatalogLock(lock, held)) {
    tellCatalogLockRefused();
    return;
  }
  IMessageBox box(this);
  box.setTitle("Delete a Repository Definition");
  const auto answer =
      box.show("Delete the definition for this repository?\n\n      " + title + "\n\n" +
                   "(No files will be deleted from the repository.)",
               IMessageBox::yesNoButton | IMessageBox::queryIcon | IMessageBox::applicationModal |
                   IMessageBox::moveable);
  if (answer == IMessageBox::no) {
    fileUnLock(lock, held);
    return;
  }
  ARepositoryListFile::List fresh;
  // The definition goes before its files: if this fails, the repository stays defined and keeps
  // its catalogue and cache.
  const int written = applyListChange(*listFile_, ARepositoryListFile::Change::remove, r, fresh);
  IString notRemoved;
  if (written == 0) {
    // Nothing is left to be told when a file is already gone.
    if (!removeFile(r->catalogFilename()) && twdGetLastError() != ENOENT)
      notRemoved += crlf + r->catalogFilename() + " (" + systemErrorText(twdGetLastError()) + ")";
    // Copies still being made could otherwise put files into the directory while it is being
    // removed.
    kvt::catalog::stopCacheFill(std::filesystem::path(r->cacheDirectory().text().str()));
    if (!removeDirectory(r->cacheDirectory().text(), 1))
      notRemoved += crlf + r->cacheDirectory().text() + " (" + systemErrorText(twdGetLastError()) + ")";
    // The call returns the records it could not remove with their error codes; an empty result
    // adds nothing to the message.
    for (const auto &[record, err] : kvt::catalog::removeCacheRecords(r->cacheDirectory().text().str()))
      notRemoved += crlf + IString(record.string()) + " (" + systemErrorText(static_cast<unsigned long>(err)) + ")";
  }
  fileUnLock(lock, held);
  tellLockLeft(this, *listFile_);
  if (!notRemoved.isEmpty())
    showErrorMessage(this, "%s",
                     ("The definition was deleted, but these files could not be removed:" + crlf + notRemoved)
                         .str()
                         .c_str());
  if (written == 1) {
    showErrorMessage(this, "%s",
                     ("The repository definitions could not be written - " + listFile_->fileName() + " (" +
                      listFile_->writeFailure() + ").  Nothing has been changed.")
                         .str()
                         .c_str());
    return;
  }
  if (written == 3) {
    showErrorMessage(this, "%s", listFile_->readFaultText().str().c_str());
    return;
  }
  if (written == 2) {
    showErrorMessage(this, "%s",
                     "The repository definition has been deleted by another user.\n\nClick on OK to read in the "
                     "changes");
    clearList();
    fillRepositoryList();
    return;
  }
  // Index 0 selects "- New -", as the deleted definition has no entry any more.
  adoptList(fresh, 0);
}

int ALibraryMainWindow::clearCache()
{
  // Works on the active repository, current_, which need not be the one selected in the list box.
  if (!current_ || jobRunning_) return 0;
  IMessageBox box(this);
  const auto answer = box.show(
      IString("This will erase all files in the local cache for the active repository.") +
          "\n\nIf you continue, you should re-create the catalog.  This will ensure " +
          "that the cache and catalog match the repository contents.",
      IMessageBox::okCancelButton | IMessageBox::queryIcon | IMessageBox::applicationModal | IMessageBox::moveable);
  if (answer == IMessageBox::cancel) return 0;
  const IString lock = catalogLockName(current_->catalogFilename());
  kvt::os::LockFile held;
  if (!takeCatalogLock(lock, held)) {
    tellCatalogLockRefused();
    return 0;
  }
  int result = 1;
  unsigned long error = 0;
  {
    // Lives only in this inner block, so that the wait notice ends before a result message is
    // shown.
    MInitObject wait("Clearing cache...");
    const IString directory = current_->cacheDirectory().text();
    if (ensureDirectory(directory) != Existence::Yes) {
      error = twdGetLastError();
    } else {
      std::error_code code;
      std::vector<std::filesystem::path> entries;
      // The paths are collected first, because removing files during the iteration leaves open
      // what the iterator still finds. The error_code forms report a failure in code instead of
      // throwing, which would skip the unlock below.
      for (auto it = std::filesystem::directory_iterator(directory.str(), code);
           !code && it != std::filesystem::directory_iterator(); it.increment(code))
        entries.push_back(it->path());
      // A listing that broke off does not stop the erase: the entries found so far are still
      // removed. error keeps the last failure, so a listing error of 13 followed by a removal
      // error of 5 is reported as 5.
      if (code) error = static_cast<unsigned long>(code.value());
      for (const auto &entry : entries)
        if (!removeFile(entry.string())) error = twdGetLastError();
      // The build's records beside the cache describe copies now gone.
      for (const auto &[record, err] : kvt::catalog::removeCacheRecords(directory.str()))
        error = static_cast<unsigned long>(err);
    }
  }
  fileUnLock(lock, held);
  if (error != 0) {
    // Set again after the unlock, whose own calls may have replaced the value that the caller is
    // to read.
    twdSetLastError(error);
    result = 0;
    showErrorMessage(this, "Error %lu erasing the cache files.  Some files could not be erased.", error);
  } else {
    showErrorMessage(this, "%s", "Cache files have been erased.  You should re-create the catalog now.");
  }
  return result;
}
