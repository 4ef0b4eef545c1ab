// File and directory primitives. Each function reports success in its result
// and leaves the cause of a failure in the calling thread's last-error word
// (a KVT_ERROR_ code) and last errno (oserror.h).
#pragma once

#include "platform/os/clock.h"

#include <array>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct stat;

namespace kvt::os {

enum class IfExists { Fail, Replace };
enum class Parents { Existing, Create };

// Opens a file for reading only when it is a regular file; anything else (a
// named pipe, a device, a socket) is refused before it is opened, without
// blocking: -1 and KVT_ERROR_BAD_FILE_TYPE (a directory:
// KVT_ERROR_ACCESS_DENIED). A file
// whose writer in place was killed reads its old contents
// (recoverInterruptedWrite). The descriptor is blocking and close-on-exec;
// the caller closes it.
int openRegularFileForReading(const std::filesystem::path &path);
// The same, with the descriptor's status (its fstat) in status, for a
// caller that needs its size, mode or times.
int openRegularFileForReading(const std::filesystem::path &path, struct stat &status);
// Reads a whole file into out, through openRegularFileForReading. False
// when it cannot be opened or read.
[[nodiscard]] bool readFileContents(const std::filesystem::path &path, std::string &out);
// The same for the source of a copy (a medium's book): a file of another
// user's that carries the in-flight mark is read as it is, since the suite
// never writes a copy's source in place (rollbackjournal.h, MarkRead).
int openCopySource(const std::filesystem::path &path, struct stat &status);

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
// (fileprimitives.h) that the next copy into that directory removes. The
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
  bool setTimesAfterLanding();

  // The copy, open until it lands (closed once written where its directory
  // is claimed, prim::DirectoryClaim).
  int fd_ = -1;
  std::filesystem::path temporary_;  // its temporary name, locked through fd_, if it has one
  std::string target_;
  // The source's times, set again by name once landed where the file
  // system does not keep those set while the copy was open.
  std::optional<std::array<timespec, 2>> timesAfterLanding_;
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

// A directory that is filled and then takes the place of `target` (a
// missing or empty directory): made beside target under the layer's name
// and lock for temporaries (fileprimitives.h), so that one a killed process
// leaves is removed by the next writer into that directory, by whichever
// user. It has the file system and the group of target's directory, and
// target's group and mode where target is there (as a replaced file keeps
// them), else those of a new directory there. Gone with the files in it
// when discarded or destroyed, unless it took target's name.
class StagingDirectory {
public:
  StagingDirectory() = default;
  ~StagingDirectory();
  StagingDirectory(const StagingDirectory &) = delete;
  StagingDirectory &operator=(const StagingDirectory &) = delete;

  // False with the cause set; nothing is left then.
  [[nodiscard]] bool create(const std::filesystem::path &target);
  bool isCreated() const { return !path_.empty(); }
  const std::filesystem::path &path() const { return path_; }
  // Renames it onto target with target's group and mode, when target is
  // missing or empty. False with the cause set (ENOTEMPTY: target holds
  // something), and the directory stays as it was.
  [[nodiscard]] bool takeTargetName();
  void discard();

private:
  int fd_ = -1;  // holds its lock while it has its temporary name
  std::filesystem::path path_;
  std::filesystem::path target_;
};

// The process's own directory in place (a temporary place the user set)
// for files of fixed names, such as a shelf's rewrite: a staging directory
// beside place/"rewrite" (mode 0700), made on first use after a sweep of
// place, locked while the process lives and gone with its files at the
// process's normal exit; one a killed process left goes with the next
// sweep of place. A forked child uses its parent's and leaves it. Nothing,
// with the cause set, when none can be made (no place given included).
[[nodiscard]] std::optional<std::filesystem::path> processRewriteDirectory(const std::filesystem::path &place);

// Renames a file or directory; a file is copied and its source removed when
// the target lies on another file system (a directory then fails with
// KVT_ERROR_NOT_SAME_DEVICE). With IfExists::Fail an existing target is
// never replaced, not even by a racing rename.
[[nodiscard]] bool moveFile(const std::filesystem::path &from, const std::filesystem::path &to, IfExists ifExists);

// Removes a file (not a directory).
bool removeFile(const std::filesystem::path &path);

// True when the directory exists afterwards. With Parents::Create missing
// parents are created too. Each directory made takes the rule of its
// parent (filemode.h: in a shared parent its group, g+w and setgid). A file in the way gives KVT_ERROR_ALREADY_EXISTS.
[[nodiscard]] bool createDirectory(const std::filesystem::path &path, Parents parents);

// Removes an empty directory. A directory that still holds entries gives
// KVT_ERROR_DIR_NOT_EMPTY.
bool removeDirectory(const std::filesystem::path &path);

// Existence tests through stat (symbolic links followed).
bool pathExists(const std::filesystem::path &path);
bool directoryExists(const std::filesystem::path &path);
bool regularFileExists(const std::filesystem::path &path);

// Size in bytes of a regular file; -1 when it cannot be read.
std::int64_t fileSize(const std::filesystem::path &path);

// Last write time of a file or directory.
std::optional<FileTime> fileLastWriteTime(const std::filesystem::path &path);

struct DirectoryEntry {
  std::string name;
  bool isDirectory = false;
  bool isHidden = false;       // the name begins with a dot
  std::uint64_t size = 0;      // 0 for directories
  FileTime lastWrite = 0;
  bool isLink = false;           // a symbolic link (described by its target)
  // A directory on another file system than the listed one (a mount point,
  // or a link's target elsewhere).
  bool isOtherFileSystem = false;
  bool mayBeLink = false;      // a symbolic link, or its kind not told by the listing
};

// The entries of a directory without "." and "..", sorted by name. Symbolic
// links are described by what they point to; a dangling link is a file of
// size 0. Empty when the directory cannot be listed.
std::optional<std::vector<DirectoryEntry>> listDirectory(const std::filesystem::path &path);

// The names of a directory's entries without "." and "..", in no order, as
// the listing gives them: no entry is looked at, except one whose kind the
// listing does not tell, to learn whether it is a symbolic link.
struct DirectoryName {
  std::string name;
  bool isLink = false;
};
std::optional<std::vector<DirectoryName>> listDirectoryNames(const std::filesystem::path &path);

// The sub-directories a search of a tree descends into: real directories on
// the listed directory's file system, never a symbolic link, never the
// kernel's /proc, /sys or /dev.
bool isSearchableSubdirectory(const std::filesystem::path &parent, const DirectoryEntry &entry);

} // namespace kvt::os
