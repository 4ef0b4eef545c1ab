// Lock files that exclude other holders across processes and users.
#pragma once

#include "platform/os/uniquefd.h"

#include <sys/types.h>

#include <ctime>
#include <filesystem>
#include <optional>
#include <string>

namespace kvt::os {

// A lock file is made whole under a temporary name (its maker's stamp,
// processstamp.h: machine and boot, user, process and start time, written
// and synced, its advisory lock taken) and put at its name in one step
// that fails where a file stands there (a hard link, else a rename that
// does not replace), so no process sees it without its stamp; only where a
// file system takes neither is it created exclusively and then stamped. It
// carries an advisory lock on its open file description for as long as it
// is held. It is a leftover of
// a holder that ended without releasing it, and may be removed, only where
// its advisory lock can be taken and its maker is known to be gone: a
// process of the same machine that has ended. A lock of another machine is
// held until its holder releases it or a user breaks it (breakLock):
// advisory locks do not reach between two mounts of a network share. A lock
// file without a maker (an earlier version's) is a leftover only on a file
// system no other machine can share; elsewhere a user may break it.
//
// Each call walks the path once (resolver.h: a directory link that fails
// the team rule is refused); the lock is then made, placed, read and
// removed relative to the directory reached, and a held lock keeps that
// directory's descriptor for its release, so a directory swapped for a
// link meanwhile sends nothing elsewhere. A link at the lock's own name is
// never a lock and never followed.
//
// Where an exclusive create does not keep another mount out (the FUSE SMB
// client), the lock is a directory of that name holding a file "holder"
// with the maker's stamp, made whole under a temporary name and renamed
// onto the name, which the server refuses while another's stands there.
// Every call below reads either form; an empty directory at the name is
// free (a holder that ended while it removed it) once it has not changed
// for a while (30 s by the server's clock): until then a taker may be at
// work on it.
class LockFile {
public:
  enum class State { Absent, Held, Leftover };
  // Who took a lock and when.
  struct Holder {
    uid_t uid;          // the owner of the lock file: the user who created it
    std::time_t since;  // when it was taken
    std::string user;   // the holder's login name, empty when the file names none
    std::string host;   // the holder's machine, empty when the file names none
    // Whether only the holder's machine can tell that its holder still
    // works: another machine's lock, one this machine cannot tell from its
    // own (a stamp without a machine id from before a restart), or one that
    // names no maker where other machines reach it. A user may break it.
    bool elsewhere = false;
    pid_t pid = 0;      // the holder's process on its machine, 0 when the file names none
    // A lock directory without a whole holder stamp yet: its taker may be
    // writing it (host and user are what it names so far, if anything).
    bool beingTaken = false;
    std::string machine;  // the first 8 digits of the holder's machine id, empty when none is named
  };

  LockFile() = default;
  // Releases a lock that is still held.
  ~LockFile();
  LockFile(LockFile &&other) noexcept;
  LockFile &operator=(LockFile &&other) noexcept;
  LockFile(const LockFile &) = delete;
  LockFile &operator=(const LockFile &) = delete;

  // Creates the file and takes its lock. False when the file exists, held or
  // leftover (KVT_ERROR_FILE_EXISTS), or cannot be made. This object must
  // not hold a lock already.
  bool acquire(const std::filesystem::path &path);
  // Closes the file, which drops the lock, then removes it (a network share
  // may refuse to remove an open file). False when nothing is held
  // (KVT_ERROR_INVALID_HANDLE) or the lock cannot be removed: it then stays
  // held by this object (the error text names it and why), and a later
  // release tries again. The destructor lets go of one that still stays.
  bool release();
  bool isHeld() const { return fd_ >= 0 || !stamp_.empty(); }
  // Whether the name still stands for this lock. For a lock directory its
  // holder file tells: a user on another machine may have broken it and
  // the next holder's may stand there. A write made under a lock no longer
  // held would undo the other holder's.
  [[nodiscard]] bool stillHeld() const;
  const std::filesystem::path &path() const { return path_; }
  // Whether a lock this process holds at path, by whichever object, no
  // longer stands for it (see stillHeld): false where the process holds
  // none there. For writers that know the lock their job holds by its name.
  [[nodiscard]] static bool takenMeanwhile(const std::filesystem::path &path);
  // The sentence that says so: "the write lock PATH was taken by another
  // machine meanwhile".
  static std::string takenMeanwhileText(const std::filesystem::path &path);

  // Whether some open file description holds the lock of path (a lock
  // directory: whether its holder may be at work). A lock held by another
  // LockFile object of this process counts as held too.
  static State state(const std::filesystem::path &path);
  // The holder of the lock file at path, read from the file itself; nothing
  // when no file is there or it cannot be looked at (the error words say
  // why). Taken from a held lock, it names who holds it.
  static std::optional<Holder> holder(const std::filesystem::path &path);
  // Removes path when it is a leftover. True when no lock file is there
  // afterwards; false when it is held (KVT_ERROR_SHARING_VIOLATION) or
  // cannot be removed.
  static bool removeIfLeftover(const std::filesystem::path &path);
  // Removes the lock file at path whoever made it, for a user who was told
  // who holds it and what is at risk: a holder still at work on another
  // machine would then share what the lock protects. A lock that a process
  // holds through this same mount (a lock directory: a live process of
  // this machine) is never broken (KVT_ERROR_SHARING_VIOLATION).
  static bool breakLock(const std::filesystem::path &path);

private:
  std::filesystem::path path_;
  int fd_ = -1;
  // Where the lock stands: the directory the resolver reached when it was
  // taken (an O_PATH descriptor; the path is not walked again), that
  // directory as text, and the lock's name in it.
  UniqueFd dir_;
  std::string dirText_;
  std::string name_;
  // The holder text of a lock directory (fd_ is then -1: nothing is held
  // open, so another machine's user can break it): what the name must
  // still carry for its release to remove it.
  std::string stamp_;
};

} // namespace kvt::os
