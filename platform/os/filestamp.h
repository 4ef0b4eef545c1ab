// What tells that a file is still the one a program read: a stamp of its
// status, and the rule that says when a stamp taken at a read can be
// trusted later.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/os/uniquefd.h"

struct stat;

namespace kvt::os {

// Identity (device, inode), size, last write and last status change of a
// file, in nanoseconds since 1970.
struct FileStamp {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t writeNs = 0;
  std::int64_t changeNs = 0;
  bool operator==(const FileStamp &) const = default;
};

FileStamp fileStampOf(const struct stat &status);
// The stamp of the file path names, links followed; none when it cannot be
// had (lastErrno() says why).
std::optional<FileStamp> fileStampAt(const std::filesystem::path &path);

// The stamps of the files of one directory, each looked up by its name
// through a descriptor of the directory opened once: a file's stamp costs
// no walk of the directory's path (on a FUSE file system, no look at each
// of its parents). Where the directory cannot be opened, or hold is false
// (a caller that keeps many directories keeps few descriptors), each file
// is looked up by its path.
class DirectoryStamps {
public:
  explicit DirectoryStamps(const std::filesystem::path &dir, bool hold = true);

  // fileStampAt(dir / name), links followed.
  std::optional<FileStamp> at(const std::string &name) const;

private:
  std::filesystem::path dir_;
  UniqueFd fd_;
};

// The system's time, in nanoseconds since 1970: taken before a file is read,
// it is the time its stamp stands for.
std::int64_t stampClockNs();

// 2 s: the coarsest time stamps in use (FAT's) and the lag of the kernel's
// coarse clock behind the system's both lie within it.
inline constexpr std::int64_t kStampMarginNs = 2'000'000'000;

// True when a file stamped `recorded` by a read that began at `readNs` is
// still what that read saw: it has the same stamp now, and its last write
// lies more than kStampMarginNs before the read. A file written that close
// to the read may have changed again within one tick of its time stamp
// without its stamp showing it, so it is read again.
bool isUnchangedSince(const FileStamp &recorded, std::int64_t readNs, const FileStamp &now);

// How far the clock of the file system that holds dir runs ahead of the
// system's (negative: behind), for reads of files there: stampClockNs()
// plus this is the read time their stamps are measured against, in the
// file system's own time. 0 on a local disk. On a network or FUSE file
// system a probe file made in dir (the layer's temporary rule, removed at
// once) tells its time, and whether it keeps a change time of its own: its
// write time is set back a day and the change time must not follow. None
// where a stamp cannot show that a file changed: no change time of its own
// (sshfs reports the write time as the change time, FAT keeps none), or no
// probe could be made there, or dir's file system cannot be told; a file
// there is read again every time.
std::optional<std::int64_t> stampClockOffsetNs(const std::filesystem::path &dir);

} // namespace kvt::os
