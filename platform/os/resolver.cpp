#include "platform/os/resolver.h"

#include "platform/os/fileprimitives.h"
#include "platform/os/oserror.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <linux/magic.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

namespace kvt::os {

namespace fs = std::filesystem;
using prim::retry;

namespace {

// 40 hops, as the kernel follows at most.
constexpr int kMostLinkHops = 40;


bool isProcFileSystem(int fd)
{
  struct statfs st{};
  return ::fstatfs(fd, &st) == 0 && st.f_type == PROC_SUPER_MAGIC;
}

std::string joined(const std::string &directory, std::string_view name)
{
  if (directory.empty() || directory == ".")
    return std::string(name);
  if (directory == "/")
    return "/" + std::string(name);
  return directory + "/" + std::string(name);
}

// The components still to walk, the next one last.
void pushComponents(std::vector<std::string> &pending, std::string_view text)
{
  std::vector<std::string> parts;
  std::size_t at = 0;
  while (at <= text.size()) {
    const std::size_t slash = text.find('/', at);
    const std::size_t end = slash == std::string_view::npos ? text.size() : slash;
    if (end > at)
      parts.emplace_back(text.substr(at, end - at));
    if (slash == std::string_view::npos)
      break;
    at = slash + 1;
  }
  for (auto part = parts.rbegin(); part != parts.rend(); ++part)
    pending.push_back(std::move(*part));
}

const char *verbOf(Access access) { return access == Access::Read ? "read" : "written"; }

bool failCall(int err, const char *call, const std::string &path, Access access)
{
  // A name that is missing, or no directory, is said as the system says it.
  if (err == ENOENT || err == ENOTDIR)
    return failWithPathErrno(err, path + ": " + std::strerror(err));
  return failWithPathErrno(err, path + ": not " + std::string(verbOf(access)) + ", because " + call + " failed: " +
                                    std::strerror(err));
}

UniqueFd openStart(bool absolute)
{
  return UniqueFd(retry([&] { return ::open(absolute ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC); }));
}

// The walk itself, from the directory open on `at` (named atText), over
// the components in pending.
bool walk(UniqueFd at, std::string atText, std::vector<std::string> pending, const std::string &given, Access access,
          LastName last, ResolvedPath &out)
{
  int hops = 0;
  bool lastFromLink = false;  // the last name came from a link's text
  std::string linkText;       // that link, for the sentence of a dangling one
  std::string name;
  bool exists = false;
  struct stat status{};
  UniqueFd entry;
  while (!pending.empty()) {
    std::string part = std::move(pending.back());
    pending.pop_back();
    if (part == ".") {
      if (pending.empty())
        name = ".";
      continue;
    }
    const bool isLast = pending.empty();
    if (isLast && last != LastName::Follow) {
      name = std::move(part);
      if (last == LastName::Unlooked)
        break;
      exists = retry([&] { return ::fstatat(at.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW); }) == 0;
      if (!exists && errno != ENOENT)
        return failCall(errno, "fstatat", joined(atText, name), access);
      break;
    }
    UniqueFd next(retry([&] { return ::openat(at.get(), part.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC); }));
    if (!next.isValid()) {
      const int err = errno;
      if (err == ENOENT && isLast) {
        // A link that leads nowhere makes no file: the name it holds may
        // have been chosen to create one where the writer would not.
        if (lastFromLink && access == Access::Write)
          return failWithText(KVT_ERROR_ACCESS_DENIED,
                              given + ": not written, because it is a symbolic link to " + linkText +
                                  ", which does not exist; a file is never created through a link.");
        name = std::move(part);
        exists = false;
        break;
      }
      return failCall(err, "open", joined(atText, part), access);
    }
    struct stat st{};
    if (retry([&] { return ::fstat(next.get(), &st); }) != 0)
      return failCall(errno, "fstat", joined(atText, part), access);
    if (S_ISLNK(st.st_mode)) {
      struct stat directory{};
      if (retry([&] { return ::fstat(at.get(), &directory); }) != 0)
        return failCall(errno, "fstat", atText, access);
      if (!mayFollowLink(st, directory))
        return refuseLink(joined(atText, part), st, atText, access);
      if (++hops > kMostLinkHops)
        return failCall(ELOOP, "open", given, access);
      if (!isProcFileSystem(at.get())) {
        std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 4096) + 1, '\0');
        const ssize_t n = retry([&] { return ::readlinkat(next.get(), "", target.data(), target.size()); });
        if (n < 0)
          return failCall(errno, "readlink", joined(atText, part), access);
        if (static_cast<std::size_t>(n) == target.size())
          return failCall(ENAMETOOLONG, "readlink", joined(atText, part), access);  // changed meanwhile
        target.resize(static_cast<std::size_t>(n));
        if (target.empty())
          return failCall(ENOENT, "readlink", joined(atText, part), access);
        if (isLast) {
          lastFromLink = true;
          linkText = target;
        }
        if (target.front() == '/') {
          at = openStart(true);
          if (!at.isValid())
            return failCall(errno, "open", "/", access);
          atText = "/";
        }
        pushComponents(pending, target);
        if (pending.empty())
          name = ".";  // a link to "/"
        continue;
      }
      // A link of /proc (/proc/self/fd/N, .../cwd) names an object, not a
      // path: its text cannot be walked, and the kernel follows it to that
      // very object, which the walk then takes as the entry it met. As the
      // last name, it is that link: opened again through its descriptor.
      next = UniqueFd(retry([&] { return ::openat(at.get(), part.c_str(), O_PATH | O_CLOEXEC); }));
      if (!next.isValid())
        return failCall(errno, "open", joined(atText, part), access);
      if (retry([&] { return ::fstat(next.get(), &st); }) != 0)
        return failCall(errno, "fstat", joined(atText, part), access);
    }
    if (isLast) {
      name = std::move(part);
      exists = true;
      status = st;
      entry = std::move(next);
      break;
    }
    if (!S_ISDIR(st.st_mode))
      return failCall(ENOTDIR, "open", joined(atText, part), access);
    at = std::move(next);
    atText = part == ".." ? fs::path(joined(atText, part)).lexically_normal().string() : joined(atText, part);
  }
  if (name.empty() || name == ".") {
    name = ".";
    exists = retry([&] { return ::fstat(at.get(), &status); }) == 0;
  }
  out.directory = std::move(at);
  out.keptDirectory.reset();
  out.directoryStatusKnown = false;
  out.directoryText = std::move(atText);
  out.name = std::move(name);
  out.exists = exists;
  out.status = exists ? status : (struct stat){};
  out.entry = std::move(entry);
  return succeed();
}

bool splitAndWalk(const fs::path &path, Access access, LastName last, ResolvedPath &out)
{
  const std::string &text = path.native();
  if (text.empty())
    return failCall(ENOENT, "open", "\"\"", access);
  const bool absolute = text.front() == '/';
  UniqueFd start = openStart(absolute);
  if (!start.isValid())
    return failCall(errno, "open", absolute ? "/" : ".", access);
  std::vector<std::string> pending;
  pushComponents(pending, text);
  return walk(std::move(start), absolute ? "/" : ".", std::move(pending), text, access, last, out);
}

// What a thread keeps of a few directories it reads or writes in.
struct RecentDirectory {
  std::string text;  // the directory as given
  uid_t user = 0;
  // O_PATH, the directory the walk reached; shared with the resolved paths
  // that name it, so that none needs a descriptor of its own.
  std::shared_ptr<const UniqueFd> fd;
  std::string reached;
  dev_t device = 0;
  ino_t inode = 0;
};

constexpr std::size_t kKept = 4;

struct Recent {
  std::array<RecentDirectory, kKept> entries;
  std::size_t next = 0;
};

Recent &recent()
{
  thread_local Recent kept;
  return kept;
}

// How many KeptDirectories of this thread stand: descriptors are kept
// only while one does, so that no directory stays held (a medium that
// cannot be ejected, a mount that cannot be taken down) once the work
// that reads or writes many files in it is done.
thread_local int tKeeping = 0;

} // namespace

std::string ResolvedPath::shown() const
{
  return name == "." ? directoryText : joined(directoryText, name);
}

bool resolvePath(const fs::path &path, Access access, LastName last, ResolvedPath &out)
{
  return splitAndWalk(path, access, last, out);
}

bool resolveInRecentDirectory(const fs::path &path, Access access, LastName last, ResolvedPath &out)
{
  const std::string &text = path.native();
  const std::size_t slash = text.rfind('/');
  // A bare name, a name in "/" or a path that ends in a separator or a
  // dot walks whole.
  if (slash == std::string::npos || slash == 0 || slash + 1 == text.size())
    return splitAndWalk(path, access, last, out);
  const std::string_view leaf = std::string_view(text).substr(slash + 1);
  if (leaf == "." || leaf == "..")
    return splitAndWalk(path, access, last, out);
  if (tKeeping == 0)
    return splitAndWalk(path, access, last, out);
  const std::string_view directory = std::string_view(text).substr(0, slash);
  const uid_t user = prim::fileSystemUid();
  Recent &kept = recent();
  RecentDirectory *entry = nullptr;
  for (RecentDirectory &candidate : kept.entries)
    if (candidate.fd && candidate.user == user && candidate.text == directory)
      entry = &candidate;
  // The directory's status now: the check's, or the fresh walk's.
  struct stat now{};
  if (entry) {
    // Used again only while the path names that very directory; the walk
    // judged the descriptor, and the name only says whether it still
    // leads there.
    const std::string directoryText(directory);
    if (retry([&] { return ::stat(directoryText.c_str(), &now); }) != 0 || now.st_dev != entry->device ||
        now.st_ino != entry->inode)
      entry->fd.reset();
  }
  if (!entry || !entry->fd) {
    std::string reached;
    UniqueFd fd = openResolvedDirectory(fs::path(std::string(directory)), access, &reached);
    if (!fd.isValid())
      return false;
    if (retry([&] { return ::fstat(fd.get(), &now); }) != 0)
      return failCall(errno, "fstat", std::string(directory), access);
    if (!entry) {
      entry = &kept.entries[kept.next];
      kept.next = (kept.next + 1) % kKept;
    }
    entry->text.assign(directory);
    entry->user = user;
    entry->fd = std::make_shared<const UniqueFd>(std::move(fd));
    entry->reached = std::move(reached);
    entry->device = now.st_dev;
    entry->inode = now.st_ino;
  }
  // The leaf in the kept directory, without a descriptor of its own: all
  // but a link at the leaf, which the walk follows and judges.
  const int at = entry->fd->get();
  std::string name(leaf);
  bool exists = false;
  struct stat status{};
  UniqueFd object;
  if (last != LastName::Follow) {
    if (last == LastName::Keep) {
      exists = retry([&] { return ::fstatat(at, name.c_str(), &status, AT_SYMLINK_NOFOLLOW); }) == 0;
      if (!exists && errno != ENOENT)
        return failCall(errno, "fstatat", joined(entry->reached, name), access);
    }
  } else {
    object = UniqueFd(retry([&] { return ::openat(at, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC); }));
    if (!object.isValid() && errno != ENOENT)
      return failCall(errno, "open", joined(entry->reached, name), access);
    if (object.isValid()) {
      if (retry([&] { return ::fstat(object.get(), &status); }) != 0)
        return failCall(errno, "fstat", joined(entry->reached, name), access);
      if (S_ISLNK(status.st_mode)) {
        UniqueFd start(retry([&] { return ::fcntl(at, F_DUPFD_CLOEXEC, 0); }));
        if (!start.isValid())
          return failCall(errno, "dup", std::string(directory), access);
        std::vector<std::string> pending{std::move(name)};
        return walk(std::move(start), entry->reached, std::move(pending), text, access, last, out);
      }
      exists = true;
    }
  }
  out.directory.reset();
  out.keptDirectory = entry->fd;
  out.directoryText = entry->reached;
  out.name = std::move(name);
  out.exists = exists;
  out.status = exists ? status : (struct stat){};
  out.entry = std::move(object);
  out.directoryStatusKnown = true;
  out.directoryStatus = now;
  out.writer = user;
  return succeed();
}

UniqueFd openResolvedDirectory(const fs::path &path, Access access, std::string *reached)
{
  // Walked to "." below it: the directory's own component is judged as
  // any other, and the descriptor is the one the walk reached.
  ResolvedPath resolved;
  if (!resolvePath(fs::path(path.native() + "/."), access, LastName::Follow, resolved))
    return UniqueFd();
  if (reached)
    *reached = resolved.directoryText;
  return std::move(resolved.directory);
}

KeptDirectories::KeptDirectories() { ++tKeeping; }

KeptDirectories::~KeptDirectories()
{
  if (--tKeeping == 0)
    recent() = Recent{};
}

std::string pathThrough(int dirFd, std::string_view name)
{
  std::string path = "/proc/self/fd/" + std::to_string(dirFd);
  if (!name.empty() && name != ".") {
    path += '/';
    path += name;
  }
  return path;
}

bool newEntryRuleIn(const ResolvedPath &where, NewEntryRule &rule)
{
  if (where.directoryStatusKnown) {
    rule = newEntryRuleOf(where.directoryStatus, where.writer);
    return true;
  }
  struct stat directory{};
  if (retry([&] { return ::fstat(where.dirFd(), &directory); }) != 0)
    return failWithErrno(errno);
  rule = newEntryRuleOf(directory);
  return true;
}

bool keepModeAndGroupOf(const std::filesystem::path &file, const struct stat &replaced)
{
  ResolvedPath where;
  if (!resolvePath(file, Access::Write, LastName::Keep, where))
    return false;
  UniqueFd fd(retry([&] {
    return ::openat(where.dirFd(), where.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  }));
  if (!fd.isValid())
    return failWithErrno(errno);
  return keepModeAndGroup(fd.get(), replaced);
}

namespace {

// A walk that failed for a refusal of the rule (its sentence set), not for
// a missing or unreadable directory, which the write itself then reports.
bool refusedByRule() { return lastErrno() == 0 && !lastErrorText().empty(); }

} // namespace

bool directoryLinksMayBeFollowed(const std::filesystem::path &path)
{
  ResolvedPath where;
  if (resolvePath(path, Access::Write, LastName::Keep, where) || !refusedByRule())
    return succeed();
  return false;
}

bool linksMayBeFollowed(const std::filesystem::path &path)
{
  ResolvedPath where;
  if (resolvePath(path, Access::Write, LastName::Follow, where) || !refusedByRule())
    return succeed();
  return false;
}

} // namespace kvt::os

namespace kvt::os::prim {


namespace {

// A replacement racing the by-name open, a few times in a row at most: a
// file system whose rename is not atomic (FUSE exFAT) shows the name
// missing or naming the other file for a moment.
constexpr int kByNameAttempts = 8;

enum class Opened { Yes, No, Raced, Refused };

// The regular file looked at (looked), opened by its name relative to the
// directory reached, with O_NOFOLLOW and O_NONBLOCK, and kept only while it
// is that very file: anything put at the name meanwhile is closed unread.
Opened openLookedAt(const ResolvedPath &where, int openFlags, const struct stat &looked, struct stat &status,
                    UniqueFd &fd)
{
  fd.reset(retry([&] { return ::openat(where.dirFd(), where.name.c_str(), openFlags | O_NOFOLLOW); }));
  if (!fd.isValid())
    return errno == ENOENT || errno == ELOOP ? Opened::Raced : Opened::No;
  if (retry([&] { return ::fstat(fd.get(), &status); }) != 0)
    return Opened::No;
  if (status.st_dev != looked.st_dev || status.st_ino != looked.st_ino) {
    fd.reset();
    errno = ENXIO;
    return Opened::Raced;
  }
  return Opened::Yes;
}

// The walk of an open: Yes when the last name exists; Refused with the
// rule's sentence kept in the last-error words.
Opened walkForOpen(const std::filesystem::path &path, LastName last, ResolvedPath &where)
{
  if (!resolveInRecentDirectory(path, Access::Read, last, where)) {
    errno = lastErrno() != 0 ? lastErrno() : EACCES;
    return Opened::Refused;
  }
  if (!where.exists) {
    errno = ENOENT;
    return Opened::No;
  }
  return Opened::Yes;
}

// Yes for a regular file; No with EISDIR or ENXIO for anything else.
Opened regularOnly(const struct stat &looked)
{
  if (S_ISREG(looked.st_mode))
    return Opened::Yes;
  errno = S_ISDIR(looked.st_mode) ? EISDIR : ENXIO;
  return Opened::No;
}

// A link at the last name: the resolver judges it and every link its
// text meets, and the file is looked at through an O_PATH descriptor of
// what it leads to, then opened through that descriptor's /proc link (the
// same inode, whatever the name says by now).
Opened openThroughLink(const std::filesystem::path &path, int openFlags, struct stat &status, UniqueFd &fd)
{
  status = {};
  ResolvedPath where;
  if (const Opened walked = walkForOpen(path, LastName::Follow, where); walked != Opened::Yes)
    return walked;
  const bool kept = where.entry.isValid();
  UniqueFd handle = kept ? std::move(where.entry) : UniqueFd(retry([&] {
    return ::openat(where.dirFd(), where.name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  }));
  if (!handle.isValid())
    return errno == ENOENT ? Opened::Raced : Opened::No;
  if (kept)
    status = where.status;
  else if (retry([&] { return ::fstat(handle.get(), &status); }) != 0)
    return Opened::No;
  if (S_ISLNK(status.st_mode))
    return Opened::Raced;  // a link put there after the walk: walked again, and judged
  if (regularOnly(status) != Opened::Yes)
    return Opened::No;
  const std::string self = "/proc/self/fd/" + std::to_string(handle.get());
  fd.reset(retry([&] { return ::open(self.c_str(), openFlags); }));
  if (fd.isValid())
    return Opened::Yes;
  if (errno != ENOENT && errno != ENOTDIR)
    return Opened::No;
  // No /proc: relative to the directory reached, as the plain road.
  const struct stat looked = status;
  return openLookedAt(where, openFlags, looked, status, fd);
}

// The open of openRegularFile for one walk of the path. The last name is
// looked at without being followed (fstatat relative to the directory
// reached); only a regular file is opened, relative to that directory with
// O_NOFOLLOW and O_NONBLOCK, and only the file looked at is kept: a FIFO,
// device or socket put there meanwhile is never read, and a FIFO's open
// does not wait for a writer. A link at the name takes the road above.
Opened openRegularOnce(const std::filesystem::path &path, int openFlags, struct stat &status, UniqueFd &fd)
{
  status = {};
  ResolvedPath where;
  if (const Opened walked = walkForOpen(path, LastName::Keep, where); walked != Opened::Yes)
    return walked;
  const struct stat looked = where.status;
  if (S_ISLNK(looked.st_mode))
    return openThroughLink(path, openFlags, status, fd);
  if (regularOnly(looked) != Opened::Yes)
    return Opened::No;
  return openLookedAt(where, openFlags, looked, status, fd);
}

} // namespace

int openRegularFile(const std::filesystem::path &path, int flags, struct stat &status)
{
  // O_NONBLOCK keeps an open from waiting on a lease; it is cleared at once.
  const int openFlags = flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  UniqueFd fd;
  Opened opened = Opened::Raced;
  for (int attempt = 0; attempt < kByNameAttempts && opened == Opened::Raced; ++attempt)
    opened = openRegularOnce(path, openFlags, status, fd);
  if (opened != Opened::Yes) {
    if (opened != Opened::Refused)
      failWithErrno(errno);  // no sentence of an earlier call stays
    return -1;
  }
  // F_SETFL changes only the status flags it may change (O_APPEND,
  // O_ASYNC, O_DIRECT, O_NOATIME, O_NONBLOCK) and ignores the rest. A
  // caller that asked for O_NONBLOCK keeps it.
  if (!(flags & O_NONBLOCK) && retry([&] { return ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK); }) != 0)
    return -1;
  return fd.release();
}

} // namespace kvt::os::prim
