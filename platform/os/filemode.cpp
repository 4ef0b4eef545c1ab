#include "platform/os/filemode.h"

#include "platform/os/fileprimitives.h"
#include "platform/os/oserror.h"
#include "platform/os/refusedcalls.h"
#include "platform/os/uniquefd.h"
#include "platform/os/username.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <utility>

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

const TeamRuleRow &teamRuleFor(EntryKind entry, bool sharedDirectory, bool rootInOthers)
{
  for (const TeamRuleRow &row : teamRule)
    if (row.entry == entry &&
        (entry == EntryKind::Replacement || (row.sharedDirectory == sharedDirectory && row.rootInOthers == rootInOthers)))
      return row;
  return teamRule[0];
}

bool isNotAllowedHere(int err) { return err == EPERM || err == EACCES || err == EOPNOTSUPP || err == ENOSYS; }

NewEntryRule newEntryRuleOf(const struct stat &directory)
{
  if (!S_ISDIR(directory.st_mode))
    return {};
  return newEntryRuleOf(directory, prim::fileSystemUid());
}

NewEntryRule newEntryRuleOf(const struct stat &directory, uid_t writer)
{
  if (!S_ISDIR(directory.st_mode))
    return {};
  const bool shared = (directory.st_mode & S_IWGRP) != 0;
  const bool rootInOthers = writer == 0 && directory.st_uid != 0;
  const TeamRuleRow &row = teamRuleFor(EntryKind::New, shared, rootInOthers);
  NewEntryRule rule;
  rule.shared = row.mode == Source::SharedBits;
  if (row.group == Source::Directory)
    rule.group = directory.st_gid;
  if (row.owner == Source::Directory)
    rule.owner = directory.st_uid;
  if (!rule.changesAnything())
    return {};
  return rule;
}

NewEntryRule newEntryRuleFor(const std::filesystem::path &directory)
{
  struct stat st{};
  if (retry([&] { return ::stat(directory.empty() ? "." : directory.c_str(), &st); }) != 0)
    return {};
  return newEntryRuleOf(st);
}

NewEntryRule heldEntryRuleOf(const struct stat &directory)
{
  NewEntryRule rule = newEntryRuleOf(directory);
  rule.owner = static_cast<uid_t>(-1);
  if (!rule.shared)
    return {};
  return rule;
}

mode_t sharedMode(mode_t mode, bool directory)
{
  mode |= (mode & S_IRWXU) >> 3;
  if (directory)
    mode |= S_ISGID;
  return mode;
}

namespace {

// The calls that change an entry: on its descriptor, or by a name for a
// descriptor opened with O_PATH.
struct Changer {
  int fd;
  std::string byName;  // empty: fchown and fchmod on fd
  int chown(uid_t owner, gid_t group) const
  {
    return retry([&] { return byName.empty() ? ::fchown(fd, owner, group) : ::chown(byName.c_str(), owner, group); });
  }
  int chmod(mode_t mode) const
  {
    return retry([&] { return byName.empty() ? ::fchmod(fd, mode) : ::chmod(byName.c_str(), mode); });
  }
};

struct Wanted {
  uid_t owner = static_cast<uid_t>(-1);  // -1: as it is
  gid_t group = static_cast<gid_t>(-1);
  // The mode, from the entry's after its owner and group are set (a change
  // of owner or group may clear set-id bits).
  mode_t (*mode)(const struct stat &now, mode_t given) = nullptr;
  mode_t given = 0;
  bool modeNeedsGroup = false;  // no mode change where the group could not be set
};

std::string octal(mode_t mode)
{
  char text[16];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

// The one place where owner, group and mode are set: each change the
// writer may not make (isNotAllowedHere) is left and the rest goes on, in
// the order owner, group, mode. Refused changes of owner and mode are
// remembered for the device and writer.
thread_local std::optional<RefusedWidening> tRefusedWidening;

bool settle(const Changer &entry, struct stat &st, const Wanted &wanted)
{
  tRefusedWidening.reset();
  const dev_t device = st.st_dev;
  const uid_t writer = prim::fileSystemUid();
  bool changed = false;
  bool groupSet = wanted.group == static_cast<gid_t>(-1) || st.st_gid == wanted.group;
  if (wanted.owner != static_cast<uid_t>(-1) && st.st_uid != wanted.owner &&
      !prim::isRefusedTo(device, writer, prim::Refused::OwnerChange)) {
    if (entry.chown(wanted.owner, groupSet ? static_cast<gid_t>(-1) : wanted.group) == 0) {
      changed = true;
      groupSet = true;
    } else if (isNotAllowedHere(errno)) {
      prim::noteRefusedTo(device, writer, prim::Refused::OwnerChange);
    } else {
      return false;
    }
  }
  bool groupRefused = false;
  if (!groupSet) {
    if (entry.chown(static_cast<uid_t>(-1), wanted.group) == 0)
      changed = true;
    else if (isNotAllowedHere(errno))
      groupRefused = true;
    else
      return false;
  }
  if (changed && retry([&] { return ::fstat(entry.fd, &st); }) != 0)
    return false;
  if (!wanted.mode || (wanted.modeNeedsGroup && groupRefused))
    return true;
  const mode_t now = st.st_mode & 07777;
  const mode_t mode = wanted.mode(st, wanted.given);
  if (mode == now)
    return true;
  // A file that would stay wider than asked is never left so: only a
  // widening may be skipped where such changes were refused before.
  const bool narrows = (now & ~mode) != 0;
  if (!narrows && prim::isRefusedTo(device, writer, prim::Refused::ModeChange))
    return true;
  if (entry.chmod(mode) == 0)
    return true;
  const int err = errno;
  if (!isNotAllowedHere(err))
    return false;
  if (narrows)
    return failWithText(KVT_ERROR_ACCESS_DENIED,
                        "not written, because the permissions of the new file could not be narrowed from " +
                            octal(now) + " to " + octal(mode) + " (fchmod: " + std::strerror(err) +
                            "), so others could read or write it.");
  prim::noteRefusedTo(device, writer, prim::Refused::ModeChange);
  tRefusedWidening = RefusedWidening{now, mode, err};
  return true;
}

Wanted wantedOf(const NewEntryRule &rule)
{
  Wanted wanted;
  wanted.owner = rule.owner;
  if (rule.shared || rule.owner != static_cast<uid_t>(-1))
    wanted.group = rule.group;
  if (rule.shared) {
    wanted.mode = [](const struct stat &now, mode_t) { return sharedMode(now.st_mode & 07777, S_ISDIR(now.st_mode)); };
    wanted.modeNeedsGroup = true;
  }
  return wanted;
}

} // namespace

std::optional<RefusedWidening> takeRefusedWidening() { return std::exchange(tRefusedWidening, std::nullopt); }

std::string refusedWideningText(const std::filesystem::path &file, const RefusedWidening &refused)
{
  return file.string() + ": kept at " + octal(refused.kept) + "; " + octal(refused.asked) +
         " was refused: fchmod: " + std::strerror(refused.err) +
         ". Later new files on that file system are left as they are made, until the program ends.";
}

bool applyNewEntryRule(int fd, const NewEntryRule &rule)
{
  if (!rule.changesAnything())
    return true;
  struct stat st{};
  if (retry([&] { return ::fstat(fd, &st); }) != 0)
    return false;
  return settle(Changer{fd, {}}, st, wantedOf(rule));
}

bool applyNewEntryRule(const std::filesystem::path &entry, const NewEntryRule &rule)
{
  if (!rule.changesAnything())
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
  return settle(Changer{fd.get(), self}, st, wantedOf(rule));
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
  Wanted wanted;
  wanted.owner = replaced.st_uid;
  wanted.group = replaced.st_gid;
  // Set after the change of owner, which clears the set-id bits; without
  // the in-flight mark of a torn file.
  wanted.mode = [](const struct stat &, mode_t given) { return given; };
  wanted.given = replaced.st_mode & 07777 & ~S_ISVTX;
  return settle(Changer{fd, {}}, st, wanted);
}

// ---- Links ---------------------------------------------------------------

bool mayFollowLink(const struct stat &link, const struct stat &directory)
{
  if ((directory.st_mode & (S_IWGRP | S_IWOTH)) == 0)
    return true;
  return link.st_uid == prim::fileSystemUid() || link.st_uid == 0;
}

bool refuseLink(const std::filesystem::path &link, const struct stat &status, const std::filesystem::path &directory,
                Access access)
{
  const bool read = access == Access::Read;
  return failWithText(KVT_ERROR_ACCESS_DENIED,
                      link.string() + (read ? ": not read" : ": not written") +
                          ", because it is a symbolic link of user " + userName(status.st_uid) + " in " +
                          directory.string() + ", which others may write, so it may have been planted to send this " +
                          (read ? "read to another file" : "write elsewhere") + ". Remove the link, or let its owner " +
                          (read ? "read" : "write") + " the file.");
}

bool failReplacing(int dirFd, const std::string &name, const std::filesystem::path &target,
                   const std::filesystem::path &directory, int err)
{
  struct stat link{};
  if ((err == EPERM || err == EACCES) &&
      retry([&] { return ::fstatat(dirFd, name.c_str(), &link, AT_SYMLINK_NOFOLLOW); }) == 0 &&
      S_ISLNK(link.st_mode) && link.st_uid != prim::fileSystemUid())
    return refuseLink(target, link, directory);
  return failWithErrno(err);
}

} // namespace kvt::os
