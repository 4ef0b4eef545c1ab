#include "platform/os/filemode.h"

#include "platform/os/fileprimitives.h"
#include "platform/os/oserror.h"
#include "platform/os/uniquefd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace kvt::os {

using prim::retry;

bool allowOwnerToRun(const std::filesystem::path &path)
{
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0)
    return failWithErrno(errno);
  if (::chmod(path.c_str(), (info.st_mode & 07777) | S_IXUSR) != 0)
    return failWithErrno(errno);
  return true;
}

NewEntryRule newEntryRuleOf(const struct stat &directory)
{
  if (!S_ISDIR(directory.st_mode) || (directory.st_mode & S_IWGRP) == 0)
    return {};
  return {true, directory.st_gid};
}

NewEntryRule newEntryRuleFor(const std::filesystem::path &directory)
{
  struct stat st{};
  if (retry([&] { return ::stat(directory.empty() ? "." : directory.c_str(), &st); }) != 0)
    return {};
  return newEntryRuleOf(st);
}

NewEntryRule recentNewEntryRuleFor(const std::string &directory)
{
  // 1 s: a directory whose mode or group an administrator changes while
  // a copy runs shows in the copy's next second.
  constexpr std::chrono::seconds kFresh{1};
  // The rule is the directory's, whoever asks: a forked child may go on
  // with its parent's answer.
  struct Recent {
    std::string directory;
    std::chrono::steady_clock::time_point at;
    NewEntryRule rule;
  };
  thread_local Recent recent;
  const auto now = std::chrono::steady_clock::now();
  if (!recent.directory.empty() && recent.directory == directory && now - recent.at < kFresh)
    return recent.rule;
  recent.rule = newEntryRuleFor(directory);
  recent.directory = directory;
  recent.at = now;
  return recent.rule;
}

mode_t sharedMode(mode_t mode, bool directory)
{
  mode |= (mode & S_IRWXU) >> 3;
  if (directory)
    mode |= S_ISGID;
  return mode;
}

namespace {

// A file system that keeps no permission bits of its own (vfat, a share
// without them, a FUSE one that implements no mode change) refuses the
// change: the entry stays as it made it.
bool keepsNoModes(int err) { return err == EPERM || err == EOPNOTSUPP || err == ENOSYS; }

// The rule on an entry whose status is st.
bool applyTo(int fd, struct stat &st, const NewEntryRule &rule)
{
  if (st.st_gid != rule.group) {
    if (retry([&] { return ::fchown(fd, static_cast<uid_t>(-1), rule.group); }) != 0) {
      // Not a member of the directory's group: the entry stays as made,
      // so that no group the team does not share gets write access.
      if (errno == EPERM)
        return true;
      return false;
    }
    // A change of group may clear setgid; the mode is set below.
    if (retry([&] { return ::fstat(fd, &st); }) != 0)
      return false;
  }
  const mode_t now = st.st_mode & 07777;
  const mode_t wanted = sharedMode(now, S_ISDIR(st.st_mode));
  return wanted == now || retry([&] { return ::fchmod(fd, wanted); }) == 0 || keepsNoModes(errno);
}

} // namespace

bool applyNewEntryRule(int fd, const NewEntryRule &rule)
{
  if (!rule.shared)
    return true;
  struct stat st{};
  if (retry([&] { return ::fstat(fd, &st); }) != 0)
    return false;
  return applyTo(fd, st, rule);
}

bool applyNewEntryRule(const std::filesystem::path &entry, const NewEntryRule &rule)
{
  if (!rule.shared)
    return true;
  UniqueFd fd(retry([&] { return ::open(entry.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC); }));
  struct stat st{};
  if (!fd.isValid() || retry([&] { return ::fstat(fd.get(), &st); }) != 0)
    return false;
  if (S_ISLNK(st.st_mode) || st.st_uid != prim::fileSystemUid())
    return true;
  // Changed through the descriptor's /proc link: the inode looked at,
  // whatever the name says by now, and one the owner may not read as well.
  std::string self = "/proc/self/fd/" + std::to_string(fd.get());
  if (::access("/proc/self/fd", X_OK) != 0)
    self = entry.string();  // no /proc: by name, checked to be no link a moment ago
  if (st.st_gid != rule.group) {
    if (retry([&] { return ::chown(self.c_str(), static_cast<uid_t>(-1), rule.group); }) != 0)
      return errno == EPERM;
    if (retry([&] { return ::fstat(fd.get(), &st); }) != 0)
      return false;
  }
  const mode_t now = st.st_mode & 07777;
  const mode_t wanted = sharedMode(now, S_ISDIR(st.st_mode));
  return wanted == now || retry([&] { return ::chmod(self.c_str(), wanted); }) == 0 || keepsNoModes(errno);
}

bool applyNewEntryRule(const std::filesystem::path &entry)
{
  const std::filesystem::path parent = entry.parent_path();
  return applyNewEntryRule(entry, newEntryRuleFor(parent.empty() ? std::filesystem::path(".") : parent));
}

bool keepModeAndGroup(int fd, const struct stat &replaced)
{
  struct stat st{};
  if (retry([&] { return ::fstat(fd, &st); }) != 0)
    return false;
  // The owner and group of the replaced file where the writer may set them
  // (root always); otherwise its group where the user is a member of it.
  if (st.st_uid != replaced.st_uid || st.st_gid != replaced.st_gid) {
    const bool both = retry([&] { return ::fchown(fd, replaced.st_uid, replaced.st_gid); }) == 0;
    if (!both && !keepsNoModes(errno))
      return false;
    if (!both && st.st_gid != replaced.st_gid &&
        retry([&] { return ::fchown(fd, static_cast<uid_t>(-1), replaced.st_gid); }) != 0 && !keepsNoModes(errno))
      return false;
  }
  // After the change of owner, which clears the set-id bits.
  return retry([&] { return ::fchmod(fd, replaced.st_mode & 07777 & ~S_ISVTX); }) == 0 || keepsNoModes(errno);
}

} // namespace kvt::os
