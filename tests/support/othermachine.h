// Plays a second machine in a forked child: the child moves to a UTS
// namespace of its own and takes another host name, so that the layer's
// maker stamps name another host while the boot and the files are shared.
#pragma once

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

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

} // namespace kvt::test
