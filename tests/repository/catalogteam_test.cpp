// The shelf cache of a repository that a team shares: three plain users in
// one group build, and remove cached copies, in a work directory set up as
// a team sets one up (root:team, setgid, group-writable), each with the
// umask most users have (022). The cache stays the team's, whoever built
// first; a build killed with SIGKILL leaves a staging directory that the
// next member's build removes. A copy that cannot be moved into the cache
// is named with the reason, and nothing staged stays behind.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "catalogbuildsupport.h"
#include "foundation/aprofileobject.h"
#include "platform/os/temporaries.h"
#include "platform/os/windowregistration.h"
#include "platform/ui/uitest.h"
#include "repository/acatalog.h"
#include "repository/arepository.h"
#include "repository/catalogcreatejob.h"
#include "repository/localremoval.h"
#include "support/deadline.h"
#include "repositorytestsupport.h"
#include "support/spawnself.h"
#include "support/teamusers.h"
#include "support/tempdir.h"

namespace fs = std::filesystem;
namespace {

using kvt::buildtest::shelfText;
using kvt::buildtest::writeShelf;

// Enough shelves that a build's staging lives long enough to be seen.
constexpr int kShelves = 300;
constexpr mode_t kUsualUmask = 022;

fs::path treeOf(const fs::path &base) { return base / "tree"; }
fs::path workOf(const fs::path &base) { return base / "work"; }
fs::path tempOf(const fs::path &base, std::size_t member) { return base / ("temp" + std::to_string(member)); }

void describe(ARepository &repository, const fs::path &base)
{
  repository.setTitle("Team");
  // One cache directory for every process, whatever it numbered before.
  repository.setIndex(7);
  repository.setHostType(ARepository::PC);
  repository.setAccessMethod(ARepository::LOCAL);
  repository.setSoftcopyDirectories(IString(treeOf(base).string()));
}

fs::path cacheOf(const fs::path &base)
{
  AProfileObject profile(std::vector<IString>{"prog"});
  profile.workDirectory = AVaskDirectory(workOf(base).string());
  AProfileObject *const before = std::exchange(vaskProfile, &profile);
  ARepository repository;
  describe(repository, base);
  const fs::path cache = repository.cacheDirectory().text().str();
  vaskProfile = before;
  return cache;
}

void addShelf(const fs::path &base, const std::string &name)
{
  writeShelf(treeOf(base) / (name + ".boo"), "book");
  writeShelf(treeOf(base) / (name + ".bks"), shelfText(name + ".bks", "Shelf " + name, {{name, "Book", ""}}));
}

// The staging directories in the work directory and the members' own
// temporary directories.
std::vector<fs::path> leftovers(const fs::path &base)
{
  std::vector<fs::path> out;
  for (const auto &entry : fs::directory_iterator(workOf(base)))
    if (kvt::os::prim::isTemporaryName(entry.path().filename().string()))
      out.push_back(entry.path());
  for (std::size_t m = 0; m < kvt::test::kTeam.size(); ++m)
    if (fs::exists(tempOf(base, m)))
      for (const auto &entry : fs::directory_iterator(tempOf(base, m)))
        out.push_back(entry.path());
  return out;
}

class CatalogTeamTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    if (!kvt::test::teamAvailable())
      GTEST_SKIP() << kvt::test::kTeamSkipReason;
    ASSERT_EQ(::chmod(base().c_str(), 0755), 0);
    cache_ = cacheOf(base());
    for (int s = 0; s < kShelves; ++s)
      addShelf(base(), "s" + std::to_string(s));
    ASSERT_TRUE(kvt::test::makeTeamDirectory(workOf(base())));
    for (std::size_t m = 0; m < kvt::test::kTeam.size(); ++m) {
      fs::create_directory(tempOf(base(), m));
      ASSERT_EQ(::chown(tempOf(base(), m).c_str(), kvt::test::kTeam[m].uid, kvt::test::kTeam[m].gid), 0);
      ASSERT_EQ(::chmod(tempOf(base(), m).c_str(), 0700), 0);
    }
    // The empty cache directory as the librarian makes it for the third
    // member.
    ASSERT_TRUE(kvt::test::makeTeamDirectory(cache()));
    ASSERT_EQ(::chown(cache().c_str(), kvt::test::kTeam[2].uid, kvt::test::kTeamGroup), 0);
  }

  const fs::path &base() const { return dir_.path(); }
  const fs::path &cache() const { return cache_; }

  pid_t spawn(std::size_t member, const std::string &step)
  {
    std::vector<std::string> env = kvt::test::teamEnvironment(member, kUsualUmask);
    env.push_back("KVT_CATALOGTEAM_DIR=" + base().string());
    env.push_back("KVT_CATALOGTEAM_STEP=" + step);
    return kvt::test::spawnSelf("CatalogTeamChild.Step", env);
  }
  // Runs one member's step to its end: its exit code.
  int run(std::size_t member, const std::string &step)
  {
    const pid_t child = spawn(member, step);
    if (child <= 0)
      return -1;
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status))
      return -1;
    return WEXITSTATUS(status);
  }

  kvt::test::TempDir dir_{kvt::test::teamTemporaryDirectory()};
  fs::path cache_;
};

}  // namespace

TEST_F(CatalogTeamTest, TheCacheStaysTheTeamsWhoeverBuiltItFirst)
{
  ASSERT_EQ(run(0, "build"), 0);
  struct stat st{};
  ASSERT_EQ(::stat(cache().c_str(), &st), 0);
  EXPECT_EQ(st.st_gid, kvt::test::kTeamGroup);
  EXPECT_EQ(st.st_mode & 07777, 02775u);
  std::size_t copies = 0, otherGroup = 0;
  for (const auto &entry : fs::directory_iterator(cache())) {
    ASSERT_EQ(::stat(entry.path().c_str(), &st), 0);
    otherGroup += st.st_gid != kvt::test::kTeamGroup;
    ++copies;
  }
  EXPECT_EQ(copies, std::size_t(kShelves));
  EXPECT_EQ(otherGroup, 0u) << "copies not in the team's group";

  // Another member's build puts the copy of a new shelf into it, and that
  // member's delete removes a copy the first one made.
  addShelf(base(), "added");
  ASSERT_EQ(run(1, "build"), 0);
  EXPECT_TRUE(fs::exists(cache() / "ADDED.BKS"));
  ASSERT_TRUE(fs::exists(cache() / "S1.BKS"));
  ASSERT_EQ(run(1, "remove"), 0);
  EXPECT_FALSE(fs::exists(cache() / "S1.BKS"));
  EXPECT_EQ(leftovers(base()), std::vector<fs::path>());
}

TEST_F(CatalogTeamTest, AKilledBuildsStagingIsRemovedByTheNextMembersBuild)
{
  const pid_t child = spawn(2, "loop");
  ASSERT_GT(child, 0);
  // Killed while its staging directory holds copies.
  const auto staging = [&] {
    for (const fs::path &left : leftovers(base()))
      if (fs::is_directory(left) && !fs::is_empty(left))
        return true;
    return false;
  };
  const bool seen = kvt::uitest::waitUntil(staging, kvt::test::eventDeadlineMs);
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  kvt::os::WindowRegistration::openWindowTitles();
  ASSERT_TRUE(seen) << "no staging directory beside the cache";
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  ASSERT_TRUE(staging());

  ASSERT_EQ(run(0, "build"), 0);
  EXPECT_EQ(leftovers(base()), std::vector<fs::path>());
  EXPECT_TRUE(fs::exists(cache() / "S7.BKS"));
}

// A copy whose move into the cache fails (a directory holds its name):
// the build completes, its report names the copy and the reason, the
// other copies reach the cache and nothing staged stays behind.
TEST(CatalogCacheMoveTest, AFailedMoveIsNamedWithItsReasonAndNothingStagedIsLeft)
{
  kvt::test::RepositoryProfile profile;
  const fs::path base = profile.base();
  for (int s = 0; s < 5; ++s)
    addShelf(base, "s" + std::to_string(s));
  ARepository repository;
  describe(repository, base);
  const fs::path cache = repository.cacheDirectory().text().str();
  fs::create_directories(cache / "S3.BKS");
  kvt::test::writeFile(cache / "S3.BKS" / "inside", "");
  ACatalog catalog(&repository, nullptr);
  kvt::catalog::CreateJob build(catalog);
  ASSERT_EQ(build.run(nullptr), 0);
  const std::string failure = build.cacheFailure().str();
  EXPECT_NE(failure.find("S3.BKS"), std::string::npos) << failure;
  EXPECT_NE(failure.find(cache.string()), std::string::npos) << failure;
  EXPECT_NE(failure.find(std::strerror(EISDIR)), std::string::npos) << failure;
  for (const char *copy : {"S0.BKS", "S2.BKS", "S4.BKS"})
    EXPECT_TRUE(fs::is_regular_file(cache / copy)) << copy;
  for (const auto &entry : fs::directory_iterator(profile.work()))
    EXPECT_FALSE(kvt::os::prim::isTemporaryName(entry.path().filename().string())) << entry.path();
  EXPECT_TRUE(fs::is_empty(profile.temp()));
}

// The child side of the tests above: becomes the member its environment
// names (77 when it cannot) and runs one step: "build" (one build),
// "remove" (the delete's removal of a cached copy), "loop" (builds from an
// empty cache until it is killed).
TEST(CatalogTeamChild, Step)
{
  const char *dir = std::getenv("KVT_CATALOGTEAM_DIR");
  const char *stepText = std::getenv("KVT_CATALOGTEAM_STEP");
  if (!dir || !stepText)
    GTEST_SKIP() << "run by the team cache tests only";
  const fs::path base(dir);
  const std::string step(stepText);
  if (!kvt::test::joinTeamFromEnvironment())
    std::_Exit(77);
  const auto member = std::size_t(std::atoi(std::getenv("KVT_TEAM_MEMBER")));
  AProfileObject profile(std::vector<IString>{"prog"});
  profile.workDirectory = AVaskDirectory(workOf(base).string());
  profile.tempDirectory = AVaskDirectory(tempOf(base, member).string());
  vaskProfile = &profile;
  ARepository repository;
  describe(repository, base);
  const fs::path cache = repository.cacheDirectory().text().str();
  if (step == "remove") {
    const auto removed = kvt::catalog::LocalRemoval::removeCachedCopy(cache, "S1.BKS");
    EXPECT_EQ(removed.outcome, kvt::catalog::RemovalOutcome::Removed) << removed.detail;
  } else if (step == "loop") {
    for (;;) {
      std::error_code ec;
      for (const auto &entry : fs::directory_iterator(cache, ec))
        fs::remove(entry.path(), ec);
      ACatalog catalog(&repository, nullptr);
      ASSERT_EQ(kvt::catalog::CreateJob(catalog).run(nullptr), 0);
    }
  } else {
    ACatalog catalog(&repository, nullptr);
    kvt::catalog::CreateJob build(catalog);
    ASSERT_EQ(build.run(nullptr), 0);
    EXPECT_EQ(build.cacheFailure(), "");
  }
  vaskProfile = nullptr;
}
