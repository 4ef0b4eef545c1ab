#include "platform/os/stagingdirectory.h"

#include "platform/os/filemode.h"
#include "platform/os/fileprimitives.h"
#include "platform/os/oserror.h"
#include "platform/os/renames.h"
#include "platform/os/temporaries.h"
#include "platform/os/uniquefd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

namespace kvt::os {

namespace fs = std::filesystem;

using prim::retry;

StagingDirectory::~StagingDirectory() { discard(); }

bool StagingDirectory::create(const fs::path &target)
{
  discard();
  // The target's directory is walked once; the staging directory is made,
  // looked at and renamed relative to the directory reached.
  if (!resolvePath(target, Access::Write, LastName::Keep, where_))
    return false;
  return createInReached(target, target.has_parent_path() ? target.parent_path() : fs::path("."));
}

bool StagingDirectory::createAt(int dirFd, const std::string &directoryText, const std::string &name)
{
  discard();
  where_ = ResolvedPath{};
  where_.directory.reset(retry([&] { return ::fcntl(dirFd, F_DUPFD_CLOEXEC, 0); }));
  if (!where_.directory.isValid())
    return failWithErrno(errno);
  where_.directoryText = directoryText;
  where_.name = name;
  return createInReached(fs::path(directoryText) / name, fs::path(directoryText));
}

bool StagingDirectory::createInReached(const fs::path &target, const fs::path &sweep)
{
  const fs::path parent(where_.directoryText);
  // What killed builders left here goes first.
  prim::sweepTemporariesOnce(sweep);
  const int at = where_.dirFd();
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = prim::temporaryNameFor(where_.name).filename().string();
    if (retry([&] { return ::mkdirat(at, name.c_str(), 0777); }) != 0) {
      if (errno == EEXIST)
        continue;
      return failWithPathErrno(errno);
    }
    UniqueFd fd(retry([&] { return ::openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); }));
    if (!fd.isValid()) {
      const int err = errno;
      retry([&] { return ::unlinkat(at, name.c_str(), AT_REMOVEDIR); });
      return failWithPathErrno(err);
    }
    // A sweep may take the fresh name between the mkdir and the lock (it
    // holds the lock while it removes): then a new name. A file system
    // that keeps no such lock keeps the directory unlocked, and no sweep
    // there can tell it from a dead one's, so none removes it.
    const int lockError = prim::lockTemporaryDirectory(fd.get());
    struct stat open{}, named{};
    if (lockError == EWOULDBLOCK || retry([&] { return ::fstat(fd.get(), &open); }) != 0 ||
        retry([&] { return ::fstatat(at, name.c_str(), &named, AT_SYMLINK_NOFOLLOW); }) != 0 ||
        open.st_dev != named.st_dev || open.st_ino != named.st_ino)
      continue;
    // It takes the place of the target: a directory that stands there
    // gives its owner, group and mode (each where the writer may set it),
    // a new one the rule of its directory, as any new entry.
    struct stat there{};
    NewEntryRule rule;
    bool ruled;
    if (retry([&] { return ::fstatat(at, where_.name.c_str(), &there, AT_SYMLINK_NOFOLLOW); }) == 0 &&
        S_ISDIR(there.st_mode))
      ruled = keepModeAndGroup(fd.get(), there);
    else
      ruled = newEntryRuleIn(where_, rule) && applyNewEntryRule(fd.get(), rule);
    if (!ruled) {
      const std::string why = lastErrorText();
      const int err = errno;
      fd.reset();
      retry([&] { return ::unlinkat(at, name.c_str(), AT_REMOVEDIR); });
      return why.empty() ? failWithPathErrno(err) : failWithText(KVT_ERROR_ACCESS_DENIED, target.string() + ": " + why);
    }
    fd_ = fd.release();
    path_ = parent / name;
    name_ = name;
    target_ = target;
    return succeed();
  }
  return failWithCode(KVT_ERROR_FILE_EXISTS);
}

bool StagingDirectory::takeTargetName()
{
  if (path_.empty())
    return failWithCode(KVT_ERROR_INVALID_HANDLE);
  // A target made since create (an empty directory) gives its owner, group
  // and mode.
  struct stat there{};
  if (retry([&] { return ::fstatat(where_.dirFd(), where_.name.c_str(), &there, AT_SYMLINK_NOFOLLOW); }) == 0 &&
      S_ISDIR(there.st_mode) && !keepModeAndGroup(fd_, there))
    return lastErrorText().empty() ? failWithErrno(errno) : false;
  if (const int err = prim::renameDirectoryAt(where_.dirFd(), name_, where_.name, path_.parent_path()); err != 0)
    return failWithPathErrno(err);
  path_.clear();
  prim::closeDescriptor(std::exchange(fd_, -1));
  return succeed();
}

void StagingDirectory::discard()
{
  if (fd_ >= 0) {
    prim::removeFilesIn(fd_, path_);
    struct stat open{}, named{};
    const bool byName = !where_.hasDirectory();
    const bool still =
        byName ? prim::stillNamed(fd_, path_)
               : retry([&] { return ::fstat(fd_, &open); }) == 0 &&
                     retry([&] { return ::fstatat(where_.dirFd(), name_.c_str(), &named, AT_SYMLINK_NOFOLLOW); }) == 0 &&
                     open.st_dev == named.st_dev && open.st_ino == named.st_ino;
    // Closed first: the FUSE SMB client holds an open directory busy. What
    // cannot go now goes later (temporaries.h).
    prim::closeDescriptor(std::exchange(fd_, -1));
    const int removed = byName ? retry([&] { return ::rmdir(path_.c_str()); })
                               : retry([&] { return ::unlinkat(where_.dirFd(), name_.c_str(), AT_REMOVEDIR); });
    if (still && removed != 0 && errno != ENOENT)
      (void)prim::removeOwnTemporary(path_);
  }
  path_.clear();
}

namespace {

// Never destroyed, so that a forked child's exit leaves its parent's
// directories; the process that made them removes them at its exit.
struct RewriteDirectories {
  std::mutex mutex;
  std::map<fs::path, std::unique_ptr<StagingDirectory>> made;
  pid_t owner = ::getpid();

  static RewriteDirectories &instance()
  {
    static RewriteDirectories *const directories = [] {
      auto *made = new RewriteDirectories;
      std::atexit([] {
        RewriteDirectories &all = instance();
        const std::lock_guard<std::mutex> lock(all.mutex);
        if (all.owner == ::getpid())
          for (auto &entry : all.made)
            entry.second->discard();
      });
      return made;
    }();
    return *directories;
  }
};

} // namespace

std::optional<fs::path> processRewriteDirectory(const fs::path &place)
{
  if (place.empty()) {
    failWithCode(KVT_ERROR_PATH_NOT_FOUND);
    return std::nullopt;
  }
  RewriteDirectories &all = RewriteDirectories::instance();
  const std::lock_guard<std::mutex> lock(all.mutex);
  const fs::path key = place.lexically_normal();
  if (const auto found = all.made.find(key); found != all.made.end()) {
    struct stat st{};
    if (retry([&] { return ::lstat(found->second->path().c_str(), &st); }) == 0 && S_ISDIR(st.st_mode)) {
      succeed();
      return found->second->path();
    }
    // Gone with the place (removed or made again): a new one.
    found->second->discard();
    all.made.erase(found);
  }
  auto staging = std::make_unique<StagingDirectory>();
  if (!staging->create(key / "rewrite"))
    return std::nullopt;
  // Private, whatever the umask: its names are fixed.
  UniqueFd fd(retry([&] { return ::open(staging->path().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); }));
  if (!fd.isValid() || retry([&] { return ::fchmod(fd.get(), 0700); }) != 0) {
    const int err = errno;
    staging->discard();
    failWithPathErrno(err);
    return std::nullopt;
  }
  const fs::path made = staging->path();
  all.made.emplace(key, std::move(staging));
  succeed();
  return made;
}

} // namespace kvt::os
