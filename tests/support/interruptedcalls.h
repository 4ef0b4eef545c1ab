// Runs one case of this test program as a child under strace, with chosen
// system calls failing with EINTR: the case's road must treat an
// interrupted call as no failure at all.
//
// The child blocks SIGUSR1 and waits for it (rt_sigtimedwait, a call no
// row injects); the parent attaches strace to the waiting child and only
// then sends the signal to the waiting thread, so every call strace counts
// after it is the road's own (and the child's other threads').
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fcntl.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/deadline.h"
#include "support/spawnself.h"
#include "support/straceprogram.h"

namespace kvt::test {

// In the child, first thing: blocks SIGUSR1 and waits for the parent's go.
inline void waitForTracer()
{
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGUSR1);
  sigprocmask(SIG_BLOCK, &set, nullptr);
  while (sigwaitinfo(&set, nullptr) != SIGUSR1) {
  }
}

struct TracedRun {
  int exitCode = -1;   // the child's, -1 when it did not exit
  bool killed = false;  // the child ended by a signal
  int injected = 0;    // calls that strace made fail
  std::string trace;   // what strace wrote
};

namespace detail {

inline std::string readAll(const std::filesystem::path &path)
{
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline bool waitUntil(const std::function<bool()> &done)
{
  const auto deadline = std::chrono::steady_clock::now() + eventDeadline;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

} // namespace detail

// Runs testCase (a gtest filter) with extra environment entries under
// strace, which injects `injection` (strace's inject options, such as
// "error=EINTR:when=2" or "error=EIO:signal=KILL") into the calls named in
// calls (its comma list) after the child's go; with paths given, only into
// calls that touch one of them (strace's -P). traceDir receives strace's
// files.
inline TracedRun runWithInjection(const std::string &testCase, const std::vector<std::string> &environment,
                                    const std::string &calls, const std::string &injection,
                                    const std::filesystem::path &traceDir, const std::vector<std::string> &paths = {})
{
  TracedRun run;
  const pid_t child = spawnSelf(testCase, environment);
  if (child < 0)
    return run;
  // The child's thread that waits for its go sits in rt_sigtimedwait (a
  // test main with windows runs the tests on another thread than the
  // first).
  pid_t waiter = -1;
  const bool waiting = detail::waitUntil([&] {
    std::error_code ec;
    for (const auto &task : std::filesystem::directory_iterator("/proc/" + std::to_string(child) + "/task", ec)) {
      std::ifstream in(task.path() / "syscall");
      long number = -1;
      if ((in >> number) && number == SYS_rt_sigtimedwait) {
        waiter = static_cast<pid_t>(std::stol(task.path().filename().string()));
        return true;
      }
    }
    return false;
  });
  const std::filesystem::path traceFile = traceDir / ("trace-" + std::to_string(child));
  const std::filesystem::path messages = traceDir / ("messages-" + std::to_string(child));
  pid_t tracer = -1;
  if (waiting) {
    const std::string program = straceProgram();
    std::vector<std::string> args = {program, "-f", "-p", std::to_string(child), "-o", traceFile.string(),
                                     "-e", "trace=" + calls,
                                     "-e", "inject=" + calls + ":" + injection};
    for (const std::string &path : paths) {
      args.push_back("-P");
      args.push_back(path);
    }
    std::vector<char *> argv;
    for (auto &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, messages.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (posix_spawn(&tracer, program.c_str(), &actions, nullptr, argv.data(), environ) != 0)
      tracer = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  // strace names the process once it has stopped all its threads.
  const std::string attachedText = "Process " + std::to_string(child) + " attached";
  const bool attached = tracer > 0 && detail::waitUntil([&] {
    return detail::readAll(messages).find(attachedText) != std::string::npos;
  });
  if (attached)
    ::syscall(SYS_tgkill, child, waiter, SIGUSR1);
  else
    ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (tracer > 0)
    ::waitpid(tracer, nullptr, 0);
  if (attached && WIFEXITED(status))
    run.exitCode = WEXITSTATUS(status);
  run.killed = attached && WIFSIGNALED(status);
  run.trace = detail::readAll(traceFile);
  for (std::size_t at = run.trace.find("(INJECTED)"); at != std::string::npos; at = run.trace.find("(INJECTED)", at + 1))
    ++run.injected;
  return run;
}

// Every call named in calls fails with EINTR on its when-th entry.
inline TracedRun runWithInterruptedCalls(const std::string &testCase, const std::vector<std::string> &environment,
                                           const std::string &calls, int when, const std::filesystem::path &traceDir,
                                           const std::vector<std::string> &paths = {})
{
  return runWithInjection(testCase, environment, calls, "error=EINTR:when=" + std::to_string(when), traceDir, paths);
}

} // namespace kvt::test
