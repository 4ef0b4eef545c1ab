#include "platform/os/atomicfile.h"

#include "platform/os/filemode.h"
#include "platform/os/fileprimitives.h"
#include "platform/os/lockfile.h"
#include "platform/os/oserror.h"
#include "platform/os/renames.h"
#include "platform/os/rollbackjournal.h"
#include "platform/os/temporaries.h"
#include "platform/os/uniquefd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cerrno>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace kvt::os {

namespace fs = std::filesystem;

namespace {

// False when target may not be replaced; exists and st tell whether it is
// there and its status.
bool existingWritable(const fs::path &target, bool &exists, struct stat &st)
{
  exists = prim::retry([&] { return ::stat(target.c_str(), &st); }) == 0;
  if (!exists)
    return true;
  if (S_ISDIR(st.st_mode))
    return failWithCode(KVT_ERROR_ACCESS_DENIED);
  // A rename needs only the directory's write permission; the file's own
  // decides, with the ids an open would use.
  if (prim::retry([&] { return ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS); }) != 0)
    return failWithErrno(errno);
  return true;
}

// The sentence of an in-place write that other users' writes could mix
// with.
std::string sharedInPlaceRefusal(const fs::path &target)
{
  fs::path dir = target.parent_path();
  if (dir.empty())
    dir = ".";
  return target.string() + ": not written, because " + dir.string() +
         " takes no new files, so the file would be written in place, and other users may write it too "
         "(it is not yours, or its group or others may write it), so their writes could mix with this one. "
         "The owner of " + dir.string() +
         " must let you create files in it (write permission on the directory), or the file must be yours "
         "with no write permission for group and others.";
}

} // namespace

bool mayReplaceFile(const fs::path &target)
{
  bool exists = false;
  struct stat st{};
  fs::path real;
  return resolveLinksToWrite(target, real) && existingWritable(real, exists, st) && succeed();
}

bool replaceFileWith(const fs::path &target, const fs::path &finished)
{
  fs::path real;
  bool exists = false;
  struct stat st{};
  if (!resolveLinksToWrite(target, real) || !existingWritable(real, exists, st))
    return false;
  // A replaced target's mode and group pass to the new file, without the
  // in-flight mark of a torn target: the new file is whole. A new target
  // takes its directory's rule.
  if (exists) {
    UniqueFd fd(prim::retry([&] { return ::open(finished.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC); }));
    if (!fd.isValid() || !keepModeAndGroup(fd.get(), st))
      return failWithErrno(errno);
  } else if (!applyNewEntryRule(finished, newEntryRuleFor(real.parent_path()))) {
    return failWithErrno(errno);
  }
  if (const int err = prim::renameFile(finished, real); err != 0)
    return failWithErrno(err);
  return succeed();
}

AtomicFile::AtomicFile(const fs::path &target) : AtomicFile(target, Mode::Default) {}

AtomicFile::AtomicFile(const fs::path &target, Mode mode) : target_(target), transfer_(mode == Mode::Transfer)
{
  // A link that fails the rule is refused by open(), which names it; a
  // transfer replaces a link at the name itself, but goes through no
  // directory link that fails it either.
  if (transfer_ ? !directoryLinksMayBeFollowed(target) : !resolveLinksToWrite(target, target_)) {
    refusal_ = lastErrorText();
    target_ = target;
  }
}

AtomicFile::~AtomicFile() { discard(); }

bool AtomicFile::open(mode_t newFileMode)
{
  discard();
  rule_ = {};
  if (!refusal_.empty())
    return failWithText(KVT_ERROR_ACCESS_DENIED, refusal_);
  bool keepMode = false;
  struct stat st{};
  const bool link = transfer_ && prim::retry([&] { return ::lstat(target_.c_str(), &st); }) == 0 && S_ISLNK(st.st_mode);
  if (!link && !existingWritable(target_, keepMode, st))
    return false;
  fs::path dir = target_.parent_path();
  prim::sweepTemporariesOnce(dir);
  // Created exclusively, locked, and still named so (temporaries.h);
  // the writer holds the lock until the file has its final name.
  fs::path candidate;
  const int fd = prim::createTemporaryFile(target_, newFileMode & 07777, candidate);
  if (fd < 0) {
    if (errno == EEXIST)
      return failWithCode(KVT_ERROR_FILE_EXISTS);
    if (keepMode && !transfer_ && (errno == EACCES || errno == EPERM))
      return openInPlace();
    return failWithPathErrno(errno);
  }
  fd_ = fd;
  temp_ = candidate;
  writeError_ = 0;
  replaces_ = keepMode;
  // A replacement keeps the target's mode and group (not the in-flight
  // mark of a torn target: the new file is whole); a new file takes the
  // rule of its directory.
  if (keepMode ? !keepModeAndGroup(fd_, st) : !applyNewEntryRule(fd_, rule_ = newEntryRuleFor(dir)))
    return fail(errno);
  return succeed();
}

bool AtomicFile::openInPlace()
{
  // target_ is no link (resolveLinksToWrite): one put there since is not followed.
  UniqueFd fd(prim::retry(
      [&] { return ::open(target_.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW); }));
  if (!fd.isValid())
    return failWithPathErrno(errno);
  struct stat st{};
  if (prim::retry([&] { return ::fstat(fd.get(), &st); }) != 0)
    return failWithErrno(errno);
  if (!S_ISREG(st.st_mode))
    return failWithCode(KVT_ERROR_ACCESS_DENIED);
  const int flags = prim::retry([&] { return ::fcntl(fd.get(), F_GETFL); });
  if (flags < 0 || prim::retry([&] { return ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK); }) != 0)
    return failWithErrno(errno);
  // Exclusive for the whole write: readers of every user hold a shared
  // lock while they read, and a second writer waits.
  if (const int err = prim::lock(fd.get(), prim::LockKind::Exclusive); err != 0) {
    if (err == EAGAIN)
      return failWithText(KVT_ERROR_SHARING_VIOLATION,
                          target_.string() + ": " + prim::lockHolderOf(fd.get(), prim::LockKind::Exclusive) +
                              " held a lock of it (a write or a read) for " +
                              std::to_string(prim::kLockWaitLimit.count() / 1000) + " s; it was not written.");
    if (prim::isNoLocksHere(err))
      return failWithText(KVT_ERROR_NOT_SUPPORTED,
                          target_.string() + ": not written in place, because its file system keeps no locks. " +
                              "The owner of " + target_.parent_path().string() +
                              " must let you create files in it, so that the file is replaced whole.");
    return failWithErrno(err);
  }
  // Only a file that no other user can write is written in place: another
  // user's writer would not see this one's journal.
  if (prim::retry([&] { return ::fstat(fd.get(), &st); }) != 0)
    return failWithErrno(errno);
  if (st.st_uid != prim::fileSystemUid() || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
    return failWithText(KVT_ERROR_ACCESS_DENIED, sharedInPlaceRefusal(target_));
  // A dead writer's old contents go back first; a file that stays torn is
  // written whole now all the same.
  if (isMarkedInFlight(st))
    (void)settleMarkedFile(fd.get(), target_);
  // The old contents are kept in a journal, synced, before the first byte
  // of the target changes.
  auto journal = std::make_unique<RollbackJournal>();
  if (!journal->begin(fd.get(), target_, RollbackJournal::NewText::Kept))
    return false;
  fd_ = fd.release();
  journal_ = std::move(journal);
  inPlace_ = true;
  replaces_ = true;
  writeError_ = 0;
  return succeed();
}

bool AtomicFile::isOpen() const { return fd_ >= 0; }

int AtomicFile::fd() const
{
  // Written past write(), in place: the journal no longer knows the new
  // text, and says so before the first such write.
  if (journal_ && !journal_->stopKeepingNewText())
    return -1;
  return fd_;
}

bool AtomicFile::setMode(mode_t mode)
{
  if (fd_ < 0)
    return failWithCode(KVT_ERROR_INVALID_HANDLE);
  if (journal_)
    return journal_->setFinalMode(mode);
  if (prim::retry([&] { return ::fchmod(fd_, mode & 07777); }) != 0)
    return failWithErrno(errno);
  return succeed();
}

bool AtomicFile::write(std::string_view data)
{
  if (fd_ < 0)
    return failWithCode(KVT_ERROR_INVALID_HANDLE);
  if (journal_ && !journal_->keepNewText(data.data(), data.size())) {
    writeError_ = lastErrno() != 0 ? lastErrno() : EIO;
    return false;
  }
  if (!prim::writeAll(fd_, data.data(), data.size())) {
    writeError_ = errno;
    return failWithErrno(errno);
  }
  return succeed();
}

void AtomicFile::startSync()
{
  if (fd_ >= 0)
    ::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
}

bool AtomicFile::fail(int err)
{
  discard();
  return failWithErrno(err);
}

bool AtomicFile::commit(IfExists ifExists, Sync sync)
{
  if (fd_ < 0)
    return failWithCode(KVT_ERROR_INVALID_HANDLE);
  if (inPlace_)
    return commitInPlace(ifExists, sync);
  if (writeError_ != 0)
    return fail(writeError_);
  if (sync == Sync::Yes && prim::retry([&] { return ::fsync(fd_); }) != 0)
    return fail(errno);
  // Closed before the rename: a close reports delayed write errors on
  // network file systems, and SMB refuses to rename an open file. Unlocked
  // from here on, the temporary still names this live process, so no
  // sweep takes it for a leftover.
  const int closeError = prim::closeDescriptor(fd_);
  fd_ = -1;
  if (closeError != 0)
    return fail(closeError);
  if (!writeLockStands())
    return false;
  bool renamed;
  if (ifExists == IfExists::Fail) {
    // Beside the target: no other file system to copy across.
    const int err = prim::renameNoReplace(temp_, target_);
    renamed = err == 0 || failWithErrno(err);
  } else {
    const int err = prim::renameFile(temp_, target_);
    renamed = err == 0 || failReplacing(target_, err);
  }
  if (!renamed) {
    // The error words of the rename stay as they are.
    prim::removeOwnTemporary(temp_);
    temp_.clear();
    return false;
  }
  temp_.clear();
  // The new name is durable only once the directory is: a failure here is
  // the write's, although the file already has the name.
  if (sync == Sync::Yes && !prim::syncDirectoryOf(target_))
    return failWithErrno(errno);
  return succeed();
}

bool AtomicFile::commitInPlace(IfExists ifExists, Sync sync)
{
  int err = writeError_;
  if (err == 0 && ifExists == IfExists::Fail) {
    discard();
    return failWithCode(KVT_ERROR_FILE_EXISTS);
  }
  // What is left of a longer old file goes.
  const off_t end = prim::retry([&] { return ::lseek(fd_, 0, SEEK_CUR); });
  if (err == 0 && (end < 0 || prim::retry([&] { return ::ftruncate(fd_, end); }) != 0))
    err = errno;
  // The journal goes only once the new contents are on disk, whatever the
  // caller asked.
  (void)sync;
  if (err == 0 && prim::retry([&] { return ::fsync(fd_); }) != 0)
    err = errno;
  if (err != 0)
    return fail(err);
  // Another program may have replaced the file by rename meanwhile: this
  // write then reached nobody, and saying so keeps it from counting.
  if (!prim::stillNamed(fd_, target_)) {
    discard();
    return failWithText(KVT_ERROR_SHARING_VIOLATION,
                        target_.string() + ": replaced by another program while it was written in place; "
                                           "this write was not saved.");
  }
  if (!journal_->finish())
    return fail(lastErrno() != 0 ? lastErrno() : EIO);
  journal_.reset();
  inPlace_ = false;
  prim::closeDescriptor(fd_);
  fd_ = -1;
  return succeed();
}

bool AtomicFile::keepTarget()
{
  // Looked at while the temporary stands, as commit looks before its
  // rename: a machine that takes the lock on seeing a write begun is seen.
  const bool stands = writeLockStands();
  discard();
  return stands && succeed();
}

bool AtomicFile::writeLockStands()
{
  if (writeLock_.empty() || !LockFile::takenMeanwhile(writeLock_))
    return true;
  discard();
  return failWithText(KVT_ERROR_SHARING_VIOLATION, LockFile::takenMeanwhileText(writeLock_));
}

void AtomicFile::discard()
{
  // Written in place: the old contents go back while the target is open.
  if (journal_) {
    // Kept when it cannot go back: the file stays marked for its next opener.
    (void)journal_->rollBack();
    journal_.reset();
  }
  inPlace_ = false;
  replaces_ = false;
  // Closed first: SMB refuses to remove an open file.
  if (fd_ >= 0) {
    prim::closeDescriptor(fd_);
    fd_ = -1;
  }
  if (!temp_.empty()) {
    prim::removeOwnTemporary(temp_);
    temp_.clear();
  }
}

bool replaceFileContents(const fs::path &target, std::string_view data, mode_t newFileMode,
                         const fs::path &writeLock)
{
  AtomicFile file(target);
  file.setWriteLock(writeLock);
  if (!file.open(newFileMode) || !file.write(data))
    return false;
  return file.commit();
}

} // namespace kvt::os
