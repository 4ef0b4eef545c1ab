#include "platform/os/renames.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/os/fileprimitives.h"
#include "platform/os/processstamp.h"
#include "platform/os/refusedcalls.h"
#include "platform/os/temporarynames.h"

namespace kvt::os::prim {

// ---- Renames -----------------------------------------------------------

namespace {

// Makes call (a rename or removal on a share) again while busy(errno) says
// the share holds a name busy; shared() tells, once, whether the directory
// is on a share at all.
template <typename Shared, typename Busy, typename Call>
int whileBusy(Shared shared, Busy busy, Call call)
{
  std::chrono::steady_clock::time_point end{};
  std::chrono::milliseconds pause{1};
  for (;;) {
    if (retry(call) == 0)
      return 0;
    const int err = errno;
    if (!busy(err))
      return err;
    const auto now = std::chrono::steady_clock::now();
    if (end == std::chrono::steady_clock::time_point{}) {
      if (!shared())
        return err;
      end = now + kLockWaitLimit;
    } else if (now >= end) {
      return err;
    }
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(200));
  }
}

// whileBusy on the share that holds name.
template <typename Busy, typename Call>
int whileHeldOpen(const std::filesystem::path &name, Busy busy, Call call)
{
  return whileBusy(
      [&] { return mayBeSharedBetweenMachines(name.has_parent_path() ? name.parent_path() : std::filesystem::path(".")); },
      busy, call);
}

// whileBusy for a call relative to a directory's descriptor: the share is
// the one that holds that directory.
template <typename Busy, typename Call>
int whileHeldOpenAt(int dirFd, Busy busy, Call call)
{
  return whileBusy([&] { return mayBeSharedBetweenMachines(dirFd); }, busy, call);
}

bool isBusy(int err) { return err == EBUSY; }

// Whether the caller may make a file in dir: 0, or the errno of the
// refusal. The mode bits are asked first; a FUSE client that leaves the
// checks to its server (the SMB client) passes every such question, so a
// file of this process's is then made there and removed again.
int mayCreateIn(const std::filesystem::path &dir)
{
  if (retry([&] { return ::faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS); }) != 0)
    return errno;
  const std::filesystem::path probe = temporaryNameFor(dir / "probe");
  const int fd = retry([&] { return ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600); });
  if (fd < 0)
    return errno == EEXIST ? 0 : errno;
  (void)closeDescriptor(fd);
  // One that cannot go now is a temporary of the layer's rule: a sweep
  // removes it once this process has ended.
  (void)removeFile(probe);
  return 0;
}

// Whether the rename over replaced failed with err because another client
// holds it open: EBUSY, or EEXIST where the caller may write its
// directory. The FUSE SMB client answers EEXIST as well where the server
// refuses the rename (a directory of another account's that the server's
// mask left 2755), which no wait makes go: refusal then receives why, once.
bool isReplacedFileBusy(int err, const std::filesystem::path &replaced, int &refusal, bool &asked)
{
  struct stat st{};
  if (isBusy(err))
    return true;
  if (err != EEXIST || retry([&] { return ::lstat(replaced.c_str(), &st); }) != 0 || S_ISDIR(st.st_mode))
    return false;
  if (!asked) {
    asked = true;
    refusal = mayCreateIn(replaced.has_parent_path() ? replaced.parent_path() : std::filesystem::path("."));
  }
  return refusal == 0;
}

// EACCES of the SMB client for a directory with a file open in it, where
// the caller may change the directory that holds it (so that it is no
// refusal).
bool isDirectoryBusy(int err, const std::filesystem::path &directory)
{
  if (isBusy(err))
    return true;
  if (err != EACCES)
    return false;
  const std::filesystem::path parent = directory.has_parent_path() ? directory.parent_path() : ".";
  struct stat st{};
  return retry([&] { return ::lstat(directory.c_str(), &st); }) == 0 && S_ISDIR(st.st_mode) &&
         retry([&] { return ::faccessat(AT_FDCWD, parent.c_str(), W_OK | X_OK, AT_EACCESS); }) == 0 &&
         onFuseSmbClient(parent.string());
}

// A rename of a file or directory, made again while the share holds its
// source busy; a target that stands is no busy name.
int renameWhileSourceBusy(const std::filesystem::path &from, const std::filesystem::path &to)
{
  return whileHeldOpen(
      to, [&](int err) { return isDirectoryBusy(err, from); }, [&] { return ::rename(from.c_str(), to.c_str()); });
}

} // namespace

int renameNoReplace(const std::filesystem::path &from, const std::filesystem::path &to)
{
  const dev_t device = deviceOfDirectory(to.has_parent_path() ? to.parent_path().native() : std::string("."));
  if (!isRefused(device, Refused::RenameNoReplace)) {
    if (retry([&] { return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE); }) == 0)
      return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
      return errno;
    noteRefused(device, Refused::RenameNoReplace);
  }
  struct stat st{};
  if (!isRefused(device, Refused::HardLinks) && retry([&] { return ::lstat(from.c_str(), &st); }) == 0 &&
      !S_ISDIR(st.st_mode)) {
    if (retry([&] { return ::link(from.c_str(), to.c_str()); }) == 0) {
      (void)removeFile(from);
      return 0;
    }
    if (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP)
      return errno;
    noteRefused(device, Refused::HardLinks);
  }
  // Neither is supported here: test, then rename; the best this file system allows.
  if (retry([&] { return ::lstat(to.c_str(), &st); }) == 0)
    return EEXIST;
  return renameWhileSourceBusy(from, to);
}

int renameFile(const std::filesystem::path &from, const std::filesystem::path &to)
{
  int refusal = 0;
  bool asked = false;
  const int err = whileHeldOpen(
      to, [&](int e) { return isReplacedFileBusy(e, to, refusal, asked); },
      [&] { return ::rename(from.c_str(), to.c_str()); });
  // A refused write into the directory is told as what it is, not as a
  // name that stands there.
  return err == EEXIST && refusal != 0 ? refusal : err;
}

int removeFile(const std::filesystem::path &path)
{
  return whileHeldOpen(path, isBusy, [&] { return ::unlink(path.c_str()); });
}

int removeFileAt(int dirFd, const std::string &name, const std::filesystem::path &dir)
{
  return whileHeldOpen(dir / name, isBusy, [&] { return ::unlinkat(dirFd, name.c_str(), 0); });
}

int removeDirectory(const std::filesystem::path &path)
{
  return whileHeldOpen(
      path, [&](int err) { return isDirectoryBusy(err, path); }, [&] { return ::rmdir(path.c_str()); });
}

namespace {

// mayCreateIn for the directory open on dirFd.
int mayCreateInAt(int dirFd)
{
  if (retry([&] { return ::faccessat(dirFd, ".", W_OK | X_OK, AT_EACCESS); }) != 0)
    return errno;
  const std::string probe = temporaryNameFor("probe").filename().string();
  const int fd = retry(
      [&] { return ::openat(dirFd, probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600); });
  if (fd < 0)
    return errno == EEXIST ? 0 : errno;
  (void)closeDescriptor(fd);
  (void)retry([&] { return ::unlinkat(dirFd, probe.c_str(), 0); });
  return 0;
}

// isReplacedFileBusy relative to the directory open on dirFd.
bool isReplacedFileBusyAt(int err, int dirFd, const std::string &replaced, int &refusal, bool &asked)
{
  struct stat st{};
  if (isBusy(err))
    return true;
  if (err != EEXIST || retry([&] { return ::fstatat(dirFd, replaced.c_str(), &st, AT_SYMLINK_NOFOLLOW); }) != 0 ||
      S_ISDIR(st.st_mode))
    return false;
  if (!asked) {
    asked = true;
    refusal = mayCreateInAt(dirFd);
  }
  return refusal == 0;
}

} // namespace

int renameFileAt(int dirFd, const std::string &from, const std::string &to)
{
  int refusal = 0;
  bool asked = false;
  const int err = whileHeldOpenAt(
      dirFd, [&](int e) { return isReplacedFileBusyAt(e, dirFd, to, refusal, asked); },
      [&] { return ::renameat(dirFd, from.c_str(), dirFd, to.c_str()); });
  return err == EEXIST && refusal != 0 ? refusal : err;
}

int renameDirectoryAt(int dirFd, const std::string &from, const std::string &to, const std::filesystem::path &dir)
{
  return whileHeldOpenAt(
      dirFd, [&](int err) { return isDirectoryBusy(err, dir / from); },
      [&] { return ::renameat(dirFd, from.c_str(), dirFd, to.c_str()); });
}

int removeDirectoryAt(int dirFd, const std::string &name, const std::filesystem::path &dir)
{
  return whileHeldOpenAt(
      dirFd, [&](int err) { return isDirectoryBusy(err, dir / name); },
      [&] { return ::unlinkat(dirFd, name.c_str(), AT_REMOVEDIR); });
}

int renameNoReplaceAt(int dirFd, const std::string &from, const std::string &to)
{
  struct stat st{};
  if (retry([&] { return ::fstat(dirFd, &st); }) != 0)
    return errno;
  const dev_t device = st.st_dev;
  if (!isRefused(device, Refused::RenameNoReplace)) {
    if (retry([&] { return ::renameat2(dirFd, from.c_str(), dirFd, to.c_str(), RENAME_NOREPLACE); }) == 0)
      return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
      return errno;
    noteRefused(device, Refused::RenameNoReplace);
  }
  if (!isRefused(device, Refused::HardLinks) &&
      retry([&] { return ::fstatat(dirFd, from.c_str(), &st, AT_SYMLINK_NOFOLLOW); }) == 0 && !S_ISDIR(st.st_mode)) {
    if (retry([&] { return ::linkat(dirFd, from.c_str(), dirFd, to.c_str(), 0); }) == 0) {
      (void)whileHeldOpenAt(dirFd, isBusy, [&] { return ::unlinkat(dirFd, from.c_str(), 0); });
      return 0;
    }
    if (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP)
      return errno;
    noteRefused(device, Refused::HardLinks);
  }
  // Neither is supported here: test, then rename; the best this file system allows.
  if (retry([&] { return ::fstatat(dirFd, to.c_str(), &st, AT_SYMLINK_NOFOLLOW); }) == 0)
    return EEXIST;
  return whileHeldOpenAt(dirFd, isBusy, [&] { return ::renameat(dirFd, from.c_str(), dirFd, to.c_str()); });
}

} // namespace kvt::os::prim
