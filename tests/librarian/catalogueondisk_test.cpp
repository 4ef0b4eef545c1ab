// The catalogue file against the repository's files when a job meets a
// failure or a kill at one of its steps on disk. Each row runs the create
// or the delete job, or a title edit or an exclusion of the notebook, in
// a child process under strace, which fails (or kills the child at) one
// system call on one path. Afterwards either the job said it was done and
// the catalogue lists exactly the files there are, or it named the
// failure (or was killed) and the catalogue lists no file that is gone,
// and the next build lists exactly the files again. A job that was
// refused leaves the catalogue's records as they were, in memory and in
// the file, also after its Exit.
#include <chrono>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/texts.h"
#include "librarian/repositoryjobs.h"
#include "maintenance/recordjobs.h"
#include "maintenance/shelfedit.h"
#include "maintenance/shelftransfer.h"
#include "platform/os/temporaries.h"
#include "platform/ui/imessagebox.h"
#include "platform/ui/uitest.h"
#include "repository/cachefill.h"
#include "repository/acatalog.h"
#include "repository/catalogdeletejob.h"
#include "repository/acatalogfileobject.h"
#include "repository/acatalogobjectssets.h"
#include "repository/arepository.h"
#include "repository/catalogbuildsupport.h"
#include "repository/catalogfile.h"
#include "repository/repositorytestsupport.h"
#include "support/filecontents.h"
#include "support/injectedself.h"
#include "support/plainuser.h"

namespace fs = std::filesystem;

namespace catalogueondisk {

constexpr int kShelves = 3;
constexpr int kBooksPerShelf = 4;

// The repository as the child sees it: every path comes from the parent.
struct Paths {
  std::string work, temp, books;
  int index = 0;
};

void defineRepository(ARepository &pc, const Paths &paths)
{
  kvt::test::describeLocal(pc, "Local", IString(paths.books), IString(paths.books));
  pc.setIndex(paths.index);
}

// The names of the files the catalogue file lists as there (placeholders
// of books a shelf misses are none), upper case as the records hold them.
std::set<std::string> cataloguedFiles(ARepository &pc)
{
  ACatalog catalog(&pc, nullptr);
  kvt::catalog::CatalogFile catalogFile(catalog);
  pc.setCatalog(&catalog);
  const int read = catalogFile.read();
  pc.setCatalog(nullptr);
  EXPECT_EQ(read, 0) << pc.catalogFilename();
  std::set<std::string> names;
  for (ACatalogFileObject *file : kvt::buildtest::fileRecords(catalog))
    if (!file->missingFromGroup()) names.insert(file->fileNameType().str());
  return names;
}

// The files a catalogue lists there: a killed writer's temporary is no
// such file (its next writer there sweeps it).
std::set<std::string> filesOnDisk(const fs::path &books)
{
  std::set<std::string> names;
  for (const auto &entry : fs::directory_iterator(books)) {
    std::string name = entry.path().filename().string();
    if (kvt::os::prim::isTemporaryName(name)) continue;
    for (char &c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (entry.is_regular_file()) names.insert(name);
  }
  return names;
}

std::string listed(const std::set<std::string> &names)
{
  std::string text;
  for (const std::string &name : names) text += name + " ";
  return text;
}

// The delete as the notebook's Shelves tab runs it: shelf S1 with the
// books only it lists.
void deleteFirstShelf(ARepository &pc)
{
  auto *catalog = new ACatalog(&pc, nullptr);
  kvt::catalog::CatalogFile catalogFile(*catalog);
  pc.setCatalog(catalog);
  ASSERT_EQ(catalogFile.read(), 0);
  ACatalogFileObjectsSet files, deletedFiles;
  ACatalogGroupObjectsSet shelves, deletedShelves;
  ACatalogGroupObject *shelf = kvt::buildtest::shelfRecord(*catalog, "S1.BKS");
  ASSERT_NE(shelf, nullptr);
  shelves.add(shelf);
  ASSERT_EQ(kvt::catalog::DeleteJob(*catalog).run(&files, &shelves, &deletedFiles, &deletedShelves), 0);
  {
    ACatalogFileObjectsSet::Cursor c(deletedFiles);
    for (c.setToFirst(); c.isValid(); c.setToNext()) delete c.element();
  }
  {
    ACatalogGroupObjectsSet::Cursor c(deletedShelves);
    for (c.setToFirst(); c.isValid(); c.setToNext()) delete c.element();
  }
  pc.setCatalog(nullptr);
  delete catalog;
}

// Every record of the catalogue file, placeholders included, with its
// title.
std::set<std::string> recordsWithTitles(ARepository &pc)
{
  ACatalog catalog(&pc, nullptr);
  kvt::catalog::CatalogFile catalogFile(catalog);
  pc.setCatalog(&catalog);
  EXPECT_EQ(catalogFile.read(), 0) << pc.catalogFilename();
  pc.setCatalog(nullptr);
  std::set<std::string> records;
  for (ACatalogFileObject *file : kvt::buildtest::fileRecords(catalog))
    records.insert(file->fileNameType().str() + " " + file->title().str());
  for (ACatalogGroupObject *shelf : kvt::buildtest::shelfRecords(catalog))
    records.insert("shelf " + shelf->fileNameType().str() + " " + shelf->title().str());
  return records;
}

enum class Job { create, remove, editTitle, exclude };

// The notebook's title edit of shelf S1, or its exclusion of the book S1
// misses, as the window runs them with their send, then its Exit. A
// refused one is checked here: the records and the cached shelf file as
// before, nothing to send.
void editFirstShelf(ARepository &pc, Job job, const fs::path &books)
{
  using namespace kvt::maintenance;
  auto *catalog = new ACatalog(&pc, nullptr);
  kvt::catalog::CatalogFile catalogFile(*catalog);
  pc.setCatalog(catalog);
  ASSERT_EQ(catalogFile.read(), 0);
  RecordJobs jobs(*catalog);
  ShelfTransfer transfer(pc, nullptr);
  ACatalogGroupObject *shelf = kvt::buildtest::shelfRecord(*catalog, "S1.BKS");
  ASSERT_NE(shelf, nullptr);
  const fs::path cached = transfer.cachePath(*shelf).str();
  ShelfEditReport report;
  if (job == Job::editTitle) {
    TitleEdit edit(*catalog, *shelf);
    // As long as the old title: the cached copy keeps its size.
    shelf->setTitle("Shelf X");
    shelf->setEditConfirmed(1);
    report = edit.finish(jobs, transfer);
  } else {
    ASSERT_EQ(shelf->missingFileObjectsSet()->numberOfElements(), 1u);
    ShelfExclusion exclusion(*catalog, jobs, transfer, {shelf->missingFileObjectsSet()->firstElement()});
    report = exclusion.run();
    for (ACatalogBaseObject *record : exclusion.takeExcluded()) delete record;
  }
  if (!report.shelves.empty()) {
    const ShelfTransfer::SendReport sent = transfer.send(transfer.queue(), transfer.sendList(report.shelves));
    EXPECT_TRUE(sent.unsent.empty());
  }
  if (!report.failure.empty()) {
    showErrorMessage("%s", report.failure.c_str());
    EXPECT_TRUE(report.shelves.empty());
    // The cached copy is the shelf's (fetched first where the cache had none).
    EXPECT_EQ(kvt::test::readFile(cached), kvt::test::readFile(books / "s1.bks"));
    EXPECT_EQ(shelf->title(), "Shelf 1");
    EXPECT_EQ(shelf->missingFileObjectsSet()->numberOfElements(), job == Job::exclude ? 1u : 0u);
  }
  // Exit.
  EXPECT_EQ(catalogFile.write(0), 0);
  pc.setCatalog(nullptr);
  delete catalog;
}

class CatalogueOnDisk : public ::testing::Test {
protected:
  CatalogueOnDisk()
  {
    makeTree();
    defineRepository(pc_, paths());
  }
  ~CatalogueOnDisk() override { pc_.setCatalog(nullptr); }

  // Three shelves of four books each, as they were before any row.
  void makeTree()
  {
    fs::create_directories(books());
    for (int s = 1; s <= kShelves; ++s) {
      std::vector<kvt::buildtest::ShelfBook> listed;
      for (int b = 0; b < kBooksPerShelf; ++b) {
        const std::string name = "b" + std::to_string(s) + "x" + std::to_string(b);
        kvt::buildtest::writeFile(books() / (name + ".boo"), "book");
        listed.push_back({name, "Book " + name, ""});
      }
      const fs::path shelf = books() / ("s" + std::to_string(s) + ".bks");
      kvt::buildtest::writeShelf(shelf, kvt::buildtest::shelfText("s" + std::to_string(s) + ".bks",
                                                                  "Shelf " + std::to_string(s), listed));
      // Written well before the build reads it, so that the next build
      // takes its cached copy.
      fs::last_write_time(shelf, fs::file_time_type::clock::now() - std::chrono::hours(1));
    }
  }

  fs::path books() const { return profile_.base() / "books"; }
  fs::path catalogue() const { return pc_.catalogFilename().str(); }
  Paths paths() const
  {
    return {profile_.work().string(), profile_.temp().string(), books().string(), pc_.index()};
  }

  // The create job run here, as the next job after a row.
  bool build()
  {
    const std::size_t boxes = kvt::uitest::messageBoxes().size();
    kvt::uitest::answerMessageBox(IMessageBox::ok, "Catalog created");
    kvt::librarian::createCatalog(&pc_, nullptr);
    kvt::catalog::waitForCacheFills();
    delete pc_.catalog();
    pc_.setCatalog(nullptr);
    const auto shown = kvt::uitest::messageBoxes();
    return shown.size() == boxes + 1 && shown.back().text.includes("Catalog created");
  }

  kvt::test::RepositoryProfile profile_;
  ARepository pc_;
};

enum class Ends { done, failed, killed };

struct Step {
  const char *name;
  Job job;
  // The path whose calls fail: a shelf file, the cached copy of one, or a
  // directory (calls on a descriptor of it).
  enum class At { shelf, cachedShelf, books, work } at;
  const char *calls;
  const char *fault;  // strace's, see runSelfWithInjectedFault
  Ends ends;
  // What the box says; "|" between parts.
  const char *shown;
  // Nothing on disk changed: the files and the catalogue file are as before.
  bool untouched;
  // The catalogue file lists the records it did, with their titles.
  bool keepsRecords = false;
};

// The work directory is synced once the catalogue has its name; the books
// directory is looked at before the delete writes anything, and its
// entries are removed after.
const Step steps[] = {
    {"create: shelf unreadable (EIO)", Job::create, Step::At::shelf, "read", "error=EIO", Ends::failed,
     "cannot be read: Input/output error|The catalog has not been changed", true},
    {"create: shelf unreadable (EACCES)", Job::create, Step::At::shelf, "read", "error=EACCES", Ends::failed,
     "cannot be read: Permission denied|The catalog has not been changed", true},
    {"create: shelf unreadable (ESTALE)", Job::create, Step::At::shelf, "read", "error=ESTALE", Ends::failed,
     "cannot be read|The catalog has not been changed", true},
    {"create: cached copy unreadable, the shelf is read", Job::create, Step::At::cachedShelf, "read",
     "error=EIO", Ends::done, "Catalog created", false},
    {"create: directory not synced after the rename", Job::create, Step::At::work, "fsync", "error=EIO",
     Ends::failed, "Error writing catalog file|Input/output error", false},
    {"create: killed at the directory sync", Job::create, Step::At::work, "fsync", "error=EIO:signal=SIGKILL",
     Ends::killed, "", false},
    {"delete: killed while the files are looked at", Job::remove, Step::At::books, "faccessat,faccessat2",
     "error=EIO:signal=SIGKILL", Ends::killed, "", true},
    {"delete: directory not synced after the catalogue's rename", Job::remove, Step::At::work, "fsync", "error=EIO",
     Ends::failed, "could not be written|Input/output error|Nothing was deleted|the catalog lists them as before",
     false, true},
    {"title edit: directory not synced after the catalogue's rename", Job::editTitle, Step::At::work, "fsync",
     "error=EIO", Ends::failed, "could not be written|Input/output error|The title stays Shelf 1.", false, true},
    {"exclusion: directory not synced after the catalogue's rename", Job::exclude, Step::At::work, "fsync",
     "error=EIO", Ends::failed, "could not be written|Input/output error|Nothing was excluded", false, true},
    {"title edit: killed at the catalogue's directory sync", Job::editTitle, Step::At::work, "fsync",
     "error=EIO:signal=SIGKILL", Ends::killed, "", false},
    {"title edit: killed as its send replaces the shelf file", Job::editTitle, Step::At::books,
     "rename,renameat,renameat2", "error=EIO:signal=SIGKILL", Ends::killed, "", false},
    {"exclusion: killed as its send replaces the shelf file", Job::exclude, Step::At::books,
     "rename,renameat,renameat2", "error=EIO:signal=SIGKILL", Ends::killed, "", false},
    {"delete: killed at the catalogue's directory sync", Job::remove, Step::At::work, "fsync",
     "error=EIO:signal=SIGKILL", Ends::killed, "", false},
    {"delete: killed at the second removal", Job::remove, Step::At::books, "unlinkat",
     "error=EIO:signal=SIGKILL:when=2", Ends::killed, "", false},
    {"delete: the first removal fails", Job::remove, Step::At::books, "unlinkat", "error=EIO:when=1", Ends::failed,
     "Errors occurred during the delete process|Input/output error", false},
};

TEST_F(CatalogueOnDisk, AFailureOrAKillAtEachStepLeavesNoRecordOfWhatIsGone)
{
  if (kvt::test::straceProgram().empty()) GTEST_SKIP() << "strace is not installed: no failure can be injected";
  const fs::path cache = pc_.cacheDirectory().text().str();
  for (std::size_t row = 0; row < std::size(steps); ++row) {
    const Step &step = steps[row];
    SCOPED_TRACE(step.name);
    // Each row starts from a built catalogue of the whole tree; the cache
    // holds a copy of S1.BKS only where the row needs one (the notebook's
    // edits work on it).
    const bool edit = step.job == Job::editTitle || step.job == Job::exclude;
    makeTree();
    // A book that S1 lists and that is not there, to exclude.
    if (step.job == Job::exclude)
      kvt::buildtest::writeShelf(books() / "s1.bks", kvt::buildtest::readFile(books() / "s1.bks") +
                                                         "SH=3\r\nST Gone\r\nBKNAME=gone\r\nBKMDSN=HLQ.GONE\r\nBKFLAG=I\r\n");
    ASSERT_TRUE(build());
    if (step.at != Step::At::cachedShelf && !edit) fs::remove_all(cache);
    ASSERT_EQ(cataloguedFiles(pc_), filesOnDisk(books()));
    // A build that finds nothing changed leaves the catalogue file as it
    // is: the rows that fail its write give the build a book to add.
    if (step.job == Job::create && step.at == Step::At::work)
      kvt::buildtest::writeFile(books() / ("added" + std::to_string(row) + ".boo"), "book");
    const std::string before = kvt::buildtest::readFile(catalogue());
    const std::set<std::string> diskBefore = filesOnDisk(books());
    const std::set<std::string> recordsBefore = recordsWithTitles(pc_);
    const std::string shelfBefore = kvt::buildtest::readFile(books() / "s1.bks");
    fs::path at;
    switch (step.at) {
    case Step::At::shelf: at = books() / "s1.bks"; break;
    case Step::At::cachedShelf: at = cache / "S1.BKS"; break;
    case Step::At::books: at = books(); break;
    case Step::At::work: at = profile_.work(); break;
    }
    if (step.at == Step::At::cachedShelf) {
      ASSERT_TRUE(fs::exists(at));
      // Without the old catalogue's records of the shelf, its copy stands
      // for it.
      fs::remove(catalogue());
    }
    const Paths p = paths();
    const auto run = kvt::test::runSelfWithInjectedFault(
        "CatalogueOnDiskChild.RunJob",
        {"KVT_ONDISK_WORK=" + p.work, "KVT_ONDISK_TEMP=" + p.temp, "KVT_ONDISK_BOOKS=" + p.books,
         "KVT_ONDISK_INDEX=" + std::to_string(p.index), "KVT_ONDISK_JOB=" + std::to_string(int(step.job)),
         "KVT_ONDISK_SHOWN=" + std::string(step.shown),
         "KVT_ONDISK_NAMED=" + (step.ends == Ends::failed ? at.string() : std::string())},
        at, step.calls, step.fault, profile_.base() / ("strace" + std::to_string(row) + ".txt"));
    ASSERT_TRUE(run.injected) << run.trace;
    if (step.ends == Ends::killed) {
      EXPECT_EQ(run.exitCode, -1) << "the child was not killed";
    } else {
      EXPECT_EQ(run.exitCode, 0) << "the child's checks failed (-1: it did not end)\n" << run.trace;
    }
    const std::set<std::string> catalogued = cataloguedFiles(pc_);
    const std::set<std::string> disk = filesOnDisk(books());
    if (step.ends == Ends::done) {
      EXPECT_EQ(catalogued, disk) << "catalogue: " << listed(catalogued) << "\ndisk: " << listed(disk);
      continue;
    }
    // Whatever the catalogue lists is there.
    for (const std::string &name : catalogued) EXPECT_EQ(disk.count(name), 1u) << name << " is listed but gone";
    if (step.untouched) {
      EXPECT_EQ(disk, diskBefore);
      EXPECT_TRUE(kvt::buildtest::readFile(catalogue()) == before) << "the catalogue changed";
    }
    // After the job's Exit, as the next start reads it.
    if (step.keepsRecords) {
      EXPECT_EQ(disk, diskBefore);
      EXPECT_EQ(recordsWithTitles(pc_), recordsBefore);
    }
    ASSERT_TRUE(build()) << "the next build failed";
    const std::set<std::string> rebuilt = cataloguedFiles(pc_);
    EXPECT_EQ(rebuilt, filesOnDisk(books())) << "catalogue: " << listed(rebuilt);
    // The shelf file was never sent: the build gives its records again.
    if (edit) {
      EXPECT_EQ(kvt::buildtest::readFile(books() / "s1.bks"), shelfBefore);
      EXPECT_EQ(recordsWithTitles(pc_), recordsBefore);
    }
  }
}

// The child side of the test above: runs one job; a failure must be shown
// in one box that names the path and says what the row expects.
TEST(CatalogueOnDiskChild, RunJob)
{
  const char *work = std::getenv("KVT_ONDISK_WORK");
  const char *temp = std::getenv("KVT_ONDISK_TEMP");
  const char *books = std::getenv("KVT_ONDISK_BOOKS");
  const char *index = std::getenv("KVT_ONDISK_INDEX");
  const char *job = std::getenv("KVT_ONDISK_JOB");
  const char *shown = std::getenv("KVT_ONDISK_SHOWN");
  const char *named = std::getenv("KVT_ONDISK_NAMED");
  if (!work || !temp || !books || !index || !job || !shown || !named)
    GTEST_SKIP() << "run by the catalogue's on-disk tests only";
  AProfileObject profile(std::vector<IString>{"prog"});
  profile.workDirectory = AVaskDirectory(work);
  profile.tempDirectory = AVaskDirectory(temp);
  vaskProfile = &profile;
  ARepository pc;
  defineRepository(pc, {work, temp, books, std::atoi(index)});
  std::vector<std::string> parts;
  std::istringstream split(shown);
  for (std::string part; std::getline(split, part, '|');) parts.push_back(part);
  if (!parts.empty()) kvt::uitest::answerMessageBox(IMessageBox::ok, IString(parts.front()));
  const std::size_t boxes = kvt::uitest::messageBoxes().size();
  switch (static_cast<Job>(std::atoi(job))) {
  case Job::create:
    kvt::librarian::createCatalog(&pc, nullptr);
    kvt::catalog::waitForCacheFills();
    delete pc.catalog();
    pc.setCatalog(nullptr);
    break;
  case Job::remove:
    deleteFirstShelf(pc);
    break;
  case Job::editTitle:
  case Job::exclude:
    editFirstShelf(pc, static_cast<Job>(std::atoi(job)), books);
    break;
  }
  const auto boxesShown = kvt::uitest::messageBoxes();
  if (!parts.empty()) {
    ASSERT_EQ(boxesShown.size(), boxes + 1);
    const std::string text = boxesShown.back().text.str();
    for (const std::string &part : parts) EXPECT_NE(text.find(part), std::string::npos) << part << " in:\n" << text;
    if (*named) {
      EXPECT_NE(text.find(named), std::string::npos) << named << " in:\n" << text;
    }
  }
  vaskProfile = nullptr;
}

// A team member's delete keeps another member's read-only book (0644 in a
// directory the whole team may write) and names its owner, as the copy
// does; the rest of the shelf goes, the book stays listed, and the count
// is of the files that went.
TEST_F(CatalogueOnDisk, AMembersDeleteKeepsAnotherMembersReadOnlyBook)
{
  if (::geteuid() != 0) GTEST_SKIP() << "another user's book is made as root";
  ASSERT_TRUE(build());
  const fs::path kept = books() / "b1x2.boo";
  ASSERT_EQ(::chmod(books().c_str(), 0777), 0);
  ASSERT_EQ(::chmod(kept.c_str(), 0644), 0);
  for (const auto &entry : fs::directory_iterator(books()))
    if (entry.path() != kept) {
      ASSERT_TRUE(kvt::test::giveToPlainUser(entry.path()));
    }
  for (const fs::path &own : {profile_.work(), profile_.temp()}) {
    ASSERT_TRUE(kvt::test::giveToPlainUser(own));
    for (const auto &entry : fs::recursive_directory_iterator(own)) ASSERT_TRUE(kvt::test::giveToPlainUser(entry.path()));
  }
  kvt::test::openForPlainUser(profile_.base());
  auto owned = std::make_unique<ACatalog>(&pc_, nullptr);
  ACatalog *catalog = owned.get();
  kvt::catalog::CatalogFile catalogFile(*catalog);
  pc_.setCatalog(catalog);
  // Let go on every way out, a skip's as well, before the catalogue goes.
  struct Detach {
    ARepository &repository;
    ~Detach() { repository.setCatalog(nullptr); }
  } detach{pc_};
  ASSERT_EQ(catalogFile.read(), 0);
  ACatalogFileObjectsSet files, deletedFiles;
  ACatalogGroupObjectsSet shelves, deletedShelves;
  shelves.add(kvt::buildtest::shelfRecord(*catalog, "S1.BKS"));
  unsigned long removed = 0;
  kvt::uitest::answerMessageBox(IMessageBox::ok, "Errors occurred during the delete process.");
  {
    kvt::test::AsPlainUser plain(profile_.base());
    if (!plain.active()) GTEST_SKIP() << plain.whyNot();
    ASSERT_EQ(kvt::catalog::DeleteJob(*catalog).run(&files, &shelves, &deletedFiles, &deletedShelves, &removed), 0);
  }
  {
    ACatalogFileObjectsSet::Cursor c(deletedFiles);
    for (c.setToFirst(); c.isValid(); c.setToNext()) delete c.element();
  }
  {
    ACatalogGroupObjectsSet::Cursor c(deletedShelves);
    for (c.setToFirst(); c.isValid(); c.setToNext()) delete c.element();
  }
  EXPECT_TRUE(fs::exists(kept));
  for (const char *gone : {"s1.bks", "b1x0.boo", "b1x1.boo", "b1x3.boo"}) EXPECT_FALSE(fs::exists(books() / gone)) << gone;
  EXPECT_EQ(removed, 4u);
  EXPECT_NE(kvt::buildtest::realFile(*catalog, "B1X2.BOO"), nullptr) << "the kept book left the catalogue";
  const auto boxes = kvt::uitest::messageBoxes();
  ASSERT_FALSE(boxes.empty());
  const std::string text = boxes.back().text.str();
  EXPECT_NE(text.find(kept.string()), std::string::npos) << text;
  EXPECT_NE(text.find("belongs to root"), std::string::npos) << text;
  pc_.setCatalog(nullptr);
  owned.reset();
  EXPECT_EQ(cataloguedFiles(pc_), filesOnDisk(books()));
}

} // namespace catalogueondisk
