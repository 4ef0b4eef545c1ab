// One road from a path to the object a call reads or writes.
//
// A path is walked once, from "/" (an absolute path) or the current
// directory (a relative one), component by component, with O_PATH |
// O_NOFOLLOW descriptors. Each symbolic link met is judged on the
// descriptor of the directory that holds it (filemode.h, mayFollowLink: in
// a directory that its group or others may write, only the user's own or
// root's links are followed) and, when allowed, its text is walked the same
// way from there. The caller then opens, creates (O_EXCL | O_NOFOLLOW),
// renames, links, locks or removes relative to the directory descriptor
// reached: a name swapped for a link after the walk sends nothing
// elsewhere, because no path is walked again.
//
// Reads and writes take the same road. A link at the last name is followed
// under the same rule (LastName::Follow), but never to a name that does not
// exist: a file is never created through a link. LastName::Keep leaves the
// last name to the caller (a link there is replaced, removed, or refused by
// the caller's O_NOFOLLOW).
//
// ".." is the kernel's: the parent of the directory reached, whatever links
// led there. Nothing is confined beneath a root; the start is trusted, as
// the process's own current directory and "/" are.
#pragma once

#include "platform/os/filemode.h"
#include "platform/os/uniquefd.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace kvt::os {

// Unlooked is Keep without the look at the last name (exists stays false):
// for a caller whose own call at that name tells what is there (a link or
// create that fails with EEXIST).
enum class LastName { Follow, Keep, Unlooked };

struct ResolvedPath {
  UniqueFd directory;         // O_PATH descriptor of the directory reached
  // Or that descriptor shared with the thread's kept directories
  // (resolveInRecentDirectory), held as long as this path is.
  std::shared_ptr<const UniqueFd> keptDirectory;
  std::string directoryText;  // that directory as the walk reached it, for messages
  std::string name;           // the last name in it ("." for a directory itself)
  bool exists = false;        // name names something (after a link was followed)
  struct stat status {};      // its lstat when it exists
  // With LastName::Follow, an O_PATH descriptor of what name names, when it
  // exists: the object looked at, for a caller that opens it through
  // /proc/self/fd (a link of /proc, such as /proc/self/fd/N, has no name
  // that could be opened again).
  UniqueFd entry;
  // The directory's status as the resolve last looked at it, when it did
  // (a kept directory's check), and the writer's file-system id then: the
  // team rule is read from them without asking again.
  bool directoryStatusKnown = false;
  struct stat directoryStatus {};
  uid_t writer = 0;

  int dirFd() const { return directory.isValid() ? directory.get() : keptDirectory ? keptDirectory->get() : -1; }
  bool hasDirectory() const { return dirFd() >= 0; }
  // directoryText joined with name, for messages.
  std::string shown() const;
};

// Resolves path as above. False with the refusal (KVT_ERROR_ACCESS_DENIED
// and a sentence naming the link, its owner and the directory), or the call
// that failed, the path and the reason, in the last-error words.
[[nodiscard]] bool resolvePath(const std::filesystem::path &path, Access access, LastName last, ResolvedPath &out);

// The same from a thread's few last directories, while a KeptDirectories
// of the thread stands (otherwise a walk as resolvePath): a directory's
// descriptor is kept, and used again while its path still names that very
// directory (one stat); N files in one directory cost one walk. What is
// kept is the descriptor, never a verdict about a name: a directory
// swapped for a link is walked again and judged. The result shares the
// kept descriptor (keptDirectory) and gives the directory's status from
// that stat.
[[nodiscard]] bool resolveInRecentDirectory(const std::filesystem::path &path, Access access, LastName last,
                                            ResolvedPath &out);

// Lets the calling thread keep the descriptors of its last few directories
// (resolveInRecentDirectory) for as long as it stands: a job that reads or
// writes many files holds one around its loop. The last to end closes
// them, so that no directory stays held by an idle thread.
class KeptDirectories {
public:
  KeptDirectories();
  ~KeptDirectories();
  KeptDirectories(const KeptDirectories &) = delete;
  KeptDirectories &operator=(const KeptDirectories &) = delete;
};

// Opens the directory path itself (links judged on the way, the last one
// too) as an O_PATH descriptor; -1 with the refusal or cause.
UniqueFd openResolvedDirectory(const std::filesystem::path &path, Access access, std::string *reached = nullptr);

// The team rule (filemode.h) of the directory the walk reached, looked at
// through its descriptor. False with the cause.
[[nodiscard]] bool newEntryRuleIn(const ResolvedPath &where, NewEntryRule &rule);

// A path that reaches entry `name` of the directory open on dirFd through
// the process's descriptor table, for the few calls that take no directory
// descriptor (a rename retried while a share holds a name busy): the
// kernel follows the descriptor, not the names that led to it.
std::string pathThrough(int dirFd, std::string_view name);

// keepModeAndGroup for a file that already has its name, reached through
// the resolver (resolver.h) without following a link at its name: for a
// file written anew in place of one that had to go first.
[[nodiscard]] bool keepModeAndGroupOf(const std::filesystem::path &file, const struct stat &replaced);

// Walks path's directories as the resolver does (resolver.h; the last
// component is the caller's to look at): a link among them that fails
// mayFollowLink refuses the path by refuseLink. A missing directory is no
// refusal: the write that follows reports it. A check only: a road that
// writes walks with the resolver and writes relative to the directory it
// reached.
[[nodiscard]] bool directoryLinksMayBeFollowed(const std::filesystem::path &path);
// The whole rule for a file about to be read and then written: its
// directories' links, and a link at its name, which must lead to a file
// that exists (a dangling link is never written through) and may be
// followed. False only with the refusal; a missing directory is left to
// the read or write that follows.
[[nodiscard]] bool linksMayBeFollowed(const std::filesystem::path &path);

} // namespace kvt::os

namespace kvt::os::prim {

// Opens path (links followed) only when it is a regular file. Its type is
// looked at first through an O_PATH descriptor, which opens nothing, so a
// device (whose open may rewind a tape), a FIFO (whose open waits for a
// writer) or a socket is refused before it is opened; the file is then
// opened through that very descriptor, so a name swapped meanwhile cannot
// slip another file in. flags are the access mode and status flags
// (O_CLOEXEC and O_NOCTTY are added); the descriptor is blocking unless
// flags ask O_NONBLOCK. status receives the file's fstat. -1 with errno on
// failure: the open's, EISDIR for a directory, ENXIO for any other file
// that is not regular.
int openRegularFile(const std::filesystem::path &path, int flags, struct stat &status);

} // namespace kvt::os::prim
