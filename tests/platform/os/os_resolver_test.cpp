// The resolver's rule for links, proved by real users: a link at each
// component, owned by the writer, by root or by another user, in a
// directory others may write or not; a directory swapped for another
// member's link while every road reads and writes through it; another
// user's look at a temporary; the modes new files get under the umask.
//
// The actors are real accounts (teamusers.h) in forked children with the
// team's group; as any user but root the cases skip.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <stdio.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/atomicfile.h"
#include "platform/os/filecopy.h"
#include "platform/os/files.h"
#include "platform/os/lockfile.h"
#include "platform/os/oserror.h"
#include "platform/os/resolver.h"
#include "platform/os/username.h"
#include "ostestsupport.h"
#include "support/teamusers.h"
#include "support/tempdir.h"

namespace fs = std::filesystem;
using kvt::os::Access;
using kvt::os::LastName;
using kvt::test::kTeam;
using kvt::test::kTeamGroup;

// Named: the folder's tests are built as one unit.
namespace resolvertest {
namespace {

// ---- Actors ----------------------------------------------------------------

struct Actor {
  const char *name;
  uid_t uid;
  gid_t gid;
};
const Actor kOwner{"owner", kTeam[0].uid, kTeam[0].gid};
const Actor kPlanter{"planter", kTeam[1].uid, kTeam[1].gid};
const Actor kMember{"member", kTeam[2].uid, kTeam[2].gid};
const Actor kRoot{"root", 0, 0};

bool become(const Actor &who)
{
  if (who.uid == 0) return true;
  const gid_t groups[] = {who.gid, kTeamGroup};
  return ::setgroups(2, groups) == 0 && ::setresgid(who.gid, who.gid, who.gid) == 0 &&
         ::setresuid(who.uid, who.uid, who.uid) == 0;
}

// A child running as an actor; its report (a text) comes back through a
// pipe when it ends.
class Child {
public:
  Child(const Actor &who, const std::function<std::string()> &body, mode_t mask = 022)
  {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(fds[0]);
      if (!become(who)) ::_exit(100);
      ::umask(mask);
      const std::string report = "+" + body();
      for (std::size_t at = 0; at < report.size();) {
        const ssize_t n = ::write(fds[1], report.data() + at, report.size() - at);
        if (n <= 0) break;
        at += static_cast<std::size_t>(n);
      }
      ::_exit(0);
    }
    ::close(fds[1]);
    fd_ = fds[0];
  }
  ~Child() { (void)finish(); }
  Child(const Child &) = delete;
  Child &operator=(const Child &) = delete;

  // The report, or "(no report)" when the child did not become the actor.
  std::string finish()
  {
    if (fd_ < 0) return report_;
    std::string bytes;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd_, buffer, sizeof buffer)) > 0;) bytes.append(buffer, static_cast<std::size_t>(n));
    ::close(fd_);
    fd_ = -1;
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
    report_ = bytes.empty() || bytes[0] != '+' ? "(no report)" : bytes.substr(1);
    return report_;
  }

private:
  pid_t pid_ = -1;
  int fd_ = -1;
  std::string report_ = "(no report)";
};

std::string runAs(const Actor &who, const std::function<std::string()> &body, mode_t mask = 022)
{
  Child child(who, body, mask);
  return child.finish();
}

// One byte each way between the test and a child, for steps in order.
struct Signal {
  int fds[2] = {-1, -1};
  Signal() { (void)!::pipe(fds); }
  ~Signal()
  {
    for (int fd : fds)
      if (fd >= 0) {
        ::close(fd);
      }
  }
  void post() const { (void)!::write(fds[1], "x", 1); }
  bool wait() const
  {
    char c;
    return ::read(fds[0], &c, 1) == 1;
  }
};

// Roads that do not walk through the resolver yet, by the table that
// finds them out: their cases are skipped (within a table, left out and
// the test marked skipped) until they do. Remove a name once its road is
// rewired; KVT_TEST_NO_RESOLVER_SKIPS=1 runs them all.
const std::set<std::string> kRacesNotOnTheResolverYet = {};
const std::set<std::string> kDanglingNotOnTheResolverYet = {};
const std::set<std::string> kModesNotOnTheResolverYet = {};
bool notOnTheResolverYet(const std::set<std::string> &table, const std::string &road)
{
  return table.count(road) != 0 && !std::getenv("KVT_TEST_NO_RESOLVER_SKIPS");
}
std::string joinedNames(const std::set<std::string> &names)
{
  std::string text;
  for (const std::string &name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

mode_t modeOf(const fs::path &file)
{
  struct stat st{};
  return ::lstat(file.c_str(), &st) == 0 ? st.st_mode & 07777 : 07777;
}

// ---- Scratch ---------------------------------------------------------------

void makeDirectory(const fs::path &dir, uid_t uid, gid_t gid, mode_t mode)
{
  fs::create_directories(dir);
  ASSERT_EQ(::chown(dir.c_str(), uid, gid), 0) << dir;
  ASSERT_EQ(::chmod(dir.c_str(), mode), 0) << dir;
}

void makeFile(const fs::path &file, const std::string &text, uid_t uid, gid_t gid, mode_t mode)
{
  std::FILE *f = std::fopen(file.c_str(), "wb");
  ASSERT_NE(f, nullptr) << file;
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
  ASSERT_EQ(::chown(file.c_str(), uid, gid), 0) << file;
  ASSERT_EQ(::chmod(file.c_str(), mode), 0) << file;
}

void makeLink(const fs::path &link, const fs::path &target, uid_t owner)
{
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0) << link;
  ASSERT_EQ(::lchown(link.c_str(), owner, owner), 0) << link;
}

std::string contentsOf(const fs::path &file)
{
  std::string text;
  if (std::FILE *f = std::fopen(file.c_str(), "rb")) {
    char buffer[256];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) text.append(buffer, n);
    std::fclose(f);
  }
  return text;
}

std::set<std::string> namesIn(const fs::path &dir)
{
  std::set<std::string> names;
  std::error_code ec;
  for (const auto &entry : fs::directory_iterator(dir, ec)) names.insert(entry.path().filename().string());
  return names;
}

class TeamScratch : public ::testing::Test {
protected:
  void SetUp() override
  {
    if (!kvt::test::teamAvailable()) GTEST_SKIP() << kvt::test::kTeamSkipReason;
    top_ = std::make_unique<kvt::test::TempDir>(kvt::test::teamTemporaryDirectory());
    ::chmod(top_->path().c_str(), 0755);
  }
  const fs::path &top() const { return top_->path(); }

  std::unique_ptr<kvt::test::TempDir> top_;
};

// ---- The rule at each component --------------------------------------------

struct Directory {
  const char *name;
  mode_t mode;
  gid_t group;
};
const Directory kDirectories[] = {{"sticky1777", 01777, 0}, {"team2775", 02775, kTeamGroup}, {"root0755", 0755, 0}};

enum class Position { First, Middle, Last };
const char *nameOf(Position p) { return p == Position::First ? "first" : p == Position::Middle ? "middle" : "last"; }

using ResolverRuleTest = TeamScratch;

// A link at the first (a relative path from the directory), a middle or
// the last component, owned by the writer, root or another user, in a
// sticky, a team's and a private directory: followed only where nobody
// else could have planted it or its owner is the writer or root; a
// refusal names the link, its owner and the directory.
TEST_F(ResolverRuleTest, EachLinkIsJudgedWhereItIsMet)
{
  const fs::path target = top() / "deep" / "target";
  makeDirectory(target, 0, 0, 0755);
  makeFile(target / "f", "reached\n", 0, 0, 0644);
  struct stat reached{};
  ASSERT_EQ(::stat((target / "f").c_str(), &reached), 0);

  for (const Directory &d : kDirectories) {
    const fs::path dir = top() / d.name;
    makeDirectory(dir, 0, d.group, d.mode);
    for (const Actor &writer : {kOwner, kRoot}) {
      std::vector<Actor> linkOwners{writer, kPlanter};
      if (writer.uid != 0) linkOwners.push_back(kRoot);
      for (const Actor &linkOwner : linkOwners) {
        const std::string tag = std::string(writer.name) + "-" + linkOwner.name;
        const fs::path dirLink = dir / ("D-" + tag);
        const fs::path fileLink = dir / ("F-" + tag);
        makeLink(dirLink, target, linkOwner.uid);
        makeLink(fileLink, target / "f", linkOwner.uid);
        const bool othersMayWrite = (d.mode & (S_IWGRP | S_IWOTH)) != 0;
        const bool follows = !othersMayWrite || linkOwner.uid == writer.uid || linkOwner.uid == 0;
        for (const Position position : {Position::First, Position::Middle, Position::Last}) {
          for (const Access access : {Access::Read, Access::Write}) {
            SCOPED_TRACE(std::string(d.name) + ", link of " + linkOwner.name + " at the " + nameOf(position) +
                         " component, " + (access == Access::Read ? "read" : "write") + " by " + writer.name);
            const std::string report = runAs(writer, [&] {
              fs::path path;
              if (position == Position::First) {
                if (::chdir(dir.c_str()) != 0) return std::string("chdir failed");
                path = dirLink.filename() / "f";
              } else {
                path = position == Position::Middle ? dirLink / "f" : fileLink;
              }
              kvt::os::ResolvedPath out;
              if (!kvt::os::resolvePath(path, access, LastName::Follow, out))
                return "refused " + kvt::os::lastErrorText();
              struct stat st{};
              if (::fstatat(out.dirFd(), out.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
                return std::string("reached nothing");
              return "followed " + std::to_string(st.st_ino);
            });
            if (follows) {
              EXPECT_EQ(report, "followed " + std::to_string(reached.st_ino));
              continue;
            }
            ASSERT_EQ(report.rfind("refused ", 0), 0u) << report;
            const std::string link = position == Position::First ? dirLink.filename().string()
                                     : position == Position::Middle ? dirLink.string()
                                                                    : fileLink.string();
            EXPECT_NE(report.find(link + (access == Access::Read ? ": not read" : ": not written")),
                      std::string::npos)
                << report;
            // A relative path's directory may be named as the walk met it (".").
            const std::string owner = " of user " + kvt::os::userName(linkOwner.uid) + " in ";
            EXPECT_TRUE(report.find(owner + dir.string() + ",") != std::string::npos ||
                        (position == Position::First && report.find(owner + ".,") != std::string::npos))
                << report;
            EXPECT_EQ(report.find("system error"), std::string::npos) << report;
          }
        }
      }
    }
  }
}

// "..": the parent of the directory a followed link reached, as the kernel
// has it; an unfollowable link is refused before its ".." is taken.
TEST_F(ResolverRuleTest, DotDotAfterALinkIsTheParentOfWhereItLed)
{
  const fs::path target = top() / "deep" / "target";
  makeDirectory(target, 0, 0, 0755);
  makeFile(top() / "deep" / "marker", "beside the target\n", 0, 0, 0644);
  const fs::path dir = top() / "team";
  makeDirectory(dir, 0, kTeamGroup, 02775);
  makeLink(dir / "rootsLink", target, 0);
  makeLink(dir / "plantedLink", target, kPlanter.uid);
  struct stat marker{};
  ASSERT_EQ(::stat((top() / "deep" / "marker").c_str(), &marker), 0);

  for (const Access access : {Access::Read, Access::Write}) {
    const std::string report = runAs(kOwner, [&] {
      std::string said;
      for (const char *link : {"rootsLink", "plantedLink"}) {
        kvt::os::ResolvedPath out;
        if (!kvt::os::resolvePath(dir / link / ".." / "marker", access, LastName::Follow, out))
          said += std::string(link) + ": refused " + kvt::os::lastErrorText() + "\n";
        else
          said += std::string(link) + ": " + std::to_string(out.exists ? out.status.st_ino : 0) + "\n";
      }
      return said;
    });
    EXPECT_NE(report.find("rootsLink: " + std::to_string(marker.st_ino) + "\n"), std::string::npos) << report;
    EXPECT_NE(report.find("plantedLink: refused " + (dir / "plantedLink").string()), std::string::npos) << report;
  }
}

// A chain of links that loops ends with ELOOP and names the path.
TEST_F(ResolverRuleTest, ALoopOfLinksEndsWithEloop)
{
  const fs::path dir = top() / "own";
  makeDirectory(dir, kOwner.uid, kOwner.gid, 0755);
  makeLink(dir / "a", dir / "b", kOwner.uid);
  makeLink(dir / "b", dir / "a", kOwner.uid);
  const std::string report = runAs(kOwner, [&] {
    std::string said;
    for (const Access access : {Access::Read, Access::Write}) {
      kvt::os::ResolvedPath out;
      const bool ok = kvt::os::resolvePath(dir / "a" / "f", access, LastName::Follow, out);
      said += (ok ? "followed" : "errno " + std::to_string(kvt::os::lastErrno())) + " " + kvt::os::lastErrorText() +
              "\n";
    }
    return said;
  });
  EXPECT_EQ(report.find("followed"), std::string::npos) << report;
  EXPECT_NE(report.find("errno " + std::to_string(ELOOP)), std::string::npos) << report;
  EXPECT_NE(report.find((dir / "a" / "f").string()), std::string::npos) << report;
}

// A dangling link at the last name, the writer's own and so followable:
// every write road is refused or replaces the link itself, and nothing is
// made where it points; a read finds no file (ENOENT).
TEST_F(ResolverRuleTest, ADanglingLinkMakesNothingAndReadsAsMissing)
{
  const fs::path dir = top() / "team";
  makeDirectory(dir, 0, kTeamGroup, 02775);
  std::set<std::string> leftOut;
  for (const Actor &writer : {kOwner, kRoot}) {
    SCOPED_TRACE(std::string("by ") + writer.name);
    const fs::path aim = top() / (std::string("aim-") + writer.name);
    makeDirectory(aim, writer.uid, writer.gid, 0700);
    const fs::path source = aim / "source";
    makeFile(source, "source\n", writer.uid, writer.gid, 0600);
    struct Road {
      const char *name;
      std::function<bool(const fs::path &)> write;
    };
    const Road roads[] = {
        {"resolvePath", [](const fs::path &p) {
           kvt::os::ResolvedPath out;
           return kvt::os::resolvePath(p, Access::Write, LastName::Follow, out);
         }},
        {"replaceFileContents", [](const fs::path &p) { return kvt::os::replaceFileContents(p, "new\n"); }},
        {"writeNewFile", [](const fs::path &p) { return kvt::os::writeNewFile(p, "new\n", 0644); }},
        {"copyFile", [&](const fs::path &p) { return kvt::os::copyFile(source, p, kvt::os::IfExists::Replace); }},
        {"copyFileForTransfer", [&](const fs::path &p) { return kvt::os::copyFileForTransfer(source, p); }},
        {"createFileForAppending", [](const fs::path &p) { return kvt::os::createFileForAppending(p); }},
        {"LockFile", [](const fs::path &p) {
           kvt::os::LockFile lock;
           return lock.acquire(p) && lock.release();
         }},
    };
    int n = 0;
    for (const Road &road : roads) {
      SCOPED_TRACE(road.name);
      if (notOnTheResolverYet(kDanglingNotOnTheResolverYet, road.name)) {
        leftOut.insert(road.name);
        continue;
      }
      const std::string leaf = "made" + std::to_string(++n);
      const fs::path link = dir / (std::string("dangling-") + writer.name + std::to_string(n));
      makeLink(link, aim / leaf, writer.uid);
      const std::string report = runAs(writer, [&] {
        if (road.write(link)) {
          // Done without a file made through the link: the link itself
          // replaced, or left as an entry that stands (a log's).
          struct stat st{};
          if (::lstat(link.c_str(), &st) != 0) return std::string("removed the link");
          return std::string(S_ISREG(st.st_mode) ? "replaced the link" : "left the link");
        }
        return "refused " + kvt::os::lastErrorText();
      });
      EXPECT_FALSE(fs::exists(fs::symlink_status(aim / leaf))) << report;
      EXPECT_NE(report, "removed the link");
      if (report.rfind("refused", 0) == 0) {
        EXPECT_EQ(report.rfind("refused ", 0), 0u) << report;
        EXPECT_GT(report.size(), std::strlen("refused ") + 10) << report;
        EXPECT_EQ(report.find("system error"), std::string::npos) << report;
      }
    }
    EXPECT_EQ(namesIn(aim), std::set<std::string>{"source"});
    // A read finds no file.
    const fs::path link = dir / (std::string("dangling-read-") + writer.name);
    makeLink(link, aim / "missing", writer.uid);
    const std::string report = runAs(writer, [&] {
      std::string text;
      if (kvt::os::readFileContents(link, text)) return std::string("read");
      return "errno " + std::to_string(kvt::os::lastErrno());
    });
    EXPECT_EQ(report, "errno " + std::to_string(ENOENT));
  }
  if (!leftOut.empty()) GTEST_SKIP() << "left out, not on the resolver yet: " << joinedNames(leftOut);
}

// ---- Races -----------------------------------------------------------------

// The team's directory holds "cache" (the owner's, the team's 2775) and
// "lure", another member's link to the writer's own private directory,
// which holds "data" with a secret. The test swaps the two names with
// RENAME_EXCHANGE while the writer's road goes through cache again and
// again; or once, right after the road's first step has landed.
struct RaceRoad {
  const char *name;
  bool reads;
  // One step through cache; a read gives what it read.
  std::function<bool(const fs::path &cache, const fs::path &own, int step, std::string &read)> step;
};

const std::vector<RaceRoad> &raceRoads()
{
  static const std::vector<RaceRoad> all = {
      {"replaceFileContents", false,
       [](const fs::path &cache, const fs::path &, int, std::string &) {
         return kvt::os::replaceFileContents(cache / "data", "replaced\n");
       }},
      {"copyFile", false,
       [](const fs::path &cache, const fs::path &own, int, std::string &) {
         return kvt::os::copyFile(own / "source", cache / "data", kvt::os::IfExists::Replace);
       }},
      {"writeNewFile", false,
       [](const fs::path &cache, const fs::path &, int step, std::string &) {
         return kvt::os::writeNewFile(cache / ("N" + std::to_string(step)), "new\n", 0644);
       }},
      {"copyFileForTransfer", false,
       [](const fs::path &cache, const fs::path &own, int, std::string &) {
         return kvt::os::copyFileForTransfer(own / "source", cache / "data");
       }},
      {"createDirectory", false,
       [](const fs::path &cache, const fs::path &, int step, std::string &) {
         return kvt::os::createDirectory(cache / ("D" + std::to_string(step)), kvt::os::Parents::Existing);
       }},
      {"LockFile", false,
       [](const fs::path &cache, const fs::path &, int, std::string &) {
         kvt::os::LockFile lock;
         return lock.acquire(cache / "data.lok") && lock.release();
       }},
      {"readFileContents", true,
       [](const fs::path &cache, const fs::path &, int, std::string &read) {
         return kvt::os::readFileContents(cache / "data", read);
       }},
      // Moved out to the writer's own directory and read there, then put
      // back: what a move takes from cache is what it read.
      {"moveFileFrom", true,
       [](const fs::path &cache, const fs::path &own, int step, std::string &read) {
         const fs::path moved = own / ("moved" + std::to_string(step));
         if (!kvt::os::moveFile(cache / "data", moved, kvt::os::IfExists::Fail)) return false;
         read = contentsOf(moved);
         return kvt::os::moveFile(moved, cache / "data", kvt::os::IfExists::Fail);
       }},
      {"copyFileFrom", true,
       [](const fs::path &cache, const fs::path &own, int, std::string &read) {
         if (!kvt::os::copyFile(cache / "data", own / "copy", kvt::os::IfExists::Replace)) return false;
         read = contentsOf(own / "copy");
         return true;
       }},
  };
  return all;
}

constexpr int kRaceSteps = 1500;                               // steps of a road under the swap loop
constexpr auto kRaceBound = std::chrono::milliseconds(1500);   // and at most this long
constexpr int kMostSwaps = 2'000'000;
constexpr int kStepsAfterOneSwap = 200;

struct RaceTally {
  int landed = 0;
  int refused = 0;
  int secretReads = 0;
  int blankRefusals = 0;  // no text, or a bare "system error N"
  std::string sample;     // one refusal's text
  std::string blankSample;
};

std::string formatTally(const RaceTally &t)
{
  return std::to_string(t.landed) + " " + std::to_string(t.refused) + " " + std::to_string(t.secretReads) + " " +
         std::to_string(t.blankRefusals) + "\n" + t.sample + "\n" + t.blankSample;
}

RaceTally parseTally(const std::string &report)
{
  RaceTally t;
  t.landed = -1;
  if (std::sscanf(report.c_str(), "%d %d %d %d", &t.landed, &t.refused, &t.secretReads, &t.blankRefusals) != 4)
    t.landed = -1;
  const std::size_t first = report.find('\n');
  if (first != std::string::npos) {
    const std::size_t second = report.find('\n', first + 1);
    t.sample = report.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
    if (second != std::string::npos) t.blankSample = report.substr(second + 1);
  }
  return t;
}

void countStep(RaceTally &t, bool ok, const std::string &read, const std::string &secret)
{
  if (ok) {
    ++t.landed;
    if (read.find(secret) != std::string::npos) ++t.secretReads;
    return;
  }
  ++t.refused;
  const std::string &text = kvt::os::lastErrorText();
  if (text.empty() || text.find("system error") != std::string::npos) {
    ++t.blankRefusals;
    if (t.blankSample.empty()) t.blankSample = "errno " + std::to_string(kvt::os::lastErrno()) + ": " + text;
  } else if (t.sample.empty()) {
    t.sample = text;
  }
}

enum class Place { sticky1777, team2775 };

struct RaceParam {
  std::size_t road;
  Place place;
};

std::string raceName(const ::testing::TestParamInfo<RaceParam> &info)
{
  return std::string(raceRoads()[info.param.road].name) +
         (info.param.place == Place::sticky1777 ? "_sticky1777" : "_team2775");
}

std::vector<RaceParam> raceParams()
{
  std::vector<RaceParam> all;
  for (std::size_t i = 0; i < raceRoads().size(); ++i)
    for (const Place place : {Place::sticky1777, Place::team2775}) all.push_back({i, place});
  return all;
}

class RaceTest : public ::testing::TestWithParam<RaceParam> {
protected:
  void SetUp() override
  {
    if (!kvt::test::teamAvailable()) GTEST_SKIP() << kvt::test::kTeamSkipReason;
    top_ = std::make_unique<kvt::test::TempDir>(kvt::test::teamTemporaryDirectory());
    ::chmod(top_->path().c_str(), 0755);
  }

  struct Layout {
    fs::path team, cache, lure, victim, own;
    std::string secret;
  };

  // A fresh layout for one writer.
  Layout layoutFor(const Actor &writer, const std::string &tag)
  {
    Layout l;
    l.team = top_->path() / ("team-" + tag);
    if (GetParam().place == Place::sticky1777)
      makeDirectory(l.team, 0, 0, 01777);
    else
      makeDirectory(l.team, 0, kTeamGroup, 02775);
    l.cache = l.team / "cache";
    makeDirectory(l.cache, kOwner.uid, kTeamGroup, 02775);
    makeFile(l.cache / "data", "the team's data\n", kOwner.uid, kTeamGroup, 0664);
    l.victim = top_->path() / ("victim-" + tag);
    makeDirectory(l.victim, writer.uid, writer.gid, 0700);
    l.secret = "SECRET of " + std::string(writer.name) + "\n";
    makeFile(l.victim / "data", l.secret, writer.uid, writer.gid, 0600);
    l.own = top_->path() / ("own-" + tag);
    makeDirectory(l.own, writer.uid, writer.gid, 0700);
    makeFile(l.own / "source", "the writer's source\n", writer.uid, writer.gid, 0600);
    l.lure = l.team / "lure";
    makeLink(l.lure, l.victim, kPlanter.uid);
    return l;
  }

  static bool exchange(const Layout &l)
  {
    return ::renameat2(AT_FDCWD, l.cache.c_str(), AT_FDCWD, l.lure.c_str(), RENAME_EXCHANGE) == 0;
  }

  // Puts cache back as the real directory.
  static void settle(const Layout &l)
  {
    struct stat st{};
    if (::lstat(l.cache.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
      ASSERT_TRUE(exchange(l));
    }
  }

  // What the victim must still be: its secret, alone.
  void expectVictimUntouched(const Layout &l, const RaceTally &t)
  {
    EXPECT_EQ(namesIn(l.victim), std::set<std::string>{"data"});
    EXPECT_EQ(contentsOf(l.victim / "data"), l.secret);
    EXPECT_EQ(t.secretReads, 0);
    EXPECT_EQ(t.blankRefusals, 0) << t.blankSample;
  }

  std::unique_ptr<kvt::test::TempDir> top_;
};

// A swap loop beside the road: nothing is written into the victim's
// directory, and no read gives its secret.
TEST_P(RaceTest, ASwapLoopSendsNothingThroughTheLink)
{
  const RaceRoad &road = raceRoads()[GetParam().road];
  if (notOnTheResolverYet(kRacesNotOnTheResolverYet, road.name)) GTEST_SKIP() << road.name << " is not on the resolver yet";
  for (const Actor &writer : {kOwner, kMember, kRoot}) {
    SCOPED_TRACE(std::string("by ") + writer.name);
    const Layout l = layoutFor(writer, std::string("loop-") + writer.name);
    Signal go;
    Child child(writer, [&] {
      RaceTally t;
      go.wait();
      const auto end = std::chrono::steady_clock::now() + kRaceBound;
      for (int step = 0; step < kRaceSteps && std::chrono::steady_clock::now() < end; ++step) {
        std::string read;
        const bool ok = road.step(l.cache, l.own, step, read);
        countStep(t, ok, read, l.secret);
      }
      return formatTally(t);
    });
    std::atomic<bool> stop{false};
    std::atomic<int> swaps{0};
    std::thread swapper([&] {
      while (!stop.load() && swaps.load() < kMostSwaps)
        if (exchange(l)) swaps.fetch_add(1);
    });
    // The road starts once the swaps have begun.
    const bool swapping = kvt::ostest::waitFor([&] { return swaps.load() > 0; });
    go.post();
    const RaceTally t = parseTally(child.finish());
    stop = true;
    swapper.join();
    settle(l);
    ASSERT_TRUE(swapping) << "renameat2(RENAME_EXCHANGE) made no swap here";
    ASSERT_GE(t.landed, 0) << "the child did not report";
    expectVictimUntouched(l, t);
    std::printf("[ race ] %s, %s: %d landed, %d refused, %d swaps; a refusal: %s\n", road.name, writer.name,
                t.landed, t.refused, swaps.load(), t.sample.c_str());
  }
}

// One swap right after the first step landed: every later step is refused
// or lands in the team's directory, never in the victim's.
TEST_P(RaceTest, OneSwapAfterTheFirstStepSendsNothingThroughTheLink)
{
  const RaceRoad &road = raceRoads()[GetParam().road];
  if (notOnTheResolverYet(kRacesNotOnTheResolverYet, road.name)) GTEST_SKIP() << road.name << " is not on the resolver yet";
  for (const Actor &writer : {kOwner, kMember, kRoot}) {
    SCOPED_TRACE(std::string("by ") + writer.name);
    const Layout l = layoutFor(writer, std::string("once-") + writer.name);
    Signal landed;
    Signal swapped;
    Child child(writer, [&] {
      RaceTally t;
      std::string read;
      const bool first = road.step(l.cache, l.own, 0, read);
      if (!first) return "the first step failed: " + kvt::os::lastErrorText();
      landed.post();
      swapped.wait();
      for (int step = 1; step <= kStepsAfterOneSwap; ++step) {
        read.clear();
        const bool ok = road.step(l.cache, l.own, step, read);
        countStep(t, ok, read, l.secret);
      }
      return formatTally(t);
    });
    const bool childLanded = landed.wait();
    if (childLanded) {
      ASSERT_TRUE(exchange(l));
    }
    swapped.post();
    const std::string report = child.finish();
    settle(l);
    ASSERT_TRUE(childLanded) << report;
    const RaceTally t = parseTally(report);
    ASSERT_GE(t.landed, 0) << report;
    expectVictimUntouched(l, t);
    // A refusal names the link that stands at cache now, and its owner.
    if (t.refused > 0) {
      EXPECT_NE(t.sample.find(l.cache.string()), std::string::npos) << t.sample;
      EXPECT_NE(t.sample.find(" of user " + kvt::os::userName(kPlanter.uid) + " "), std::string::npos) << t.sample;
    }
    std::printf("[ once ] %s, %s: %d landed, %d refused after the swap\n", road.name, writer.name, t.landed,
                t.refused);
  }
}

INSTANTIATE_TEST_SUITE_P(Roads, RaceTest, ::testing::ValuesIn(raceParams()), raceName);

// ---- Another user's look at a temporary -------------------------------------

using TemporaryTest = TeamScratch;

// The temporary of a write over the owner's 0600 file, while the write is
// open: another member's open of it is refused (EACCES), whether the owner
// or root writes.
TEST_F(TemporaryTest, AnotherUserCannotOpenTheTemporaryOfAPrivateFile)
{
  const fs::path dir = top() / "team";
  makeDirectory(dir, 0, kTeamGroup, 02775);
  for (const Actor &writer : {kOwner, kRoot}) {
    SCOPED_TRACE(std::string("written by ") + writer.name);
    const std::string leaf = std::string("PRIVATE-") + writer.name + ".TXT";
    const fs::path target = dir / leaf;
    makeFile(target, "old\n", kOwner.uid, kTeamGroup, 0600);
    Signal open;
    Signal looked;
    Child child(writer, [&] {
      kvt::os::AtomicFile file(target);
      if (!file.open() || !file.write("the new private text\n")) {
        open.post();
        return "not opened: " + kvt::os::lastErrorText();
      }
      open.post();
      looked.wait();
      return std::string(file.commit() ? "committed" : "not committed: " + kvt::os::lastErrorText());
    });
    ASSERT_TRUE(open.wait());
    fs::path temporary;
    for (const std::string &name : namesIn(dir))
      if (name.rfind("." + leaf, 0) == 0) temporary = dir / name;
    struct stat st{};
    const bool seen = !temporary.empty() && ::lstat(temporary.c_str(), &st) == 0;
    std::string tried;
    if (seen) {
      tried = runAs(kMember, [&] {
        const int fd = ::open(temporary.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
          ::close(fd);
          return std::string("opened");
        }
        return "errno " + std::to_string(errno);
      });
    }
    looked.post();
    EXPECT_EQ(child.finish(), "committed");
    ASSERT_TRUE(seen) << "no temporary beside " << target;
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(tried, "errno " + std::to_string(EACCES));
    EXPECT_EQ(contentsOf(target), "the new private text\n");
  }
}

// The same as the temporary is made: another member watches the directory
// and opens each temporary the moment it appears, while the owner replaces
// a 0600 file again and again. A temporary born wide and narrowed after
// would be caught open now and then; none is.
TEST_F(TemporaryTest, AnotherUserCannotCatchATemporaryAsItIsMade)
{
  constexpr int kWrites = 300;
  const fs::path dir = top() / "team";
  makeDirectory(dir, 0, kTeamGroup, 02775);
  const fs::path target = dir / "PRIVATE.TXT";
  makeFile(target, "old\n", kOwner.uid, kTeamGroup, 0600);
  Signal watching;
  Signal done;
  Child watcher(kMember, [&] {
    const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (watch < 0 || ::inotify_add_watch(watch, dir.c_str(), IN_CREATE) < 0) {
      watching.post();
      return std::string("no watch");
    }
    watching.post();
    int seen = 0;
    int opened = 0;
    for (;;) {
      pollfd fds[2] = {{watch, POLLIN, 0}, {done.fds[0], POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0 && errno != EINTR) break;
      alignas(inotify_event) char buffer[4096];
      const ssize_t n = ::read(watch, buffer, sizeof buffer);
      for (ssize_t at = 0; at < n;) {
        const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        if (event->len == 0 || std::string(event->name).rfind(".PRIVATE.TXT", 0) != 0) continue;
        ++seen;
        const int fd = ::open((dir / event->name).c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
          ++opened;
          ::close(fd);
        }
      }
      if (n <= 0 && (fds[1].revents & POLLIN)) break;
    }
    return std::to_string(seen) + " seen, " + std::to_string(opened) + " opened";
  });
  ASSERT_TRUE(watching.wait());
  const std::string wrote = runAs(kOwner, [&] {
    int failed = 0;
    for (int i = 0; i < kWrites; ++i)
      if (!kvt::os::replaceFileContents(target, "private text " + std::to_string(i) + "\n")) ++failed;
    return std::to_string(failed) + " failed";
  });
  done.post();
  const std::string report = watcher.finish();
  EXPECT_EQ(wrote, "0 failed");
  EXPECT_NE(report.find(" seen, 0 opened"), std::string::npos) << report;
  std::printf("[ temporaries ] %s\n", report.c_str());
  EXPECT_EQ(modeOf(target), 0600u);
}

// ---- Modes under the umask ---------------------------------------------------

class UmaskScope {
public:
  explicit UmaskScope(mode_t mask) : old_(::umask(mask)) {}
  ~UmaskScope() { ::umask(old_); }
  UmaskScope(const UmaskScope &) = delete;
  UmaskScope &operator=(const UmaskScope &) = delete;

private:
  mode_t old_;
};

// New files from a 0777 and a 0600 source under umask 022 and 077: every
// road gives at most the new-entry mode less the umask (the owner reads and
// writes, nobody else writes), and a replaced file keeps its mode.
TEST(NewFileModes, FollowTheUmaskAndAReplacementKeepsItsMode)
{
  kvt::test::TempDir dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  std::set<std::string> leftOut;
  int n = 0;
  for (const mode_t mask : {mode_t{022}, mode_t{077}}) {
    for (const mode_t sourceMode : {mode_t{0777}, mode_t{0600}}) {
      SCOPED_TRACE(std::string("umask ") + (mask == 022 ? "022" : "077") + ", source mode " +
                   (sourceMode == 0777 ? "0777" : "0600"));
      const UmaskScope umask(mask);
      const fs::path source = dir.path() / ("source" + std::to_string(++n));
      ASSERT_TRUE(kvt::os::writeNewFile(source, "source\n", 0600));
      ASSERT_EQ(::chmod(source.c_str(), sourceMode), 0);
      const mode_t allowed = sourceMode & ~mask & 0777;
      const mode_t newFile = 0666 & ~mask;
      struct Road {
        const char *name;
        std::function<bool(const fs::path &)> make;
        mode_t expected;  // exactly, where the road's contract names it; 0: only bounded
      };
      const Road roads[] = {
          {"copyFile", [&](const fs::path &to) { return kvt::os::copyFile(source, to, kvt::os::IfExists::Fail); },
           static_cast<mode_t>(newFile | (sourceMode & 0111 & ~mask))},
          {"copyFileForTransfer", [&](const fs::path &to) { return kvt::os::copyFileForTransfer(source, to); },
           newFile},
          {"writeNewFile", [&](const fs::path &to) { return kvt::os::writeNewFile(to, "new\n", sourceMode); }, 0},
          {"AtomicFile", [&](const fs::path &to) { return kvt::os::replaceFileContents(to, "new\n", sourceMode); },
           0},
          {"AtomicFile, default mode", [&](const fs::path &to) { return kvt::os::replaceFileContents(to, "new\n"); },
           newFile},
      };
      for (const Road &road : roads) {
        SCOPED_TRACE(road.name);
        if (notOnTheResolverYet(kModesNotOnTheResolverYet, road.name)) {
          leftOut.insert(road.name);
          continue;
        }
        const fs::path made = dir.path() / ("new" + std::to_string(++n));
        ASSERT_TRUE(road.make(made)) << kvt::os::lastErrorText();
        const mode_t mode = modeOf(made);
        EXPECT_EQ(mode & S_IWOTH, 0u) << std::oct << mode;
        EXPECT_EQ(mode & (S_IRUSR | S_IWUSR), static_cast<mode_t>(S_IRUSR | S_IWUSR)) << std::oct << mode;
        EXPECT_EQ(mode & ~(allowed | newFile), 0u) << std::oct << mode << " beyond " << (allowed | newFile);
        if (road.expected != 0) {
          EXPECT_EQ(mode, road.expected) << std::oct << mode << " not " << road.expected;
        } else {
          EXPECT_EQ(mode & ~allowed, 0u) << std::oct << mode << " beyond " << allowed;
        }
      }
      // A replaced file keeps its mode, whatever the umask and the source.
      const Road replacing[] = {
          {"copyFile", [&](const fs::path &to) { return kvt::os::copyFile(source, to, kvt::os::IfExists::Replace); },
           0},
          {"copyFileForTransfer", [&](const fs::path &to) { return kvt::os::copyFileForTransfer(source, to); }, 0},
          {"AtomicFile", [&](const fs::path &to) { return kvt::os::replaceFileContents(to, "new\n", sourceMode); },
           0},
      };
      for (const Road &road : replacing) {
        SCOPED_TRACE(std::string(road.name) + ", replacing");
        const fs::path kept = dir.path() / ("kept" + std::to_string(++n));
        ASSERT_TRUE(kvt::os::writeNewFile(kept, "old\n", 0600));
        ASSERT_EQ(::chmod(kept.c_str(), 0640), 0);
        ASSERT_TRUE(road.make(kept)) << kvt::os::lastErrorText();
        EXPECT_EQ(modeOf(kept), 0640u) << std::oct << modeOf(kept);
      }
    }
  }
  if (!leftOut.empty()) GTEST_SKIP() << "left out, not on the resolver yet: " << joinedNames(leftOut);
}

}  // namespace
}  // namespace resolvertest
