/*
 * Settles the whole outcome in the constructor: it opens the lock file, then waits in take() for
 * the exclusive lock. Afterwards either the descriptor is valid and the lock held, or error_ keeps
 * the cause. reason() and fail() only turn that stored cause into text or error words.
 */
#include "platform/os/changelock.h"

#include "platform/os/fileprimitives.h"
#include "platform/os/oserror.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace kvt::os {

static_assert(std::chrono::milliseconds{120000} == prim::kLockWaitLimit, "the layer's one limit");

ChangeLock::ChangeLock(const std::filesystem::path &path, std::chrono::milliseconds limit)
    : path_(path), limit_(limit),
      fd_(prim::retry([&] { return ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600); }))
{
  take();
}

ChangeLock::ChangeLock(int directory, const std::filesystem::path &path, std::chrono::milliseconds limit)
    : path_(path), limit_(limit), fd_(prim::retry([&] {
        return ::openat(directory, path.filename().c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
      }))
{
  take();
}

void ChangeLock::take()
{
  if (!fd_.isValid()) {
    error_ = errno;
    return;
  }
  // EAGAIN here means the wait reached limit_. The holder is looked up while the descriptor is
  // still open, since the lookup goes through it; the reset then makes isHeld() false.
  if (const int err = prim::lock(fd_.get(), prim::LockKind::Exclusive, limit_); err != 0) {
    error_ = err;
    if (err == EAGAIN)
      holder_ = prim::lockHolderOf(fd_.get(), prim::LockKind::Exclusive);
    fd_.reset();
  }
}

std::string ChangeLock::reason() const
{
  // Whole seconds print as such: 120000 ms gives "120 s", 1500 ms gives "1500 ms".
  if (error_ == EAGAIN)
    return path_.string() + ": " + holder_ + " held it for " +
           (limit_.count() % 1000 == 0 ? std::to_string(limit_.count() / 1000) + " s"
                                       : std::to_string(limit_.count()) + " ms") +
           "; the change was not made.";
  return path_.string() + ": " + std::strerror(error_ != 0 ? error_ : EIO);
}

bool ChangeLock::fail() const
{
  if (error_ == EAGAIN) return failWithText(KVT_ERROR_SHARING_VIOLATION, reason());
  return failWithPathErrno(error_ != 0 ? error_ : EIO);
}

} // namespace kvt::os
