// Small helpers of the operating-system services' tests: a temporary
// directory, environment overrides, file contents, waiting with a deadline.
#pragma once

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/paths.h"
#include "support/deadline.h"
#include "support/filecontents.h"
#include "support/plainuser.h"
#include "support/tempdir.h"

#include <sys/stat.h>

namespace kvt::ostest {

using kvt::test::TempDir;

// Sets (or, with nullopt, unsets) an environment variable for one scope.
class ScopedEnv {
public:
  ScopedEnv(const char *name, const std::optional<std::string> &value) : name_(name)
  {
    if (const char *old = std::getenv(name))
      old_ = old;
    if (value)
      ::setenv(name, value->c_str(), 1);
    else
      ::unsetenv(name);
  }
  ~ScopedEnv()
  {
    if (old_)
      ::setenv(name_.c_str(), old_->c_str(), 1);
    else
      ::unsetenv(name_.c_str());
  }
  ScopedEnv(const ScopedEnv &) = delete;
  ScopedEnv &operator=(const ScopedEnv &) = delete;

private:
  std::string name_;
  std::optional<std::string> old_;
};

using kvt::test::readFile;
using kvt::test::writeFile;

// Writes an executable shell script (a program for the tests to start).
inline void writeScript(const std::filesystem::path &path, const std::string &body)
{
  writeFile(path, "#!/bin/sh\n" + body);
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

// Polls until the condition holds or the deadline passes.
inline bool waitFor(const std::function<bool()> &condition,
                    std::chrono::milliseconds deadline = kvt::test::eventDeadline)
{
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// The names in dir, sorted: a test's check that no temporary was left.
inline std::vector<std::string> namesIn(const std::filesystem::path &dir)
{
  std::vector<std::string> names;
  for (const auto &entry : std::filesystem::directory_iterator(dir))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Runs body in a forked child and returns its exit code (-1 when it died by
// a signal). The child ends with _exit, so nothing of the test runner's
// state runs twice.
inline int runInChild(const std::function<int()> &body)
{
  // The child uses the parent's temporary directory, which the parent
  // removes; one of its own would outlive its _exit.
  kvt::os::processTemporaryDirectory();
  const pid_t pid = ::fork();
  if (pid == 0)
    ::_exit(body());
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// For a child: mounts made from here on are its own and go with it.
inline bool inOwnMountNamespace()
{
  return ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

// The journal layout the layer writes, as anyone who reads the source
// knows it: header, the target's path, its "old" contents, SHA-256 over
// them, the path and the header with the digest zeroed.
struct JournalHeader {
  char magic[8];
  std::uint64_t size, device, inode;
  std::int64_t birthSeconds;
  std::uint32_t birthNanoseconds, hasBirth, owner, mode;
  std::int32_t handleType;
  std::uint32_t handleBytes, pathLength, newTextKept;
  unsigned char handle[128];
  char digest[64];
};
static_assert(sizeof(JournalHeader) == 264);

// A state directory of the plain user's own for one scope
// ($XDG_STATE_HOME), where writes in place keep their journals.
class PlainUserStateHome {
public:
  PlainUserStateHome() : env_("XDG_STATE_HOME", dir_.path().string())
  {
    kvt::test::openForPlainUser(dir_.path());
    ::chmod(dir_.path().c_str(), 0700);
    kvt::test::giveToPlainUser(dir_.path());
  }
  // Where the journals are.
  std::filesystem::path journals() const { return dir_.path() / "vask" / "journal"; }

private:
  TempDir dir_;
  ScopedEnv env_;
};

} // namespace kvt::ostest
