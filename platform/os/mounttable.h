// Mounted file systems: the Linux stand-in for drives, volumes, free space
// and connected network disks.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kvt::os {

struct MountEntry {
  std::string device;               // the source as the table gives it
  std::filesystem::path mountPoint;
  std::string type;                 // file system type, e.g. "ext4", "nfs4"
  std::string options;
  bool operator==(const MountEntry &) const = default;
};

// Drive types with the numbers that the suite compares (5: CD-ROM).
enum class DriveType : unsigned {
  Unknown = 0,
  NoRootDirectory = 1,
  Removable = 2,
  Fixed = 3,
  Remote = 4,
  CdRom = 5,
  RamDisk = 6,
};

struct DiskSpace {
  std::uint64_t freeBytes = 0;    // available to the calling user
  std::uint64_t totalBytes = 0;
};

struct NetworkDisk {
  std::string remoteName;         // "\\server\share"
  std::filesystem::path mountPoint;
};

// The mount table, read from /proc/self/mounts unless a test or a caller
// names another file in the same format.
class MountTable {
public:
  static void setSource(const std::filesystem::path &file);
  static std::filesystem::path source();

  // Lines "device mountpoint type options ..." with the octal escapes of the
  // kernel (\040 for a blank) decoded; malformed lines are skipped.
  static std::vector<MountEntry> parse(std::string_view text);
  // Every entry of the source, in its order. Empty when it cannot be read.
  // The kernel's table is kept between reads while no mount comes or goes.
  static std::optional<std::vector<MountEntry>> read();

  // Looks whether a mount came or went since the last look (one poll of
  // /proc/self/mountinfo); if so, the generation counts one more. False
  // where the table cannot be watched.
  static bool lookForChange();
  // Changes seen by the looks so far (a forked child's first look counts
  // one).
  static std::uint64_t generation();

  // The mounts that stand for drives: pseudo file systems left out, and of
  // several mounts on one mount point only the last (the visible one).
  static std::vector<MountEntry> drives();
  // The visible mount that holds path (symbolic links resolved).
  static std::optional<MountEntry> mountOf(const std::filesystem::path &path);
  // The same from a table read before (read()), for callers that ask for
  // many paths.
  static std::optional<MountEntry> mountOf(const std::filesystem::path &path, const std::vector<MountEntry> &table);
  // Network mounts with their remote names, in table order.
  static std::vector<NetworkDisk> networkDisks();
};

bool isPseudoFileSystem(std::string_view type);
bool isNetworkFileSystem(std::string_view type);

// "\\server\share\dir" from a network mount's source: "server:/export/dir"
// (NFS, sshfs with an optional "user@"), "//server/share/dir" (SMB).
// Empty for a source that names no server.
std::string remoteName(const MountEntry &entry);

// The type of drive that a mount stands for. Block devices are looked up in
// sysBlockDirectory (/sys/class/block) for the removable flag.
DriveType driveType(const MountEntry &entry,
                    const std::filesystem::path &sysBlockDirectory = "/sys/class/block");

// Free and total bytes of the file system that holds path (statvfs).
std::optional<DiskSpace> diskSpace(const std::filesystem::path &path);

} // namespace kvt::os
