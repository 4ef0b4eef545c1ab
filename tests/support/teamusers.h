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
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <thread>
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
// of its own; the team's group needs no entry in /etc/group.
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

// Whether the team's group has an entry in /etc/group that lists every
// member: a server that logs a member in (sshd, for an SFTP share mounted
// with the member's own account) gives the member the groups listed there.
inline bool teamGroupListsEveryMember()
{
  const group *entry = ::getgrgid(kTeamGroup);
  if (!entry) return false;
  for (const TeamMember &member : kTeam) {
    const passwd *user = ::getpwuid(member.uid);
    bool listed = false;
    for (char **name = entry->gr_mem; user && name && *name && !listed; ++name)
      listed = std::string(*name) == user->pw_name;
    if (!listed) return false;
  }
  return true;
}

// The team's group as the system names it in messages: its name where
// /etc/group has it (ensureTeamGroupEntry may have made one), else its
// number.
inline std::string teamGroupName()
{
  const group *entry = ::getgrgid(kTeamGroup);
  return entry ? std::string(entry->gr_name) : std::to_string(kTeamGroup);
}

// Makes that entry ("kvtteam") where it is missing, as root; empty when it
// is there, else why not. Test programs running side by side may do this
// at the same moment: groupadd and usermod lock /etc/group, a busy lock
// (exit 10) is tried again, and a group or membership that another process
// added meanwhile counts as made.
inline std::string ensureTeamGroupEntry()
{
  if (teamGroupListsEveryMember()) return {};
  if (!teamAvailable()) return kTeamSkipReason;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < end) {
    if (!::getgrgid(kTeamGroup)) {
      const int rc = std::system(("/usr/sbin/groupadd -g " + std::to_string(kTeamGroup) + " kvtteam >/dev/null 2>&1").c_str());
      if (rc != 0 && !(WIFEXITED(rc) && (WEXITSTATUS(rc) == 10 || WEXITSTATUS(rc) == 9 || WEXITSTATUS(rc) == 4)))
        return "groupadd could not make the team's group " + std::to_string(kTeamGroup);
    }
    for (const TeamMember &member : kTeam) {
      const passwd *user = ::getpwuid(member.uid);
      if (!user) return "no account has user id " + std::to_string(member.uid);
      (void)std::system(("/usr/sbin/usermod -a -G " + std::to_string(kTeamGroup) + " " + user->pw_name +
                         " >/dev/null 2>&1").c_str());
    }
    if (teamGroupListsEveryMember()) return {};
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return "the team's group " + std::to_string(kTeamGroup) + " could not be given its members in /etc/group";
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
