// The file layer's small primitives, in one place: every module of the
// layer that opens, writes, syncs, locks or compares files calls these, so
// that each rule (which errors are retried, what counts as a private
// directory, what is the same file) holds once.
//
// Every function keeps errno of the failing call.
#pragma once

#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <filesystem>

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

// ---- Opening files -----------------------------------------------------

} // namespace kvt::os::prim
