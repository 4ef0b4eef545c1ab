// The shelf cache of a PC catalogue build with more shelves than one batch
// read ahead: what reaches the cache, and what a build killed at any moment
// leaves for the next one.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <thread>
#include <vector>

#include "catalogbuildsupport.h"
#include "foundation/aprofileobject.h"
#include "repository/acatalog.h"
#include "repository/arepository.h"
#include "repository/buildrecord.h"
#include "repository/cachefill.h"
#include "repository/catalogcreatejob.h"
#include "repository/catalogfile.h"
#include "platform/os/windowregistration.h"
#include "platform/ui/uitest.h"
#include "repositorytestsupport.h"
#include "support/deadline.h"
#include "support/shares.h"
#include "support/spawnself.h"
#include "platform/os/filecopy.h"
#include "platform/os/oserror.h"
#include "platform/os/temporaries.h"
#include "platform/os/uniquefd.h"
#include "repository/shelfstamps.h"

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

// Shelf s as written first (variant 0) or rewritten with another title of
// the same length: a copy of the other variant has the size of this one.
std::string shelfS(int s, int variant)
{
  const std::string title = (variant ? "Other " : "Shelf ") + std::to_string(s);
  return shelfText("s" + std::to_string(s) + ".bks", title, {{"b" + std::to_string(s), "Book", ""}});
}

fs::path shelfPath(const fs::path &base, int s)
{
  return directory(base, s % kDirectories) / ("s" + std::to_string(s) + ".bks");
}

void makeTree(const fs::path &base)
{
  using kvt::buildtest::writeShelf;
  for (int s = 0; s < kShelves; ++s) {
    writeShelf(directory(base, s % kDirectories) / ("b" + std::to_string(s) + ".boo"), "book");
    writeShelf(shelfPath(base, s), shelfS(s, 0));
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

// The texts a cached copy may hold, by its name.
using Accepted = std::map<std::string, std::vector<std::string>>;

// Each cached copy is named for a shelf and holds one of the texts
// accepted for it. The number of copies.
std::size_t checkCopies(const fs::path &cache, const Accepted &accepted)
{
  std::size_t copies = 0;
  if (!fs::exists(cache))
    return 0;
  for (const auto &entry : fs::directory_iterator(cache)) {
    const std::string name = entry.path().filename().string();
    const auto it = accepted.find(name);
    EXPECT_NE(it, accepted.end()) << name << " is no shelf's copy";
    if (it != accepted.end()) {
      const std::string bytes = readFile(entry.path());
      EXPECT_NE(std::find(it->second.begin(), it->second.end(), bytes), it->second.end())
          << name << " holds none of its shelf's texts: " << bytes;
    }
    ++copies;
  }
  return copies;
}

// Each cached copy is whole and right: the bytes of the first shelf of its
// name. The number of copies.
std::size_t checkCache(const fs::path &cache, const fs::path &base)
{
  Accepted expected;
  for (int d = 0; d < kDirectories; ++d)
    for (const auto &entry : fs::directory_iterator(directory(base, d)))
      if (entry.path().extension() == ".bks") {
        const std::string name = IString::upperCase(entry.path().filename().string()).str();
        if (name != "DUP.BKS" || d == 0)
          expected[name] = {readFile(entry.path())};
      }
  return checkCopies(cache, expected);
}

// What a builder writes before it fails, for its parent's message.
fs::path builderFailure(const fs::path &base) { return base / "builder.failed"; }

pid_t spawnBuilder(const fs::path &base, bool rewriting = false)
{
  fs::remove(builderFailure(base));
  std::vector<std::string> environment{"KVT_CATALOGCACHE_DIR=" + base.string()};
  if (rewriting)
    environment.push_back("KVT_CATALOGCACHE_REWRITE=1");
  return kvt::test::spawnSelf("CatalogCacheChild.Build", environment);
}

// Writes every shelf s again as variant, each through a new file renamed
// over it (a new inode, so a new stamp) with its last write an hour back,
// so that a build may take the stamps it records as unchanged. Renamed by
// the layer, which waits while a share still holds the shelf the last
// build read. Why it could not, or empty.
std::string rewriteShelves(const fs::path &base, int variant)
{
  const fs::path temporary = base / "rewrite.tmp";
  timespec times[2]{};
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = std::time(nullptr) - 3600;
  for (int s = 0; s < kShelves; ++s) {
    kvt::test::writeFile(temporary, shelfS(s, variant));
    if (::utimensat(AT_FDCWD, temporary.c_str(), times, 0) != 0)
      return "the times of " + temporary.string() + ": " + std::strerror(errno);
    if (!kvt::os::moveFile(temporary, shelfPath(base, s), kvt::os::IfExists::Replace))
      return "the rename onto " + shelfPath(base, s).string() + ": " + std::strerror(kvt::os::lastErrno());
  }
  return {};
}

// Each cached copy is whole: the bytes of its shelf as one of its
// variants. The number of copies.
std::size_t checkCopiesWhole(const fs::path &cache, const fs::path &base)
{
  Accepted whole{{"DUP.BKS", {readFile(directory(base, 0) / "dup.bks")}}};
  for (int s = 0; s < kShelves; ++s)
    whole["S" + std::to_string(s) + ".BKS"] = {shelfS(s, 0), shelfS(s, 1)};
  return checkCopies(cache, whole);
}

// Kills the builder and reaps it, with its window entries (a lookup
// removes those of ended processes, as the next program's would). Empty
// when the kill ended it.
std::string killBuilder(pid_t child, const fs::path &base)
{
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  kvt::os::WindowRegistration::openWindowTitles();
  if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
    return {};
  return "the builder ended by itself (" + std::to_string(status) + "): " + readFile(builderFailure(base));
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

// A build that leaves its copies for later, its catalogue written as the
// librarian's job writes it: the job, for startCacheCopies.
std::string buildWithCopiesLater(ARepository &repository, std::unique_ptr<kvt::catalog::CreateJob> &job,
                                 std::unique_ptr<ACatalog> &catalog)
{
  catalog = std::make_unique<ACatalog>(&repository, nullptr);
  job = std::make_unique<kvt::catalog::CreateJob>(*catalog);
  job->setCopiesLater(true);
  EXPECT_EQ(job->run(nullptr), 0);
  kvt::catalog::CatalogFile file(*catalog);
  EXPECT_EQ(file.write(1), 0);
  job->recordWritten(file, true);
  return dump(*catalog);
}

}  // namespace

// The copies left for after the build: the build makes none and leaves the
// cache as it was; once they are made the cache holds what a build that
// made them itself leaves, and only then is the build record written,
// naming the stamps committed, so that the next build keeps the file.
TEST_F(CatalogCacheTest, CopiesMadeAfterTheBuildReachTheCacheWholeAndThenTheBuildRecord)
{
  // Records of one key, which a rebuild would give each other's titles, get
  // no build record.
  fs::remove(directory(profile_.base(), kDirectories - 1) / "dup.bks");
  ASSERT_TRUE(kvt::buildtest::backdateFiles(profile_.base() / "tree"));
  const fs::path record = kvt::catalog::BuildRecord::pathFor(cache());
  const fs::path stamps = kvt::catalog::ShelfStamps::pathFor(cache());
  const std::string clean = buildDump(repository_);
  fs::remove_all(cache());
  fs::remove(stamps);
  fs::remove(record);

  std::unique_ptr<kvt::catalog::CreateJob> job;
  std::unique_ptr<ACatalog> catalog;
  EXPECT_EQ(buildWithCopiesLater(repository_, job, catalog), clean);
  EXPECT_FALSE(fs::exists(cache())) << "the build made copies itself";
  EXPECT_FALSE(fs::exists(stamps));
  EXPECT_FALSE(fs::exists(record)) << "a record before its stamps";
  job->startCacheCopies();
  kvt::catalog::waitForCacheFills();
  EXPECT_EQ(checkCache(cache(), profile_.base()), std::size_t(kShelves + 1));
  EXPECT_EQ(kvt::catalog::ShelfStamps::load(stamps).size(), std::size_t(kShelves + 1));
  const auto written = kvt::catalog::BuildRecord::load(record);
  ASSERT_TRUE(written.has_value());
  EXPECT_EQ(written->stamps, kvt::catalog::ShelfStamps::load(stamps).loadedDigest());
  std::vector<std::string> left;
  for (const auto &entry : fs::directory_iterator(cache().parent_path()))
    if (kvt::os::prim::isTemporaryName(entry.path().filename().string()))
      left.push_back(entry.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>());

  // The next build, from that catalogue with that record, keeps the file.
  kvt::catalog::CreateJob::Keep keep;
  keep.record = *written;
  keep.fileHolds = [] { return true; };
  ACatalog next(&repository_, nullptr);
  EXPECT_EQ(kvt::catalog::CreateJob(next).run([]() -> std::optional<const kvt::catalog::PreviousRecords *> {
    return nullptr;
  }, keep), kvt::catalog::CreateJob::kept);
}

// A shelf rewritten between the build and its copy gets no copy and no
// stamp (the copy would not hold what the catalogue was built from), and
// no build record is written; the next build reads it from its own file.
// Copies never started, or stopped, leave the cache as it was.
TEST_F(CatalogCacheTest, CopiesAfterTheBuildTakeOnlyTheShelvesAsTheBuildReadThem)
{
  ASSERT_TRUE(kvt::buildtest::backdateFiles(profile_.base() / "tree"));
  const fs::path stamps = kvt::catalog::ShelfStamps::pathFor(cache());
  const fs::path record = kvt::catalog::BuildRecord::pathFor(cache());
  {
    // Never started: the staging directory goes with the job.
    std::unique_ptr<kvt::catalog::CreateJob> job;
    std::unique_ptr<ACatalog> catalog;
    buildWithCopiesLater(repository_, job, catalog);
  }
  EXPECT_FALSE(fs::exists(cache()));
  for (const auto &entry : fs::directory_iterator(cache().parent_path()))
    EXPECT_FALSE(kvt::os::prim::isTemporaryName(entry.path().filename().string())) << entry.path();

  std::unique_ptr<kvt::catalog::CreateJob> job;
  std::unique_ptr<ACatalog> catalog;
  const std::string before = buildWithCopiesLater(repository_, job, catalog);
  // Another title of the same length, and a new inode: another stamp.
  const fs::path seven = shelfPath(profile_.base(), 7);
  kvt::test::writeFile(profile_.base() / "seven.tmp", shelfS(7, 1));
  fs::rename(profile_.base() / "seven.tmp", seven);
  job->startCacheCopies();
  kvt::catalog::waitForCacheFills();
  EXPECT_FALSE(fs::exists(cache() / "S7.BKS"));
  EXPECT_EQ(checkCopiesWhole(cache(), profile_.base()), std::size_t(kShelves));
  EXPECT_EQ(kvt::catalog::ShelfStamps::load(stamps).find("S7.BKS"), nullptr);
  EXPECT_NE(kvt::catalog::ShelfStamps::load(stamps).find("S8.BKS"), nullptr);
  EXPECT_FALSE(fs::exists(record)) << "the stamps no longer stand for the catalogue written";
  const std::string after = buildDump(repository_);
  EXPECT_NE(after, before);
  EXPECT_NE(after.find("S S7.BKS|Other 7|"), std::string::npos);

  // Copies stopped at once: the cache holds whole copies of one build or
  // the other, and the next build makes what a build from nothing makes.
  ASSERT_EQ(rewriteShelves(profile_.base(), 0), "");
  buildWithCopiesLater(repository_, job, catalog);
  job->startCacheCopies();
  kvt::catalog::stopCacheFills();
  EXPECT_EQ(checkCopiesWhole(cache(), profile_.base()), std::size_t(kShelves + 1));
  const std::string withWhatWasLeft = buildDump(repository_);
  fs::remove(stamps);
  fs::remove_all(cache());
  EXPECT_EQ(withWhatWasLeft, buildDump(repository_));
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
    const std::string killed = killBuilder(child, base);
    ASSERT_TRUE(building);
    ASSERT_EQ(killed, "");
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

// Waits until the watch (IN_DELETE on a directory) reports the removal of
// leaf there, the child has ended, or the event deadline has passed. Read
// as it comes: the moves after the removal take a few milliseconds.
void waitForRemoval(int watch, const std::string &leaf, pid_t child)
{
  const auto until = std::chrono::steady_clock::now() + kvt::test::eventDeadline;
  const auto ended = [child] {
    siginfo_t info{};
    return ::waitid(P_PID, id_t(child), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == child;
  };
  for (bool removed = false; !removed && !ended() && std::chrono::steady_clock::now() < until;) {
    pollfd ready{watch, POLLIN, 0};
    if (::poll(&ready, 1, 100) <= 0)
      continue;
    alignas(inotify_event) char buffer[4096];
    for (ssize_t got; (got = ::read(watch, buffer, sizeof buffer)) > 0;)
      for (char *at = buffer; at < buffer + got;) {
        const auto *event = reinterpret_cast<const inotify_event *>(at);
        removed = removed || (event->len && leaf == event->name);
        at += sizeof(inotify_event) + event->len;
      }
  }
}

// Builders that replace the copies of a full cache one by one: each
// rewrites every shelf (new stamps, another title each time) and builds,
// again and again, until it is killed: in even rounds just after its
// commit removed the old stamps (the moves of the copies into the cache),
// in odd ones at a random moment of its builds. After each kill every
// copy in the cache is whole, and the next build, with what the killed one
// left (the cache, the stamps if any, the catalogue), makes the catalogue
// a build that reads every shelf makes: no stamp is ever kept for a copy
// that is not its shelf's.
void killBuildersReplacingCopies(const fs::path &base, ARepository &repository, int leastRounds,
                                 std::chrono::seconds roundsTime)
{
  const fs::path cache(repository.cacheDirectory().text().str());
  const fs::path record = kvt::catalog::ShelfStamps::pathFor(cache);
  ASSERT_TRUE(kvt::buildtest::backdateFiles(base / "tree"));
  const auto start = std::chrono::steady_clock::now();
  buildDump(repository);
  const auto span = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
  ASSERT_TRUE(fs::exists(record));
  std::mt19937 random(std::random_device{}());
  constexpr int kRounds = 12;
  int recordGone = 0;
  for (int round = 0;
       round < kRounds && (round < leastRounds || std::chrono::steady_clock::now() - start < roundsTime);
       ++round) {
    SCOPED_TRACE(round);
    fs::remove(base / "started");
    // Watched before the builder starts: the removal of the old stamps.
    kvt::os::UniqueFd watch(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    ASSERT_TRUE(watch.isValid());
    ASSERT_GE(::inotify_add_watch(watch.get(), cache.parent_path().c_str(), IN_DELETE), 0);
    const pid_t child = spawnBuilder(base, true);
    ASSERT_GT(child, 0);
    const bool building = kvt::uitest::waitUntil([&] { return fs::exists(base / "started"); }, kvt::test::eventDeadlineMs);
    if (round % 2 == 1) {
      std::uniform_int_distribution<long> at(0, 2 * span.count());
      std::this_thread::sleep_for(std::chrono::microseconds(at(random)));
    } else {
      waitForRemoval(watch.get(), record.filename().string(), child);
      std::uniform_int_distribution<long> at(0, 3000);
      std::this_thread::sleep_for(std::chrono::microseconds(at(random)));
    }
    const std::string killed = killBuilder(child, base);
    ASSERT_TRUE(building);
    ASSERT_EQ(killed, "");
    if (!fs::exists(record))
      ++recordGone;
    EXPECT_EQ(checkCopiesWhole(cache, base), std::size_t(kShelves + 1));
    const std::string withWhatWasLeft = buildDump(repository);
    EXPECT_EQ(checkCache(cache, base), std::size_t(kShelves + 1));
    // Every shelf read: no stamps, no cache.
    fs::remove(record);
    fs::remove_all(cache);
    EXPECT_EQ(withWhatWasLeft, buildDump(repository));
  }
  ::testing::Test::RecordProperty("rounds killed without stamps", recordGone);
}

}  // namespace

TEST_F(CatalogCacheTest, ABuildKilledWhileItReplacesCachedCopiesLeavesNoStampForAnOldCopy)
{
  killBuildersReplacingCopies(profile_.base(), repository_, 4, std::chrono::seconds(30));
}

namespace {

// The same with the tree, the work directory and the cache on a share.
class CatalogCacheOnShareTest : public ::testing::TestWithParam<kvt::test::ShareKind> {
protected:
  void SetUp() override
  {
    if (!share_->ready()) GTEST_SKIP() << share_->whyNot();
    profile_ = std::make_unique<kvt::test::RepositoryProfile>(share_->a());
    makeTree(profile_->base());
    describe(repository_, profile_->base());
  }

  std::unique_ptr<kvt::test::NetworkShare> share_ = kvt::test::makeShare(GetParam());
  std::unique_ptr<kvt::test::RepositoryProfile> profile_;
  ARepository repository_;
};

INSTANTIATE_TEST_SUITE_P(Shares, CatalogCacheOnShareTest, kvt::test::allShares, kvt::test::shareName);

}  // namespace

TEST_P(CatalogCacheOnShareTest, ABuildKilledAtAnyMomentLeavesTheNextBuildWhatACleanBuildMakes)
{
  // One round: a build there takes seconds.
  killBuildersAtRandomMoments(profile_->base(), repository_, 1, std::chrono::seconds(0));
}

TEST_P(CatalogCacheOnShareTest, ABuildKilledWhileItReplacesCachedCopiesLeavesNoStampForAnOldCopy)
{
  // One round, killed in the commit.
  killBuildersReplacingCopies(profile_->base(), repository_, 1, std::chrono::seconds(0));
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
  // Each build leaves its copies for the cache to be made after it, as the
  // librarian's job does.
  const auto build = [&repository] {
    ACatalog catalog(&repository, nullptr);
    kvt::catalog::CreateJob job(catalog);
    job.setCopiesLater(true);
    const int result = job.run(nullptr);
    if (result == 0)
      job.startCacheCopies();
    return result == 0 ? std::string() : "the build failed: " + job.createFailure().str();
  };
  if (std::getenv("KVT_CATALOGCACHE_ONCE")) {
    // One build with what is cached, to its end and its copies'.
    ASSERT_EQ(build(), "");
    kvt::catalog::waitForCacheFills();
    return;
  }
  const bool rewriting = std::getenv("KVT_CATALOGCACHE_REWRITE") != nullptr;
  kvt::test::writeFile(base / "started", "");
  // Rewriting, each build has the other variant's copies to replace.
  int variant = readFile(shelfPath(base, 0)) == shelfS(0, 0) ? 1 : 0;
  for (;; variant ^= 1) {
    // The last build's copies are made before the tree or the cache change.
    kvt::catalog::waitForCacheFills();
    std::string failed;
    if (rewriting)
      failed = rewriteShelves(base, variant);
    else
      fs::remove_all(repository.cacheDirectory().text().str());
    if (failed.empty())
      failed = build();
    if (!failed.empty()) {
      kvt::test::writeFile(builderFailure(base), failed);
      FAIL() << failed;
    }
  }
}
