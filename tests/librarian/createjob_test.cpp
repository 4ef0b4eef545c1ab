// The librarian's "create or re-create the catalogue" job on a PC
// repository, whose build runs beside the reading of the old catalogue
// file: the file it writes is the one of a reading followed by a build, the
// trace reads in that order, and an old catalogue that cannot be read is
// asked about before anything changes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/atracequeue.h"
#include "librarian/repositoryjobs.h"
#include "platform/os/filestamp.h"
#include "platform/ui/imessagebox.h"
#include "platform/ui/uitest.h"
#include "repository/cachefill.h"
#include "repository/acatalog.h"
#include "repository/arepository.h"
#include "repository/catalogbuildsupport.h"
#include "repository/catalogcreatejob.h"
#include "repository/catalogfile.h"
#include "repository/repositorytestsupport.h"
#include "support/injectedself.h"
#include "support/plainuser.h"
#include "support/reachablescratch.h"
#include "support/spawnself.h"

namespace fs = std::filesystem;
using kvt::buildtest::readFile;
using kvt::buildtest::writeFile;

namespace {

constexpr int kShelves = 60;
constexpr int kBooksPerShelf = 30;
// Records of files gone since, so many that the reading of the old
// catalogue is still going on while the build makes its records.
constexpr int kGoneFiles = 5000;
// The old catalogue's records are numbered from here, far above the
// build's: a reading that moved the index counter would show in the new
// records' numbers.
constexpr int kOldIndexBase = 100000;

class CreateJobTest : public ::testing::Test {
protected:
  CreateJobTest()
  {
    const fs::path books = profile_.base() / "books";
    fs::create_directories(books);
    for (int s = 0; s < kShelves; ++s) {
      std::vector<kvt::buildtest::ShelfBook> listed;
      for (int b = 0; b < kBooksPerShelf; ++b) {
        const std::string name = "b" + std::to_string(s) + "x" + std::to_string(b);
        // Every seventh book is missing from the directory.
        if (b % 7 != 6) writeFile(books / (name + ".boo"), "book");
        listed.push_back({name + ".boo", "Book " + name, ""});
      }
      kvt::buildtest::writeShelf(books / ("s" + std::to_string(s) + ".bks"),
                                 kvt::buildtest::shelfText("s" + std::to_string(s) + ".bks",
                                                           "Shelf " + std::to_string(s), listed));
    }
    kvt::test::describeLocal(pc_, "Local", books.string(), books.string());
    catalogue_ = pc_.catalogFilename().str();
  }
  ~CreateJobTest() override { pc_.setCatalog(nullptr); }

  // A catalogue of the tree and of files gone since, written as the old
  // one: numbered from kOldIndexBase, every book with an install date the
  // build cannot know.
  void writeOldCatalogue()
  {
    ACatalog old(&pc_, nullptr);
    kvt::catalog::CatalogFile oldFile(old);
    ASSERT_EQ(kvt::catalog::CreateJob(old).run(nullptr), 0);
    for (int n = 0; n < kGoneFiles; ++n) {
      auto *gone = new ACatalogFileObject("gone" + IString(n), "boo", "boo", "/gone", "Gone", IDate(0UL),
                                          IDate(0UL), nullptr, nullptr);
      gone->setKeyField(ACatalog::keyFor(gone, ACatalog::nameTypeKey));
      ASSERT_EQ(old.addFileObject(gone), 1);
    }
    for (ACatalogFileObject *file : kvt::buildtest::fileRecords(old)) {
      file->setIndex(file->index() + kOldIndexBase);
      file->setInstallDate(IDate(2460000UL));
    }
    for (ACatalogGroupObject *shelf : kvt::buildtest::shelfRecords(old)) shelf->setIndex(shelf->index() + kOldIndexBase);
    pc_.setCatalog(&old);
    ASSERT_EQ(oldFile.write(1), 0);
    pc_.setCatalog(nullptr);
  }

  // What the job did before its build ran beside the reading: the old
  // catalogue read, then the build, then the file written; its bytes.
  std::string readThenBuild()
  {
    const std::string kept = readFile(catalogue_);
    ACatalog old(&pc_, nullptr);
    kvt::catalog::CatalogFile oldFile(old);
    EXPECT_EQ(oldFile.read(), 0);
    ACatalog built(&pc_, nullptr);
    kvt::catalog::CatalogFile builtFile(built);
    EXPECT_EQ(kvt::catalog::CreateJob(built).run(&old), 0);
    counterAfter_ = ACatalogBaseObject::indexCounter();
    pc_.setCatalog(&built);
    EXPECT_EQ(builtFile.write(1), 0);
    pc_.setCatalog(nullptr);
    const std::string bytes = readFile(catalogue_);
    writeFile(catalogue_, kept);
    return bytes;
  }

  void runJob()
  {
    kvt::librarian::createCatalog(&pc_, nullptr);
    kvt::catalog::waitForCacheFills();
    delete pc_.catalog();
    pc_.setCatalog(nullptr);
  }

  // Runs the job with a trace window that writes kvttrace.txt; the trace.
  std::string tracedJob()
  {
    const fs::path traceDirectory = profile_.base() / "trace";
    fs::remove_all(traceDirectory);
    auto traced = std::make_unique<AProfileObject>(std::vector<IString>{"prog"});
    traced->workDirectory = profile_.profile().workDirectory;
    traced->tempDirectory = profile_.profile().tempDirectory;
    traced->bootDirectory = AVaskDirectory(traceDirectory.string());
    traced->createTraceWindow();
    vaskProfile = traced.get();
    kvt::librarian::createCatalog(&pc_, nullptr);
    kvt::catalog::waitForCacheFills();
    // Lines still queued would be dropped with the trace thread.
    ATraceQueue *queue = traced->traceQueue();
    EXPECT_TRUE(kvt::uitest::waitUntil([&] { return queue->size() == 0; }));
    vaskProfile = &profile_.profile();
    traced.reset();
    return readFile(traceDirectory / "kvttrace.txt");
  }

  // Where the plain user reaches: a build runs as that user below.
  kvt::test::RepositoryProfile profile_{kvt::test::reachableTemporaryDirectory()};
  ARepository pc_;
  fs::path catalogue_;
  // The index counter as a reading then a build left it.
  int counterAfter_ = 0;
};

std::size_t positionOf(const std::string &text, const std::string &line, std::size_t from)
{
  const std::size_t at = text.find(line, from);
  return at == std::string::npos ? at : at + line.size();
}

} // namespace

TEST_F(CreateJobTest, RebuildWritesWhatAReadingThenABuildWroteAndTracesInThatOrder)
{
  writeOldCatalogue();
  const std::string expected = readThenBuild();
  kvt::uitest::answerMessageBox(IMessageBox::ok, "Catalog created");
  const std::string trace = tracedJob();
  delete pc_.catalog();
  pc_.setCatalog(nullptr);
  ASSERT_FALSE(kvt::uitest::messageBoxes().empty());
  EXPECT_EQ(kvt::uitest::messageBoxes().back().icon, 1) << "a success says so with the information icon";

  EXPECT_TRUE(readFile(catalogue_) == expected) << "the job's catalogue differs from a reading then a build";
  // Records made after the job number on from the build's last.
  EXPECT_EQ(ACatalogBaseObject::indexCounter(), counterAfter_);
  std::size_t at = 0;
  for (const std::string &line : std::vector<std::string>{"Reading the old catalog...", "Reading the catalog...", "files to process",
                                 "shelves processed", "Reading catalog complete", "Creating the new catalog...",
                                 "Processing shelf 1 ", "Adding shelf S",
                                 "Processing shelf " + std::to_string(kShelves) + " ",
                                 "Analyzing previous catalog...", "Writing the catalog...", "Catalog created."}) {
    const std::size_t next = positionOf(trace, line, at);
    ASSERT_NE(next, std::string::npos) << "\"" << line << "\" missing or out of order in:\n" << trace;
    at = next;
  }
}

// A rebuild whose tree, settings, shelves and catalogue file are those of
// the last build that wrote back what it read keeps the file as it is:
// "Catalog created" as after any build, the file untouched, no catalogue
// left in memory (whoever needs it reads the file), the held one too. When
// the tree has changed since, the build is made and traces as it did.
TEST_F(CreateJobTest, ARebuildOfAnUnchangedTreeKeepsTheFileAndAChangedOneIsBuilt)
{
  const fs::path books = profile_.base() / "books";
  ASSERT_TRUE(kvt::buildtest::backdateFiles(books));
  if (!kvt::os::stampClockOffsetNs(books)) GTEST_SKIP() << "stamps here cannot show a change";
  for (int n = 0; n < 2; ++n) {
    kvt::uitest::answerMessageBox(IMessageBox::ok, "Catalog created");
    runJob();
  }
  struct stat before{};
  ASSERT_EQ(::stat(catalogue_.c_str(), &before), 0);
  const std::string written = readFile(catalogue_);
  // Held in memory, unchanged: kept all the same, and let go.
  auto *held = new ACatalog(&pc_, nullptr);
  ASSERT_EQ(kvt::catalog::CatalogFile(*held).read(), 0);
  for (ACatalog *inMemory : {static_cast<ACatalog *>(nullptr), held}) {
    SCOPED_TRACE(inMemory ? "held in memory" : "not in memory");
    pc_.setCatalog(inMemory);
    pc_.setCatalogValid(0);
    const std::size_t boxes = kvt::uitest::messageBoxes().size();
    kvt::uitest::answerMessageBox(IMessageBox::ok, "Catalog created");
    const std::string trace = tracedJob();
    ASSERT_EQ(kvt::uitest::messageBoxes().size(), boxes + 1);
    EXPECT_EQ(kvt::uitest::messageBoxes().back().icon, 1);
    EXPECT_EQ(pc_.catalog(), nullptr);
    EXPECT_TRUE(pc_.catalogValid());
    struct stat after{};
    ASSERT_EQ(::stat(catalogue_.c_str(), &after), 0);
    EXPECT_TRUE(after.st_ino == before.st_ino && after.st_mtim.tv_nsec == before.st_mtim.tv_nsec);
    EXPECT_EQ(readFile(catalogue_), written);
    std::size_t at = 0;
    for (const std::string line : {"Analyzing directory...", "Nothing has changed since the last build", "Catalog created."}) {
      at = positionOf(trace, line, at);
      ASSERT_NE(at, std::string::npos) << "\"" << line << "\" missing or out of order in:\n" << trace;
    }
    EXPECT_EQ(trace.find("Reading the old catalog..."), std::string::npos) << trace;
  }

  // A shelf touched, its text the same, whose copy cannot take its place in
  // the cache (a directory holds the name): read again and the file kept
  // all the same; the box names the copy left out.
  const fs::path cache(pc_.cacheDirectory().text().str());
  ASSERT_TRUE(fs::remove(cache / "S2.BKS"));
  fs::create_directories(cache / "S2.BKS" / "in the way");
  timespec times[2]{};
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = std::time(nullptr) - 60;
  ASSERT_EQ(::utimensat(AT_FDCWD, (books / "s2.bks").c_str(), times, 0), 0);
  {
    const std::size_t boxes = kvt::uitest::messageBoxes().size();
    kvt::uitest::answerMessageBox(IMessageBox::ok, "Catalog created");
    const std::string trace = tracedJob();
    ASSERT_EQ(kvt::uitest::messageBoxes().size(), boxes + 1);
    const std::string box = kvt::uitest::messageBoxes().back().text.str();
    EXPECT_NE(box.find("The copy of S2.BKS could not be moved into the cache directory"), std::string::npos) << box;
    EXPECT_NE(trace.find("Nothing has changed since the last build"), std::string::npos) << trace;
    struct stat after{};
    ASSERT_EQ(::stat(catalogue_.c_str(), &after), 0);
    EXPECT_TRUE(after.st_ino == before.st_ino && after.st_mtim.tv_nsec == before.st_mtim.tv_nsec);
    EXPECT_EQ(readFile(catalogue_), written);
  }
  fs::remove_all(cache / "S2.BKS");

  // A shelf grown: the build reads the old catalogue after the listing,
  // traced as before, and writes what a reading then a build writes.
  kvt::buildtest::writeShelf(books / "s3.bks", kvt::buildtest::shelfText("s3.bks", "Shelf three, longer", {}));
  const std::string expected = readThenBuild();
  kvt::uitest::answerMessageBox(IMessageBox::ok, "Catalog created");
  const std::string trace = tracedJob();
  delete pc_.catalog();
  pc_.setCatalog(nullptr);
  EXPECT_TRUE(readFile(catalogue_) == expected) << "the job's catalogue differs from a reading then a build";
  std::size_t at = 0;
  for (const std::string line : {"Reading the old catalog...", "files to process", "Creating the new catalog...",
                                 "Analyzing directory...", "Processing shelf 1 ", "Writing the catalog...",
                                 "Catalog created."}) {
    at = positionOf(trace, line, at);
    ASSERT_NE(at, std::string::npos) << "\"" << line << "\" missing or out of order in:\n" << trace;
  }
}

// A catalogue the librarian holds already is carried over from memory, with
// no reading of the file: the same bytes.
TEST_F(CreateJobTest, RebuildFromTheCatalogueHeldInMemoryWritesTheSame)
{
  writeOldCatalogue();
  const std::string expected = readThenBuild();
  auto *held = new ACatalog(&pc_, nullptr);
  kvt::catalog::CatalogFile heldFile(*held);
  ASSERT_EQ(heldFile.read(), 0);
  pc_.setCatalog(held);
  // The file is not read again: a changed one would show.
  writeFile(catalogue_, "not a catalogue");
  kvt::uitest::answerMessageBox(IMessageBox::ok, "Catalog created");
  runJob();
  EXPECT_TRUE(readFile(catalogue_) == expected) << "the job's catalogue differs from a reading then a build";
  EXPECT_EQ(ACatalogBaseObject::indexCounter(), counterAfter_);
}

// An old catalogue that cannot be read is asked about once the build's scan
// has completed: Cancel leaves the file and the cache as they were, OK
// builds without it.
TEST_F(CreateJobTest, UnreadableOldCatalogueIsAskedAboutBeforeAnythingChanges)
{
  const struct {
    const char *name;
    IMessageBox::Response answer;
    bool built;
  } cases[] = {
      {"Cancel", IMessageBox::cancel, false},
      {"OK", IMessageBox::ok, true},
  };
  const fs::path cache = pc_.cacheDirectory().text().str();
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(cache);
    writeFile(catalogue_, "[catalogVersion]1\r\n[numberFiles]1\r\n[numberGroups]0\r\nnot a record\r\n");
    const auto entriesBeside = [&cache] {
      std::vector<std::string> names;
      for (const auto &entry : fs::directory_iterator(cache.parent_path()))
        names.push_back(entry.path().filename().string());
      std::sort(names.begin(), names.end());
      return names;
    };
    const std::vector<std::string> before = entriesBeside();
    const std::size_t boxes = kvt::uitest::messageBoxes().size();
    kvt::uitest::answerMessageBox(c.answer, "A new catalog will be created, but titles of books");
    if (c.built) kvt::uitest::answerMessageBox(IMessageBox::ok, "Catalog created");
    runJob();
    const auto shown = kvt::uitest::messageBoxes();
    ASSERT_EQ(shown.size(), boxes + (c.built ? 2 : 1));
    EXPECT_NE(shown[boxes].text.str().find("Line 4 is invalid"), std::string::npos) << shown[boxes].text;
    if (c.built) {
      EXPECT_NE(readFile(catalogue_).find("[numberGroups]" + std::to_string(kShelves) + "\r\n"), std::string::npos);
      EXPECT_TRUE(fs::exists(cache / "S0.BKS"));
    } else {
      EXPECT_EQ(readFile(catalogue_), "[catalogVersion]1\r\n[numberFiles]1\r\n[numberGroups]0\r\nnot a record\r\n");
      EXPECT_FALSE(fs::exists(cache)) << "the given-up build changed the cache";
      // Shelves read and copied while the old catalogue was read go with
      // the build.
      EXPECT_EQ(entriesBeside(), before);
    }
  }
}

namespace {

// The errors a file system answers when it cannot tell whether a file is
// there: never taken for "no catalogue".
const struct InjectedError {
  const char *name;
  int number;
} injectedErrors[] = {{"EIO", EIO}, {"EACCES", EACCES}, {"ESTALE", ESTALE}, {"ENOSPC", ENOSPC}, {"EDQUOT", EDQUOT}};

} // namespace

// When the old catalogue's existence cannot be checked, neither the install
// nor the build goes on as if there were none (which wrote an empty or a
// carried-nothing catalogue over it): each says which file and why, and the
// catalogue and the cache stay as they were.
TEST_F(CreateJobTest, JobsStopWhenTheCatalogueCannotBeChecked)
{
  if (kvt::test::straceProgram().empty()) GTEST_SKIP() << "strace is not installed: no failure can be injected";
  writeOldCatalogue();
  const std::string old = readFile(catalogue_);
  const fs::path cache = pc_.cacheDirectory().text().str();
  fs::remove_all(cache);
  for (const InjectedError &e : injectedErrors) {
    SCOPED_TRACE(e.name);
    const auto run = kvt::test::runSelfWithInjectedError(
        "CreateJobChild.CatalogueCannotBeChecked",
        {"KVT_CREATEJOB_WORK=" + profile_.profile().workDirectory.text().str(),
         "KVT_CREATEJOB_TEMP=" + profile_.profile().tempDirectory.text().str(),
         "KVT_CREATEJOB_BOOKS=" + (profile_.base() / "books").string(),
         "KVT_CREATEJOB_INDEX=" + std::to_string(pc_.index()), "KVT_CREATEJOB_ERRNO=" + std::to_string(e.number)},
        catalogue_, "access,faccessat,faccessat2,newfstatat,fstat,statx", e.name, profile_.base() / "strace.txt");
    ASSERT_TRUE(run.injected) << run.trace;
    ASSERT_EQ(run.exitCode, 0) << "the child's checks failed (-1: it did not end)\n" << run.trace;
    EXPECT_EQ(readFile(catalogue_), old);
    EXPECT_FALSE(fs::exists(cache)) << "the given-up build changed the cache";
  }
}

// The child side of the test above: every existence check of the catalogue
// fails with the errno given.
TEST(CreateJobChild, CatalogueCannotBeChecked)
{
  const char *work = std::getenv("KVT_CREATEJOB_WORK");
  const char *temp = std::getenv("KVT_CREATEJOB_TEMP");
  const char *books = std::getenv("KVT_CREATEJOB_BOOKS");
  const char *index = std::getenv("KVT_CREATEJOB_INDEX");
  const char *number = std::getenv("KVT_CREATEJOB_ERRNO");
  if (!work || !temp || !books || !index || !number) GTEST_SKIP() << "run by the create job's tests only";
  AProfileObject profile(std::vector<IString>{"prog"});
  profile.workDirectory = AVaskDirectory(work);
  profile.tempDirectory = AVaskDirectory(temp);
  profile.cdromDirectory = AVaskDirectory(books);
  profile.setUsingLibraryManagement(1);
  vaskProfile = &profile;
  ARepository pc;
  kvt::test::describeLocal(pc, "Local", books, books);
  pc.setIndex(std::atoi(index));
  const std::string file = pc.catalogFilename().str();
  const std::string reason = std::strerror(std::atoi(number));
  const struct {
    const char *name;
    kvt::librarian::JobKind kind;
    const char *end;
  } jobs[] = {{"install", kvt::librarian::JobKind::install, "Nothing has been transferred"},
              {"create", kvt::librarian::JobKind::create, "The catalog has not been created"}};
  for (const auto &job : jobs) {
    SCOPED_TRACE(job.name);
    const std::size_t boxes = kvt::uitest::messageBoxes().size();
    kvt::uitest::answerMessageBox(IMessageBox::ok, "cannot be checked");
    kvt::librarian::runJob(job.kind, &pc, nullptr);
    delete pc.catalog();
    pc.setCatalog(nullptr);
    const auto shown = kvt::uitest::messageBoxes();
    ASSERT_EQ(shown.size(), boxes + 1);
    const std::string text = shown[boxes].text.str();
    EXPECT_NE(text.find(file), std::string::npos) << text;
    EXPECT_NE(text.find(reason), std::string::npos) << text;
    EXPECT_NE(text.find(job.end), std::string::npos) << text;
  }
  vaskProfile = nullptr;
}

// A build that cannot list a directory the repository names (unreadable to
// the user, or missing as a share that is not mounted) stops with the
// directory and the reason and leaves the old catalogue as it was; before,
// it wrote a catalogue without those books and said "Catalog created". An
// existing empty directory still builds an empty catalogue. The job runs
// as the plain user in a child process of its own, so that every thread of
// the build lists as that user.
TEST_F(CreateJobTest, BuildThatCannotListADirectoryStopsAndKeepsTheCatalogue)
{
  writeOldCatalogue();
  const fs::path base = profile_.base();
  const fs::path books = base / "books";
  const fs::path away = base / "books.away";
  for (const fs::path &own : {fs::path(profile_.profile().workDirectory.text().str()),
                              fs::path(profile_.profile().tempDirectory.text().str())}) {
    ASSERT_TRUE(kvt::test::giveToPlainUser(own));
    for (const auto &entry : fs::recursive_directory_iterator(own)) ASSERT_TRUE(kvt::test::giveToPlainUser(entry.path()));
  }
  kvt::test::openForPlainUser(base);
  // The child's temporary and runtime directories, the plain user's own.
  const fs::path childTemp = base / "child-tmp", childRuntime = base / "child-runtime";
  for (const fs::path &own : {childTemp, childRuntime}) {
    fs::create_directory(own);
    ASSERT_EQ(::chmod(own.c_str(), 0700), 0);
    ASSERT_TRUE(kvt::test::giveToPlainUser(own));
  }
  const std::string old = readFile(catalogue_);
  const struct {
    const char *name;
    std::function<void()> arrange;
    const char *shown;
    bool built;
  } cases[] = {
      {"unreadable", [&] { fs::permissions(books, fs::perms::owner_write | fs::perms::owner_exec); },
       "cannot be listed: Permission denied", false},
      {"missing", [&] { fs::rename(books, away); }, "cannot be listed: No such file or directory", false},
      {"empty", [&] { fs::create_directory(books); }, "Catalog created", true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    const pid_t child = kvt::test::spawnSelf(
        "CreateJobChild.BuildAsPlainUser",
        {"KVT_CREATEJOB_WORK=" + profile_.profile().workDirectory.text().str(),
         "KVT_CREATEJOB_TEMP=" + profile_.profile().tempDirectory.text().str(), "KVT_CREATEJOB_BOOKS=" + books.string(),
         "KVT_CREATEJOB_INDEX=" + std::to_string(pc_.index()), "KVT_CREATEJOB_SHOWN=" + std::string(c.shown),
         "TMPDIR=" + childTemp.string(), "XDG_RUNTIME_DIR=" + childRuntime.string()});
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    ASSERT_NE(WEXITSTATUS(status), 77) << "the child could not become the plain user";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the child's checks failed";
    if (c.built) {
      EXPECT_EQ(readFile(catalogue_).rfind("[catalogVersion]1\r\n[numberFiles]0\r\n[numberGroups]0\r\n", 0), 0u);
    } else {
      EXPECT_EQ(readFile(catalogue_), old);
    }
  }
  fs::permissions(books, fs::perms::owner_all);
}

// The child side of the test above: becomes the plain user (the whole
// process, every thread) and runs the create job; 77 when it cannot.
TEST(CreateJobChild, BuildAsPlainUser)
{
  const char *work = std::getenv("KVT_CREATEJOB_WORK");
  const char *temp = std::getenv("KVT_CREATEJOB_TEMP");
  const char *books = std::getenv("KVT_CREATEJOB_BOOKS");
  const char *index = std::getenv("KVT_CREATEJOB_INDEX");
  const char *shown = std::getenv("KVT_CREATEJOB_SHOWN");
  if (!work || !temp || !books || !index || !shown) GTEST_SKIP() << "run by the create job's tests only";
  if (::geteuid() == 0) {
    const kvt::test::PlainUser user = kvt::test::plainUser();
    if (::setresgid(user.gid, user.gid, user.gid) != 0 || ::setresuid(user.uid, user.uid, user.uid) != 0) std::_Exit(77);
  }
  AProfileObject profile(std::vector<IString>{"prog"});
  profile.workDirectory = AVaskDirectory(work);
  profile.tempDirectory = AVaskDirectory(temp);
  vaskProfile = &profile;
  ARepository pc;
  kvt::test::describeLocal(pc, "Local", books, books);
  pc.setIndex(std::atoi(index));
  const std::size_t boxes = kvt::uitest::messageBoxes().size();
  kvt::uitest::answerMessageBox(IMessageBox::ok, shown);
  kvt::librarian::createCatalog(&pc, nullptr);
  kvt::catalog::waitForCacheFills();
  delete pc.catalog();
  pc.setCatalog(nullptr);
  const auto boxesShown = kvt::uitest::messageBoxes();
  ASSERT_EQ(boxesShown.size(), boxes + 1);
  const std::string text = boxesShown[boxes].text.str();
  EXPECT_NE(text.find(shown), std::string::npos) << text;
  if (std::string(shown) != "Catalog created") {
    EXPECT_NE(text.find(books), std::string::npos) << text;
    EXPECT_NE(text.find("The catalog has not been changed"), std::string::npos) << text;
  }
  vaskProfile = nullptr;
}
