// The share fixtures' servers and clients end with the test that started
// them, also when that test is killed and its destructors never run: a
// child test holds a share and is killed; every process it started, and
// theirs, must end.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/deadline.h"
#include "support/shares.h"
#include "support/spawnself.h"
#include "support/tempdir.h"

namespace fs = std::filesystem;

namespace {

struct ProcessEntry {
  pid_t pid;
  pid_t parent;
  char state;
};

std::vector<ProcessEntry> processes()
{
  std::vector<ProcessEntry> out;
  std::error_code ec;
  for (const auto &entry : fs::directory_iterator("/proc", ec)) {
    std::ifstream in(entry.path() / "stat");
    std::string line;
    if (!std::getline(in, line)) continue;
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    ProcessEntry p{};
    int parent = 0;
    if (std::sscanf(line.c_str() + close + 1, " %c %d", &p.state, &parent) != 2) continue;
    p.pid = static_cast<pid_t>(std::atoi(entry.path().filename().c_str()));
    p.parent = parent;
    out.push_back(p);
  }
  return out;
}

// Every process below root, root left out.
std::set<pid_t> descendantsOf(pid_t root)
{
  const std::vector<ProcessEntry> all = processes();
  std::set<pid_t> found{root};
  for (bool grew = true; grew;) {
    grew = false;
    for (const ProcessEntry &p : all)
      if (found.count(p.parent) && found.insert(p.pid).second) grew = true;
  }
  found.erase(root);
  return found;
}

// Those of pids that still run (a zombie has ended).
std::set<pid_t> running(const std::set<pid_t> &pids)
{
  std::set<pid_t> out;
  for (const ProcessEntry &p : processes())
    if (pids.count(p.pid) && p.state != 'Z' && p.state != 'X') out.insert(p.pid);
  return out;
}

bool waitUntilEnded(const std::set<pid_t> &pids)
{
  const auto end = std::chrono::steady_clock::now() + kvt::test::eventDeadline;
  while (!running(pids).empty()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// Mount points below dir, deepest first.
std::vector<std::string> mountsBelow(const fs::path &dir)
{
  std::vector<std::string> points;
  std::ifstream in("/proc/self/mountinfo");
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::string id, parent, device, root, point;
    if (fields >> id >> parent >> device >> root >> point && point.rfind(dir.string() + "/", 0) == 0)
      points.push_back(point);
  }
  std::sort(points.rbegin(), points.rend());
  return points;
}

std::string shareName(kvt::test::ShareKind kind) { return kind == kvt::test::ShareKind::smb ? "smb" : "sshfs"; }

class ShareServersTest : public ::testing::TestWithParam<kvt::test::ShareKind> {};

TEST_P(ShareServersTest, EndWithATestThatIsKilled)
{
  kvt::test::TempDir scratch;
  const fs::path report = scratch / "processes";
  const pid_t holder = kvt::test::spawnSelf("ShareServersChild.HoldsAShareUntilKilled",
                                            {"KVT_SHARE_HELD=" + shareName(GetParam()), "KVT_SHARE_REPORT=" + report.string(),
                                             "TMPDIR=" + scratch.path().string()});
  ASSERT_GT(holder, 0);
  const auto end = std::chrono::steady_clock::now() + kvt::test::eventDeadline;
  while (!fs::exists(report) && std::chrono::steady_clock::now() < end && ::waitpid(holder, nullptr, WNOHANG) == 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // Whatever the child started, taken before it goes.
  const std::set<pid_t> started = descendantsOf(holder);
  ::kill(holder, SIGKILL);
  ::waitpid(holder, nullptr, 0);
  std::set<pid_t> direct;
  {
    std::ifstream in(report);
    for (pid_t pid = 0; in >> pid;) direct.insert(pid);
  }
  const bool directEnded = waitUntilEnded(direct);
  // What the dead test left mounted (the SMB fixture's bind of machine A's
  // view stays) goes here.
  for (const std::string &point : mountsBelow(scratch.path())) ::umount2(point.c_str(), MNT_DETACH);
  const bool allEnded = waitUntilEnded(started);
  const std::set<pid_t> left = running(started);
  for (const pid_t pid : left) ::kill(pid, SIGKILL);

  if (std::ifstream skipped(report.string() + ".skip"); skipped) {
    std::string why;
    std::getline(skipped, why);
    GTEST_SKIP() << why;
  }
  ASSERT_TRUE(fs::exists(report)) << "the child did not make its share";
  EXPECT_FALSE(direct.empty());
  EXPECT_TRUE(directEnded) << "a server or client of the killed test still ran";
  EXPECT_TRUE(allEnded) << left.size() << " processes of the killed test's share still ran";
}

INSTANTIATE_TEST_SUITE_P(Shares, ShareServersTest, kvt::test::allShares, kvt::test::shareName);

// The child side: makes the share, names the processes it started (its
// own children: servers and clients) and waits to be killed.
TEST(ShareServersChild, HoldsAShareUntilKilled)
{
  const char *held = std::getenv("KVT_SHARE_HELD");
  const char *report = std::getenv("KVT_SHARE_REPORT");
  if (!held || !report) GTEST_SKIP() << "run by ShareServersTest";
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  const auto share =
      kvt::test::makeShare(std::string(held) == "smb" ? kvt::test::ShareKind::smb : kvt::test::ShareKind::sshfs);
  const std::string file(report);
  if (!share->ready()) {
    std::ofstream(file + ".skip") << share->whyNot() << "\n";
    std::ofstream(file + ".part");
  } else {
    std::ofstream out(file + ".part");
    for (const ProcessEntry &p : processes())
      if (p.parent == ::getpid()) out << p.pid << "\n";
  }
  fs::rename(file + ".part", file);
  for (;;) ::pause();
}

}  // namespace
