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
  const fs::path parent = target.has_parent_path() ? target.parent_path() : fs::path(".");
  // What killed builders left here goes first.
  prim::sweepTemporariesOnce(parent);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path name = prim::temporaryNameFor(target);
    if (retry([&] { return ::mkdir(name.c_str(), 0777); }) != 0) {
      if (errno == EEXIST)
        continue;
      return failWithPathErrno(errno);
    }
    UniqueFd fd(retry([&] { return ::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); }));
    if (!fd.isValid()) {
      const int err = errno;
      retry([&] { return ::rmdir(name.c_str()); });
      return failWithPathErrno(err);
    }
    // A sweep may take the fresh name between the mkdir and the lock (it
    // holds the lock while it removes): then a new name. A file system
    // that keeps no such lock keeps the directory unlocked, and no sweep
    // there can tell it from a dead one's, so none removes it.
    const int lockError = prim::lockTemporaryDirectory(fd.get());
    if (lockError == EWOULDBLOCK || !prim::stillNamed(fd.get(), name))
      continue;
    struct stat there{};
    if (retry([&] { return ::stat(target.c_str(), &there); }) == 0 && S_ISDIR(there.st_mode)) {
      // A group the user is not in stays the directory's own; the mode
      // then loses its setgid bit, as the system does.
      (void)retry([&] { return ::fchown(fd.get(), static_cast<uid_t>(-1), there.st_gid); });
      (void)retry([&] { return ::fchmod(fd.get(), there.st_mode & 07777); });
    } else if (!applyNewEntryRule(fd.get(), newEntryRuleFor(parent))) {
      // A new directory in a shared one is the team's, as any new entry.
      const int err = errno;
      retry([&] { return ::rmdir(name.c_str()); });
      return failWithPathErrno(err);
    }
    fd_ = fd.release();
    path_ = name;
    target_ = target;
    return succeed();
  }
  return failWithCode(KVT_ERROR_FILE_EXISTS);
}

bool StagingDirectory::takeTargetName()
{
  if (path_.empty())
    return failWithCode(KVT_ERROR_INVALID_HANDLE);
  // A target made since create (an empty directory) gives its group and mode.
  struct stat there{};
  if (retry([&] { return ::stat(target_.c_str(), &there); }) == 0 && S_ISDIR(there.st_mode)) {
    (void)retry([&] { return ::fchown(fd_, static_cast<uid_t>(-1), there.st_gid); });
    (void)retry([&] { return ::fchmod(fd_, there.st_mode & 07777); });
  }
  if (const int err = prim::renameDirectory(path_, target_); err != 0)
    return failWithPathErrno(err);
  path_.clear();
  prim::closeDescriptor(std::exchange(fd_, -1));
  return succeed();
}

void StagingDirectory::discard()
{
  if (fd_ >= 0) {
    prim::removeFilesIn(fd_, path_);
    const bool named = prim::stillNamed(fd_, path_);
    // Closed first: the FUSE SMB client holds an open directory busy. What
    // cannot go now goes later (temporaries.h).
    prim::closeDescriptor(std::exchange(fd_, -1));
    if (named && retry([&] { return ::rmdir(path_.c_str()); }) != 0 && errno != ENOENT)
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
