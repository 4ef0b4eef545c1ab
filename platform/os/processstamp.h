// Who made a lock file, a temporary file or a staging directory, so that
// only a process that can know its maker is gone takes it for a leftover.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kvt::os {

// The maker of a file: its machine (machine id, host name and boot), its
// user and its process (id and start time, which tell a reused id apart).
// Only a process on the same machine can look at another's process: a
// maker on another machine is never known to be gone, whatever the file's
// advisory lock says (advisory locks do not reach from one mount of a
// network share to another).
//
// Two machines are told apart by their machine ids (/etc/machine-id, which
// two installs do not share); the host name, which two machines may share
// (a cloned image, a default name), is what the user reads, and a stamp
// with the same machine id under another host name counts as another
// machine's too. A stamp of an earlier version, or of a machine without a
// machine id, names the host alone: it is this machine's only when its
// boot id is this boot's, which no other machine has.
struct ProcessStamp {
  std::string host;         // the host name (uname)
  std::string machine;      // the machine id; empty where none was read
  std::string boot;         // the boot id: a restarted machine's old processes are gone
  pid_t pid = 0;
  std::uint64_t start = 0;  // the process's start, in clock ticks after boot
  uid_t uid = 0;
  std::string user;         // the login name: ids differ between machines
  std::time_t since = 0;    // when the file was made
};

enum class Liveness { Alive, Gone, Unknown };

// This process now, without the user's name, which callers add. The host
// name and the machine id are read every time: a process may move to
// another UTS or mount namespace, which is how tests play a second machine.
ProcessStamp thisProcess();
// Alive or Gone for a maker of this machine (the same boot: the process and
// its start time; the same machine id and host name, another boot, made
// before this boot began: Gone); Unknown for another machine's, or one
// this machine cannot tell from itself (a stamp without a machine id from
// another boot, or one of another boot made since this boot began: a
// cloned machine's, which has this machine id and host name).
Liveness liveness(const ProcessStamp &maker);

// The text a lock file carries: key=value lines, which readers of earlier
// versions never look at.
std::string stampText(const ProcessStamp &stamp);
// Nothing when text is not a whole stamp (empty: being written, or made
// by an earlier version).
std::optional<ProcessStamp> parseStamp(std::string_view text);
// "USER on HOST since YYYY-MM-DD HH:MM:SS" (local time).
std::string describeHolder(const ProcessStamp &stamp);

// The maker part of a temporary's name: hashes of the machine (machine id
// and host name; the host name alone where there is no machine id, as
// earlier versions wrote it) and boot,
// the process id and start, in 0-9, a-f and '-'. livenessOfTag says of
// the maker a tag names what liveness says of a stamp.
std::string makerTag();
Liveness livenessOfTag(std::string_view tag);
bool isMakerTag(std::string_view tag);

// Whether the file system that holds path may be shared by other machines
// (NFS, SMB, FUSE, 9P and cluster file systems): there a free advisory
// lock says nothing about a maker elsewhere.
bool mayBeSharedBetweenMachines(const std::filesystem::path &path);
bool mayBeSharedBetweenMachines(int fd);

} // namespace kvt::os
