// File-permission checks as a user without privileges, for tests that need a
// read-only file to be read-only even when the tests run as root.
//
// As root, AsPlainUser switches only the calling thread's file-system ids
// (setfsuid, setfsgid) to nobody and switches them back when it ends; other
// threads keep running as they were. As any other user it changes nothing.
// Fixtures are made before the switch: the test's directory is opened with
// openForPlainUser, and what the plain user should own is handed over with
// giveToPlainUser. The process's own temporary directory is the plain
// user's while the switch lasts, as it is the user's a process runs as.
#pragma once

#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>

#include <filesystem>
#include <string>

#include "platform/os/paths.h"

namespace kvt::test {

struct PlainUser {
  uid_t uid;
  gid_t gid;
};

inline PlainUser plainUser()
{
  if (::geteuid() != 0)
    return {::geteuid(), ::getegid()};
  return {65534, 65534};
}

// Hands a path to the plain user (a no-op unless the tests run as root).
inline bool giveToPlainUser(const std::filesystem::path &path)
{
  const PlainUser user = plainUser();
  return ::geteuid() != 0 || ::lchown(path.c_str(), user.uid, user.gid) == 0;
}

class AsPlainUser {
public:
  // `workDir`: where the test works; the switch counts as made only when
  // the plain user can reach it and the process's temporary directory.
  explicit AsPlainUser(const std::filesystem::path &workDir)
  {
    if (::geteuid() != 0) {
      active_ = true;
      return;
    }
    switched_ = true;
    const PlainUser user = plainUser();
    // The user's own temporary directory is made as the user: one made
    // while the switch lasts would be the plain user's and refused later.
    kvt::os::privateTemporaryDirectory();
    if (const auto temporary = kvt::os::processTemporaryDirectory();
        temporary && ::lchown(temporary->c_str(), user.uid, user.gid) == 0)
      temporary_ = *temporary;
    ::setfsgid(user.gid);
    ::setfsuid(user.uid);
    if (static_cast<uid_t>(::setfsuid(static_cast<uid_t>(-1))) != user.uid) {
      why_ = "cannot change the file-system user id (no CAP_SETUID)";
      return;
    }
    if (::faccessat(AT_FDCWD, workDir.c_str(), X_OK, AT_EACCESS) != 0) {
      why_ = "user " + std::to_string(user.uid) + " cannot reach " + workDir.string();
      return;
    }
    // The layer keeps copies there; its parents are left as they are.
    if (!temporary_.empty() && ::faccessat(AT_FDCWD, temporary_.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
      why_ = "user " + std::to_string(user.uid) + " cannot reach the temporary directory " + temporary_.string();
      return;
    }
    active_ = true;
  }
  ~AsPlainUser() { end(); }
  AsPlainUser(const AsPlainUser &) = delete;
  AsPlainUser &operator=(const AsPlainUser &) = delete;

  // Back to the ids the thread had; also at the end of the scope.
  void end()
  {
    if (switched_) {
      ::setfsuid(0);
      ::setfsgid(0);
      if (!temporary_.empty())
        ::lchown(temporary_.c_str(), 0, 0);
      switched_ = false;
    }
  }

  // False when the checks cannot run as a plain user; whyNot() says why.
  bool active() const { return active_; }
  const std::string &whyNot() const { return why_; }

private:
  bool active_ = false;
  bool switched_ = false;
  std::filesystem::path temporary_;
  std::string why_;
};

// Lets others search a directory the test made, so that the plain user can
// reach what is in it (its parents are left as they are).
inline void openForPlainUser(const std::filesystem::path &dir)
{
  struct stat st{};
  if (::geteuid() == 0 && ::stat(dir.c_str(), &st) == 0)
    ::chmod(dir.c_str(), (st.st_mode & 07777) | S_IXGRP | S_IXOTH);
}

} // namespace kvt::test
