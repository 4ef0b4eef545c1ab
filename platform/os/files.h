// File and directory calls: reading a regular file, making and removing
// files and directories, existence, size, times and listings. Each
// function reports success in its result and leaves the cause of a failure
// in the calling thread's last-error word (a KVT_ERROR_ code) and last
// errno (oserror.h).
#pragma once

#include "platform/os/clock.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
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
// The same for a file read whole with readTextFrom (textfile.h), which
// makes the descriptor blocking should a read be told to wait: it stays
// non-blocking, which a regular file ignores, and the call that would
// clear that is spared.
int openRegularFileToReadWhole(const std::filesystem::path &path, struct stat &status);
// Reads a whole file into out, through openRegularFileForReading. False
// when it cannot be opened or read.
[[nodiscard]] bool readFileContents(const std::filesystem::path &path, std::string &out);
// The same for the source of a copy (a medium's book): a file of another
// user's that carries the in-flight mark is read as it is, since the suite
// never writes a copy's source in place (rollbackjournal.h, MarkRead).
int openCopySource(const std::filesystem::path &path, struct stat &status);
// The same with the open's access mode and status flags; with O_NONBLOCK
// the descriptor stays non-blocking.
int openCopySource(const std::filesystem::path &path, struct stat &status, int flags);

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
