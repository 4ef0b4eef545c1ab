#include "platform/os/filestamp.h"

#include <sys/stat.h>

#include <cerrno>
#include <ctime>

#include "platform/os/oserror.h"

namespace kvt::os {

namespace {

std::int64_t nanoseconds(const timespec &t) { return std::int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec; }

} // namespace

FileStamp fileStampOf(const struct stat &status)
{
  FileStamp stamp;
  stamp.device = std::uint64_t(status.st_dev);
  stamp.inode = std::uint64_t(status.st_ino);
  stamp.size = std::int64_t(status.st_size);
  stamp.writeNs = nanoseconds(status.st_mtim);
  stamp.changeNs = nanoseconds(status.st_ctim);
  return stamp;
}

std::optional<FileStamp> fileStampAt(const std::filesystem::path &path)
{
  struct stat status{};
  if (::stat(path.c_str(), &status) != 0) {
    failWithPathErrno(errno);
    return std::nullopt;
  }
  succeed();
  return fileStampOf(status);
}

std::int64_t stampClockNs()
{
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return nanoseconds(now);
}

bool isUnchangedSince(const FileStamp &recorded, std::int64_t readNs, const FileStamp &now)
{
  return recorded == now && recorded.writeNs < readNs - kStampMarginNs;
}

} // namespace kvt::os
