// A test server of tests/peers (a Python script) run as a child process on
// a free loopback port (of 127.0.0.1, or of the address the peer reports).
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

#include "support/deadline.h"

namespace kvt::test {

class PeerProcess {
public:
  // Starts `script` (a file of tests/peers) with python3 and `args` (an
  // argument vector; no shell), adding "--log <file>" in a private work
  // directory and, when `configJson` is not empty, "--config <file>" with
  // that text. Waits up to `deadline` for the "PORT <n>" line. Throws
  // std::runtime_error when the peer does not come up.
  PeerProcess(const std::string &script, const std::vector<std::string> &args,
              const std::string &configJson = {},
              std::chrono::milliseconds deadline = eventDeadline);
  // Stops the peer and removes its work directory.
  ~PeerProcess();
  PeerProcess(const PeerProcess &) = delete;
  PeerProcess &operator=(const PeerProcess &) = delete;

  const std::string &host() const { return host_; }
  unsigned short port() const { return port_; }
  std::string hostAndPort() const;
  pid_t pid() const { return pid_; }

  // The commands (FTP) or requests (HTTP) the peer received, one a line.
  const std::filesystem::path &logPath() const { return logPath_; }
  std::vector<std::string> logLines() const;
  // FTP: the commands whose fault rules fired, in order.
  std::vector<std::string> faultsFired() const;
  // FTP: waits until the peer has handled every command it received, a
  // delayed one of a connection the client has given up on included.
  bool waitUntilSettled(std::chrono::milliseconds deadline = eventDeadline) const;
  // A directory that lives as long as the peer, for the test's own files.
  const std::filesystem::path &workDirectory() const { return workDir_; }

  // Ends the peer (stdin closed and SIGTERM; SIGKILL if it is still there
  // after `deadline`) and reaps it. Harmless when it has already ended.
  void stop(std::chrono::milliseconds deadline = std::chrono::seconds(10));

private:
  void readPort(int fd, std::chrono::milliseconds deadline);
  // What the system says of the peer's process (its program, state and
  // the kernel function it waits in), for a message.
  std::string processState() const;

  std::filesystem::path workDir_;
  std::filesystem::path logPath_;
  std::string host_ = "127.0.0.1";
  unsigned short port_ = 0;
  pid_t pid_ = -1;
  int stdinFd_ = -1;
};

// The FTP user and password that startFtpPeer gives the peer.
inline constexpr const char *kPeerFtpUser = "kvtuser";
inline constexpr const char *kPeerFtpPassword = "kvtpass";

// ftppeer.py serving `root` in `dialect` ("unix" or "dataset").
std::unique_ptr<PeerProcess> startFtpPeer(const std::filesystem::path &root,
                                          const std::string &dialect = "unix",
                                          const std::string &configJson = {},
                                          const std::vector<std::string> &extraArgs = {});

// httppeer.py serving `root`.
std::unique_ptr<PeerProcess> startHttpPeer(const std::filesystem::path &root,
                                           const std::string &configJson = {});

} // namespace kvt::test
