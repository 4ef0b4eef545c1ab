#include "platform/os/renames.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/os/fileprimitives.h"
#include "platform/os/processstamp.h"
#include "platform/os/refusedcalls.h"

namespace kvt::os::prim {

// ---- Renames -----------------------------------------------------------

namespace {

// Makes call (a rename or removal of name) again while a share holds name
// busy; replacing: a rename over name, whose EEXIST for a file is that.
template <typename Call>
int whileHeldOpen(const std::filesystem::path &name, bool replacing, Call call)
{
  std::chrono::steady_clock::time_point end{};
  std::chrono::milliseconds pause{1};
  for (;;) {
    if (retry(call) == 0)
      return 0;
    const int err = errno;
    struct stat st{};
    const bool busy = err == EBUSY || (replacing && err == EEXIST && retry([&] { return ::lstat(name.c_str(), &st); }) == 0 &&
                                       !S_ISDIR(st.st_mode));
    if (!busy)
      return err;
    const auto now = std::chrono::steady_clock::now();
    if (end == std::chrono::steady_clock::time_point{}) {
      if (!mayBeSharedBetweenMachines(name.has_parent_path() ? name.parent_path() : std::filesystem::path(".")))
        return err;
      end = now + kLockWaitLimit;
    } else if (now >= end) {
      return err;
    }
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(200));
  }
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
      retry([&] { return ::unlink(from.c_str()); });
      return 0;
    }
    if (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP)
      return errno;
    noteRefused(device, Refused::HardLinks);
  }
  // Neither is supported here: test, then rename; the best this file system allows.
  if (retry([&] { return ::lstat(to.c_str(), &st); }) == 0)
    return EEXIST;
  return whileHeldOpen(to, false, [&] { return ::rename(from.c_str(), to.c_str()); });
}

int renameFile(const std::filesystem::path &from, const std::filesystem::path &to)
{
  return whileHeldOpen(to, true, [&] { return ::rename(from.c_str(), to.c_str()); });
}

int removeFile(const std::filesystem::path &path)
{
  return whileHeldOpen(path, false, [&] { return ::unlink(path.c_str()); });
}

int removeDirectory(const std::filesystem::path &path)
{
  return whileHeldOpen(path, false, [&] { return ::rmdir(path.c_str()); });
}

} // namespace kvt::os::prim
