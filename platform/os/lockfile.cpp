#include "platform/os/lockfile.h"

#include "platform/os/filemode.h"
#include "platform/os/fileprimitives.h"
#include "platform/os/oserror.h"
#include "platform/os/uniquefd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace kvt::os {

namespace fs = std::filesystem;

LockFile::~LockFile()
{
  if (isHeld())
    release();
}

LockFile::LockFile(LockFile &&other) noexcept
    : path_(std::move(other.path_)), fd_(std::exchange(other.fd_, -1))
{
}

LockFile &LockFile::operator=(LockFile &&other) noexcept
{
  if (this != &other) {
    if (isHeld())
      release();
    path_ = std::move(other.path_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

bool LockFile::acquire(const fs::path &path)
{
  if (isHeld())
    return failWithCode(KVT_ERROR_INVALID_PARAMETER);
  // Between the creation and the lock another process may take the fresh
  // file for a leftover and remove it; the file at the path is then not
  // ours, and the creation is tried again.
  for (int attempt = 0; attempt < 5; ++attempt) {
    UniqueFd fd(prim::retry([&] { return ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666); }));
    if (!fd.isValid())
      return failWithPathErrno(errno);
    const int err = prim::tryLock(fd.get(), prim::LockKind::Exclusive);
    if (err != 0 && err != EAGAIN) {
      prim::retry([&] { return ::unlink(path.c_str()); });
      return failWithErrno(err);
    }
    if (err == 0 && prim::sameFile(fd.get(), path)) {
      // In a shared directory the team's other members may take it for a
      // leftover and remove it as its owner would.
      if (!applyNewEntryRule(fd.get(), newEntryRuleFor(path.has_parent_path() ? path.parent_path() : fs::path(".")))) {
        const int ruleError = errno;
        prim::retry([&] { return ::unlink(path.c_str()); });
        return failWithErrno(ruleError);
      }
      path_ = path;
      fd_ = fd.release();
      return succeed();
    }
  }
  return failWithCode(KVT_ERROR_FILE_EXISTS);
}

bool LockFile::release()
{
  if (!isHeld())
    return failWithCode(KVT_ERROR_INVALID_HANDLE);
  // Removed while still locked, so that nobody sees it unlocked first.
  bool removed = true;
  int err = 0;
  if (prim::sameFile(fd_, path_) && prim::retry([&] { return ::unlink(path_.c_str()); }) != 0) {
    removed = false;
    err = errno;
  }
  prim::closeDescriptor(fd_);
  fd_ = -1;
  return removed ? succeed() : failWithErrno(err);
}

LockFile::State LockFile::state(const fs::path &path)
{
  UniqueFd fd(prim::retry([&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW); }));
  if (!fd.isValid()) {
    if (errno == ENOENT) {
      succeed();
      return State::Absent;
    }
    // A lock file that cannot even be opened is treated as held.
    failWithErrno(errno);
    return State::Held;
  }
  struct flock lock{};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  if (prim::retry([&] { return ::fcntl(fd.get(), F_OFD_GETLK, &lock); }) != 0) {
    failWithErrno(errno);
    return State::Held;
  }
  succeed();
  return lock.l_type == F_UNLCK ? State::Leftover : State::Held;
}

std::optional<LockFile::Holder> LockFile::holder(const fs::path &path)
{
  struct stat st{};
  if (prim::retry([&] { return ::lstat(path.c_str(), &st); }) != 0) {
    failWithPathErrno(errno);
    return std::nullopt;
  }
  succeed();
  return Holder{st.st_uid, st.st_mtim.tv_sec};
}

bool LockFile::removeIfLeftover(const fs::path &path)
{
  for (int attempt = 0; attempt < 5; ++attempt) {
    // A write lock keeps a second remover out while this one checks and
    // removes. A lock file of another user that is not writable here is
    // probed with a read lock, which a holder's write lock refuses as well.
    UniqueFd fd(prim::retry([&] { return ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW); }));
    prim::LockKind type = prim::LockKind::Exclusive;
    if (!fd.isValid() && errno == EACCES) {
      fd.reset(prim::retry([&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW); }));
      type = prim::LockKind::Shared;
    }
    if (!fd.isValid()) {
      if (errno == ENOENT)
        return succeed();
      return failWithErrno(errno);
    }
    const int err = prim::tryLock(fd.get(), type);
    if (err == EAGAIN)
      return failWithCode(KVT_ERROR_SHARING_VIOLATION);
    if (err != 0)
      return failWithErrno(err);
    if (!prim::sameFile(fd.get(), path))
      continue;   // replaced meanwhile: look at the new file
    if (prim::retry([&] { return ::unlink(path.c_str()); }) != 0 && errno != ENOENT)
      return failWithErrno(errno);
    return succeed();
  }
  return failWithCode(KVT_ERROR_SHARING_VIOLATION);
}

} // namespace kvt::os
