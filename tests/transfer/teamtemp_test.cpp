// Temporaries of two users who install at once from one work directory
// whose TEMP (root:team, setgid, group-writable) their profiles name as the
// temporary place: each rewrites the same shelves, one with the umask most
// users have (022) and one with a team's (002). No rewrite meets the other
// user's, and nothing of either is left once they have ended.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/aprofileobject.h"
#include "platform/os/profilestore.h"
#include "platform/ui/uitest.h"
#include "support/deadline.h"
#include "support/filecontents.h"
#include "support/spawnself.h"
#include "support/teamusers.h"
#include "support/tempdir.h"
#include "transfer/processobject.h"
#include "transfertestkit.h"

namespace fs = std::filesystem;
namespace {

constexpr int kShelves = 20;

fs::path workOf(const fs::path &base) { return base / "work"; }
fs::path storeOf(const fs::path &base, std::size_t member) { return base / ("profiles" + std::to_string(member)); }
std::string shelfName(int s) { return "TSHF" + std::to_string(1000 + s) + ".BKS"; }
std::string shelfLines(int s) { return "BKSHELF=TSHF" + std::to_string(1000 + s) + "\r\nBKSTITLE=Shelf\r\n"; }

void giveTree(const fs::path &root, uid_t uid, gid_t gid)
{
  ASSERT_EQ(::chown(root.c_str(), uid, gid), 0);
  for (const auto &entry : fs::recursive_directory_iterator(root))
    ASSERT_EQ(::lchown(entry.path().c_str(), uid, gid), 0);
}

std::vector<std::string> entriesOf(const fs::path &dir)
{
  std::vector<std::string> out;
  for (const auto &entry : fs::directory_iterator(dir))
    out.push_back(entry.path().filename().string());
  return out;
}

}  // namespace

TEST(TeamTemporaries, TwoUsersInstallingAtOnceMeetNoTemporaryOfTheOther)
{
  if (!kvt::test::teamAvailable())
    GTEST_SKIP() << kvt::test::kTeamSkipReason;
  kvt::test::TempDir dir(kvt::test::teamTemporaryDirectory());
  const fs::path base = dir.path();
  ASSERT_EQ(::chmod(base.c_str(), 0755), 0);
  ASSERT_TRUE(kvt::test::makeTeamDirectory(workOf(base)));
  ASSERT_TRUE(kvt::test::makeTeamDirectory(workOf(base) / "TEMP"));
  // Where the children and the test signal each other.
  ASSERT_TRUE(kvt::test::makeTeamDirectory(base / "signals"));
  fs::create_directories(base / "medium" / "shelves");
  for (int s = 0; s < kShelves; ++s)
    kvt::test::writeFile(base / "medium" / "shelves" / shelfName(s), shelfLines(s));
  // The process's own directories are made here, so that the end can be
  // seen to remove them.
  fs::create_directory(base / "tmp");
  ASSERT_EQ(::chmod((base / "tmp").c_str(), 01777), 0);
  const std::size_t members[] = {0, 1};
  const mode_t masks[] = {022, 002};
  for (std::size_t m : members) {
    {
      kvt::os::ProfileStore store("QVX", storeOf(base, m));
      store.setText("Vaskline", "workDirectory", workOf(base).string());
      store.setText("Vaskline", "tempDirectory", (workOf(base) / "TEMP").string());
      store.setText("Vaskline", "cdromDirectory", (base / "medium").string());
    }
    fs::create_directories(base / ("home" + std::to_string(m)));
    giveTree(storeOf(base, m), kvt::test::kTeam[m].uid, kvt::test::kTeam[m].gid);
    giveTree(base / ("home" + std::to_string(m)), kvt::test::kTeam[m].uid, kvt::test::kTeam[m].gid);
  }

  // The second starts while the first holds all its rewrites.
  std::vector<pid_t> children;
  for (std::size_t m : members) {
    std::vector<std::string> env = kvt::test::teamEnvironment(m, masks[m]);
    env.push_back("KVT_TEAMTEMP_DIR=" + base.string());
    const pid_t child = kvt::test::spawnSelf("TeamTemporariesChild.Rewrite", env);
    ASSERT_GT(child, 0);
    children.push_back(child);
    const fs::path written = base / "signals" / ("written" + std::to_string(m));
    EXPECT_TRUE(kvt::uitest::waitUntil([&] { return fs::exists(written); }, kvt::test::eventDeadlineMs))
        << "member " << m << " did not get through its rewrites";
  }
  kvt::test::writeFile(base / "signals" / "release", "");
  for (std::size_t i = 0; i < children.size(); ++i) {
    int status = 0;
    ASSERT_EQ(::waitpid(children[i], &status, 0), children[i]);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    ASSERT_NE(WEXITSTATUS(status), 77) << "the child could not join the team";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "member " << i << "'s checks failed";
  }
  EXPECT_EQ(entriesOf(workOf(base) / "TEMP"), std::vector<std::string>());
  EXPECT_EQ(entriesOf(workOf(base)), std::vector<std::string>{"TEMP"});
  EXPECT_EQ(entriesOf(base / "tmp"), std::vector<std::string>());
}

// The child side of the test above: joins the team (77 when it cannot),
// reads its profile, rewrites every shelf of the medium as a host install
// does and holds the rewrites until the parent releases it.
TEST(TeamTemporariesChild, Rewrite)
{
  const char *dir = std::getenv("KVT_TEAMTEMP_DIR");
  if (!dir)
    GTEST_SKIP() << "run by the team temporaries test only";
  const fs::path base(dir);
  const auto who = kvt::test::joinTeamFromEnvironment();
  if (!who)
    std::_Exit(77);
  const std::string member = std::getenv("KVT_TEAM_MEMBER");
  // The member's own store and home; its process directory where the test
  // can see it go.
  const fs::path home = base / ("home" + member);
  ::setenv("KVT_PROFILE_DIR", storeOf(base, std::size_t(std::atoi(member.c_str()))).c_str(), 1);
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  ::setenv("XDG_STATE_HOME", (home / "state").c_str(), 1);
  ::setenv("TMPDIR", (base / "tmp").c_str(), 1);
  ::unsetenv("XDG_RUNTIME_DIR");
  {
    AProfileObject profile(std::vector<IString>{"prog"});
    vaskProfile = &profile;
    profile.readProfile();
    EXPECT_EQ(profile.workDirectory.text().str(), workOf(base).string());
    {
      processObject process{nullptr, nullptr};
      process.mediumFiles().setRoot(base / "medium");
      for (int s = 0; s < kShelves; ++s) {
        auto shelf = kvt::test::makeFile("Shelf", shelfName(s).c_str(), 0.01, " ", "BKS");
        shelf->setFilePath(IString("\\SHELVES\\" + shelfName(s)));
        const IString copy = process.updateBookshelf2(shelf.get(), 0, "", "");
        EXPECT_NE(copy, "") << shelfName(s);
        if (!copy.isEmpty()) {
          EXPECT_EQ(kvt::test::readFile(copy.str()), shelfLines(s)) << copy;
        }
      }
      for (const auto &box : kvt::uitest::messageBoxes())
        ADD_FAILURE() << box.text;
      kvt::test::writeFile(base / "signals" / ("written" + member), "");
      EXPECT_TRUE(
          kvt::uitest::waitUntil([&] { return fs::exists(base / "signals" / "release"); }, kvt::test::eventDeadlineMs));
    }
    // Nothing stored changes the place the user set.
    profile.writeProfile();
    vaskProfile = nullptr;
  }
  EXPECT_EQ(kvt::os::ProfileStore("QVX", storeOf(base, std::size_t(std::atoi(member.c_str()))))
                .text("Vaskline", "tempDirectory")
                .value_or(""),
            (workOf(base) / "TEMP").string());
}
