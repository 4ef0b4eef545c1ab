// A real X desktop for the tests that check what a window manager does with
// the suite's windows: an Xvfb server on a free display number (it names
// the number itself, -displayfd) and openbox managing it, ready once it has
// managed a window, both ended when the object goes. The X tools (xprop, xdotool) read it as the window
// manager does. Where a program is missing, missing() names it and the
// tests skip.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/deadline.h"
#include "support/spawnself.h"
#include "support/tempdir.h"

namespace kvt::test {

// The program on PATH, or empty.
inline std::string programOnPath(const std::string &name)
{
  const char *path = std::getenv("PATH");
  std::istringstream dirs(path ? path : "/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    const std::filesystem::path candidate = std::filesystem::path(dir.empty() ? "." : dir) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  return {};
}

// The null-terminated pointer array that exec takes, into strings.
inline std::vector<char *> execArray(std::vector<std::string> &strings)
{
  std::vector<char *> pointers;
  for (auto &s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Runs a program with this environment added and returns its standard
// output (its error output goes nowhere); exit status in *status.
inline std::string runProgramOutput(const std::vector<std::string> &args, int *status = nullptr,
                                    const std::vector<std::string> &extraEnvironment = {})
{
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> env = childEnvironment(extraEnvironment), copy = args;
  std::vector<char *> envp = execArray(env), argv = execArray(copy);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  std::string text;
  if (rc == 0) {
    char buffer[4096];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) != 0;) {
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) break;
      text.append(buffer, static_cast<std::size_t>(n));
    }
  }
  ::close(out[0]);
  int wstatus = -1;
  if (rc == 0) ::waitpid(pid, &wstatus, 0);
  if (status) *status = rc == 0 && WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  return text;
}

// Starts a program with exactly this environment, its input and output on
// /dev/null; -1 when it cannot start. It gets SIGTERM when this process
// ends, however it ends, so that no X server outlives a crashed test.
inline pid_t spawnQuiet(std::vector<std::string> args, const std::vector<std::string> &env)
{
  // Found before the fork: the child only makes calls that are safe after
  // a fork in a process with threads.
  const std::string program = programOnPath(args.front());
  if (program.empty()) return -1;
  std::vector<std::string> envCopy = env;
  std::vector<char *> argv = execArray(args), envp = execArray(envCopy);
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (::getppid() != parent) ::_exit(127);
  const int null = ::open("/dev/null", O_RDWR);
  ::dup2(null, 0);
  ::dup2(null, 1);
  ::dup2(null, 2);
  ::execve(program.c_str(), argv.data(), envp.data());
  ::_exit(127);
}

// Ends a program started so and waits for it.
inline void stopProcess(pid_t &pid)
{
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);
  pid = -1;
}


class XDesktop {
public:
  XDesktop()
  {
    for (const char *name : {"Xvfb", "openbox", "xprop", "xdotool", "xmessage"})
      if (programOnPath(name).empty()) {
        missing_ = std::string(name) + " is not installed (tools/packages.sh installs it)";
        return;
      }
    startServer();
    if (display_.empty()) return;
    startWindowManager();
  }
  ~XDesktop()
  {
    stopProcess(manager_);
    stopProcess(server_);
  }
  XDesktop(const XDesktop &) = delete;
  XDesktop &operator=(const XDesktop &) = delete;

  // Why there is no desktop; empty when there is one.
  const std::string &missing() const { return missing_; }
  // ":N"
  const std::string &display() const { return display_; }
  // A private directory (0700) that lives as long as the desktop.
  const std::filesystem::path &scratch() const { return scratch_.path(); }

private:
  std::vector<std::string> baseEnvironment() const
  {
    // The window manager's own files (its session cache) go to the scratch.
    const std::string home = scratch_.path().string();
    return {"PATH=" + std::string(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"), "HOME=" + home,
            "XDG_CONFIG_HOME=" + home + "/config", "XDG_CACHE_HOME=" + home + "/cache",
            "XDG_DATA_HOME=" + home + "/data", "XDG_STATE_HOME=" + home + "/state",
            "XDG_RUNTIME_DIR=" + home, "TMPDIR=" + home};
  }

  void startServer()
  {
    int fds[2];
    if (::pipe(fds) != 0) {
      missing_ = "no pipe for Xvfb";
      return;
    }
    // The write end stays open in the child only (not close-on-exec there).
    ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    server_ = spawnQuiet({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1024x768x24", "-nolisten",
                     "tcp", "-noreset"},
                    baseEnvironment());
    ::close(fds[1]);
    std::string number;
    char c;
    for (ssize_t n; (n = ::read(fds[0], &c, 1)) != 0;) {
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 || c == '\n') break;
      number += c;
    }
    ::close(fds[0]);
    if (server_ <= 0 || number.empty()) {
      missing_ = "Xvfb did not start";
      return;
    }
    display_ = ":" + number;
  }

  // The manager names itself on the root window early in its start, and a
  // window mapped before its event loop runs can be lost: never managed,
  // never shown. It is at work once it manages a window: a probe window is
  // mapped, a new one every 2 s (a short wait that can only make the start
  // longer), until one carries WM_STATE.
  void startWindowManager()
  {
    std::vector<std::string> env = baseEnvironment();
    env.push_back("DISPLAY=" + display_);
    manager_ = spawnQuiet({"openbox", "--sm-disable"}, env);
    const auto end = std::chrono::steady_clock::now() + eventDeadline;
    const std::string probeName = "kvt-window-manager-probe";
    while (std::chrono::steady_clock::now() < end) {
      pid_t probe = spawnQuiet({"xmessage", "-title", probeName, probeName}, env);
      const auto probeEnd = std::min(end, std::chrono::steady_clock::now() + std::chrono::seconds(2));
      bool managed = false;
      while (!managed && std::chrono::steady_clock::now() < probeEnd) {
        managed = runProgramOutput({"xprop", "-display", display_, "-name", probeName, "WM_STATE"})
                      .find("window state:") != std::string::npos;
        if (!managed) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      stopProcess(probe);
      if (managed) return;
    }
    missing_ = "openbox did not start";
  }

  TempDir scratch_;
  std::string missing_;
  std::string display_;
  pid_t server_ = -1;
  pid_t manager_ = -1;
};

// A window of another program on the display of this process's
// environment, there while the object lives.
class OtherProgramWindow {
public:
  explicit OtherProgramWindow(const std::string &title)
  {
    pid_ = spawnQuiet({"xmessage", "-title", title, "-geometry", "300x100+600+500", title}, childEnvironment({}));
  }
  ~OtherProgramWindow() { stopProcess(pid_); }
  OtherProgramWindow(const OtherProgramWindow &) = delete;
  OtherProgramWindow &operator=(const OtherProgramWindow &) = delete;

private:
  pid_t pid_ = -1;
};

// Why the desktop test program runs without a desktop (its main sets it);
// empty when it has one.
inline std::string desktopMissing;

} // namespace kvt::test
