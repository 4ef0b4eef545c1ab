// Scratch that other users can reach, for tests that act as other users
// (root's children as nobody, daemon or bin, a thread's file-system ids
// switched). The invoking user's TMPDIR may be private (a 0700 directory
// of their own): such a test's scratch then goes below a place that every
// user may pass through, whatever TMPDIR is.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "tests/support/tempdir.h"

namespace kvt::test {

// True when every user may pass through dir and each directory above it.
inline bool everyUserMayEnter(const std::filesystem::path &dir)
{
  for (std::filesystem::path at = dir;; at = at.parent_path()) {
    struct stat st{};
    if (::stat(at.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || !(st.st_mode & S_IXOTH))
      return false;
    if (at == at.parent_path())
      return true;
  }
}

// The first of $TMPDIR, /tmp and /var/tmp that every user may enter and
// the caller may write. Throws when none is.
inline std::filesystem::path reachableTemporaryDirectory()
{
  std::string tried;
  const char *tmpdir = std::getenv("TMPDIR");
  for (const char *candidate : {tmpdir && *tmpdir ? tmpdir : "/tmp", "/tmp", "/var/tmp"}) {
    const std::filesystem::path dir(candidate);
    if (everyUserMayEnter(dir) && ::access(dir.c_str(), W_OK | X_OK) == 0)
      return dir;
    tried += tried.empty() ? dir.string() : ", " + dir.string();
  }
  throw std::runtime_error("no temporary directory that every user may enter (tried " + tried + ")");
}

// A test's own directory below reachableTemporaryDirectory(), searchable
// by every user, removed with everything in it at the end.
class ReachableScratch : public TempDir {
public:
  ReachableScratch() : TempDir(reachableTemporaryDirectory())
  {
    if (::chmod(path().c_str(), 0755) != 0)
      throw std::runtime_error("cannot open " + path().string() + " to other users");
  }
};

// As root, tests switch threads to other users (plainuser.h), who then use
// the process's own temporary directory, which the layer makes below
// $XDG_RUNTIME_DIR, else $TMPDIR, else /tmp. When other users cannot pass
// through that place, the process is given a runtime directory of its own
// that they can pass through (0711: not list), removed when the process
// ends normally. For a test main, before any thread starts.
class RuntimeDirectoryOthersReach {
public:
  RuntimeDirectoryOthersReach()
  {
    if (::geteuid() != 0)
      return;
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    const char *tmpdir = std::getenv("TMPDIR");
    const std::filesystem::path base = runtime && *runtime ? runtime : tmpdir && *tmpdir ? tmpdir : "/tmp";
    if (everyUserMayEnter(base))
      return;
    std::string pattern = (reachableTemporaryDirectory() / "kvt-test-run-XXXXXX").string();
    if (!::mkdtemp(pattern.data()) || ::chmod(pattern.c_str(), 0711) != 0)
      throw std::runtime_error("cannot make a runtime directory that other users reach: " + pattern);
    made_ = pattern;
    ::setenv("XDG_RUNTIME_DIR", made_.c_str(), 1);
  }
  ~RuntimeDirectoryOthersReach()
  {
    if (!made_.empty())
      removeTree(made_);
  }
  RuntimeDirectoryOthersReach(const RuntimeDirectoryOthersReach &) = delete;
  RuntimeDirectoryOthersReach &operator=(const RuntimeDirectoryOthersReach &) = delete;

private:
  std::filesystem::path made_;
};

} // namespace kvt::test
