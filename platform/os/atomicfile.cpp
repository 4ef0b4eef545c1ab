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
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace kvt::os {

namespace fs = std::filesystem;

namespace {

// False when the entry `where` names may not be replaced; exists and st
// tell whether it is there and its status, looked at again through the
// directory's descriptor.
bool existingWritable(const ResolvedPath &where, bool &exists, struct stat &st)
{
  exists = prim::retry([&] { return ::fstatat(where.dirFd(), where.name.c_str(), &st, AT_SYMLINK_NOFOLLOW); }) == 0;
  if (!exists) {
    if (errno != ENOENT)
      return failWithPathErrno(errno, where.shown() + ": not written, because it cannot be looked at: " +
                                          std::strerror(errno));
    return true;
  }
  if (S_ISDIR(st.st_mode))
    return failWithText(KVT_ERROR_ACCESS_DENIED, where.shown() + ": not written, because it is a directory.");
  // A link put at the name after it was resolved is not followed: the
  // rename replaces it, an in-place write refuses it.
  if (S_ISLNK(st.st_mode))
    return failWithText(KVT_ERROR_ACCESS_DENIED,
                        where.shown() + ": not written, because it became a symbolic link while it was written.");
  // A rename needs only the directory's write permission; the file's own
  // decides, with the ids an open would use.
  // AT_SYMLINK_NOFOLLOW: the entry looked at above, never what a link put
  // there since leads to.
  if (prim::retry([&] {
        return ::faccessat(where.dirFd(), where.name.c_str(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW);
      }) != 0)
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
  ResolvedPath where;
  return resolvePath(target, Access::Write, LastName::Follow, where) && existingWritable(where, exists, st) &&
         succeed();
}

bool replaceFileWith(const fs::path &target, const fs::path &finished)
{
  ResolvedPath where;
  bool exists = false;
  struct stat st{};
  if (!resolvePath(target, Access::Write, LastName::Follow, where) || !existingWritable(where, exists, st))
    return false;
  UniqueFd fd(prim::retry([&] { return ::open(finished.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC); }));
  if (!fd.isValid())
    return failWithErrno(errno);
  // A replaced target's mode and group pass to the new file, without the
  // in-flight mark of a torn target: the new file is whole. A new target
  // takes its directory's rule.
  NewEntryRule rule;
  if (exists ? !keepModeAndGroup(fd.get(), st) : (!newEntryRuleIn(where, rule) || !applyNewEntryRule(fd.get(), rule)))
    return lastErrorText().empty() ? failWithErrno(errno) : false;
  // Into the directory reached, whatever its path names by now.
  UniqueFd from(prim::retry([&] {
    return ::open(finished.has_parent_path() ? finished.parent_path().c_str() : ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  }));
  if (!from.isValid())
    return failWithErrno(errno);
  const std::string name = finished.filename().string();
  if (prim::retry([&] { return ::renameat(from.get(), name.c_str(), where.dirFd(), where.name.c_str()); }) != 0)
    return failWithErrno(errno);
  return succeed();
}

AtomicFile::AtomicFile(const fs::path &target) : AtomicFile(target, Mode::Default) {}

AtomicFile::AtomicFile(const fs::path &target, Mode mode)
    : target_(target), given_(target), transfer_(mode == Mode::Transfer)
{
}

AtomicFile::~AtomicFile() { discard(); }

bool AtomicFile::open(mode_t newFileMode)
{
  discard();
  rule_ = {};
  // The path is walked once, each link judged as it is met (resolver.h); a
  // transfer replaces a link at the name itself, but goes through no
  // directory link that fails the rule either. All that follows is
  // relative to the directory reached.
  if (!resolvePath(given_, Access::Write, transfer_ ? LastName::Keep : LastName::Follow, where_))
    return false;
  target_ = where_.shown() == given_.native() ? given_ : fs::path(where_.shown());
  bool keepMode = false;
  struct stat st{};
  const bool link = transfer_ && where_.exists && S_ISLNK(where_.status.st_mode);
  if (!link && !existingWritable(where_, keepMode, st))
    return false;
  NewEntryRule rule;
  if (!newEntryRuleIn(where_, rule))
    return false;
  prim::sweepTemporariesOnce(fs::path(where_.directoryText));
  // Born with the bits it will have, or narrower (the umask only narrows):
  // a replacement's, or those asked for a new file. Nobody can open it
  // wider meanwhile.
  const mode_t bornMode = keepMode ? (st.st_mode & 0777) : (newFileMode & 0777);
  // Created exclusively, locked, and still named so (temporaries.h);
  // the writer holds the lock until the file has its final name.
  const int fd = prim::createTemporaryFileAt(where_.dirFd(), where_.name, bornMode, temp_);
  if (fd < 0) {
    if (errno == EEXIST)
      return failWithCode(KVT_ERROR_FILE_EXISTS);
    if (keepMode && !transfer_ && (errno == EACCES || errno == EPERM))
      return openInPlace();
    return failWithPathErrno(errno, target_.string() + ": not written, because no temporary file could be made in " +
                                        where_.directoryText + ": " + std::strerror(errno));
  }
  fd_ = fd;
  writeError_ = 0;
  replaces_ = keepMode;
  // A replacement keeps the target's mode and group (not the in-flight
  // mark of a torn target: the new file is whole); a new file takes the
  // rule of its directory.
  const bool settled = noteRefusedWidening(refusedWidening_, [&] {
    return keepMode ? keepModeAndGroup(fd_, st) : applyNewEntryRule(fd_, rule_ = rule);
  });
  if (!settled) {
    const std::string why = lastErrorText();
    const int err = errno;
    discard();
    if (why.empty())
      return failWithErrno(err);
    // The rule's sentences that name no file get the target's name.
    return failWithText(KVT_ERROR_ACCESS_DENIED, why.rfind("not written", 0) == 0 ? target_.string() + ": " + why : why);
  }
  return succeed();
}

bool AtomicFile::openInPlace()
{
  // The name was no link when resolved: one put there since is not followed.
  UniqueFd fd(prim::retry([&] {
    return ::openat(where_.dirFd(), where_.name.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
  }));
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
    const int err = prim::renameNoReplaceAt(where_.dirFd(), temp_, where_.name);
    renamed = err == 0 || failWithErrno(err);
  } else {
    const int err = prim::renameFileAt(where_.dirFd(), temp_, where_.name);
    renamed = err == 0 || failReplacing(where_.dirFd(), where_.name, target_, where_.directoryText, err);
  }
  if (!renamed) {
    // The error words of the rename stay as they are.
    const std::string why = lastErrorText();
    const unsigned long code = lastError();
    const int err = lastErrno();
    prim::removeOwnTemporaryAt(where_.dirFd(), temp_, where_.directoryText);
    temp_.clear();
    return why.empty() ? (err != 0 ? failWithErrno(err) : failWithCode(code)) : failWithText(code, why);
  }
  temp_.clear();
  // The new name is durable only once the directory is: a failure here is
  // the write's, although the file already has the name.
  if (sync == Sync::Yes && !syncResolvedDirectory())
    return failWithErrno(errno);
  if (const auto refused = std::exchange(refusedWidening_, std::nullopt))
    tellSideNote(refusedWideningText(target_, *refused));
  return succeed();
}

bool AtomicFile::setTargetTimes(const struct timespec times[2])
{
  if (!where_.directory.isValid())
    return failWithCode(KVT_ERROR_INVALID_HANDLE);
  if (prim::retry([&] { return ::utimensat(where_.dirFd(), where_.name.c_str(), times, AT_SYMLINK_NOFOLLOW); }) != 0)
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
  struct stat open{}, named{};
  if (prim::retry([&] { return ::fstat(fd_, &open); }) != 0 ||
      prim::retry([&] { return ::fstatat(where_.dirFd(), where_.name.c_str(), &named, AT_SYMLINK_NOFOLLOW); }) != 0 ||
      open.st_dev != named.st_dev || open.st_ino != named.st_ino) {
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

bool AtomicFile::syncResolvedDirectory()
{
  // An O_PATH descriptor syncs nothing: the directory is opened for
  // reading through it.
  UniqueFd dir(prim::retry([&] { return ::openat(where_.dirFd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
  if (!dir.isValid())
    return errno == EACCES || prim::syncDirectoryOf(target_);  // a drop box: by its name, as before
  return prim::syncDirectoryFd(dir.get());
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
    prim::removeOwnTemporaryAt(where_.dirFd(), temp_, where_.directoryText);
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
