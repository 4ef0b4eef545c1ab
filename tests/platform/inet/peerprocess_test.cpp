#include "inettestsupport.h"
#include "peers/peerprocess.h"

#include <cerrno>
#include <csignal>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>

namespace kvt::test {
namespace {

bool processExists(pid_t pid)
{
  return kill(pid, 0) == 0 || errno != ESRCH;
}

TEST(PeerProcess, StopsAndReapsItsPeer)
{
  TempDir root;
  pid_t pid;
  {
    auto peer = startHttpPeer(root.path());
    pid = peer->pid();
    EXPECT_NE(peer->port(), 0);
    EXPECT_TRUE(processExists(pid));
  }
  EXPECT_FALSE(processExists(pid)); // ended, and no zombie left
}

TEST(PeerProcess, PeerThatCannotStartIsReported)
{
  TempDir root;
  // The server refuses its arguments and ends before it reports a port.
  EXPECT_THROW(PeerProcess("ftppeer.py", {"--root", root.path().string()}), std::runtime_error);
  EXPECT_THROW(PeerProcess("no-such-peer.py", {}), std::runtime_error);
}

TEST(PeerProcess, PeerEndsWhenTheTestProcessDies)
{
  TempDir root;
  // Orphans come back to this process, so the peer can be reaped here.
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // A test process that dies without stopping its peer. It reports the
    // peer's process and work directory: "<pid> <directory>".
    close(fds[0]);
    std::string report = "0";
    try {
      PeerProcess *peer = startHttpPeer(root.path()).release();
      report = std::to_string(peer->pid()) + " " + peer->workDirectory().string();
    } catch (...) {
    }
    _exit(write(fds[1], report.data(), report.size()) == static_cast<ssize_t>(report.size()) ? 0 : 1);
  }
  close(fds[1]);
  std::string report;
  char buffer[512];
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;)
    report.append(buffer, static_cast<std::size_t>(n));
  close(fds[0]);
  ASSERT_EQ(waitpid(child, nullptr, 0), child);
  pid_t peerPid = static_cast<pid_t>(std::atoi(report.c_str()));
  ASSERT_GT(peerPid, 0) << report;
  std::filesystem::path workDir = report.substr(report.find(' ') + 1);

  int status = 0;
  int pidfd = static_cast<int>(syscall(SYS_pidfd_open, peerPid, 0));
  if (pidfd >= 0) {
    pollfd p{pidfd, POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 20000), 1) << "the peer outlived its test process";
    close(pidfd);
  }
  if (!processExists(peerPid) || waitpid(peerPid, &status, WNOHANG) != peerPid) {
    kill(peerPid, SIGKILL);
    waitpid(peerPid, &status, 0);
  }
  prctl(PR_SET_CHILD_SUBREAPER, 0);
  std::filesystem::remove_all(workDir);
}

} // namespace
} // namespace kvt::test
