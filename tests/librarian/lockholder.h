// Another process that holds a lock file as the suite does (an advisory
// lock on it) until the holder object goes.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>

#include "platform/ui/uitest.h"
#include "support/deadline.h"

extern char **environ;

namespace kvt::test {

// Another process holding a lock file as the suite does (an advisory lock
// on the file), until it is ended.
class LockHolder {
public:
  explicit LockHolder(const std::filesystem::path &lock)
  {
    const std::filesystem::path ready = lock.string() + ".ready";
    const std::string script = "import fcntl,os,sys,time\n"
                               "f=open(sys.argv[1],'w')\n"
                               "fcntl.lockf(f,fcntl.LOCK_EX|fcntl.LOCK_NB)\n"
                               "open(sys.argv[2],'w').close()\n"
                               "time.sleep(60)\n";
    const char *argv[] = {"python3", "-c", script.c_str(), lock.c_str(), ready.c_str(), nullptr};
    if (posix_spawnp(&pid_, "python3", nullptr, nullptr, const_cast<char **>(argv), environ) != 0) pid_ = -1;
    kvt::uitest::waitUntil([&] { return std::filesystem::exists(ready); }, kvt::test::eventDeadlineMs);
    std::filesystem::remove(ready);
  }
  ~LockHolder()
  {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  bool started() const { return pid_ > 0; }

private:
  pid_t pid_ = -1;
};

} // namespace kvt::test
