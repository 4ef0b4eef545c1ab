// What a file system is known to refuse, remembered per device, and what
// the mount table tells of the file system that holds a directory.
#pragma once

#include <sys/types.h>

#include <string>

namespace kvt::os::prim {

// A call that a file system refuses and the layer has a fallback for
// (network clients refuse O_TMPFILE, hard links or RENAME_NOREPLACE) is
// remembered for that file system, by device, for as long as that device
// number stands for it (the number of an unmounted file system is given to
// the next one; the mount table says whose it is once it changed): the
// fallback is taken at once for every later file there, not after one
// more refused round trip each.
// ExclusiveCreate: O_CREAT | O_EXCL does not keep out another mount of
// the share (lockfile.cpp then makes a lock a directory).
// CopyRangeFromElsewhere: copy_file_range into this file system from a file
// on another one (a FUSE client refuses it with EXDEV).
// OwnerChange, ModeChange: what a file system lets a user do depends on the
// user (an SFTP server acts as the account that mounted the share), so
// these are remembered for a device and the file-system user id together
// (isRefusedTo, noteRefusedTo).
enum class Refused : unsigned {
  UnnamedFiles = 1u << 0,
  HardLinks = 1u << 1,
  RenameNoReplace = 1u << 2,
  ExclusiveCreate = 1u << 3,
  CopyRangeFromElsewhere = 1u << 4,
  OwnerChange = 1u << 5,
  ModeChange = 1u << 6
};
[[nodiscard]] bool isRefused(dev_t device, Refused call);
void noteRefused(dev_t device, Refused call);
[[nodiscard]] bool isRefusedTo(dev_t device, uid_t user, Refused call);
void noteRefusedTo(dev_t device, uid_t user, Refused call);
// What was learned of a device is forgotten once a look at the mount
// table (MountTable::lookForChange) saw a mount come or go and another
// file system has its number now. deviceOfDirectory looks each time it
// asks the directory itself; a caller whose choice must not rest on an
// answer up to a second old looks first.
// Whether dir lies on a mount of the FUSE SMB client (smbnetfs), by the
// mount table as it is at the call.
[[nodiscard]] bool onFuseSmbClient(const std::string &dir);
// Whether times set on a file still open (futimens) stay with it. Not on
// the FUSE SMB client: its close returns before the close reaches the
// server, which then stamps the file with the time of the writes it
// flushes. There the times are set again by name once the file was
// renamed (SMB renames no file open at the server). Looked up once per
// device from its mount type, and again once the mount table changed (a
// device number is reused by a later mount).
[[nodiscard]] bool keepsTimesSetWhileOpen(dev_t device, const std::string &dir);
// The device of a directory given as text; each thread asks the system
// only when the directory differs from the one it asked about last, or
// that answer is a second old (a new mount on it shows then). 0 when it
// cannot be looked at (nothing is remembered for device 0).
dev_t deviceOfDirectory(const std::string &dir);

} // namespace kvt::os::prim
