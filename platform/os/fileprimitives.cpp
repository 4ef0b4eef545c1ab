#include "platform/os/fileprimitives.h"

#include <fcntl.h>
#include <unistd.h>

#include "platform/os/uniquefd.h"

namespace kvt::os::prim {

// ---- Interrupted calls -------------------------------------------------

int closeDescriptor(int fd)
{
  if (::close(fd) == 0 || errno == EINTR)
    return 0;
  return errno;
}

bool writeAll(int fd, const void *data, std::size_t size)
{
  const char *bytes = static_cast<const char *>(data);
  for (std::size_t done = 0; done < size;) {
    const ssize_t n = retry([&] { return ::write(fd, bytes + done, size - done); });
    if (n < 0)
      return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool pwriteAll(int fd, const void *data, std::size_t size, off_t offset)
{
  const char *bytes = static_cast<const char *>(data);
  for (std::size_t done = 0; done < size;) {
    const ssize_t n = retry([&] { return ::pwrite(fd, bytes + done, size - done, offset + off_t(done)); });
    if (n < 0)
      return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

ssize_t readSome(int fd, void *buffer, std::size_t size)
{
  return retry([&] { return ::read(fd, buffer, size); });
}

// ---- Identity and private directories ----------------------------------

// ---- Locks -------------------------------------------------------------

// ---- Durability --------------------------------------------------------

bool syncDirectoryFd(int dirFd)
{
  return retry([&] { return ::fsync(dirFd); }) == 0 || errno == EINVAL;
}

bool syncDirectory(const std::filesystem::path &dir)
{
  UniqueFd fd(retry([&] { return ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
  return fd.isValid() && syncDirectoryFd(fd.get());
}

bool syncDirectoryOf(const std::filesystem::path &file)
{
  const std::filesystem::path dir = file.parent_path();
  return syncDirectory(dir.empty() ? std::filesystem::path(".") : dir);
}

// ---- Opening files -----------------------------------------------------

} // namespace kvt::os::prim
