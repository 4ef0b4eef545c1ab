// The shelf cache of a PC catalogue build with more shelves than one batch
// read ahead: what reaches the cache, and what a build killed at any moment
// leaves for the next one.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <thread>

#include "catalogbuildsupport.h"
#include "foundation/aprofileobject.h"
#include "repository/acatalog.h"
#include "repository/arepository.h"
#include "repository/catalogcreatejob.h"
#include "platform/os/windowregistration.h"
#include "platform/ui/uitest.h"
#include "repositorytestsupport.h"
#include "support/deadline.h"
#include "support/shares.h"
#include "support/spawnself.h"
#include "platform/os/temporaries.h"

extern char **environ;

namespace fs = std::filesystem;
namespace {

using kvt::buildtest::fileRecords;
using kvt::buildtest::readFile;
using kvt::buildtest::shelfRecords;
using kvt::buildtest::shelfText;

// More shelves than the build reads ahead at once, in four directories; the
// name "dup.bks" is in the first and the last, with other contents.
constexpr int kShelves = 600;
constexpr int kDirectories = 4;

fs::path directory(const fs::path &base, int d) { return base / "tree" / ("d" + std::to_string(d)); }

void makeTree(const fs::path &base)
{
  using kvt::buildtest::writeShelf;
  for (int s = 0; s < kShelves; ++s) {
    const std::string name = "s" + std::to_string(s) + ".bks";
    const std::string book = "b" + std::to_string(s);
    writeShelf(directory(base, s % kDirectories) / (book + ".boo"), "book");
    writeShelf(directory(base, s % kDirectories) / name,
               shelfText(name, "Shelf " + std::to_string(s), {{book, "Book", ""}}));
  }
  writeShelf(directory(base, 0) / "dup.bks", shelfText("dup.bks", "First", {{"b1", "Book", ""}}));
  writeShelf(directory(base, kDirectories - 1) / "dup.bks", shelfText("dup.bks", "Last", {{"b2", "Book", ""}}));
}

void describe(ARepository &repository, const fs::path &base)
{
  std::string lines;
  for (int d = 0; d < kDirectories; ++d)
    lines += directory(base, d).string() + "\r\n";
  kvt::test::describeLocal(repository, "Cached", IString(lines));
  // The builders' repositories name the same cache whatever came before
  // in their processes.
  repository.setIndex(1);
}

// What a build made, record by record, for comparing two builds.
std::string dump(const ACatalog &catalog)
{
  std::string out;
  for (const ACatalogFileObject *f : fileRecords(catalog))
    out += "F " + f->keyField().str() + "|" + f->title().str() + "|" + std::to_string(f->date().julianDate()) + "|" +
           std::to_string(f->missingFromGroup() != nullptr) + "|" + std::to_string(f->referenceCount()) + "\n";
  for (const ACatalogGroupObject *g : shelfRecords(catalog))
    out += "S " + g->keyField().str() + "|" + g->title().str() + "|" +
           std::to_string(g->fileObjectsSet()->numberOfElements()) + "\n";
  return out;
}

std::string buildDump(ARepository &repository)
{
  ACatalog catalog(&repository, nullptr);
  EXPECT_EQ(kvt::catalog::CreateJob(catalog).run(nullptr), 0);
  return dump(catalog);
}

// Each cached copy is whole and right: the bytes of the first shelf of its
// name. The number of copies.
std::size_t checkCache(const fs::path &cache, const fs::path &base)
{
  std::map<std::string, std::string> expected;
  for (int d = 0; d < kDirectories; ++d)
    for (const auto &entry : fs::directory_iterator(directory(base, d)))
      if (entry.path().extension() == ".bks") {
        const std::string name = IString::upperCase(entry.path().filename().string()).str();
        if (name != "DUP.BKS" || d == 0)
          expected[name] = readFile(entry.path());
      }
  std::size_t copies = 0;
  if (!fs::exists(cache))
    return 0;
  for (const auto &entry : fs::directory_iterator(cache)) {
    const std::string name = entry.path().filename().string();
    const auto it = expected.find(name);
    EXPECT_NE(it, expected.end()) << name << " is no shelf's copy";
    if (it != expected.end()) {
      EXPECT_EQ(readFile(entry.path()), it->second) << name;
    }
    ++copies;
  }
  return copies;
}

pid_t spawnBuilder(const fs::path &base)
{
  return kvt::test::spawnSelf("CatalogCacheChild.Build", {"KVT_CATALOGCACHE_DIR=" + base.string()});
}

class CatalogCacheTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    makeTree(profile_.base());
    describe(repository_, profile_.base());
  }
  fs::path cache() const { return fs::path(repository_.cacheDirectory().text().str()); }

  kvt::test::RepositoryProfile profile_;
  ARepository repository_;
};

}  // namespace

TEST_F(CatalogCacheTest, ShelvesReadAheadReachTheCacheWholeAndShareOneCopyByName)
{
  const std::string clean = buildDump(repository_);
  // A missing cache directory is made whole, with the mode of a new
  // directory there.
  EXPECT_EQ(checkCache(cache(), profile_.base()), std::size_t(kShelves + 1));
  fs::create_directory(profile_.work() / "fresh");
  struct stat made{}, fresh{};
  ASSERT_EQ(::stat(cache().c_str(), &made), 0);
  ASSERT_EQ(::stat((profile_.work() / "fresh").c_str(), &fresh), 0);
  EXPECT_EQ(made.st_mode, fresh.st_mode);
  EXPECT_TRUE(fs::is_empty(profile_.temp())) << "no staging directory is left";
  EXPECT_NE(clean.find("S DUP.BKS|First|"), std::string::npos);

  // A cache that holds other copies keeps them and takes the new ones; a
  // copy that no build recorded is not taken for its shelf, and is
  // replaced.
  fs::remove_all(cache());
  fs::create_directories(cache());
  kvt::test::writeFile(cache() / "OTHER.BKS", "other");
  kvt::test::writeFile(cache() / "S7.BKS", shelfText("s7.bks", "Cached Seven", {}));
  const std::string second = buildDump(repository_);
  EXPECT_EQ(second, clean);
  EXPECT_EQ(kvt::test::readFile(cache() / "OTHER.BKS"), "other");
  fs::remove(cache() / "OTHER.BKS");
  EXPECT_EQ(checkCache(cache(), profile_.base()), std::size_t(kShelves + 1));
  EXPECT_TRUE(fs::is_empty(profile_.temp()));
  EXPECT_EQ(buildDump(repository_), clean);
}

// A shelf whose cached copy is missing, is no regular file or no longer
// has the size recorded is read from its own file (a pipe there never
// holds the build up), and the other shelves from their copies.
TEST_F(CatalogCacheTest, ShelvesWithoutAUsableCachedCopyAreReadFromTheirOwnFiles)
{
  ASSERT_TRUE(kvt::buildtest::backdateFiles(profile_.base() / "tree"));
  const std::string clean = buildDump(repository_);
  const auto lineOf = [](const std::string &dump, const std::string &key) {
    const std::size_t at = dump.find("S " + key + "|");
    return at == std::string::npos ? std::string() : dump.substr(at, dump.find('\n', at) - at);
  };
  fs::remove(cache() / "S3.BKS");
  fs::remove(cache() / "S5.BKS");
  fs::create_directory(cache() / "S5.BKS");
  fs::remove(cache() / "S6.BKS");
  ASSERT_EQ(::mkfifo((cache() / "S6.BKS").c_str(), 0600), 0);
  kvt::test::writeFile(cache() / "S7.BKS", shelfText("s7.bks", "Cached Seven", {}));
  const std::string second = buildDump(repository_);
  for (const char *key : {"S3.BKS", "S5.BKS", "S6.BKS", "S8.BKS"}) {
    SCOPED_TRACE(key);
    EXPECT_NE(lineOf(clean, key), "");
    EXPECT_EQ(lineOf(second, key), lineOf(clean, key));
  }
  EXPECT_EQ(lineOf(second, "S7.BKS"), lineOf(clean, "S7.BKS"));
  // The missing copy, the pipe's place and the changed copy take the
  // shelf's bytes again.
  for (const char *key : {"S3.BKS", "S6.BKS", "S7.BKS"})
    EXPECT_EQ(kvt::test::readFile(cache() / key),
              readFile(directory(profile_.base(), std::atoi(key + 1) % kDirectories) /
                       IString::lowerCase(key).str()))
        << key;
}

namespace {

// Builders started one after another on the tree below base, each killed
// at a random moment of its builds: after each kill, the cache holds no
// cached copy or a whole right one, and the next build, with what is
// cached, makes the catalogue a build with an empty cache makes. Then a
// builder that ends by itself leaves nothing of the killed ones beside the
// cache. Rounds are bounded in number and in time: a round is two builds
// and a builder's start, many seconds under a sanitizer or on a share; the
// first rounds are always made.
void killBuildersAtRandomMoments(const fs::path &base, ARepository &repository, int leastRounds,
                                 std::chrono::seconds roundsTime)
{
  const fs::path cache(repository.cacheDirectory().text().str());
  const auto start = std::chrono::steady_clock::now();
  const std::string clean = buildDump(repository);
  // A build's time spreads the kills over a whole build, the cache's commit
  // included.
  const auto span = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
  std::mt19937 random(std::random_device{}());
  constexpr int kRounds = 12;
  const fs::path started = base / "started";
  int copiesSeen = 0, emptySeen = 0;
  for (int round = 0;
       round < kRounds && (round < leastRounds || std::chrono::steady_clock::now() - start < roundsTime);
       ++round) {
    SCOPED_TRACE(round);
    fs::remove_all(cache);
    fs::remove(started);
    const pid_t child = spawnBuilder(base);
    ASSERT_GT(child, 0);
    const bool building = kvt::uitest::waitUntil([&] { return fs::exists(started); }, kvt::test::eventDeadlineMs);
    // A random moment of the child's builds.
    std::uniform_int_distribution<long> at(0, 2 * span.count());
    std::this_thread::sleep_for(std::chrono::microseconds(at(random)));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    // The killed builder's window entries: a lookup removes those of ended
    // processes, as the next program's would.
    kvt::os::WindowRegistration::openWindowTitles();
    ASSERT_TRUE(building);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the builder ended by itself: " << status;
    const std::size_t copies = checkCache(cache, base);
    copies ? ++copiesSeen : ++emptySeen;
    EXPECT_EQ(buildDump(repository), clean);
    EXPECT_EQ(checkCache(cache, base), std::size_t(kShelves + 1));
  }
  ::testing::Test::RecordProperty("rounds with cached copies left", copiesSeen);
  ::testing::Test::RecordProperty("rounds with none", emptySeen);

  // The next process that writes beside the cache removes what the killed
  // builders left there.
  const pid_t once = kvt::test::spawnSelf("CatalogCacheChild.Build",
                                          {"KVT_CATALOGCACHE_DIR=" + base.string(), "KVT_CATALOGCACHE_ONCE=1"});
  ASSERT_GT(once, 0);
  int status = 0;
  ::waitpid(once, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  std::vector<std::string> left;
  for (const auto &entry : fs::directory_iterator(cache.parent_path()))
    if (kvt::os::prim::isTemporaryName(entry.path().filename().string()))
      left.push_back(entry.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>());
  EXPECT_EQ(checkCache(cache, base), std::size_t(kShelves + 1));
}

}  // namespace

TEST_F(CatalogCacheTest, ABuildKilledAtAnyMomentLeavesTheNextBuildWhatACleanBuildMakes)
{
  killBuildersAtRandomMoments(profile_.base(), repository_, 4, std::chrono::seconds(40));
}

namespace {

// The same with the tree, the work directory and the cache on a share.
class CatalogCacheOnShareTest : public ::testing::TestWithParam<kvt::test::ShareKind> {
protected:
  std::unique_ptr<kvt::test::NetworkShare> share_ = kvt::test::makeShare(GetParam());
};

INSTANTIATE_TEST_SUITE_P(Shares, CatalogCacheOnShareTest, kvt::test::allShares, kvt::test::shareName);

}  // namespace

TEST_P(CatalogCacheOnShareTest, ABuildKilledAtAnyMomentLeavesTheNextBuildWhatACleanBuildMakes)
{
  if (!share_->ready()) GTEST_SKIP() << share_->whyNot();
  kvt::test::RepositoryProfile profile(share_->a());
  makeTree(profile.base());
  ARepository repository;
  describe(repository, profile.base());
  // One round: a build there takes seconds.
  killBuildersAtRandomMoments(profile.base(), repository, 1, std::chrono::seconds(0));
}

// The child side of the tests above: builds until it is killed, each time
// from an empty cache, or builds once. Skipped unless those tests started it.
TEST(CatalogCacheChild, Build)
{
  const char *dir = std::getenv("KVT_CATALOGCACHE_DIR");
  if (!dir)
    GTEST_SKIP() << "run by the cache tests only";
  const fs::path base(dir);
  AProfileObject profile(std::vector<IString>{"prog"});
  profile.workDirectory = AVaskDirectory((base / "work").string());
  profile.tempDirectory = AVaskDirectory((base / "temp").string());
  vaskProfile = &profile;
  ARepository repository;
  describe(repository, base);
  if (std::getenv("KVT_CATALOGCACHE_ONCE")) {
    // One build with what is cached, to its end.
    ACatalog catalog(&repository, nullptr);
    ASSERT_EQ(kvt::catalog::CreateJob(catalog).run(nullptr), 0);
    return;
  }
  kvt::test::writeFile(base / "started", "");
  for (;;) {
    fs::remove_all(repository.cacheDirectory().text().str());
    ACatalog catalog(&repository, nullptr);
    ASSERT_EQ(kvt::catalog::CreateJob(catalog).run(nullptr), 0);
  }
}
