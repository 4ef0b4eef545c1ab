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

thread_local unsigned long long tWalks = 0;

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
    if (isLast && last == LastName::Keep) {
      name = std::move(part);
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
      if (isProcFileSystem(at.get())) {
        // A link of /proc (/proc/self/fd/N, .../cwd) names an object, not
        // a path: its text cannot be walked, and the kernel follows it to
        // that very object.
        UniqueFd object(retry([&] { return ::openat(at.get(), part.c_str(), O_PATH | O_CLOEXEC); }));
        if (!object.isValid())
          return failCall(errno, "open", joined(atText, part), access);
        if (retry([&] { return ::fstat(object.get(), &st); }) != 0)
          return failCall(errno, "fstat", joined(atText, part), access);
        if (isLast) {
          // Opened again by its descriptor's own link, the last name of
          // the walk is that link.
          name = std::move(part);
          exists = true;
          status = st;
          entry = std::move(object);
          break;
        }
        if (!S_ISDIR(st.st_mode))
          return failCall(ENOTDIR, "open", joined(atText, part), access);
        at = std::move(object);
        atText = joined(atText, part);
        continue;
      }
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
  ++tWalks;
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
  UniqueFd fd;       // O_PATH, the directory the walk reached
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
  const std::string_view directory = std::string_view(text).substr(0, slash);
  const uid_t user = prim::fileSystemUid();
  Recent &kept = recent();
  RecentDirectory *entry = nullptr;
  for (RecentDirectory &candidate : kept.entries)
    if (candidate.fd.isValid() && candidate.user == user && candidate.text == directory)
      entry = &candidate;
  if (entry) {
    // Used again only while the path names that very directory; the walk
    // judged the descriptor, and the name only says whether it still
    // leads there.
    struct stat named{};
    const std::string directoryText(directory);
    if (retry([&] { return ::stat(directoryText.c_str(), &named); }) != 0 || named.st_dev != entry->device ||
        named.st_ino != entry->inode)
      entry->fd.reset();
  }
  if (!entry || !entry->fd.isValid()) {
    std::string reached;
    UniqueFd fd = openResolvedDirectory(fs::path(std::string(directory)), access, &reached);
    if (!fd.isValid())
      return false;
    struct stat st{};
    if (retry([&] { return ::fstat(fd.get(), &st); }) != 0)
      return failCall(errno, "fstat", std::string(directory), access);
    if (!entry) {
      entry = &kept.entries[kept.next];
      kept.next = (kept.next + 1) % kKept;
    }
    entry->text.assign(directory);
    entry->user = user;
    entry->fd = std::move(fd);
    entry->reached = std::move(reached);
    entry->device = st.st_dev;
    entry->inode = st.st_ino;
  }
  UniqueFd start(retry([&] { return ::fcntl(entry->fd.get(), F_DUPFD_CLOEXEC, 0); }));
  if (!start.isValid())
    return failCall(errno, "dup", std::string(directory), access);
  std::vector<std::string> pending{std::string(leaf)};
  return walk(std::move(start), entry->reached, std::move(pending), text, access, last, out);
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

std::string pathThrough(int dirFd, std::string_view name)
{
  std::string path = "/proc/self/fd/" + std::to_string(dirFd);
  if (!name.empty() && name != ".") {
    path += '/';
    path += name;
  }
  return path;
}

unsigned long long resolverWalks() { return tWalks; }

} // namespace kvt::os
