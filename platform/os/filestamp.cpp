#include "platform/os/filestamp.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <ctime>
#include <string_view>

#include "platform/os/fileprimitives.h"
#include "platform/os/mounttable.h"
#include "platform/os/oserror.h"
#include "platform/os/temporaries.h"
#include "platform/os/uniquefd.h"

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

namespace {

// The stamp of name, relative to dirFd (AT_FDCWD: a path), links followed.
std::optional<FileStamp> stampAt(int dirFd, const char *name)
{
  struct stat status{};
  if (prim::retry([&] { return ::fstatat(dirFd, name, &status, 0); }) != 0) {
    failWithPathErrno(errno);
    return std::nullopt;
  }
  succeed();
  return fileStampOf(status);
}

} // namespace

std::optional<FileStamp> fileStampAt(const std::filesystem::path &path) { return stampAt(AT_FDCWD, path.c_str()); }

DirectoryStamps::DirectoryStamps(const std::filesystem::path &dir, bool hold) : dir_(dir)
{
  if (hold)
    fd_.reset(prim::retry([&] { return ::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC); }));
}

std::optional<FileStamp> DirectoryStamps::at(const std::string &name) const
{
  if (!fd_.isValid())
    return fileStampAt(dir_ / name);
  return stampAt(fd_.get(), name.c_str());
}

std::int64_t stampClockNs()
{
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return nanoseconds(now);
}

namespace {

// File systems that keep no change time of their own (the probe below
// would find it too, at a few more round trips).
bool keepsNoChangeTime(std::string_view type)
{
  return type == "vfat" || type == "msdos" || type == "exfat" || type == "fuse.sshfs" || type == "sshfs";
}

// A day: far enough back that no clock's tick hides the change.
constexpr std::int64_t kProbeSetBackSeconds = 86400;

// Makes a probe file in dir: its write time is the file system's time now;
// true when its change time follows a status change (its write time set
// back), the file system's time in nowNs.
bool probeClock(const std::filesystem::path &dir, std::int64_t &nowNs)
{
  // As every writer into dir: the probes of processes that ended while they
  // probed, and this process's own that could not go before, go first.
  prim::sweepTemporariesOnce(dir);
  std::filesystem::path temp;
  UniqueFd probe(prim::createTemporaryFile(dir / "clock", 0600, temp));
  if (!probe.isValid())
    return false;
  struct stat made{}, setBack{};
  bool keeps = false;
  if (::fstat(probe.get(), &made) == 0) {
    timespec times[2]{};
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = made.st_mtim.tv_sec - kProbeSetBackSeconds;
    keeps = ::futimens(probe.get(), times) == 0 && ::fstat(probe.get(), &setBack) == 0 &&
            nanoseconds(setBack.st_ctim) != nanoseconds(setBack.st_mtim);
  }
  // A probe that cannot go now is a temporary of the layer's rule, removed
  // at this process's next write or probe in dir, or by a sweep once it
  // ended.
  probe.reset();
  (void)prim::removeOwnTemporary(temp);
  nowNs = nanoseconds(made.st_mtim);
  return keeps;
}

} // namespace

std::optional<std::int64_t> stampClockOffsetNs(const std::filesystem::path &dir)
{
  const auto mount = MountTable::mountOf(dir);
  if (!mount || keepsNoChangeTime(mount->type))
    return std::nullopt;
  if (!isNetworkFileSystem(mount->type) && !mount->type.starts_with("fuse"))
    return 0;
  const std::int64_t before = stampClockNs();
  std::int64_t nowNs = 0;
  if (!probeClock(dir, nowNs))
    return std::nullopt;
  return nowNs - before;
}

bool isUnchangedSince(const FileStamp &recorded, std::int64_t readNs, const FileStamp &now)
{
  return recorded == now && recorded.writeNs < readNs - kStampMarginNs;
}

} // namespace kvt::os
