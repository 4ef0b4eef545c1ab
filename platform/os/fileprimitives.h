// The file layer's primitives: system calls with their retry of EINTR,
// identity (device and inode), private directories opened without
// following links, locks, durability and opening a regular file. Each rule
// (which errors are retried, what counts as a private directory, what is
// the same file) holds once, here. Nothing here knows a file system's
// quirks: what one refuses, the mount table and the temporaries' rule sit
// above (refusedcalls.h, renames.h, directoryclaim.h, temporaries.h).
//
// Every function keeps errno of the failing call.
#pragma once

#include <sys/types.h>

struct stat;

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/os/uniquefd.h"

namespace kvt::os::prim {

// ---- Interrupted calls -------------------------------------------------
// A call that fails with EINTR is made again: a signal that interrupts a
// read, write, open or lock is never the user's failure (FUSE, NFS and
// CIFS mounts return it from calls that a local disk never interrupts).
template <typename Call>
auto retry(Call call) -> decltype(call())
{
  for (;;) {
    auto result = call();
    if (!(result == -1 && errno == EINTR))
      return result;
  }
}

// close() that is never retried: on Linux the descriptor is released
// even when close reports EINTR, so EINTR counts as success. Any other
// error is returned (0 on success).
int closeDescriptor(int fd);

// Writes all `size` bytes; false with errno on a failed write.
[[nodiscard]] bool writeAll(int fd, const void *data, std::size_t size);
// The same at `offset`, for writes that must not move the file position.
[[nodiscard]] bool pwriteAll(int fd, const void *data, std::size_t size, off_t offset);
// Reads up to `size` bytes, retrying interrupted reads; the count read,
// or -1 with errno.
ssize_t readSome(int fd, void *buffer, std::size_t size);
// Makes a descriptor blocking; false when it was so already or fails. A
// reader of a descriptor left non-blocking calls it on EAGAIN and reads
// again.
[[nodiscard]] bool clearNonBlocking(int fd);

// Appends everything left to read from fd to out, retrying interrupted
// reads; false with errno on a failed read.
[[nodiscard]] bool readAll(int fd, std::string &out);

// ---- Identity and private directories ----------------------------------
// The user id that file-system calls act with: the effective user id,
// unless the thread switched its file-system ids (setfsuid). Every
// ownership check compares with this one; root has no exemption.
uid_t fileSystemUid();

// The names in the directory open on dirFd, but "." and ".." (and, with
// keep, only those it keeps), listed through a descriptor of its own, so
// that dirFd's offset stays as it was. None when it cannot be listed.
std::vector<std::string> entryNamesOf(int dirFd, bool (*keep)(std::string_view name) = nullptr);

// Whether two descriptors, or a descriptor and what a path names now
// (links followed), are the same file: device and inode.
[[nodiscard]] bool sameFile(int a, int b);
[[nodiscard]] bool sameFile(int fd, const std::filesystem::path &path);
[[nodiscard]] bool sameFile(const std::filesystem::path &a, const std::filesystem::path &b);
// Whether path itself (not through a link at its last component) still
// names the file open on fd.
[[nodiscard]] bool stillNamed(int fd, const std::filesystem::path &path);

// A directory of `owner`'s with no permission bits for group or others.
[[nodiscard]] bool isPrivateDirectoryStatus(const struct stat &st, uid_t owner);
enum class FixMode { No, Yes };
// Opens dir itself (no link followed) for reading when it is a directory
// of `owner`'s; with FixMode::Yes a mode other than 0700 is set to 0700 on
// the descriptor, otherwise such a directory is refused (EACCES).
UniqueFd openPrivateDirectory(const std::filesystem::path &dir, uid_t owner, FixMode fix);

enum class Create { No, Yes };
// Opens a directory of the user's own below a trusted base, checking each
// level on the descriptor that the next level is opened from: base is
// resolved once to its real path, then every level from "/" is opened
// with O_NOFOLLOW and must belong to root or to the user and be writable
// by nobody else (a sticky directory such as /tmp excepted); each of the
// `own` levels below it must belong to the user (fileSystemUid) and be
// writable by nobody else, and the last one is made private (0700). With
// Create::Yes missing levels are made (the base with its parents, the own
// levels 0700). Invalid with errno (EACCES for a level that fails its
// check, ELOOP for a link) and `why` naming the level and the rule.
UniqueFd openOwnDirectory(const std::filesystem::path &base, std::initializer_list<std::string_view> own,
                          Create create, std::string *why = nullptr);

// What names one file so that no later file can be taken for it: device
// and inode, the owner, the birth time where the file system keeps one,
// and the file handle (name_to_handle_at), which carries the inode's
// generation where the file system keeps one. An inode number is taken
// again by a new file once the old one is gone; the handle or the birth
// time tells the two apart.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint32_t owner = 0;
  std::uint32_t hasBirth = 0;
  std::int64_t birthSeconds = 0;
  std::uint32_t birthNanoseconds = 0;
  std::int32_t handleType = 0;
  std::uint32_t handleBytes = 0; // 0: the file system gives no handle
  unsigned char handle[128] = {};

  // Something beyond the inode number tells a reused inode apart.
  bool tellsReuseApart() const { return handleBytes != 0 || hasBirth != 0; }
  bool operator==(const FileIdentity &other) const;
};
// The identity of the file open on fd; false with errno.
[[nodiscard]] bool identityOf(int fd, FileIdentity &id);

// ---- Locks -------------------------------------------------------------
// Whole-file advisory locks of the open file description (F_OFD_SETLK):
// they hold across processes and users, belong to the description rather
// than the process (two opens in one process conflict), and go when its
// last descriptor is closed, also by a kill.
enum class LockKind { Shared, Exclusive };
// How long a lock is waited for: the suite's one generous limit (120 s),
// reached only when a holder hangs, never by a slow machine.
inline constexpr std::chrono::milliseconds kLockWaitLimit{120000};
// 0, EAGAIN while someone else holds a conflicting lock, or the errno of a
// lock that cannot be taken here.
int tryLock(int fd, LockKind kind);
// Waits up to `limit` for the lock: 0, EAGAIN at the limit, or the errno.
// A held lock of the same description is converted (shared <-> exclusive).
int lock(int fd, LockKind kind, std::chrono::milliseconds limit = kLockWaitLimit);
int unlock(int fd);
// Who holds the lock that keeps a lock of `kind` of fd waiting, for a
// message: "process 4711 (name)" for a classic fcntl lock, which the
// system names; an open-file-description lock (an in-place writer of the
// suite, or another program's) has no process the system tells.
std::string lockHolderOf(int fd, LockKind kind = LockKind::Shared);
// The answers of a file system that keeps no locks (as opposed to a lock
// that someone holds).
bool isNoLocksHere(int err);

// ---- Durability --------------------------------------------------------
// fsync of a directory, so that a name made, renamed or removed in it
// survives a power cut. EINVAL (a file system that cannot sync
// directories) counts as done.
[[nodiscard]] bool syncDirectoryFd(int dirFd);
[[nodiscard]] bool syncDirectory(const std::filesystem::path &dir);
// The directory that holds `file` ("." for a bare name).
[[nodiscard]] bool syncDirectoryOf(const std::filesystem::path &file);

// syncfs of the file system that holds the file open on fd: everything
// written to that file system so far reaches the disk.
[[nodiscard]] bool syncFileSystemOf(int fd);
// How many syncFileSystemOf calls this process made, for tests that check
// that a road syncs before it reports.
std::uint64_t fileSystemSyncCount();

// The file systems that a piece of work (a transfer) wrote files to
// without syncing each, synced once each at its end: one syncfs per file
// system instead of an fsync per file and directory. Not thread-safe: one
// owner notes and syncs.
//
// While the work goes on, every writeBackFiles files or writeBackBytes
// bytes noted start the write-back of the file systems noted so far on a
// thread of its own (one at a time; a syncfs on descriptors of that
// thread's own, whose result is not looked at), so that the disk writes
// while the work copies and syncAll has only the rest left to wait for.
// That is no promise: syncAll alone tells that the work is on disk, and
// it reports every write-back error since each file system was noted
// (each syncfs tells an error once per open file, and the early ones use
// other opens). Early write-backs are not counted by fileSystemSyncCount.
class FileSystemSyncs {
public:
  // 512 files or 32 MiB: each early syncfs costs a journal commit, so a
  // transfer of 3,000 small files starts about five and one of 512 MiB
  // at most sixteen.
  static constexpr std::uint64_t writeBackFiles = 512;
  static constexpr std::uint64_t writeBackBytes = 32u << 20;

  FileSystemSyncs();
  ~FileSystemSyncs();
  FileSystemSyncs(const FileSystemSyncs &) = delete;
  FileSystemSyncs &operator=(const FileSystemSyncs &) = delete;

  // Notes the file system of a directory that work was written to: one
  // file of bytes. A directory noted before costs a string compare; a new
  // one, an open and an fstat. A directory that cannot be opened for
  // reading (a drop box of mode 0733) makes syncAll sync every file system
  // instead.
  void add(const std::filesystem::path &directory, std::uint64_t bytes = 0);
  // The same for a directory given as its text, which costs no path.
  void add(std::string_view directory, std::uint64_t bytes = 0);
  // One syncfs per file system noted since the last call; false with the
  // errno of the first failure (every file system is still tried), and
  // failedDirectory() names the directory noted first on that file system.
  [[nodiscard]] bool syncAll();
  const std::string &failedDirectory() const { return failedDirectory_; }
  bool empty() const { return fileSystems_.empty() && !syncEverything_; }
  // How many early write-backs this process started, for tests.
  static std::uint64_t writeBacksStarted();

private:
  struct WriteBack;
  void noteDirectory(std::string_view directory);
  void startWriteBack();
  void endWriteBack();

  std::vector<std::string> directories_;  // noted, as given
  std::vector<std::pair<dev_t, int>> fileSystems_;  // one open directory each
  std::vector<std::string> fileSystemDirectories_;  // the directory each was noted by
  std::string failedDirectory_;
  bool syncEverything_ = false;  // a directory could not be opened
  std::uint64_t filesSince_ = 0;  // noted since the last write-back began
  std::uint64_t bytesSince_ = 0;
  std::unique_ptr<WriteBack> writeBack_;  // the early write-back running, if any
};

} // namespace kvt::os::prim
