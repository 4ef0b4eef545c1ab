// The file layer's small primitives, in one place: every module of the
// layer that opens, writes, syncs, locks or compares files calls these, so
// that each rule (which errors are retried, what counts as a private
// directory, what is the same file) holds once.
//
// Every function keeps errno of the failing call.
#pragma once

#include <sys/types.h>

struct stat;

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

// ---- Identity and private directories ----------------------------------

// ---- Locks -------------------------------------------------------------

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
class FileSystemSyncs {
public:
  FileSystemSyncs() = default;
  ~FileSystemSyncs();
  FileSystemSyncs(const FileSystemSyncs &) = delete;
  FileSystemSyncs &operator=(const FileSystemSyncs &) = delete;

  // Notes the file system of a directory that work was written to. A
  // directory noted before costs a string compare; a new one, an open and
  // an fstat. A directory that cannot be opened for reading (a drop box
  // of mode 0733) makes syncAll sync every file system instead.
  void add(const std::filesystem::path &directory);
  // One syncfs per file system noted since the last call; false with the
  // errno of the first failure (every file system is still tried).
  [[nodiscard]] bool syncAll();
  bool empty() const { return fileSystems_.empty() && !syncEverything_; }

private:
  std::vector<std::string> directories_;  // noted, as given
  std::vector<std::pair<dev_t, int>> fileSystems_;  // one open directory each
  bool syncEverything_ = false;  // a directory could not be opened
};

// ---- Opening files -----------------------------------------------------
// Opens path (links followed) only when it is a regular file. Its type is
// looked at first through an O_PATH descriptor, which opens nothing, so a
// device (whose open may rewind a tape), a FIFO (whose open waits for a
// writer) or a socket is refused before it is opened; the file is then
// opened through that very descriptor, so a name swapped meanwhile cannot
// slip another file in. flags are the access mode and status flags
// (O_CLOEXEC and O_NOCTTY are added); the descriptor is blocking. status
// receives the file's fstat. -1 with errno on failure: the open's, EISDIR
// for a directory, ENXIO for any other file that is not regular.
int openRegularFile(const std::filesystem::path &path, int flags, struct stat &status);

// Every temporary file the layer makes beside a target is named
// ".TARGET.kvt-xxxxxxxx" (eight of a-z and 0-9) and carries an
// open-file-description write lock from before it has that name until it
// has the target's name or is gone. A temporary that no one holds locked
// was left by a writer that died, and the next writer into its directory
// removes it (sweepTemporariesOnce).
std::filesystem::path temporaryNameFor(const std::filesystem::path &target);
bool isTemporaryName(std::string_view name);
// Takes a temporary's lock without waiting: 0, or the errno.
int lockTemporary(int fd);
// The answers of a file system that keeps no locks (as opposed to a lock
// that someone holds): there, no one's sweep can tell a live temporary
// either, and none is removed.
bool isNoLocksHere(int err);
// Removes the temporaries in dir that no live writer holds, the first time
// this process asks about dir (by device, inode and birth time): N writes
// into one directory cost one listing.
void sweepTemporariesOnce(const std::filesystem::path &dir);
// The sweep itself, every time it is called.
void removeStaleTemporaries(const std::filesystem::path &dir);

} // namespace kvt::os::prim
