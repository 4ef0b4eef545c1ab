/*
 * Runs a Python script as a child process that plays the remote end in a test. The constructor
 * creates a private work directory, spawns the script with a log path inside it, and returns once
 * the child has printed its port on stdout. After that, tests reach the child over the network and
 * read the files beside its log to learn what it did. The held write end of the child's stdin ties
 * the child to this process: stop() closes it, signals the child and reaps it, and the destructor
 * then deletes the directory, logs included.
 */
#include "peers/peerprocess.h"
#include "support/sourcedir.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace kvt::test {

namespace {

using Clock = std::chrono::steady_clock;

std::filesystem::path makeWorkDirectory()
{
  std::string templ = (std::filesystem::temp_directory_path() / "kvt-peer-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place, so the name has to be a writable string and holds the
  // real path afterwards.
  if (!mkdtemp(templ.data()))
    throw std::runtime_error("cannot create a peer work directory: " + std::string(std::strerror(errno)));
  return templ;
}

int remainingMs(Clock::time_point end)
{
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
  // Clamped at 0 because a negative timeout would make poll wait forever. The cast drops
  // fractions, so 0.9 ms left also gives 0.
  return left > 0 ? static_cast<int>(left) : 0;
}

// Waits for the child to end, up to `end`; true when it has ended.
bool waitForExit(pid_t pid, Clock::time_point end)
{
  int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (pidfd >= 0) {
    pollfd p{pidfd, POLLIN, 0};
    int rc;
    do
      rc = poll(&p, 1, remainingMs(end));
    while (rc < 0 && errno == EINTR);
    close(pidfd);
    // A pidfd becomes readable when the process ends, but polling does not reap it; the caller
    // still has to call waitpid.
    return rc > 0;
  }
  // Kernels without pidfd: look again every 10 ms until the deadline.
  while (Clock::now() < end) {
    // Unlike the pidfd path, this reaps the child, so a later waitpid on the same pid fails with
    // ECHILD.
    if (waitpid(pid, nullptr, WNOHANG) == pid)
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

} // namespace

PeerProcess::PeerProcess(const std::string &script, const std::vector<std::string> &args,
                         const std::string &configJson, std::chrono::milliseconds deadline)
{
  workDir_ = makeWorkDirectory();
  logPath_ = workDir_ / "peer.log";
  std::vector<std::string> argv = {KVT_PYTHON3, (std::filesystem::path(kvt::test::sourceDir) / "tests/peers" / script).string()};
  argv.insert(argv.end(), args.begin(), args.end());
  argv.insert(argv.end(), {"--log", logPath_.string()});
  if (!configJson.empty()) {
    auto configPath = workDir_ / "config.json";
    std::ofstream(configPath) << configJson;
    argv.insert(argv.end(), {"--config", configPath.string()});
  }
  std::vector<char *> cargv;
  // These pointers refer to the strings in argv, which must not change or grow until posix_spawn
  // has returned.
  for (auto &a : argv)
    cargv.push_back(a.data());
  cargv.push_back(nullptr);

  // Both pipes are close-on-exec, so no other child keeps the peer's stdin open.
  int in[2], out[2];
  if (pipe2(in, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe2 failed");
  if (pipe2(out, O_CLOEXEC) != 0) {
    close(in[0]);
    close(in[1]);
    throw std::runtime_error("pipe2 failed");
  }
  // posix_spawn rather than fork: the child runs no code of this process
  // (no lazy symbol binding, no lock another thread may have held at the
  // fork) before the exec. The peer ends when its standard input closes,
  // which a parent that dies does as well.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The duplicates made by dup2 do not inherit close-on-exec, so only stdin and stdout survive the
  // exec.
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  const int spawned = posix_spawn(&pid_, cargv[0], &actions, nullptr, cargv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent drops the child's ends. With out[1] still open here, readPort would never see end
  // of file if the child died early.
  close(in[0]);
  close(out[1]);
  // posix_spawn returns the error number itself, hence strerror(spawned) and not errno.
  if (spawned != 0) {
    pid_ = -1;
    close(in[1]);
    close(out[0]);
    std::filesystem::remove_all(workDir_);
    throw std::runtime_error("the peer could not be started: " + std::string(std::strerror(spawned)));
  }
  stdinFd_ = in[1];
  try {
    readPort(out[0], deadline);
  } catch (...) {
    // The destructor does not run when a constructor throws, so the child, the pipe and the
    // directory are cleaned up here.
    close(out[0]);
    stop();
    std::error_code ignored;
    std::filesystem::remove_all(workDir_, ignored);
    throw;
  }
  close(out[0]);
}

std::string PeerProcess::processState() const
{
  const std::string proc = "/proc/" + std::to_string(pid_) + "/";
  const auto read = [](const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (char &c : text)
      if (c == '\0' || c == '\n') c = ' ';
    return text;
  };
  const std::string stat = read(proc + "stat");
  // The process name stands in parentheses and may itself contain one, so the last one is searched
  // for. In "42 (a) b) S 1" the state S is two characters after it. An unreadable stat file gives
  // "?".
  const std::size_t close = stat.rfind(')');
  const std::string state = close == std::string::npos || close + 2 >= stat.size() ? "?" : stat.substr(close + 2, 1);
  return "pid " + std::to_string(pid_) + ", " + read(proc + "cmdline").substr(0, 200) + ", state " + state +
         ", waiting in " + read(proc + "wchan");
}

void PeerProcess::readPort(int fd, std::chrono::milliseconds deadline)
{
  // One deadline covers all reads together, so a peer that sends its line in small pieces gains no
  // extra time.
  auto end = Clock::now() + deadline;
  std::string line;
  while (line.find('\n') == std::string::npos) {
    pollfd p{fd, POLLIN, 0};
    int rc = poll(&p, 1, remainingMs(end));
    if (rc < 0 && errno == EINTR)
      continue;
    if (rc == 0)
      throw std::runtime_error("peer did not report its port in time (" + processState() + ")");
    char buffer[256];
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      throw std::runtime_error("peer ended before it reported its port (see its stderr)");
    line.append(buffer, static_cast<std::size_t>(n));
  }
  unsigned long port = 0;
  char *after = nullptr;
  if (line.rfind("PORT ", 0) == 0)
    port = std::strtoul(line.c_str() + 5, &after, 10);
  // Port stays 0 when the prefix is missing or no digits follow it, so this one test also catches
  // malformed lines.
  if (port == 0 || port > 65535)
    throw std::runtime_error("peer reported no port: " + line);
  port_ = static_cast<unsigned short>(port);
  // "PORT <n> <address>": a peer that listens elsewhere than on 127.0.0.1.
  if (after && *after == ' ') {
    std::string host(after + 1);
    // The buffer may hold more than the first line, so the host ends at the first line break.
    // "PORT 2121 ::1" gives port 2121 and host "::1".
    host = host.substr(0, host.find_first_of("\r\n"));
    if (!host.empty())
      host_ = host;
  }
}

PeerProcess::~PeerProcess()
{
  // The child has to be gone before its directory is removed, or it could still be writing there.
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  stop();
  std::error_code ignored;
  std::filesystem::remove_all(workDir_, ignored);
}

std::string PeerProcess::hostAndPort() const
{
  // An IPv6 address goes in brackets, as in a URL.
  const bool ipv6 = host_.find(':') != std::string::npos;
  // Host "::1" with port 2121 becomes "[::1]:2121".
  return (ipv6 ? "[" + host_ + "]" : host_) + ":" + std::to_string(port_);
}

std::vector<std::string> PeerProcess::logLines() const
{
  // A log that does not exist yet reads as no lines, not as an error.
  std::vector<std::string> lines;
  std::ifstream in(logPath_);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

std::vector<std::string> PeerProcess::faultsFired() const
{
  std::vector<std::string> lines;
  std::filesystem::path path = logPath_;
  path += ".faults";
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

// Polls every 10 ms until the handled count equals the number of log lines: with 3 handled and 4
// logged it waits on. A missing count file means 0, so an empty log counts as settled. The
// comparison precedes the deadline check, so even a zero deadline gets one look.
bool PeerProcess::waitUntilSettled(std::chrono::milliseconds deadline) const
{
  const auto end = std::chrono::steady_clock::now() + deadline;
  std::filesystem::path handledPath = logPath_;
  handledPath += ".handled";
  for (;;) {
    // The count of handled lines first: the log only grows, so equal counts
    // mean that nothing was pending when the count was read.
    std::size_t handled = 0;
    std::ifstream in(handledPath);
    const bool read = static_cast<bool>(in >> handled);
    if (!read) handled = 0;
    if (handled == logLines().size()) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void PeerProcess::stop(std::chrono::milliseconds deadline)
{
  if (stdinFd_ >= 0) {
    close(stdinFd_);
    stdinFd_ = -1;
  }
  // Passing 0 or -1 to kill would signal a whole group of processes. This check also makes a
  // second stop() do nothing.
  if (pid_ <= 0)
    return;
  kill(pid_, SIGTERM);
  if (!waitForExit(pid_, Clock::now() + deadline))
    kill(pid_, SIGKILL);
  // Reaps the child so that no zombie remains. If waitForExit already did so, the call fails with
  // ECHILD and the loop ends.
  while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
}

std::unique_ptr<PeerProcess> startFtpPeer(const std::filesystem::path &root, const std::string &dialect,
                                          const std::string &configJson,
                                          const std::vector<std::string> &extraArgs)
{
  std::vector<std::string> args = {"--root", root.string(), "--user", kPeerFtpUser,
                                   "--password", kPeerFtpPassword, "--dialect", dialect};
  // Extra arguments follow the standard ones, and the constructor appends --log and any --config
  // after them.
  args.insert(args.end(), extraArgs.begin(), extraArgs.end());
  return std::make_unique<PeerProcess>("ftppeer.py", args, configJson);
}

std::unique_ptr<PeerProcess> startHttpPeer(const std::filesystem::path &root, const std::string &configJson)
{
  return std::make_unique<PeerProcess>("httppeer.py", std::vector<std::string>{"--root", root.string()},
                                       configJson);
}

} // namespace kvt::test
