#include "platform/os/atomicfile.h"

#include "platform/os/filemode.h"
#include "platform/os/fileprimitives.h"
#include "platform/os/oserror.h"
#include "platform/os/paths.h"
#include "platform/os/rollbackjournal.h"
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

fs::path resolvedTarget(const fs::path &target)
{
  struct stat st{};
  if (prim::retry([&] { return ::lstat(target.c_str(), &st); }) == 0 && S_ISLNK(st.st_mode)) {
    std::error_code ec;
    fs::path real = fs::weakly_canonical(target, ec);
    if (!ec)
      return real;
  }
  return target;
}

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
  return existingWritable(resolvedTarget(target), exists, st) && succeed();
}

bool replaceFileWith(const fs::path &target, const fs::path &finished)
{
  const fs::path real = resolvedTarget(target);
  bool exists = false;
  struct stat st{};
  if (!existingWritable(real, exists, st))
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
  if (prim::retry([&] { return ::rename(finished.c_str(), real.c_str()); }) != 0)
    return failWithErrno(errno);
  return succeed();
}

AtomicFile::AtomicFile(const fs::path &target) : target_(resolvedTarget(target)) {}

AtomicFile::AtomicFile(const fs::path &target, Mode mode)
    : target_(mode == Mode::Transfer ? target : resolvedTarget(target)), transfer_(mode == Mode::Transfer)
{
}

AtomicFile::~AtomicFile() { discard(); }

bool AtomicFile::open(mode_t newFileMode)
{
  discard();
  rule_ = {};
  bool keepMode = false;
  struct stat st{};
  const bool link = transfer_ && prim::retry([&] { return ::lstat(target_.c_str(), &st); }) == 0 && S_ISLNK(st.st_mode);
  if (!link && !existingWritable(target_, keepMode, st))
    return false;
  fs::path dir = target_.parent_path();
  prim::sweepTemporariesOnce(dir);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path candidate = prim::temporaryNameFor(target_);
    int fd = prim::retry(
        [&] { return ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, newFileMode & 07777); });
    if (fd < 0) {
      if (errno == EEXIST)
        continue;
      if (keepMode && !transfer_ && (errno == EACCES || errno == EPERM))
        return openInPlace();
      return failWithPathErrno(errno);
    }
    // Another writer's clean-up may take the name between the create and
    // the lock (it then holds the lock for a moment, or the name is gone):
    // a new name. Where the file system keeps no locks, nobody's clean-up
    // can take it either. The writer holds the lock until the file has its
    // final name.
    const int lockError = prim::tryLock(fd, prim::LockKind::Exclusive);
    if (lockError == 0 ? !prim::stillNamed(fd, candidate) : !prim::isNoLocksHere(lockError)) {
      prim::closeDescriptor(fd);
      continue;
    }
    fd_ = fd;
    temp_ = candidate;
    writeError_ = 0;
    // A replacement keeps the target's mode and group (not the in-flight
    // mark of a torn target: the new file is whole); a new file takes the
    // rule of its directory.
    if (keepMode ? !keepModeAndGroup(fd_, st) : !applyNewEntryRule(fd_, rule_ = newEntryRuleFor(dir)))
      return fail(errno);
    return succeed();
  }
  return failWithCode(KVT_ERROR_FILE_EXISTS);
}

bool AtomicFile::openInPlace()
{
  UniqueFd fd(prim::retry([&] { return ::open(target_.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK); }));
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
                          target_.string() + ": another write or read of it did not end within " +
                              std::to_string(prim::kLockWaitLimit.count() / 1000) + " s.");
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
  if (!journal->begin(fd.get(), target_))
    return false;
  fd_ = fd.release();
  journal_ = std::move(journal);
  inPlace_ = true;
  writeError_ = 0;
  return succeed();
}

bool AtomicFile::isOpen() const { return fd_ >= 0; }

int AtomicFile::fd() const { return fd_; }

bool AtomicFile::write(std::string_view data)
{
  if (fd_ < 0)
    return failWithCode(KVT_ERROR_INVALID_HANDLE);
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
  bool renamed;
  if (ifExists == IfExists::Fail) {
    renamed = moveFile(temp_, target_, IfExists::Fail);
  } else {
    renamed = prim::retry([&] { return ::rename(temp_.c_str(), target_.c_str()); }) == 0;
    if (!renamed)
      failWithErrno(errno);
  }
  if (!renamed) {
    // The error words of the rename stay as they are.
    prim::retry([&] { return ::unlink(temp_.c_str()); });
    temp_.clear();
    return false;
  }
  temp_.clear();
  if (sync == Sync::Yes)
    (void)prim::syncDirectoryOf(target_);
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

void AtomicFile::discard()
{
  // Written in place: the old contents go back while the target is open.
  if (journal_) {
    // Kept when it cannot go back: the file stays marked for its next opener.
    (void)journal_->rollBack();
    journal_.reset();
  }
  inPlace_ = false;
  // Closed first: SMB refuses to remove an open file.
  if (fd_ >= 0) {
    prim::closeDescriptor(fd_);
    fd_ = -1;
  }
  if (!temp_.empty()) {
    prim::retry([&] { return ::unlink(temp_.c_str()); });
    temp_.clear();
  }
}

bool replaceFileContents(const fs::path &target, std::string_view data, mode_t newFileMode)
{
  AtomicFile file(target);
  if (!file.open(newFileMode) || !file.write(data))
    return false;
  return file.commit();
}

bool readFileContents(const fs::path &path, std::string &out)
{
  out.clear();
  // Refuses what is not a regular file before it could block, and reads
  // under a shared lock (no in-place write meanwhile).
  UniqueFd fd(openRegularFileForReading(path));
  if (!fd.isValid())
    return false;
  char buffer[65536];
  for (;;) {
    const ssize_t n = prim::readSome(fd.get(), buffer, sizeof buffer);
    if (n < 0)
      return failWithErrno(errno);
    if (n == 0)
      break;
    out.append(buffer, static_cast<size_t>(n));
  }
  return succeed();
}

} // namespace kvt::os
