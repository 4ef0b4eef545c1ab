// One directory that a server of the test's own serves on loopback and
// that is mounted twice: two machines' views of one share. The share
// fixtures (sshfs, SMB) give the same view, so that a team test runs on
// each of them.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <memory>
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

inline bool runQuietly(const std::string &command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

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

// True once server listens on the loopback port; false at the deadline,
// or at once when the server ended (then server is set to -1).
inline bool waitForListener(int port, pid_t &server)
{
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(eventDeadlineMs);
  while (std::chrono::steady_clock::now() < end) {
    if (::waitpid(server, nullptr, WNOHANG) == server) {
      server = -1;
      return false;
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool connected = ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    ::close(fd);
    if (connected)
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

} // namespace share
} // namespace kvt::test
