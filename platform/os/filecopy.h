// Copies of regular files and new files made whole before they have their
// name: a copy renamed into place, a transfer's copy that lands only when
// complete, a new file of given contents, an empty file for appending, and
// a move that copies across file systems. Each function reports success in
// its result and leaves the cause of a failure in the calling thread's
// last-error word and last errno (oserror.h).
#pragma once

#include "platform/os/clock.h"
#include "platform/os/files.h"
#include "platform/os/resolver.h"

#include <ctime>

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kvt::os {

// Copies the contents of a regular file. The copy is written beside the
// target under a hidden temporary name and renamed into place, so a failed
// copy leaves an existing target whole. The target gets the source's last
// write time. A replaced target keeps its owner, group and mode; a new one
// gets the mode of a new file (0666 less the umask, always read and write
// for the owner) with the source's execute bits and its directory's rule
// (filemode.h), never the source's other bits.
// With IfExists::Fail an existing target is left alone: false and
// KVT_ERROR_FILE_EXISTS.
[[nodiscard]] bool copyFile(const std::filesystem::path &from, const std::filesystem::path &to, IfExists ifExists);

// Makes a new file holding data, for a writer whose directory is its own
// (nobody reads the file before the writer is done): no temporary name and
// no sync. An existing entry is never replaced: false and
// KVT_ERROR_FILE_EXISTS. The file gets exactly the permission bits given
// (in a shared directory with its rule, filemode.h) and, when given, that
// last write time. A failed write leaves no file.
[[nodiscard]] bool writeNewFile(const std::filesystem::path &path, std::string_view data, unsigned mode,
                  std::optional<FileTime> lastWrite = std::nullopt);

// Both copies refuse a source that is not a regular file before reading
// from it, as openRegularFileForReading does.
// Copies a regular file for a transfer. The data goes to a new file in the
// target's directory that has no name yet (O_TMPFILE; a hidden temporary
// name where the file system makes no such file), which is linked or
// renamed to the target name only when the bytes written equal the
// source's size, and the source still has that size afterwards; otherwise
// the new file goes and the target stays as it was. A process killed
// meanwhile leaves no file of it, or a temporary by the layer's rule
// (temporaries.h) that the next copy into that directory removes. The
// copy is not synced: a caller that reports it installed syncs its file
// system first (prim::FileSystemSyncs). A symbolic link at the target name is replaced by the
// file, never written through. An existing target the user may not write
// is kept (KVT_ERROR_ACCESS_DENIED); a directory that takes no new file
// fails with the cause of the failed create (no write in place). A source
// whose size changed gives KVT_ERROR_HANDLE_EOF. The target gets the
// source's last write time and the mode of a new file (0666 less the umask)
// with its directory's rule (filemode.h), whatever the source's mode: an
// installed file is readable as any other file the user makes, and a
// team's repository stays writable for the team; a replaced file's owner,
// group and mode pass to the copy. bytesCopied, when given, receives the count written.
[[nodiscard]] bool copyFileForTransfer(const std::filesystem::path &from, const std::filesystem::path &to,
                         std::uint64_t *bytesCopied = nullptr);

// copyFileForTransfer in two steps, for a caller that copies on one thread
// and installs on another: prepare() makes and checks the copy (false with
// the cause set, nothing left), land() gives it the target name with the
// same rules (false with the cause set, nothing left). A copy not landed
// is dropped by discard() or the destructor and leaves nothing.
class TransferCopy {
public:
  TransferCopy() = default;
  ~TransferCopy();
  TransferCopy(TransferCopy &&other) noexcept;
  TransferCopy &operator=(TransferCopy &&other) noexcept;
  TransferCopy(const TransferCopy &) = delete;
  TransferCopy &operator=(const TransferCopy &) = delete;

  [[nodiscard]] bool prepare(const std::filesystem::path &from, const std::filesystem::path &to,
               std::uint64_t *bytesCopied = nullptr);
  [[nodiscard]] bool land();
  void discard();
  bool isPrepared() const { return fd_ >= 0 || !temporary_.empty(); }
  // True when the prepared copy has no name yet (else a temporary one).
  bool isUnnamed() const { return fd_ >= 0 && temporary_.empty(); }
  const std::string &target() const { return target_; }

private:
  // Sets the times where they must be set again, and tells a widening
  // of the copy's mode that the file system refused, once it has its name.
  bool finishLanding();
  // Renames the named temporary onto the target in the directory reached:
  // 0 or the errno.
  int renameTemporary(bool replace);

  // The copy, open until it lands (closed once written where its directory
  // is claimed, prim::DirectoryClaim).
  int fd_ = -1;
  std::filesystem::path temporary_;  // its temporary name, locked through fd_, if it has one
  std::string target_;
  ResolvedPath where_;  // the target's directory, as the walk reached it, and its name there
  // The source's times, set again by name once landed where the file
  // system does not keep those set while the copy was open.
  std::optional<std::array<timespec, 2>> timesAfterLanding_;
  std::optional<RefusedWidening> refusedWidening_;
};

// Makes path an empty file when there is none, for a writer that appends
// to it by name (a log): the file has the mode of a new file and its
// directory's rule (filemode.h) before it has its name. An existing entry
// is left as it is. False with the cause when none can be made.
[[nodiscard]] bool createFileForAppending(const std::filesystem::path &path);
// Whether a writer that appends to path (a log) opens it with O_APPEND.
// Not where other machines may reach it: appends from two machines are
// not atomic there anyway (NFS, sshfs), and the FUSE SMB client refuses
// the open with EIO and then fails every call on its mount for seconds,
// so the call is never tried. Told false, the writer opens the file for
// writing and writes at its end.
[[nodiscard]] bool takesAppendMode(const std::filesystem::path &path);

// Renames a file or directory; a file is copied and its source removed when
// the target lies on another file system (a directory then fails with
// KVT_ERROR_NOT_SAME_DEVICE). With IfExists::Fail an existing target is
// never replaced, not even by a racing rename. A name that a share holds
// busy is waited for as renames.h says.
[[nodiscard]] bool moveFile(const std::filesystem::path &from, const std::filesystem::path &to, IfExists ifExists);

} // namespace kvt::os
