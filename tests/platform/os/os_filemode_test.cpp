// The rule of new entries: in a directory its group may write, every way
// the layer makes a file or directory gives it the directory's group and
// the owner's bits for the group, whatever the umask; elsewhere the umask
// decides; a replacement keeps the mode and group of what it replaces.
#include "platform/os/atomicfile.h"
#include "platform/os/directoryentries.h"
#include "platform/os/filecopy.h"
#include "platform/os/filemode.h"
#include "platform/os/files.h"
#include "platform/os/lockfile.h"
#include "platform/os/oserror.h"

#include <gtest/gtest.h>

#include "ostestsupport.h"
#include "support/injectedself.h"
#include "support/plainuser.h"
#include "support/reachablescratch.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace kvt::os;
using kvt::ostest::TempDir;
using kvt::ostest::writeFile;

namespace {

// A group for the shared directories: a spare one as root (no entry in
// /etc/group needed), the user's own otherwise.
gid_t teamGroup() { return ::geteuid() == 0 ? 4242 : ::getegid(); }

struct Made {
  fs::path path;
  mode_t mode;  // the permission bits it must have under umask 022
};

class Umask {
public:
  explicit Umask(mode_t mask) : old_(::umask(mask)) {}
  ~Umask() { ::umask(old_); }

private:
  mode_t old_;
};

// Makes one entry of each kind in dir the way the layer's callers do; the
// modes expected where dir is shared.
std::vector<Made> makeEveryKind(const fs::path &dir)
{
  const fs::path source = dir.parent_path() / "source.txt";
  writeFile(source, "source");
  fs::permissions(source, fs::perms(0644));
  std::vector<Made> made;
  EXPECT_TRUE(replaceFileContents(dir / "atomic.txt", "new"));
  made.push_back({dir / "atomic.txt", 0664});
  EXPECT_TRUE(replaceFileContents(dir / "private.txt", "new", 0600));
  made.push_back({dir / "private.txt", 0660});
  EXPECT_TRUE(copyFile(source, dir / "copy.txt", IfExists::Fail));
  made.push_back({dir / "copy.txt", 0664});
  EXPECT_TRUE(copyFileForTransfer(source, dir / "installed.txt"));
  made.push_back({dir / "installed.txt", 0664});
  EXPECT_TRUE(writeNewFile(dir / "staged.txt", "staged", 0644));
  made.push_back({dir / "staged.txt", 0664});
  EXPECT_TRUE(createFileForAppending(dir / "KVTVASKW.LOG"));
  made.push_back({dir / "KVTVASKW.LOG", 0664});
  const fs::path finished = dir / ".finished";
  writeFile(finished, "finished");
  EXPECT_TRUE(replaceFileWith(dir / "downloaded.txt", finished));
  made.push_back({dir / "downloaded.txt", 0664});
  EXPECT_TRUE(createDirectory(dir / "cache/level", Parents::Create));
  made.push_back({dir / "cache", 02775});
  made.push_back({dir / "cache/level", 02775});
  EXPECT_TRUE(replaceFileContents(dir / "cache/level/below.txt", "below"));
  made.push_back({dir / "cache/level/below.txt", 0664});
  const auto unique = createUniqueDirectory(dir, "stage.");
  EXPECT_TRUE(unique);
  if (unique) made.push_back({*unique, 02770});
  return made;
}

} // namespace

// Each way of making an entry, in a team's setgid directory and in one
// that is group-writable without setgid (the group is then set on the
// entry), under umask 022; and in a directory only its owner may write,
// where nothing changes. A lock file is the team's while it is held.
TEST(NewEntryRule, EveryWayOfMakingAnEntryFollowsItsDirectory)
{
  const Umask mask(022);
  const struct {
    const char *name;
    mode_t mode;
    bool shared;
  } directories[] = {
      {"setgid, group-writable", 02775, true},
      {"group-writable", 0775, true},
      {"the owner's only", 0755, false},
  };
  for (const auto &d : directories) {
    SCOPED_TRACE(d.name);
    TempDir top;
    const fs::path dir = top / "shared";
    fs::create_directory(dir);
    ASSERT_EQ(::chown(dir.c_str(), static_cast<uid_t>(-1), teamGroup()), 0);
    ASSERT_EQ(::chmod(dir.c_str(), d.mode), 0);
    LockFile lock;
    ASSERT_TRUE(lock.acquire(dir / "Repository.lok"));
    std::vector<Made> made = makeEveryKind(dir);
    made.push_back({dir / "Repository.lok", 0664});
    for (const Made &m : made) {
      struct stat st{};
      ASSERT_EQ(::lstat(m.path.c_str(), &st), 0) << m.path;
      if (d.shared) {
        EXPECT_EQ(st.st_mode & 07777, m.mode) << m.path;
        EXPECT_EQ(st.st_gid, teamGroup()) << m.path;
      } else {
        const mode_t expected = S_ISDIR(st.st_mode) ? (m.mode == 02770 ? 0700 : 0755) : (m.mode == 0660 ? 0600 : 0644);
        EXPECT_EQ(st.st_mode & 07777, expected) << m.path;
      }
    }
  }
}

// A replacement keeps the replaced file's mode and group, also where the
// directory would give another: a file its owner keeps from the group.
TEST(NewEntryRule, AReplacementKeepsTheModeAndGroupOfTheFileItReplaces)
{
  const Umask mask(002);
  TempDir top;
  const fs::path dir = top / "shared";
  fs::create_directory(dir);
  ASSERT_EQ(::chmod(dir.c_str(), 02775), 0);
  const fs::path target = dir / "Repository.fil";
  writeFile(target, "old");
  ASSERT_EQ(::chown(target.c_str(), static_cast<uid_t>(-1), teamGroup()), 0);
  ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
  ASSERT_TRUE(replaceFileContents(target, "new"));
  const fs::path finished = dir / ".finished";
  writeFile(finished, "finished");
  ASSERT_TRUE(replaceFileWith(target, finished));
  struct stat st{};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(st.st_gid, teamGroup());
  EXPECT_EQ(kvt::test::readFile(target), "finished");
}

// Root replacing a plain user's file in the user's own directory (an
// administrator's maintenance run) leaves it the user's: owner, group and
// mode kept by every replacing road, and the user writes it next.
TEST(NewEntryRule, AFileRootReplacesStaysItsOwners)
{
  if (::geteuid() != 0)
    GTEST_SKIP() << "needs root to replace another user's file";
  const kvt::test::PlainUser user = kvt::test::plainUser();
  const std::pair<const char *, std::function<bool(const fs::path &)>> roads[] = {
      {"atomic replace", [](const fs::path &target) { return replaceFileContents(target, "root's"); }},
      {"replace with a finished file",
       [](const fs::path &target) {
         writeFile(target.parent_path() / "finished", "root's");
         return replaceFileWith(target, target.parent_path() / "finished");
       }},
      {"copy over it",
       [](const fs::path &target) {
         writeFile(target.parent_path().parent_path() / "source", "root's");
         return copyFile(target.parent_path().parent_path() / "source", target, IfExists::Replace);
       }},
  };
  for (const auto &[name, replace] : roads) {
    SCOPED_TRACE(name);
    kvt::test::ReachableScratch top;
    const fs::path home = top / "home";
    fs::create_directory(home);
    ASSERT_EQ(::chmod(home.c_str(), 0755), 0);
    ASSERT_TRUE(kvt::test::giveToPlainUser(home));
    const fs::path target = home / "Repository.fil";
    writeFile(target, "the user's");
    ASSERT_EQ(::chmod(target.c_str(), 0644), 0);
    ASSERT_TRUE(kvt::test::giveToPlainUser(target));

    ASSERT_TRUE(replace(target));
    EXPECT_EQ(kvt::test::readFile(target), "root's");
    struct stat st{};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, user.uid);
    EXPECT_EQ(st.st_gid, user.gid);
    EXPECT_EQ(st.st_mode & 07777, 0644u);

    kvt::test::AsPlainUser plain(home);
    ASSERT_TRUE(plain.active()) << plain.whyNot();
    EXPECT_TRUE(replaceFileContents(target, "the user's again")) << lastErrorText();
    plain.end();
    EXPECT_EQ(kvt::test::readFile(target), "the user's again");
  }
}

// A user who is no member of the group of a directory that the group may
// write (and others too) makes entries there as the umask makes them: no
// group the team does not share gets write access.
TEST(NewEntryRule, AUserOutsideTheDirectorysGroupMakesEntriesAsTheUmaskDoes)
{
  if (::geteuid() != 0) GTEST_SKIP() << "a directory of a group the user is no member of needs root to set up";
  const Umask mask(022);
  kvt::test::ReachableScratch top;
  const fs::path dir = top / "open";
  fs::create_directory(dir);
  ASSERT_EQ(::chown(dir.c_str(), 0, 4242), 0);
  ASSERT_EQ(::chmod(dir.c_str(), 0777), 0);
  kvt::test::AsPlainUser user(dir);
  if (!user.active()) GTEST_SKIP() << user.whyNot();
  ASSERT_TRUE(replaceFileContents(dir / "file.txt", "text"));
  ASSERT_TRUE(createDirectory(dir / "sub", Parents::Existing));
  user.end();
  struct stat file{}, sub{};
  ASSERT_EQ(::stat((dir / "file.txt").c_str(), &file), 0);
  ASSERT_EQ(::stat((dir / "sub").c_str(), &sub), 0);
  EXPECT_EQ(file.st_mode & 07777, 0644u);
  EXPECT_EQ(sub.st_mode & 07777, 0755u);
  EXPECT_NE(file.st_gid, 4242u);
}

// One thread copying into several directories in turn, more than it keeps
// answers for, shared and private ones alternating: every copy gets its
// own directory's rule, never the one asked about just before.
TEST(NewEntryRule, ACopyIntoDirectoriesInTurnGetsEachOnesRule)
{
  const Umask mask(022);
  TempDir top;
  const fs::path source = top / "source.txt";
  writeFile(source, "source");
  std::vector<fs::path> directories;
  for (int d = 0; d < 6; ++d) {
    directories.push_back(top / ("dir" + std::to_string(d)));
    fs::create_directory(directories.back());
    if (d % 2 == 0) {
      ASSERT_EQ(::chown(directories.back().c_str(), static_cast<uid_t>(-1), teamGroup()), 0);
      ASSERT_EQ(::chmod(directories.back().c_str(), 02775), 0);
    } else {
      ASSERT_EQ(::chmod(directories.back().c_str(), 0755), 0);
    }
  }
  // Back and forth between two, then round all six and back.
  const int order[] = {0, 1, 0, 1, 2, 3, 4, 5, 0, 5, 1, 4, 2, 3};
  for (std::size_t i = 0; i < std::size(order); ++i) {
    const fs::path target = directories[order[i]] / ("copy" + std::to_string(i));
    ASSERT_TRUE(copyFileForTransfer(source, target)) << target;
    struct stat st{};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    if (order[i] % 2 == 0) {
      EXPECT_EQ(st.st_mode & 07777, 0664u) << target;
      EXPECT_EQ(st.st_gid, teamGroup()) << target;
    } else {
      EXPECT_EQ(st.st_mode & 07777, 0644u) << target;
    }
  }
}

namespace {

std::vector<std::string> toldNotes;
void keepNote(const std::string &sentence) { toldNotes.push_back(sentence); }

} // namespace

// A file system that refuses to widen a new file's mode (every fchmod
// fails with EPERM, as a share whose modes are fixed does): each road
// writes the file at the narrower mode and tells it in one sentence that
// names the file, the mode kept, the mode asked and the reason. Before,
// the narrower file was kept and nobody was told.
TEST(NewEntryRule, AWideningTheFileSystemRefusesIsTold)
{
  if (kvt::test::straceProgram().empty()) GTEST_SKIP() << "strace is not installed: no refusal can be injected";
  TempDir dir;
  // Its group may write: a new file there is to get the group's bits.
  ::chmod(dir.path().c_str(), 02775);
  writeFile(dir / "source", "the source\n");
  ::chmod((dir / "source").c_str(), 0644);
  const auto run = kvt::test::runSelfWithInjectedError("NewEntryRule.RefusedWideningChild",
                                                       {"KVT_WIDENING_DIR=" + dir.path().string()}, {}, "fchmod",
                                                       "EPERM", dir / "strace.txt");
  ASSERT_TRUE(run.injected) << run.trace;
  EXPECT_EQ(run.exitCode, 0) << "the child's checks failed (-1: it did not end)\n" << run.trace;
}

// The child side of the test above: each road writes a new file in a
// directory of its own (the refusal is remembered per file system and
// told once there; each road runs in a child of its own).
TEST(NewEntryRule, RefusedWideningChild)
{
  const char *base = std::getenv("KVT_WIDENING_DIR");
  if (!base) GTEST_SKIP() << "run by AWideningTheFileSystemRefusesIsTold";
  ::umask(022);
  setSideNoteSink(&keepNote);
  const fs::path dir(base);
  const struct {
    const char *name;
    std::function<bool(const fs::path &)> write;
  } roads[] = {
      {"replaceFileContents", [](const fs::path &p) { return replaceFileContents(p, "text\n"); }},
      {"copyFile", [&](const fs::path &p) { return copyFile(dir / "source", p, IfExists::Replace); }},
      {"writeNewFile", [](const fs::path &p) { return writeNewFile(p, "text\n", 0664); }},
      {"copyFileForTransfer", [&](const fs::path &p) { return copyFileForTransfer(dir / "source", p); }},
  };
  for (const auto &road : roads) {
    SCOPED_TRACE(road.name);
    const fs::path file = dir / (std::string(road.name) + ".txt");
    const pid_t child = ::fork();
    if (child == 0) {
      toldNotes.clear();
      const bool written = road.write(file);
      struct stat st{};
      const bool kept = ::stat(file.c_str(), &st) == 0 && (st.st_mode & 0777) == 0644;
      const std::string expected = file.string() + ": kept at 0644; 0664 was refused: fchmod: " + std::strerror(EPERM);
      const bool told = toldNotes.size() == 1 && toldNotes[0].rfind(expected, 0) == 0;
      if (!told)
        for (const std::string &note : toldNotes) std::fprintf(stderr, "told: %s\n", note.c_str());
      std::_Exit(written && kept && told ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << road.name;
  }
}
