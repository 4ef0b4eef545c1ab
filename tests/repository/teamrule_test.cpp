// The rule for a team's files, crossed: every road that makes or replaces a
// file, in every kind of place a team keeps its files, written by the
// file's owner, by another member and by root. Each cell checks the owner,
// group and mode the rule's table (filemode.h) gives, and that the next
// member can write the file after it; a link planted by another member,
// at the name or as a directory on the way, is never written through.
//
// The writers are real accounts (teamusers.h) in forked children with the
// team's group; on sshfs each member reaches the share through a mount of
// the member's own account, as the guide tells a team to mount it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <linux/magic.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/os/atomicfile.h"
#include "platform/os/filecopy.h"
#include "platform/os/filemode.h"
#include "platform/os/files.h"
#include "platform/os/lockfile.h"
#include "platform/os/oserror.h"
#include "platform/os/profilestore.h"
#include "platform/os/username.h"
#include "ftp/ftphostjournal.h"
#include "foundation/aprofileobject.h"
#include "repository/acatalog.h"
#include "repository/arepository.h"
#include "repository/arepositorylistfile.h"
#include "repository/catalogfile.h"
#include "repository/shelfstamps.h"
#include "support/smbshare.h"
#include "support/sshfsshare.h"
#include "support/teamusers.h"
#include "support/tempdir.h"
#include "repositorytestsupport.h"

namespace fs = std::filesystem;
using kvt::os::EntryKind;
using kvt::os::Source;
using kvt::test::kTeam;
using kvt::test::kTeamGroup;

namespace {

// ---- Writers ---------------------------------------------------------------

struct Writer {
  const char *name;
  uid_t uid;
  gid_t gid;
};
const Writer kOwner{"the owner", kTeam[0].uid, kTeam[0].gid};
const Writer kMember{"another member", kTeam[1].uid, kTeam[1].gid};
const Writer kNext{"the next member", kTeam[2].uid, kTeam[2].gid};
const Writer kRoot{"root", 0, 0};
const Writer kWriters[] = {kOwner, kMember, kRoot};

// What a child reports: whether the road wrote, the layer's text, and the
// status of the file (or the lock while it was held) as the server has it.
struct Outcome {
  bool ok = false;
  bool seen = false;
  struct stat status {};
  std::string text;
};

// Runs road in a forked child as writer (the team's group added, umask
// 022), then looks at truth. The child's report comes back through a pipe.
Outcome runAs(const Writer &writer, const fs::path &truth, const std::function<bool(struct stat &, bool &)> &road)
{
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return {};
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipeFds[0]);
    if (writer.uid != 0) {
      const gid_t groups[] = {writer.gid, kTeamGroup};
      if (::setgroups(2, groups) != 0 || ::setresgid(writer.gid, writer.gid, writer.gid) != 0 ||
          ::setresuid(writer.uid, writer.uid, writer.uid) != 0)
        ::_exit(100);
    }
    ::umask(022);
    Outcome out;
    bool statusTaken = false;
    out.ok = road(out.status, statusTaken);
    const std::string text = kvt::os::lastErrorText();
    if (!statusTaken) out.seen = ::lstat(truth.c_str(), &out.status) == 0;
    else out.seen = true;
    const char flags[2] = {static_cast<char>(out.ok), static_cast<char>(out.seen)};
    (void)!::write(pipeFds[1], flags, 2);
    (void)!::write(pipeFds[1], &out.status, sizeof out.status);
    (void)!::write(pipeFds[1], text.data(), text.size());
    ::_exit(0);
  }
  ::close(pipeFds[1]);
  Outcome out;
  std::string bytes;
  char buffer[4096];
  for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) bytes.append(buffer, static_cast<std::size_t>(n));
  ::close(pipeFds[0]);
  ::waitpid(child, nullptr, 0);
  if (bytes.size() < 2 + sizeof out.status) {
    out.text = "the child did not report (it could not become the writer?)";
    return out;
  }
  out.ok = bytes[0] != 0;
  out.seen = bytes[1] != 0;
  std::memcpy(&out.status, bytes.data() + 2, sizeof out.status);
  out.text = bytes.substr(2 + sizeof out.status);
  return out;
}

// ---- Roads -----------------------------------------------------------------

// Where a road writes: the name as the writer reaches it, and a scratch
// directory of the writer's own for sources.
struct Cell {
  fs::path target;
  fs::path scratch;
};

struct Road {
  const char *name;
  bool replaces;      // may write over an existing file (locks and logs only make one)
  bool linkReplaced;  // a link at the name is replaced itself, never followed
  bool keepsRule;     // a new file follows the new-entry rule (a lock is its holder's)
  std::function<bool(const Cell &, struct stat &held, bool &heldTaken)> write;
};

const std::string kText = "written by a road\r\n";

bool writeAtomically(const fs::path &target, kvt::os::AtomicFile::Mode mode)
{
  kvt::os::AtomicFile file(target, mode);
  return file.open() && file.write(kText) && file.commit();
}

// Each road through the layer call it uses.
const std::vector<Road> &roads()
{
  static const std::vector<Road> all = {
      {"atomic replace (catalogue, shelf rewrite, exception lists)", true, false, true,
       [](const Cell &c, struct stat &, bool &) { return writeAtomically(c.target, kvt::os::AtomicFile::Mode::Default); }},
      {"copyFile from an owner-only snapshot (shelf send)", true, false, true,
       [](const Cell &c, struct stat &, bool &) {
         const fs::path snapshot = c.scratch / "SHELF.send";
         fs::remove(snapshot);
         return kvt::os::writeNewFile(snapshot, kText, 0600) &&
                kvt::os::copyFile(snapshot, c.target, kvt::os::IfExists::Replace);
       }},
      {"copy process and cache copies", true, true, true,
       [](const Cell &c, struct stat &, bool &) {
         const fs::path source = c.scratch / "BOOK.src";
         fs::remove(source);
         return kvt::os::writeNewFile(source, kText, 0644) && kvt::os::copyFileForTransfer(source, c.target);
       }},
      // saveCacheRecord, which the build record's save calls too.
      {"stamps and build records", true, true, true,
       [](const Cell &c, struct stat &, bool &) { return kvt::catalog::ShelfStamps{}.save(c.target); }},
      {"transfer write (FTP fetch, host journal)", true, true, true,
       [](const Cell &c, struct stat &, bool &) { return writeAtomically(c.target, kvt::os::AtomicFile::Mode::Transfer); }},
      {"list under its write lock", true, false, true,
       [](const Cell &c, struct stat &, bool &) {
         fs::path lockName = c.target;
         lockName += ".lok";
         unsigned long code = 0;
         std::string why;
         {
           kvt::os::LockFile lock;
           if (!lock.acquire(lockName)) return false;
           if (kvt::os::replaceFileContents(c.target, kText, 0666, lockName)) return lock.release();
           code = kvt::os::lastError();
           why = kvt::os::lastErrorText();
         }
         // The write's failure, not the release's success.
         return kvt::os::failWithText(code, why);
       }},
      {"new file (staging)", false, false, true,
       [](const Cell &c, struct stat &, bool &) { return kvt::os::writeNewFile(c.target, kText, 0644); }},
      {"log made for appending", false, false, true,
       [](const Cell &c, struct stat &, bool &) { return kvt::os::createFileForAppending(c.target); }},
      {"lock while held", false, false, false,
       [](const Cell &c, struct stat &held, bool &heldTaken) {
         kvt::os::LockFile lock;
         if (!lock.acquire(c.target)) return false;
         heldTaken = ::lstat(c.target.c_str(), &held) == 0;
         return lock.release();
       }},
  };
  return all;
}

// ---- Places ----------------------------------------------------------------

enum class PlaceKind { localTeam, privateDirectory, tmpfsTeam, sshfsOwnAccounts, smbOneAccount };

std::string placeName(const ::testing::TestParamInfo<PlaceKind> &info)
{
  switch (info.param) {
  case PlaceKind::localTeam: return "local2775";
  case PlaceKind::privateDirectory: return "private0755";
  case PlaceKind::tmpfsTeam: return "tmpfs2775";
  case PlaceKind::sshfsOwnAccounts: return "sshfsOwnAccounts";
  case PlaceKind::smbOneAccount: return "smbnetfsOneAccount";
  }
  return "unknown";
}

// One place: the directory as the server holds it (truth), and as each
// writer reaches it.
struct Place {
  std::string whyNot;
  fs::path truth;
  std::function<fs::path(const Writer &)> view;
  bool team = true;          // root:team 2775, else the owner's 0755
  bool keepsOwners = true;   // the file system keeps owners and modes per file
  bool keepsLinks = true;
  std::unique_ptr<kvt::test::SshfsShare> sshfs;
  std::unique_ptr<kvt::test::SmbShare> smb;
  std::unique_ptr<kvt::test::TempDir> dir;
};

bool isTmpfs(const fs::path &dir)
{
  struct statfs st{};
  return ::statfs(dir.c_str(), &st) == 0 && st.f_type == TMPFS_MAGIC;
}

// Lets every user pass through top, the test's own scratch below a
// directory every user may enter, and the directories from it down to dir
// (as a server's path to a share is). Nothing outside top changes.
void openPath(const fs::path &dir, const fs::path &top)
{
  const fs::path below = dir.lexically_relative(top);
  if (below.empty() || *below.begin() == "..") {
    ADD_FAILURE() << dir << " is not in the test's scratch " << top;
    return;
  }
  const auto open = [](const fs::path &at) {
    struct stat st{};
    if (::stat(at.c_str(), &st) == 0 && !(st.st_mode & S_IXOTH))
      ::chmod(at.c_str(), (st.st_mode & 07777) | S_IXGRP | S_IXOTH);
  };
  fs::path at = top;
  open(at);
  for (const fs::path &part : below)
    if (part != ".") open(at /= part);
}

void makePlaceDirectory(const fs::path &dir, bool team)
{
  fs::create_directories(dir);
  if (team) {
    ASSERT_EQ(::chown(dir.c_str(), 0, kTeamGroup), 0);
    ASSERT_EQ(::chmod(dir.c_str(), 02775), 0);
  } else {
    ASSERT_EQ(::chown(dir.c_str(), kOwner.uid, kOwner.gid), 0);
    ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
  }
}

std::unique_ptr<Place> makePlace(PlaceKind kind)
{
  auto place = std::make_unique<Place>();
  // Every place goes below a directory every user may enter already; the
  // test opens only its own scratch there.
  fs::path base;
  try {
    base = kvt::test::teamTemporaryDirectory();
  } catch (const std::exception &e) {
    place->whyNot = e.what();
    return place;
  }
  switch (kind) {
  case PlaceKind::localTeam:
  case PlaceKind::privateDirectory:
    place->dir = std::make_unique<kvt::test::TempDir>(base);
    place->team = kind == PlaceKind::localTeam;
    break;
  case PlaceKind::tmpfsTeam:
    if (!isTmpfs("/dev/shm")) {
      place->whyNot = "/dev/shm is no tmpfs here";
      return place;
    }
    place->dir = std::make_unique<kvt::test::TempDir>(fs::path("/dev/shm"));
    break;
  case PlaceKind::sshfsOwnAccounts: {
    // The server gives each member's login the team's group from a copy
    // of /etc/group of its own.
    const std::string group = kvt::test::teamGroupLine(place->whyNot);
    if (group.empty()) return place;
    place->sshfs = std::make_unique<kvt::test::SshfsShare>(base, group);
    if (!place->sshfs->ready()) {
      place->whyNot = place->sshfs->whyNot();
      return place;
    }
    openPath(place->sshfs->served(), place->sshfs->served().parent_path());
    makePlaceDirectory(place->sshfs->served() / "team", true);
    place->truth = place->sshfs->served() / "team";
    std::vector<std::pair<uid_t, fs::path>> mounts;
    for (const Writer &w : {kOwner, kMember, kNext, kRoot}) {
      const std::string account = kvt::os::userName(w.uid);
      const fs::path point = place->sshfs->mountAs(account);
      if (point.empty()) {
        place->whyNot = "sshfs could not mount the share as " + account;
        return place;
      }
      mounts.emplace_back(w.uid, point / "team");
    }
    place->view = [mounts](const Writer &w) {
      for (const auto &[uid, point] : mounts)
        if (uid == w.uid) return point;
      return fs::path();
    };
    return place;
  }
  case PlaceKind::smbOneAccount: {
    place->smb = std::make_unique<kvt::test::SmbShare>(kvt::test::SmbShare::Users::EveryUser, base);
    if (!place->smb->ready()) {
      place->whyNot = place->smb->whyNot();
      return place;
    }
    openPath(place->smb->served().parent_path() / "a", place->smb->served().parent_path());
    ::chmod(place->smb->served().parent_path().c_str(), 0755);
    const fs::path team = place->smb->a() / "team";
    fs::create_directories(team);
    place->truth = team;
    place->view = [team](const Writer &) { return team; };
    place->keepsOwners = false;
    place->keepsLinks = false;
    return place;
  }
  }
  openPath(place->dir->path(), place->dir->path());
  place->truth = place->dir->path() / "place";
  makePlaceDirectory(place->truth, place->team);
  const fs::path truth = place->truth;
  place->view = [truth](const Writer &) { return truth; };
  return place;
}

// A scratch directory of the writer's own (0700), for sources and victims.
fs::path scratchOf(const fs::path &top, const Writer &w)
{
  const fs::path dir = top / ("scratch-" + std::to_string(w.uid));
  fs::create_directories(dir);
  ::chown(dir.c_str(), w.uid, w.gid);
  ::chmod(dir.c_str(), 0700);
  return dir;
}

std::string readText(const fs::path &file)
{
  std::string text;
  if (std::FILE *f = std::fopen(file.c_str(), "rb")) {
    char buffer[256];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) text.append(buffer, n);
    std::fclose(f);
  }
  return text;
}

// ---- Expectations from the rule's table ----------------------------------

struct Expected {
  bool writes = true;
  uid_t owner = 0;
  gid_t group = 0;
  mode_t mode = 0;
};

// What a cell must end with. A member cannot write in the owner's private
// directory at all.
Expected expectedOf(const Place &place, const Road &road, const Writer &w, bool replacing, const struct stat &directory)
{
  Expected e;
  if (!place.team && w.uid != 0 && w.uid != directory.st_uid) {
    e.writes = false;
    return e;
  }
  if (replacing) {
    // The file the owner made before.
    const kvt::os::TeamRuleRow &row = kvt::os::teamRuleFor(EntryKind::Replacement, place.team, false);
    EXPECT_EQ(row.owner, Source::Replaced);
    // Kept where the writer may set it: root may; a member may not give a
    // file away, and keeps the group and mode.
    e.owner = w.uid == 0 ? kOwner.uid : w.uid;
    e.group = place.team ? kTeamGroup : kOwner.gid;
    e.mode = place.team ? 0664 : 0644;
    return e;
  }
  const bool rootInOthers = w.uid == 0 && directory.st_uid != 0;
  const kvt::os::TeamRuleRow &row = kvt::os::teamRuleFor(EntryKind::New, place.team, rootInOthers);
  const bool held = !road.keepsRule;
  e.owner = row.owner == Source::Directory && !held ? directory.st_uid : w.uid;
  e.group = row.group == Source::Directory && !(held && !row.sharedDirectory) ? directory.st_gid : w.gid;
  e.mode = row.mode == Source::SharedBits ? 0664 : 0644;
  return e;
}

class TeamRuleTest : public ::testing::TestWithParam<PlaceKind> {
protected:
  void SetUp() override
  {
    if (!kvt::test::teamAvailable()) GTEST_SKIP() << kvt::test::kTeamSkipReason;
    place_ = makePlace(GetParam());
    if (!place_->whyNot.empty()) GTEST_SKIP() << place_->whyNot;
    top_ = std::make_unique<kvt::test::TempDir>(kvt::test::teamTemporaryDirectory());
    ::chmod(top_->path().c_str(), 0755);
  }

  // The file the owner made before a replacing cell, as a team member does
  // (0664 in a team's directory, 0644 in the owner's own).
  void makeOwnersFile(const fs::path &name)
  {
    const Outcome made = runAs(kOwner, place_->truth / name, [&](struct stat &, bool &) {
      return kvt::os::replaceFileContents(place_->view(kOwner) / name, "the owner's\r\n");
    });
    ASSERT_TRUE(made.ok) << made.text;
  }

  std::unique_ptr<Place> place_;
  std::unique_ptr<kvt::test::TempDir> top_;
};

// Every road, new and replacing, by each writer: the owner, group and mode
// the table gives, and the next member writes the file after it.
TEST_P(TeamRuleTest, EveryRoadGivesWhatTheRuleSays)
{
  struct stat directory{};
  ASSERT_EQ(::stat(place_->truth.c_str(), &directory), 0);
  struct stat reference{};
  if (!place_->keepsOwners) {
    // One account for everybody: the share shows every file as that
    // account's (its modes come from the server's attributes).
    const fs::path probe = place_->truth / "probe";
    ASSERT_TRUE(kvt::os::replaceFileContents(probe, "probe"));
    ASSERT_EQ(::stat(probe.c_str(), &reference), 0);
  }
  int cell = 0;
  for (const Road &road : roads()) {
    for (const bool replacing : {false, true}) {
      if (replacing && !road.replaces) continue;
      for (const Writer &w : kWriters) {
        SCOPED_TRACE(std::string(road.name) + (replacing ? ", replacing" : ", new") + ", by " + w.name);
        const std::string name = "F" + std::to_string(++cell) + ".BKS";
        const fs::path truth = place_->truth / name;
        if (replacing) makeOwnersFile(name);
        const Cell c{place_->view(w) / name, scratchOf(top_->path(), w)};
        const Outcome out = runAs(w, truth, [&](struct stat &held, bool &taken) { return road.write(c, held, taken); });
        const Expected e = expectedOf(*place_, road, w, replacing, directory);
        if (!e.writes) {
          EXPECT_FALSE(out.ok);
          continue;
        }
        ASSERT_TRUE(out.ok) << out.text;
        ASSERT_TRUE(out.seen);
        if (place_->keepsOwners) {
          EXPECT_EQ(out.status.st_uid, e.owner);
          EXPECT_EQ(out.status.st_gid, e.group);
          EXPECT_EQ(out.status.st_mode & 07777, e.mode);
        } else {
          EXPECT_EQ(out.status.st_uid, reference.st_uid);
          EXPECT_EQ(out.status.st_gid, reference.st_gid);
        }
        // Locks are gone once released: the next member takes one anew.
        const Writer &next = place_->team ? kNext : kOwner;
        const Cell nextCell{place_->view(next) / name, scratchOf(top_->path(), next)};
        const Outcome after = runAs(next, truth, [&](struct stat &held, bool &taken) {
          return road.keepsRule ? kvt::os::replaceFileContents(nextCell.target, "the next member's\r\n")
                                : road.write(nextCell, held, taken);
        });
        EXPECT_TRUE(after.ok) << after.text;
      }
    }
  }
}

// A link that another member planted in the place, at the name or as a
// directory on the way, leading to the writer's own files: every road
// leaves them untouched, and one that refuses says which link and whose.
TEST_P(TeamRuleTest, NoRoadWritesThroughAnotherMembersLink)
{
  if (!place_->keepsLinks) GTEST_SKIP() << "the share keeps no symbolic links";
  if (!place_->team) GTEST_SKIP() << "nobody but its owner may plant anything in a private directory";
  const std::string planter = kvt::os::userName(kMember.uid);
  int cell = 0;
  for (const Road &road : roads()) {
    for (const Writer &w : {kOwner, kRoot}) {
      for (const bool directoryLink : {false, true}) {
        SCOPED_TRACE(std::string(road.name) + ", by " + w.name + (directoryLink ? ", directory link" : ", file link"));
        const fs::path scratch = scratchOf(top_->path(), w);
        const std::string leaf = "L" + std::to_string(++cell);
        const fs::path victim = scratch / (leaf + ".bashrc");
        {
          const Outcome made = runAs(w, victim, [&](struct stat &, bool &) {
            return kvt::os::writeNewFile(victim, "mine\n", 0644);
          });
          ASSERT_TRUE(made.ok) << made.text;
        }
        // Planted by the other member, through that member's own view.
        const fs::path linkName = place_->view(kMember) / leaf;
        const Outcome planted = runAs(kMember, place_->truth / leaf, [&](struct stat &, bool &) {
          return ::symlink(directoryLink ? scratch.c_str() : victim.c_str(), linkName.c_str()) == 0;
        });
        ASSERT_TRUE(planted.ok);
        const fs::path link = place_->view(w) / leaf;
        // Through a directory link, a road that only makes files would
        // make one beside the victim; the others would replace it.
        const std::string madeThere = road.replaces ? leaf + ".bashrc" : leaf + ".new";
        const fs::path target = directoryLink ? link / madeThere : link;
        const Cell c{target, scratch};
        const Outcome out =
            runAs(w, place_->truth / leaf, [&](struct stat &held, bool &taken) { return road.write(c, held, taken); });

        EXPECT_EQ(readText(victim), "mine\n");
        EXPECT_FALSE(fs::exists(scratch / (leaf + ".new")));
        if (!directoryLink && road.linkReplaced) {
          // Replaced itself: the name now holds the road's own file.
          EXPECT_TRUE(out.ok) << out.text;
          EXPECT_TRUE(S_ISREG(out.status.st_mode));
          continue;
        }
        // A road that only makes files finds the name taken.
        if (!directoryLink && !road.replaces) continue;
        EXPECT_FALSE(out.ok);
        EXPECT_NE(out.text.find(link.string()), std::string::npos) << out.text;
        EXPECT_NE(out.text.find(" of user " + planter + " "), std::string::npos) << out.text;
      }
    }
  }
}

// ---- Reads -----------------------------------------------------------------

// A road that reads one file of a directory by its own name: what it read
// comes back in `read`; a refusal leaves its text in `why`.
struct ReadRoad {
  const char *name;
  // Refuses a directory others may write before any link is met (the
  // journal names files to delete on hosts): its text names the journal
  // and that directory, not the link's owner.
  bool refusesSharedDirectories;
  std::function<fs::path(const fs::path &dir)> file;  // the file it reads in dir
  // Makes that file in dir holding kSecret, as its owner would.
  std::function<bool(const fs::path &dir)> make;
  std::function<bool(const fs::path &dir, std::string &read, std::string &why)> read;
};

const std::string kSecret = "SECRET-of-the-writer";

const kvt::ftp::LeftOnHost kJournalEntry{"192.0.2.7 21", kSecret, "/books/A.BKS", "", "/books/.A.tmp", ""};

const std::vector<ReadRoad> &readRoads()
{
  static const std::vector<ReadRoad> all = {
      {"repository list file", false,
       [](const fs::path &dir) { return dir / "Repository.fil"; },
       [](const fs::path &dir) { return kvt::os::writeNewFile(dir / "Repository.fil", kSecret + "\r\n", 0600); },
       [](const fs::path &dir, std::string &read, std::string &why) {
         ARepositoryListFile list(AVaskDirectory(dir.string()));
         ARepositoryListFile::List definitions;
         const int rc = list.readRepositories(definitions);
         // 1: no file; 2: not opened (or refused); anything else read it.
         if (rc == 1 || rc == 2) {
           why = list.openFailure().str();
           return false;
         }
         read = kSecret;
         return true;
       }},
      {"profile store", false,
       [](const fs::path &dir) { return kvt::os::ProfileStore("QVX", dir).filePath(); },
       [](const fs::path &dir) { return kvt::os::ProfileStore("QVX", dir).setText("Vaskline", "Key", kSecret); },
       [](const fs::path &dir, std::string &read, std::string &why) {
         const kvt::os::ProfileStore store("QVX", dir);
         const std::optional<std::string> text = store.text("Vaskline", "Key");
         if (!text) {
           why = kvt::os::lastErrorText();
           return false;
         }
         read = *text;
         return true;
       }},
      // The record lies beside its cache directory.
      {"stamps record", false,
       [](const fs::path &dir) { return kvt::catalog::ShelfStamps::pathFor(dir / "Local 1"); },
       [](const fs::path &dir) {
         kvt::catalog::ShelfStamps stamps;
         stamps.set(kSecret, {});
         return stamps.save(kvt::catalog::ShelfStamps::pathFor(dir / "Local 1"));
       },
       [](const fs::path &dir, std::string &read, std::string &why) {
         const kvt::catalog::ShelfStamps stamps =
             kvt::catalog::ShelfStamps::load(kvt::catalog::ShelfStamps::pathFor(dir / "Local 1"));
         if (!stamps.find(kSecret)) {
           why = kvt::os::lastErrorText();
           return false;
         }
         read = kSecret;
         return true;
       }},
      {"shelf read by the catalogue build", false,
       [](const fs::path &dir) { return dir / "s3.bks"; },
       [](const fs::path &dir) { return kvt::os::writeNewFile(dir / "s3.bks", kSecret + "\r\n", 0600); },
       [](const fs::path &dir, std::string &read, std::string &why) {
         struct stat st{};
         const int fd = kvt::os::openRegularFileToReadWhole(dir / "s3.bks", st);
         if (fd < 0) {
           why = kvt::os::lastErrorText();
           return false;
         }
         char buffer[256];
         const ssize_t n = ::read(fd, buffer, sizeof buffer);
         ::close(fd);
         read.assign(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
         return true;
       }},
      // The catalogue of a repository whose work directory is dir.
      {"catalogue", false,
       [](const fs::path &dir) { return dir / "Team 1.CAT"; },
       [](const fs::path &dir) { return kvt::os::writeNewFile(dir / "Team 1.CAT", kSecret + "\r\n", 0600); },
       [](const fs::path &dir, std::string &read, std::string &why) {
         AProfileObject profile(std::vector<IString>{"prog"});
         profile.workDirectory = AVaskDirectory(dir.string());
         vaskProfile = &profile;
         ARepository repository;
         kvt::test::describeLocal(repository, "Team");
         repository.setIndex(1);
         ACatalog catalog(&repository, nullptr);
         kvt::catalog::CatalogFile file(catalog);
         const int rc = file.read();
         vaskProfile = nullptr;
         // 1: no file; 2: not opened (or refused); 6: cannot be told.
         if (rc == 1 || rc == 2 || rc == 6) {
           why = file.openFailure().str();
           return false;
         }
         read = kSecret;
         return true;
       }},
      {"FTP host journal", true,
       [](const fs::path &dir) { return dir / "ftp-left-on-hosts"; },
       [](const fs::path &dir) {
         return kvt::os::writeNewFile(dir / "ftp-left-on-hosts", kvt::ftp::HostJournal::format(kJournalEntry) + "\n",
                                      0600);
       },
       [](const fs::path &dir, std::string &read, std::string &why) {
         kvt::ftp::HostJournal journal(dir / "ftp-left-on-hosts");
         std::vector<kvt::ftp::LeftOnHost> entries;
         if (!journal.entriesFor(kJournalEntry.host, kJournalEntry.user, entries)) {
           why = journal.failure();
           return false;
         }
         for (const kvt::ftp::LeftOnHost &entry : entries) read += entry.user;
         return true;
       }},
  };
  return all;
}

// A link that another member planted, at the name a road reads or as a
// directory on the way, leading to the writer's own file: no road reads
// through it, and the refusal names the link and its owner.
TEST_P(TeamRuleTest, NoReadGoesThroughAnotherMembersLink)
{
  if (!place_->keepsLinks) GTEST_SKIP() << "the share keeps no symbolic links";
  if (!place_->team) GTEST_SKIP() << "nobody but its owner may plant anything in a private directory";
  const std::string planter = kvt::os::userName(kMember.uid);
  int cell = 0;
  for (const ReadRoad &road : readRoads()) {
    for (const Writer &w : {kOwner, kRoot}) {
      for (const bool directoryLink : {false, true}) {
        SCOPED_TRACE(std::string(road.name) + ", by " + w.name + (directoryLink ? ", directory link" : ", file link"));
        const std::string leaf = "R" + std::to_string(++cell);
        // The writer's own copy of the file, in a directory of the writer's.
        const fs::path own = scratchOf(top_->path(), w) / leaf;
        {
          const Outcome made = runAs(w, own, [&](struct stat &, bool &) {
            return kvt::os::createDirectory(own, kvt::os::Parents::Existing) && road.make(own);
          });
          ASSERT_TRUE(made.ok) << made.text;
        }
        const fs::path victim = road.file(own);
        ASSERT_TRUE(fs::exists(victim)) << victim;
        // The directory the road reads in: one of the team's, or the link.
        fs::path dir;
        fs::path linkTruth;
        fs::path linkTarget;
        if (directoryLink) {
          linkTruth = place_->truth / leaf;
          linkTarget = own;
          dir = place_->view(w) / leaf;
        } else {
          makePlaceDirectory(place_->truth / leaf, true);
          linkTruth = place_->truth / leaf / road.file(place_->truth / leaf).filename();
          linkTarget = victim;
          dir = place_->view(w) / leaf;
        }
        const fs::path linkName = place_->view(kMember) / linkTruth.lexically_relative(place_->truth);
        const Outcome planted = runAs(kMember, linkTruth, [&](struct stat &, bool &) {
          return ::symlink(linkTarget.c_str(), linkName.c_str()) == 0;
        });
        ASSERT_TRUE(planted.ok);
        const fs::path link = place_->view(w) / linkTruth.lexically_relative(place_->truth);

        std::string read;
        const Outcome out = runAs(w, linkTruth, [&](struct stat &, bool &) {
          std::string why;
          const bool ok = road.read(dir, read, why);
          const int err = kvt::os::lastErrno();
          if (!ok && why.empty()) why = "(a refusal without text, errno " + std::to_string(err) + ")";
          // The text of a refusal, or what was read.
          kvt::os::failWithText(0, ok ? "read: " + read : why);
          return ok;
        });
        EXPECT_EQ(out.text.find(kSecret), std::string::npos) << out.text;
        EXPECT_FALSE(out.ok) << out.text;
        EXPECT_NE(out.text.find(link.string()), std::string::npos) << out.text;
        if (road.refusesSharedDirectories)
          EXPECT_NE(out.text.find(" is not used: " + place_->view(w).string() + ": "), std::string::npos) << out.text;
        else
          EXPECT_NE(out.text.find(" of user " + planter + " "), std::string::npos) << out.text;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Places, TeamRuleTest,
                         ::testing::Values(PlaceKind::localTeam, PlaceKind::privateDirectory, PlaceKind::tmpfsTeam,
                                           PlaceKind::sshfsOwnAccounts, PlaceKind::smbOneAccount),
                         placeName);

}  // namespace
