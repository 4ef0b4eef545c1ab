// Lock files that exclude other holders across processes and users.
#pragma once

#include <sys/types.h>

#include <ctime>
#include <filesystem>
#include <optional>

namespace kvt::os {

// A lock file is created exclusively and carries an advisory lock on its open
// file description for as long as it is held. A lock file whose advisory lock
// can be taken has no holder any more (a leftover of a holder that ended
// without releasing it) and may be removed; a held one is never removed.
class LockFile {
public:
  enum class State { Absent, Held, Leftover };
  // Who took a lock and when.
  struct Holder {
    uid_t uid;          // the owner of the lock file: the user who created it
    std::time_t since;  // its last change, made when it was taken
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
  // Removes the file and drops the lock. False when nothing is held
  // (KVT_ERROR_INVALID_HANDLE) or the file cannot be removed; the lock is
  // dropped in either case.
  bool release();
  bool isHeld() const { return fd_ >= 0; }
  const std::filesystem::path &path() const { return path_; }

  // Whether some open file description holds the lock of path. A lock held
  // by another LockFile object of this process counts as held too.
  static State state(const std::filesystem::path &path);
  // The holder of the lock file at path, read from the file itself; nothing
  // when no file is there or it cannot be looked at (the error words say
  // why). Taken from a held lock, it names who holds it.
  static std::optional<Holder> holder(const std::filesystem::path &path);
  // Removes path when it is a leftover. True when no lock file is there
  // afterwards; false when it is held (KVT_ERROR_SHARING_VIOLATION) or
  // cannot be removed.
  static bool removeIfLeftover(const std::filesystem::path &path);

private:
  std::filesystem::path path_;
  int fd_ = -1;
};

} // namespace kvt::os
