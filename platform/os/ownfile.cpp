/*
 * Opens a file by name below a directory that is already open, and judges it through fstat on the
 * descriptor just opened. The descriptor is handed out only if that test passes, so renaming
 * another file over the name meanwhile cannot change which file was judged.
 */
#include "platform/os/ownfile.h"

#include "platform/os/fileprimitives.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace kvt::os::prim {

bool isOwnSingleLinkFile(const struct stat &st)
{
  // Mode 0644 passes here, 0664 fails on its group write bit.
  return S_ISREG(st.st_mode) && st.st_uid == fileSystemUid() && st.st_nlink == 1 &&
         (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

UniqueFd openOwnFileAt(int dirFd, const std::string &name, int flags, std::string *why)
{
  // O_NONBLOCK: a FIFO planted under the name is refused, not waited on.
  UniqueFd fd(retry([&] { return ::openat(dirFd, name.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY); }));
  if (!fd.isValid()) {
    // Kept first, since building the message may change errno, which the caller reads.
    const int err = errno;
    if (why && err != ENOENT)
      *why = name + ": cannot be opened without following a link (" + std::strerror(err) + ")";
    errno = err;
    return fd;
  }
  struct stat st{};
  if (retry([&] { return ::fstat(fd.get(), &st); }) != 0) {
    const int err = errno;
    if (why)
      *why = name + ": cannot be examined (" + std::strerror(err) + ")";
    errno = err;
    return {};
  }
  if (!isOwnSingleLinkFile(st)) {
    if (why)
      *why = name + ": not a regular file of the user's own with one link, or others may write it";
    errno = EACCES;
    return {};
  }
  // The flag was for the open alone; the caller gets a descriptor whose reads and writes block as
  // usual.
  const int status = retry([&] { return ::fcntl(fd.get(), F_GETFL); });
  if (status < 0 || retry([&] { return ::fcntl(fd.get(), F_SETFL, status & ~O_NONBLOCK); }) != 0)
    return {};
  return fd;
}

} // namespace kvt::os::prim
