// Three plain users in one shared group, for tests of a work directory or
// repository that a team shares. Needs root to switch users; as any other
// user `teamAvailable()` is false and the test skips with `kTeamSkipReason`.
//
// A test spawns itself (spawnself.h) with `teamEnvironment(member, umask)`
// added; the child case calls `joinTeamFromEnvironment()` first, which makes
// the whole process (every thread) that member with that umask.
#pragma once

#include <grp.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/reachablescratch.h"
#include "tests/support/spawnself.h"

namespace kvt::test {

struct TeamMember {
  uid_t uid;
  gid_t gid;  // the member's own, private group
};

// nobody, daemon and bin: users every Debian system has, each with a group
// of its own; the team's group needs no entry in /etc/group (a child that
// becomes a member is given it with setgroups).
inline constexpr std::array<TeamMember, 3> kTeam{{{65534, 65534}, {1, 1}, {2, 2}}};
inline constexpr gid_t kTeamGroup = 4242;
inline constexpr const char *kTeamSkipReason = "switching users needs root";

inline bool teamAvailable() { return ::geteuid() == 0; }

// A directory as a team sets one up: root:team, setgid, group-writable.
inline bool makeTeamDirectory(const std::filesystem::path &dir)
{
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  return !ec && ::chown(dir.c_str(), 0, kTeamGroup) == 0 && ::chmod(dir.c_str(), 02775) == 0;
}

// The team's group as the system names it in messages: its name where
// /etc/group has one, else its number.
inline std::string teamGroupName()
{
  const group *entry = ::getgrgid(kTeamGroup);
  return entry ? std::string(entry->gr_name) : std::to_string(kTeamGroup);
}

// The /etc/group line ("kvtteam") that lists every member in the team's
// group, for a server that logs a member in (sshd, for an SFTP share
// mounted with the member's own account) and gives the member the groups
// listed there: the server reads it from a copy bound over /etc/group in
// its own mount namespace (sshfsshare.h); the system's file is never
// changed. Empty, with why in whyNot, when an account is missing.
inline std::string teamGroupLine(std::string &whyNot)
{
  std::string line = "kvtteam:x:" + std::to_string(kTeamGroup) + ":";
  for (const TeamMember &member : kTeam) {
    const passwd *user = ::getpwuid(member.uid);
    if (!user) {
      whyNot = "no account has user id " + std::to_string(member.uid);
      return {};
    }
    line += (&member == &kTeam[0] ? "" : ",") + std::string(user->pw_name);
  }
  return line;
}

inline std::vector<std::string> teamEnvironment(std::size_t member, mode_t mask)
{
  return {"KVT_TEAM_MEMBER=" + std::to_string(member), "KVT_TEAM_UMASK=" + std::to_string(mask)};
}

// The member this process became, or nothing when the environment names
// none or the switch failed (the caller exits with 77 then).
inline std::optional<TeamMember> joinTeamFromEnvironment()
{
  const char *member = std::getenv("KVT_TEAM_MEMBER");
  const char *mask = std::getenv("KVT_TEAM_UMASK");
  if (!member || !mask) return std::nullopt;
  const auto index = static_cast<std::size_t>(std::strtoul(member, nullptr, 10));
  if (index >= kTeam.size()) return std::nullopt;
  const TeamMember who = kTeam[index];
  const gid_t groups[] = {who.gid, kTeamGroup};
  if (::setgroups(2, groups) != 0 || ::setresgid(who.gid, who.gid, who.gid) != 0 ||
      ::setresuid(who.uid, who.uid, who.uid) != 0)
    return std::nullopt;
  ::umask(static_cast<mode_t>(std::strtoul(mask, nullptr, 10)));
  return who;
}

// Where a test keeps what the team's members share.
inline std::filesystem::path teamTemporaryDirectory() { return reachableTemporaryDirectory(); }

// Runs testCase as a child (spawnSelf) with `environment` and TMPDIR set to
// a scratch directory any user may write, waits for it, and removes the
// scratch with everything the child made there: a child that became a
// member cannot remove what it made as root before. The child's exit
// status; -1 when it did not start or did not exit.
inline int runChildWithScratch(const std::string &testCase, std::vector<std::string> environment)
{
  std::string scratch = (teamTemporaryDirectory() / "kvt-child-XXXXXX").string();
  if (!::mkdtemp(scratch.data()) || ::chmod(scratch.c_str(), 01777) != 0) return -1;
  environment.push_back("TMPDIR=" + scratch);
  const pid_t child = spawnSelf(testCase, environment);
  int status = 0;
  const bool exited = child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status);
  std::error_code ec;
  std::filesystem::remove_all(scratch, ec);
  return exited ? WEXITSTATUS(status) : -1;
}

}  // namespace kvt::test
