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
  const bool shared = (directory.st_mode & S_IWGRP) != 0;
  const bool rootInOthers = prim::fileSystemUid() == 0 && directory.st_uid != 0;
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

NewEntryRule heldEntryRuleFor(const std::filesystem::path &directory)
{
  NewEntryRule rule = newEntryRuleFor(directory);
  rule.owner = static_cast<uid_t>(-1);
  if (!rule.shared)
    return {};
  return rule;
}

namespace {

// 1 s: a directory whose mode, group or links an administrator changes
// while a copy runs shows in the copy's next second.
constexpr std::chrono::seconds kFresh{1};

// What a thread learned last of a few directories it writes in, for this
// writer: N files into one directory, or into a few in turn (a transfer's
// books and shelves), cost one walk of its links and one stat.
struct RecentDirectory {
  std::string directory;
  uid_t writer = 0;
  bool linksChecked = false;
  std::chrono::steady_clock::time_point linksAt;
  bool ruleKnown = false;
  std::chrono::steady_clock::time_point ruleAt;
  NewEntryRule rule;
};

// The rule and the links are the directory's and the writer's: a forked
// child, or a thread that switched its file-system ids, finds its own.
RecentDirectory &recentDirectory(std::string_view directory, uid_t writer)
{
  constexpr std::size_t kKept = 4;
  thread_local std::array<RecentDirectory, kKept> recent;
  thread_local std::size_t next = 0;
  for (RecentDirectory &entry : recent)
    if (entry.writer == writer && entry.directory == directory)
      return entry;
  RecentDirectory &entry = recent[next];
  next = (next + 1) % kKept;
  entry = RecentDirectory{};
  entry.directory.assign(directory);
  entry.writer = writer;
  return entry;
}

// The directory part of path as text ("." for none, "/" for the root):
// the key of the links walked for it.
std::string_view directoryText(const std::filesystem::path &path)
{
  const std::string &text = path.native();
  const std::size_t slash = text.rfind('/');
  if (slash == std::string::npos)
    return ".";
  return slash == 0 ? std::string_view("/") : std::string_view(text).substr(0, slash);
}

const NewEntryRule &recentRule(RecentDirectory &entry, std::chrono::steady_clock::time_point now)
{
  if (!entry.ruleKnown || now - entry.ruleAt >= kFresh) {
    entry.rule = newEntryRuleFor(entry.directory.empty() ? std::string(".") : entry.directory);
    entry.ruleKnown = true;
    entry.ruleAt = now;
  }
  return entry.rule;
}

bool checkDirectoryLinks(const std::filesystem::path &path);

bool recentLinksMayBeFollowed(RecentDirectory &entry, const std::filesystem::path &path,
                              std::chrono::steady_clock::time_point now)
{
  if (entry.linksChecked && now - entry.linksAt < kFresh)
    return true;
  if (!checkDirectoryLinks(path))
    return false;
  entry.linksChecked = true;
  entry.linksAt = now;
  return true;
}

} // namespace

NewEntryRule recentNewEntryRuleFor(const std::string &directory)
{
  return recentRule(recentDirectory(directory.empty() ? std::string_view(".") : directory, prim::fileSystemUid()),
                    std::chrono::steady_clock::now());
}

bool recentRuleForNewFile(const std::filesystem::path &path, NewEntryRule &rule)
{
  RecentDirectory &entry = recentDirectory(directoryText(path), prim::fileSystemUid());
  const auto now = std::chrono::steady_clock::now();
  if (!recentLinksMayBeFollowed(entry, path, now))
    return false;
  rule = recentRule(entry, now);
  return true;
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
bool settle(const Changer &entry, struct stat &st, const Wanted &wanted)
{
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

bool failReplacing(const std::filesystem::path &target, int err)
{
  struct stat link{};
  struct stat directory{};
  const std::filesystem::path dir = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
  if ((err == EPERM || err == EACCES) && retry([&] { return ::lstat(target.c_str(), &link); }) == 0 &&
      S_ISLNK(link.st_mode) && link.st_uid != prim::fileSystemUid() &&
      retry([&] { return ::stat(dir.c_str(), &directory); }) == 0)
    return refuseLink(target, link, dir);
  return failWithErrno(err);
}

namespace {

// 40 hops, as the kernel follows at most.
constexpr int kMostLinkHops = 40;

bool checkDirectoryLinks(const std::filesystem::path &path)
{
  namespace fs = std::filesystem;
  fs::path at = path.has_root_path() ? path.root_path() : fs::path(".");
  for (const fs::path &part : path.relative_path().parent_path()) {
    if (part.empty() || part == ".")
      continue;
    const fs::path next = at / part;
    struct stat link{};
    if (retry([&] { return ::lstat(next.c_str(), &link); }) == 0 && S_ISLNK(link.st_mode)) {
      struct stat directory{};
      if (retry([&] { return ::stat(at.c_str(), &directory); }) != 0)
        return failWithPathErrno(errno);
      if (!mayFollowLink(link, directory))
        return refuseLink(next, link, at);
    }
    at = next;
  }
  return true;
}

} // namespace

bool directoryLinksMayBeFollowed(const std::filesystem::path &path)
{
  return recentLinksMayBeFollowed(recentDirectory(directoryText(path), prim::fileSystemUid()), path,
                                  std::chrono::steady_clock::now());
}

bool resolveLinksToWrite(const std::filesystem::path &target, std::filesystem::path &resolved)
{
  namespace fs = std::filesystem;
  if (!directoryLinksMayBeFollowed(target))
    return false;
  fs::path at = target;
  for (int hop = 0; hop < kMostLinkHops; ++hop) {
    // The link is looked at and read through one descriptor: one swapped
    // in meanwhile cannot lend another's target to the writer's owner.
    const UniqueFd handle(retry([&] { return ::open(at.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC); }));
    struct stat link{};
    if (!handle.isValid() || retry([&] { return ::fstat(handle.get(), &link); }) != 0 || !S_ISLNK(link.st_mode)) {
      // A link that leads nowhere makes no file: the name it holds may
      // have been chosen to create one where the writer would not.
      if (hop > 0 && !handle.isValid() && errno == ENOENT)
        return failWithText(KVT_ERROR_ACCESS_DENIED,
                            target.string() + ": not written, because it is a symbolic link to " + at.string() +
                                ", which does not exist; a file is never created through a link.");
      resolved = at;
      return true;
    }
    const fs::path dir = at.has_parent_path() ? at.parent_path() : fs::path(".");
    struct stat dirStatus{};
    if (retry([&] { return ::stat(dir.c_str(), &dirStatus); }) != 0)
      return failWithPathErrno(errno);
    if (!mayFollowLink(link, dirStatus))
      return refuseLink(at, link, dir);
    std::string next(static_cast<std::size_t>(link.st_size > 0 ? link.st_size : 4096) + 1, '\0');
    const ssize_t n = retry([&] { return ::readlinkat(handle.get(), "", next.data(), next.size()); });
    if (n < 0)
      return failWithPathErrno(errno);
    if (static_cast<std::size_t>(n) == next.size())
      return failWithErrno(ENAMETOOLONG); // changed meanwhile
    next.resize(static_cast<std::size_t>(n));
    const fs::path leadsTo(next);
    at = leadsTo.is_absolute() ? leadsTo : (dir / leadsTo).lexically_normal();
  }
  return failWithErrno(ELOOP);
}

bool linksMayBeFollowed(const std::filesystem::path &path)
{
  std::filesystem::path resolved;
  return resolveLinksToWrite(path, resolved);
}

} // namespace kvt::os
