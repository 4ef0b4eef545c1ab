// Plays a second machine in a forked child: the child moves to a UTS
// namespace of its own and takes another host name, or to a mount
// namespace of its own where another machine id stands at /etc/machine-id,
// so that the layer's maker stamps name another machine while the boot and
// the files are shared.
#pragma once

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace kvt::test {

// True when the calling process now has host name `host`. Call it in a
// forked child only: the namespace is the process's for good. Needs the
// privilege to make a namespace (root, or a user namespace).
inline bool becomeAnotherMachine(const std::string &host)
{
  return ::unshare(CLONE_NEWUTS) == 0 && ::sethostname(host.data(), host.size()) == 0;
}

// Whether this process may play another machine (asked in a child).
inline bool canPlayAnotherMachine()
{
  const pid_t child = ::fork();
  if (child == 0)
    ::_exit(becomeAnotherMachine("probe") ? 0 : 1);
  int status = 0;
  return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// True when the calling process now reads machine id `id` (32 hex digits)
// at /etc/machine-id, written to idFile and bound over it in a mount
// namespace of its own; the host name stays. Call it in a forked child
// only. Needs the privilege to make a namespace and an /etc/machine-id to
// bind over.
inline bool takeAnotherMachineId(const std::string &id, const std::filesystem::path &idFile)
{
  std::ofstream(idFile) << id << "\n";
  return ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
         ::mount(idFile.c_str(), "/etc/machine-id", nullptr, MS_BIND, nullptr) == 0;
}

// Whether this process may play another machine of its own host name
// (asked in a child).
inline bool canTakeAnotherMachineId()
{
  if (::access("/etc/machine-id", F_OK) != 0)
    return false;
  const pid_t child = ::fork();
  if (child == 0)
    ::_exit(::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 ? 0 : 1);
  int status = 0;
  return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace kvt::test
