// A side lock file held for one read-modify-write of a small shared file
// (a profile, a journal of the suite's), by processes of every user.
#pragma once

#include "platform/os/uniquefd.h"

#include <chrono>
#include <filesystem>
#include <string>

namespace kvt::os {

// Opens (makes, 0600, never through a link) the lock file and takes an
// exclusive lock of its open file description, waiting up to `limit` (the
// layer's one limit, 120 s, unless a test checks the limit itself): a
// holder that hangs keeps no one waiting for ever. The lock goes with the
// object, also by a kill.
class ChangeLock {
public:
  explicit ChangeLock(const std::filesystem::path &path,
                      std::chrono::milliseconds limit = std::chrono::milliseconds{120000});
  // The same for a lock file in an open directory (its last name is taken
  // there; `path` names it in messages).
  ChangeLock(int directory, const std::filesystem::path &path,
             std::chrono::milliseconds limit = std::chrono::milliseconds{120000});
  bool isHeld() const { return fd_.isValid(); }
  // Why it is not held, naming the lock file.
  std::string reason() const;
  // Sets the thread's error words for a lock not held and returns false:
  // the open's cause, or KVT_ERROR_SHARING_VIOLATION with a sentence that
  // names the lock file and its holder when the wait reached its limit.
  bool fail() const;

private:
  void take();

  std::filesystem::path path_;
  std::chrono::milliseconds limit_;
  UniqueFd fd_;
  int error_ = 0;
  std::string holder_; // who held it at the limit
};

} // namespace kvt::os
