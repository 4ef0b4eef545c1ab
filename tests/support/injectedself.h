// Runs one case of this test program again under strace, which fails chosen
// system calls on one path with a chosen errno: the child meets a real
// failure of the file system at exactly that call and nowhere else.
//
// The child case reads its fixture from the environment entries given and
// reports through its own exit code (gtest's: 0 when all its checks held).
// strace's record of the run lands in a file, so the parent can check that
// the failure was injected at all before it judges what followed.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/deadline.h"
#include "support/spawnself.h"
#include "support/straceprogram.h"

extern char **environ;

namespace kvt::test {

struct InjectedRun {
  int exitCode = -1;    // the child's exit code; -1 when it did not end by itself
  bool injected = false;  // strace failed at least one call
  std::string trace;    // strace's record of the calls on the path
};

// Runs testCase ("Suite.Case") under strace with the calls (comma separated,
// e.g. "access,faccessat,faccessat2") on path (empty: on any) failing with errorName
// ("EIO"). traceFile receives strace's record. A child still running at
// the deadline is killed (exitCode -1).
// The same with strace's own fault text: "error=EIO", "error=EIO:when=2"
// (the second call only), "error=EIO:signal=SIGKILL:when=2" (the child
// killed as it makes the second call, which does not run; injected is then
// whether it was killed so).
inline InjectedRun runSelfWithInjectedFault(const std::string &testCase,
                                            const std::vector<std::string> &extraEnvironment,
                                            const std::filesystem::path &path, const std::string &calls,
                                            const std::string &fault, const std::filesystem::path &traceFile,
                                            long deadlineMs = eventDeadlineMs);

inline InjectedRun runSelfWithInjectedError(const std::string &testCase,
                                            const std::vector<std::string> &extraEnvironment,
                                            const std::filesystem::path &path, const std::string &calls,
                                            const std::string &errorName, const std::filesystem::path &traceFile,
                                            long deadlineMs = eventDeadlineMs)
{
  return runSelfWithInjectedFault(testCase, extraEnvironment, path, calls, "error=" + errorName, traceFile,
                                  deadlineMs);
}

inline InjectedRun runSelfWithInjectedFault(const std::string &testCase,
                                            const std::vector<std::string> &extraEnvironment,
                                            const std::filesystem::path &path, const std::string &calls,
                                            const std::string &fault, const std::filesystem::path &traceFile,
                                            long deadlineMs)
{
  InjectedRun run;
  const std::string strace = straceProgram();
  if (strace.empty()) return run;
  // The extra entries in place of inherited ones of the same names (a
  // killed child's scratch must land where the caller said, not in the
  // caller's own TMPDIR).
  std::string asan = "ASAN_OPTIONS=";
  if (const char *options = std::getenv("ASAN_OPTIONS")) asan += std::string(options) + ":";
  std::vector<std::string> extra = extraEnvironment;
  // The leak checker refuses to run under a tracer and ends the child.
  extra.push_back(asan + "detect_leaks=0");
  std::vector<std::string> env = childEnvironment(extra, true);
  std::vector<char *> envp;
  for (auto &e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  // strace delivers no signal to a call that seccomp lets through, and
  // -qq leaves out the line of the child's death.
  const bool kills = fault.find("signal=SIGKILL") != std::string::npos;
  std::vector<std::string> args = {strace,
                                   "-f",
                                   kills ? "-q" : "-qq",
                                   // Only the named calls stop in strace: a child's threads run at speed.
                                   kills ? "-e" : "--seccomp-bpf",
                                   kills ? "signal=none" : "",
                                   "-o",
                                   traceFile.string(),
                                   // No path: the calls fail wherever they are made.
                                   path.empty() ? "" : "-P",
                                   path.string(),
                                   "-e",
                                   "trace=" + calls,
                                   "-e",
                                   "inject=" + calls + ":" + fault,
                                   std::filesystem::read_symlink("/proc/self/exe").string(),
                                   "--gtest_filter=" + testCase};
  std::vector<char *> argv;
  for (auto &a : args)
    if (!a.empty()) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  // A group of its own, so that a child that never ends goes with strace.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, strace.c_str(), &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (spawned != 0) return run;
  // A child that waits on a window nobody answers fails the case instead of
  // holding the test.
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(deadlineMs);
  for (;;) {
    const pid_t ended = ::waitpid(pid, &status, WNOHANG);
    if (ended == pid) break;
    if (ended < 0 && errno != EINTR) return run;
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(-pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      status = -1;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  run.exitCode = status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream in(traceFile);
  std::ostringstream text;
  text << in.rdbuf();
  run.trace = text.str();
  // A killed child's call never returns ("= ?"); strace, which dies by the
  // same signal, may not write its last line.
  run.injected = kills ? run.exitCode == -1 && (run.trace.find(" = ?") != std::string::npos ||
                                                run.trace.find("+++ killed by SIGKILL") != std::string::npos)
                       : run.trace.find("(INJECTED)") != std::string::npos;
  return run;
}

} // namespace kvt::test
