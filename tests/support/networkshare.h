// One directory that a server of the test's own serves on loopback and
// that is mounted twice: two machines' views of one share. The share
// fixtures (sshfs, SMB) give the same view, so that a team test runs on
// each of them.
#pragma once

#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "support/deadline.h"

namespace kvt::test {

class NetworkShare {
public:
  virtual ~NetworkShare() = default;
  // False, with the reason, where the share could not be made here.
  virtual bool ready() const = 0;
  virtual const std::string &whyNot() const = 0;
  // The share as machine A and machine B mount it, and as the server holds it.
  virtual std::filesystem::path a() const = 0;
  virtual std::filesystem::path b() const = 0;
  virtual std::filesystem::path served() const = 0;
  // A directory of the share by a network name each machine resolves
  // through its mount table to its own mount; empty where the client's
  // mount names no server.
  virtual std::string networkName(const std::filesystem::path &) const { return {}; }
  // Where every machine mounts the share, as a team does where the
  // client's mount names no server: machine A's view is there; empty where
  // the share is named by its server instead.
  virtual std::filesystem::path onePoint() const { return {}; }
  // The shell command that, in another machine's mount namespace, leaves
  // it its own view of the share where the definition's line resolves.
  virtual std::string ownViewOnly() const = 0;
};

namespace share {

// Why a share cannot be mounted here (no FUSE, or one of programs is
// missing, from packages); empty when it can be tried.
inline std::string whyNoShare(std::initializer_list<const char *> programs, const std::string &packages)
{
  if (::access("/dev/fuse", R_OK | W_OK) != 0)
    return "no /dev/fuse here: FUSE mounts cannot be made";
  for (const char *program : programs)
    if (::access(program, X_OK) != 0)
      return std::string(program) + " is not installed (packages " + packages + ")";
  return {};
}

// Runs command and says whether it succeeded; one that has not ended
// within two minutes (a peer that never answers) is ended and counts as
// failed, so that a fixture reports the share as not made instead of
// hanging.
inline bool runQuietly(const std::string &command)
{
  return std::system(("/usr/bin/timeout -k 10 120 " + command + " >/dev/null 2>&1").c_str()) == 0;
}

// In a forked child before its exec: the child ends when the thread that
// forked it ends (the test's, also when it is killed). False when its
// parent is gone already. System calls only, as in a child of a threaded
// process.
inline bool endWithParent(pid_t parent)
{
  return ::prctl(PR_SET_PDEATHSIG, SIGTERM) == 0 && ::getppid() == parent;
}

// In a forked child before its exec: the child moves to a mount namespace
// of its own, where file stands at target; everyone else keeps reading the
// system's. Needs root.
inline bool bindOverInOwnNamespace(const char *file, const char *target)
{
  return ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
         ::mount(file, target, nullptr, MS_BIND, nullptr) == 0;
}

inline int freeLoopbackPort()
{
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0)
    port = ntohs(address.sin_port);
  ::close(fd);
  return port;
}

// The inode of the socket that listens on the loopback port, 0 when none.
inline unsigned long listeningSocket(int port)
{
  for (const char *table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout;
      unsigned long inode = 0;
      if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode))
        continue;
      const auto colon = local.rfind(':');
      if (state == "0A" && colon != std::string::npos && std::stoi(local.substr(colon + 1), nullptr, 16) == port)
        return inode;
    }
  }
  return 0;
}

// Whether process pid holds the socket of that inode.
inline bool holdsSocket(pid_t pid, unsigned long inode)
{
  const std::string wanted = "socket:[" + std::to_string(inode) + "]";
  std::error_code ec;
  for (const auto &entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    char target[64];
    const ssize_t length = ::readlink(entry.path().c_str(), target, sizeof target);
    if (length > 0 && std::string(target, std::size_t(length)) == wanted)
      return true;
  }
  return false;
}

// True once server itself listens on the loopback port (not another
// process that took the port meanwhile); false at the deadline, or at once
// when the server ended (then server is set to -1).
inline bool waitForListener(int port, pid_t &server)
{
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(eventDeadlineMs);
  while (std::chrono::steady_clock::now() < end) {
    if (::waitpid(server, nullptr, WNOHANG) == server) {
      server = -1;
      return false;
    }
    if (const unsigned long inode = listeningSocket(port); inode != 0 && holdsSocket(server, inode))
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Starts a server on a free loopback port: start(port) forks it and gives
// its pid. A port found free can be taken by another process before the
// server binds it; the server then ends, and another port is tried.
template <typename Start>
bool serveOnAFreePort(int &port, pid_t &server, Start start)
{
  for (int attempt = 0; attempt < 5; ++attempt) {
    port = freeLoopbackPort();
    server = start(port);
    if (server < 0)
      return false;
    if (waitForListener(port, server))
      return true;
    if (server > 0)
      return false;
  }
  return false;
}

} // namespace share
} // namespace kvt::test
