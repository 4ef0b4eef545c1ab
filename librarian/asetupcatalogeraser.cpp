/*
 * Erases one repository's catalogue file, cache directory and cache records under the catalogue
 * lock. The constructor fixes the paths, lockForErase takes the lock while a window is there to
 * show a refusal, and erase does the removal later without asking anything. Both paths pass
 * isOwnEntry before they are removed, and failures are written to the trace. The lock lives in
 * lock_, so the destructor gives it up when erase was not reached.
 */
#include "librarian/asetupcatalogeraser.h"

#include <sys/stat.h>

#include <filesystem>

#include "foundation/aprofileobject.h"
#include "foundation/atracestream.h"
#include "foundation/filehelpers.h"
#include "foundation/texts.h"
#include "foundation/workfilesmove.h"
#include "librarian/lockbreak.h"
#include "repository/arepository.h"
#include "repository/cacherecord.h"

namespace fs = std::filesystem;

// Without a profile the work directory is empty, and isOwnEntry then refuses every path.
ASetupCatalogEraser::ASetupCatalogEraser(ARepository *repository)
    : workDirectory_(vaskProfile ? vaskProfile->workDirectory.text() : IString()),
      catalogFile_(repository->catalogFilename()), cacheDirectory_(repository->cacheDirectory().text())
{
}

ASetupCatalogEraser::~ASetupCatalogEraser() { lock_.release(); }

IString ASetupCatalogEraser::lockFile() const
{
  return kvt::foundation::catalogLockFileName(catalogFile_);
}

bool ASetupCatalogEraser::catalogExists() const { return doesFileExist(catalogFile_); }

bool ASetupCatalogEraser::lockForErase(IWindow *owner)
{
  // A second call with the lock held succeeds at once, so going back and forth in the wizard does
  // not compete with its own lock.
  if (lock_.isHeld()) return true;
  if (kvt::librarian::takeLockOrBreak(lockFile(), lock_, "this repository and its catalog")) return true;
  debug_file << "ASetupCatalogEraser::lockForErase() catalogue lock not taken: " << lastLockRefusal().text << std::endl;
  showErrorMessage(owner, "%s",
                   lockRefusalMessage("Another user is working with this repository.\r\nTry again when they have "
                                      "finished.",
                                      "The repository cannot be locked.")
                       .str()
                       .c_str());
  return false;
}

// A path the erase may touch: directly in the work directory, and the kind
// of entry expected, not a link to one.
bool ASetupCatalogEraser::isOwnEntry(const IString &path, bool directory) const
{
  const fs::path p(path.str());
  std::error_code ec;
  // equivalent compares the directories themselves, so two spellings of one directory match. A
  // missing directory sets ec and counts as a mismatch.
  const bool inWork = !workDirectory_.isEmpty() &&
                      fs::equivalent(p.parent_path(), fs::path(workDirectory_.str()), ec) && !ec;
  struct stat st {};
  // lstat looks at the entry itself: a link to a regular file is neither S_ISREG nor S_ISDIR here,
  // where stat would follow it.
  const bool rightKind = ::lstat(p.c_str(), &st) == 0 && (directory ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode));
  if (inWork && rightKind) return true;
  debug_file << "ASetupCatalogEraser::erase() left in place (not a plain entry of the work directory): " << path
             << std::endl;
  return false;
}

void ASetupCatalogEraser::erase()
{
  if (!catalogExists()) return;
  if (!lock_.isHeld() && !fileLock(lockFile(), lock_)) {
    debug_file << "ASetupCatalogEraser::erase() catalogue lock held by another user, nothing erased: " << lockFile()
               << std::endl;
    return;
  }
  // The catalogue goes first. If it is refused or cannot be removed, the cache and its records
  // stay with it.
  if (isOwnEntry(catalogFile_, false) && removeFile(catalogFile_)) {
    debug_file << "ASetupCatalogEraser::erase() removed " << catalogFile_ << std::endl;
    struct stat st {};
    // An absent cache directory skips the ownership check, so the leftover records are still
    // removed.
    const bool cacheThere = ::lstat(cacheDirectory_.str().c_str(), &st) == 0;
    if (!cacheThere || isOwnEntry(cacheDirectory_, true)) {
      // A cache directory not made again is made by the next build.
      if (removeDirectory(cacheDirectory_, 1)) (void)createDirectory(cacheDirectory_);
      else debug_file << "ASetupCatalogEraser::erase() cache directory not removed: " << cacheDirectory_ << std::endl;
      // The build's records beside it describe copies now gone.
      for (const auto &[record, err] : kvt::catalog::removeCacheRecords(cacheDirectory_.str()))
        debug_file << "ASetupCatalogEraser::erase() record not removed: " << record.string() << " (errno " << err
                   << ")" << std::endl;
    }
  }
  fileUnLock(lockFile(), lock_);
}
