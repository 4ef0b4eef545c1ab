// The notebook's shelf edits (exclude a missing book, edit a title) and
// the shelves' transfer to a LOCAL repository, without the window: a
// catalogue built from real directories, its shelf cache on disk.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "maintenancetestsupport.h"
#include "maintenance/recordjobs.h"
#include "maintenance/shelfedit.h"
#include "maintenance/shelftransfer.h"
#include "repository/acatalog.h"
#include "repository/acatalogfileobject.h"
#include "repository/acataloggroupobject.h"
#include "repository/arepository.h"
#include "repository/catalogbuildsupport.h"
#include "repository/catalogcreatejob.h"
#include "repository/catalogfile.h"
#include "repository/repositorytestsupport.h"
#include "repository/shelfstamps.h"
#include "support/filecontents.h"
#include "support/immutablefile.h"

namespace fs = std::filesystem;
using kvt::buildtest::realFile;
using kvt::buildtest::shelfRecord;
using kvt::buildtest::shelfText;
using kvt::buildtest::writeShelf;
using kvt::maintenance::Job;
using kvt::maintenance::RecordJobs;
using kvt::maintenance::ShelfEditReport;
using kvt::maintenance::ShelfExclusion;
using kvt::maintenance::ShelfTransfer;
using kvt::maintenance::TitleEdit;

namespace {

class ShelfJobsTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    for (const char *name : {"b.boo", "keep.boo", "two.bki"}) writeShelf(books_ / name, "book");
    // s1 lists a book that is nowhere: the catalogue's missing record.
    writeShelf(shelves_ / "s1.bks", shelfText("s1.bks", "Shelf One", {{"b", "Book B", ""}, {"keep", "Keep", ""}}) +
                                        "SH=3\r\nST Gone\r\nBKNAME=gone\r\nBKMDSN=HLQ.GONE\r\nBKFLAG=I\r\n");
    // s2 has an index, whose record's title is the shelf's and " (index)".
    writeShelf(shelves_ / "s2.bks", shelfText("s2.bks", "Shelf Two", {{"keep", "Keep", ""}}, "two"));
    kvt::test::describeLocal(repository_, "Local", IString(books_.string()), IString(shelves_.string()));
    // Each case starts from the cache the build makes.
    if (fs::exists(cache()))
      for (const auto &entry : fs::directory_iterator(cache())) fs::remove_all(entry.path());
    auto *catalog = new ACatalog(&repository_, nullptr);
    ASSERT_EQ(kvt::catalog::CreateJob(*catalog).run(nullptr), 0);
    catalog->setChanged(0);
    repository_.setCatalog(catalog);
    jobs_ = std::make_unique<RecordJobs>(*catalog);
    transfer_ = std::make_unique<ShelfTransfer>(repository_, nullptr);
    ASSERT_TRUE(fs::exists(cache() / "S1.BKS"));
  }
  void TearDown() override
  {
    transfer_.reset();
    jobs_.reset();
    delete repository_.catalog();
    repository_.setCatalog(nullptr);
  }
  ACatalog &catalog() { return *repository_.catalog(); }
  fs::path cache() const { return fs::path(repository_.cacheDirectory().text().str()); }
  ACatalogFileObject *missing()
  {
    for (ACatalogFileObject *f : kvt::buildtest::fileRecords(catalog()))
      if (f->missingFromGroup()) return f;
    return nullptr;
  }
  // Runs an exclusion of the missing book; the records that left are
  // deleted as a window would, and counted.
  ShelfEditReport exclude(std::size_t *left = nullptr)
  {
    ShelfExclusion job(catalog(), *jobs_, *transfer_, {missing()});
    const ShelfEditReport report = job.run();
    const auto excluded = job.takeExcluded();
    if (left) *left = excluded.size();
    for (ACatalogBaseObject *record : excluded) delete record;
    return report;
  }

  kvt::test::RepositoryProfile profile_;
  fs::path books_ = profile_.base() / "books";
  fs::path shelves_ = profile_.base() / "shelves";
  ARepository repository_;
  std::unique_ptr<RecordJobs> jobs_;
  std::unique_ptr<ShelfTransfer> transfer_;
};

// The cached shelf file is rewritten (fetched first when the cache lacks
// it), the record leaves the catalogue and its file, and the shelf is named
// for the send.
TEST_F(ShelfJobsTest, AnExclusionRewritesTheCachedShelfAndTakesTheRecordOut)
{
  for (const bool cached : {true, false}) {
    SCOPED_TRACE(cached ? "cached" : "fetched first");
    TearDown();
    SetUp();
    if (!cached) fs::remove(cache() / "S1.BKS");
    ACatalogGroupObject *shelf = shelfRecord(catalog(), "S1.BKS");
    std::size_t left = 0;
    const ShelfEditReport report = exclude(&left);
    EXPECT_EQ(report.refusedBy, Job::none);
    EXPECT_EQ(report.failure, "");
    EXPECT_TRUE(report.notes.empty());
    EXPECT_EQ(report.shelves, std::vector<ACatalogGroupObject *>{shelf});
    EXPECT_EQ(left, 1u);
    EXPECT_EQ(missing(), nullptr);
    EXPECT_EQ(shelf->missingFileObjectsSet()->numberOfElements(), 0u);
    EXPECT_EQ(catalog().changed(), 0);
    EXPECT_EQ(kvt::test::recordsInCatalogFile(repository_),
              (std::vector<std::string>{"B.BOO Book B", "KEEP.BOO Keep", "S1.BKS Shelf One", "S2.BKS Shelf Two",
                                        "TWO.BKI Shelf Two (index)", "shelf S1.BKS Shelf One",
                                        "shelf S2.BKS Shelf Two"}));
    const std::string text = kvt::test::readFile(cache() / "S1.BKS");
    EXPECT_NE(text.find("BKNAME=gone\r\nBKMDSN=\r\nBKFLAG=X\r\n"), std::string::npos) << text;
    EXPECT_EQ(jobs_->running(Job::exclusion), 0);
    EXPECT_EQ(catalog().deleteInProgress(), 0);
  }
}

TEST_F(ShelfJobsTest, AnExclusionStartedWhileAnotherJobHoldsTheRecordsIsRefusedAndNamed)
{
  const std::string before = kvt::test::readFile(cache() / "S1.BKS");
  {
    ASSERT_EQ(jobs_->begin(Job::analysis), Job::none);
    EXPECT_EQ(exclude().refusedBy, Job::analysis);
    jobs_->end(Job::analysis);
  }
  {
    // A Files View without the notebook's rule holds the catalogue's gate.
    RecordJobs other(catalog());
    ASSERT_TRUE(other.holdDeleteGate());
    EXPECT_EQ(exclude().refusedBy, Job::filesViewDelete);
    other.releaseDeleteGate();
  }
  EXPECT_NE(missing(), nullptr);
  EXPECT_EQ(kvt::test::readFile(cache() / "S1.BKS"), before);
  EXPECT_EQ(jobs_->running(Job::exclusion), 0);
}

// A shelf file that cannot be read ends the exclusion with its path and
// the reason; nothing changed. A fetch that failed first is noted.
TEST_F(ShelfJobsTest, AnExclusionThatCannotReadTheShelfNamesTheFileAndTheReason)
{
  struct Case {
    const char *name;
    bool directory;      // the cached file is a directory
    const char *reason;  // in the failure
    const char *note;    // in the first note, or null
  };
  const Case cases[] = {
      {"a directory in the cache", true, "(it is a directory).", nullptr},
      {"no copy anywhere", false, "(No such file or directory).", "Error copying file"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    const fs::path cached = cache() / "S1.BKS";
    fs::remove(cached);
    if (c.directory) fs::create_directory(cached);
    else fs::remove(shelves_ / "s1.bks");
    std::size_t left = 9;
    const ShelfEditReport report = exclude(&left);
    EXPECT_EQ(report.refusedBy, Job::none);
    EXPECT_NE(report.failure.find("The shelf file " + cached.string() + " could not be read ("), std::string::npos)
        << report.failure;
    EXPECT_NE(report.failure.find(c.reason), std::string::npos) << report.failure;
    if (c.note) {
      ASSERT_EQ(report.notes.size(), 1u);
      EXPECT_NE(report.notes[0].find(c.note), std::string::npos) << report.notes[0];
    } else {
      EXPECT_TRUE(report.notes.empty());
    }
    EXPECT_TRUE(report.shelves.empty());
    EXPECT_EQ(left, 0u);
    EXPECT_NE(missing(), nullptr);
    EXPECT_EQ(catalog().changed(), 0);
  }
}

// The title typed into the shelf record: confirmed, it is cleaned, written
// to the cached shelf file and given to the shelf's records; cancelled,
// refused or failed, the title before the edit comes back.
TEST_F(ShelfJobsTest, ATitleEditWritesTheCleanedTitleOrPutsTheOldOneBack)
{
  struct Case {
    const char *name;
    bool confirmed;
    Job running;           // a job that runs meanwhile
    bool cacheDirectory;   // the cached file is a directory
    Job refusedBy;
    bool written;
  };
  const Case cases[] = {
      {"confirmed", true, Job::none, false, Job::none, true},
      {"confirmed while the analysis runs", true, Job::analysis, false, Job::none, true},
      {"cancelled", false, Job::none, false, Job::none, false},
      {"refused while a delete runs", true, Job::notebookDelete, false, Job::notebookDelete, false},
      {"the shelf file cannot be written", true, Job::none, true, Job::none, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    const fs::path cached = cache() / "S2.BKS";
    if (c.cacheDirectory) {
      fs::remove(cached);
      fs::create_directory(cached);
    }
    const std::string before = c.cacheDirectory ? std::string() : kvt::test::readFile(cached);
    ACatalogGroupObject *shelf = shelfRecord(catalog(), "S2.BKS");
    TitleEdit edit(catalog(), *shelf);
    EXPECT_EQ(edit.titleBefore(), "Shelf Two");
    // What the container's edit stores.
    shelf->setTitle("New\r\ntitle");
    shelf->setEditConfirmed(c.confirmed ? 1 : 0);
    if (c.running != Job::none) {
      ASSERT_EQ(jobs_->begin(c.running), Job::none);
    }
    const ShelfEditReport report = edit.finish(*jobs_, *transfer_);
    if (c.running != Job::none) jobs_->end(c.running);
    EXPECT_EQ(report.refusedBy, c.refusedBy);
    EXPECT_EQ(report.shelves.size(), c.written ? 1u : 0u);
    const std::string title = c.written ? "Newtitle" : "Shelf Two";
    EXPECT_EQ(shelf->title(), title);
    EXPECT_EQ(realFile(catalog(), "S2.BKS")->title(), title);
    // The index keeps the name a build gives it, with the new title.
    EXPECT_EQ(realFile(catalog(), "TWO.BKI")->title(), title + " (index)");
    if (c.written) {
      EXPECT_NE(kvt::test::readFile(cached).find("BKSTITLE=Newtitle\r\n"), std::string::npos);
      EXPECT_EQ(catalog().changed(), 0);
      const std::vector<std::string> records = kvt::test::recordsInCatalogFile(repository_);
      EXPECT_NE(std::find(records.begin(), records.end(), "shelf S2.BKS Newtitle"), records.end());
      EXPECT_NE(std::find(records.begin(), records.end(), "S2.BKS Newtitle"), records.end());
      EXPECT_NE(std::find(records.begin(), records.end(), "TWO.BKI Newtitle (index)"), records.end());
    } else if (!c.cacheDirectory) {
      EXPECT_EQ(kvt::test::readFile(cached), before);
    }
    if (c.cacheDirectory) {
      EXPECT_NE(report.failure.find("The shelf file " + cached.string() + " could not be rewritten ("),
                std::string::npos)
          << report.failure;
      EXPECT_NE(report.failure.find("(it is a directory)."), std::string::npos) << report.failure;
    } else {
      EXPECT_EQ(report.failure, "");
    }
    EXPECT_EQ(jobs_->running(Job::titleEdit), 0);
  }
}

// A Files View's delete, which the job table does not refuse, holds the
// catalogue's delete gate: a title edit meanwhile is refused and named,
// and the title comes back, as an exclusion is.
TEST_F(ShelfJobsTest, ATitleEditWhileAFilesViewDeletesIsRefused)
{
  RecordJobs other(catalog());
  ASSERT_TRUE(other.holdDeleteGate());
  ACatalogGroupObject *shelf = shelfRecord(catalog(), "S2.BKS");
  TitleEdit edit(catalog(), *shelf);
  shelf->setTitle("New");
  shelf->setEditConfirmed(1);
  const ShelfEditReport report = edit.finish(*jobs_, *transfer_);
  other.releaseDeleteGate();
  EXPECT_EQ(report.refusedBy, Job::filesViewDelete);
  EXPECT_EQ(shelf->title(), "Shelf Two");
  EXPECT_TRUE(report.shelves.empty());
  EXPECT_EQ(jobs_->running(Job::titleEdit), 0);
  EXPECT_EQ(catalog().deleteInProgress(), 0);
}

// An edit whose catalogue file cannot be written is put back whole: the
// failure names the file and the reason, the records and the cached
// shelf file are as before, nothing is to be sent, and the catalogue is
// not left marked changed for Exit to write.
TEST_F(ShelfJobsTest, AnEditWhoseCatalogueCannotBeWrittenIsPutBack)
{
  for (const bool exclusion : {true, false}) {
    SCOPED_TRACE(exclusion ? "exclusion" : "title edit");
    TearDown();
    SetUp();
    const fs::path file = repository_.catalogFilename().str();
    fs::remove_all(file);
    fs::create_directories(file);
    const fs::path cached = cache() / (exclusion ? "S1.BKS" : "S2.BKS");
    const std::string before = kvt::test::readFile(cached);
    ShelfEditReport report;
    std::size_t left = 9;
    if (exclusion) {
      report = exclude(&left);
    } else {
      ACatalogGroupObject *shelf = shelfRecord(catalog(), "S2.BKS");
      TitleEdit edit(catalog(), *shelf);
      shelf->setTitle("New");
      shelf->setEditConfirmed(1);
      report = edit.finish(*jobs_, *transfer_);
    }
    EXPECT_EQ(report.failure.find("The catalog file " + file.string() + " could not be written ("), 0u)
        << report.failure;
    EXPECT_NE(report.failure.find(exclusion ? "Nothing was excluded" : "The title stays Shelf Two."), std::string::npos)
        << report.failure;
    EXPECT_TRUE(report.shelves.empty());
    EXPECT_TRUE(report.notes.empty());
    EXPECT_EQ(catalog().changed(), 0);
    EXPECT_EQ(kvt::test::readFile(cached), before);
    if (exclusion) {
      EXPECT_EQ(left, 0u);
      ASSERT_NE(missing(), nullptr);
      EXPECT_EQ(shelfRecord(catalog(), "S1.BKS")->missingFileObjectsSet()->numberOfElements(), 1u);
    } else {
      EXPECT_EQ(shelfRecord(catalog(), "S2.BKS")->title(), "Shelf Two");
      EXPECT_EQ(realFile(catalog(), "S2.BKS")->title(), "Shelf Two");
      EXPECT_EQ(realFile(catalog(), "TWO.BKI")->title(), "Shelf Two (index)");
    }
    fs::remove_all(file);
  }
}

// A send copies each cached shelf to its name in the repository, from a
// snapshot it removes afterwards.
TEST_F(ShelfJobsTest, ASendCopiesTheCachedShelvesToTheRepository)
{
  kvt::test::writeFile(cache() / "S1.BKS", "changed one\r\n");
  const std::vector<ShelfTransfer::Shelf> work =
      transfer_->sendList({shelfRecord(catalog(), "S1.BKS"), shelfRecord(catalog(), "S2.BKS")});
  ASSERT_EQ(work.size(), 2u);
  const ShelfTransfer::SendReport report = transfer_->send(transfer_->queue(), work);
  EXPECT_TRUE(report.unsent.empty());
  EXPECT_TRUE(report.failures.empty());
  EXPECT_EQ(kvt::test::readFile(work[0].repositoryName.str()), "changed one\r\n");
  EXPECT_EQ(kvt::test::readFile(work[1].repositoryName.str()), kvt::test::readFile(cache() / "S2.BKS"));
  for (const auto &entry : fs::directory_iterator(cache()))
    EXPECT_EQ(entry.path().extension(), ".BKS") << entry.path();
}

// What a send could not do reaches its report: each shelf that did not
// arrive, by its name in the repository, with the reason in words; the
// message names neither the send's private copy nor a bare error number.
TEST_F(ShelfJobsTest, ASendsFailuresNameTheFileAndTheReason)
{
  const IString nowhere((profile_.base() / "no" / "such" / "s1.bks").string());
  const IString gone((cache() / "GONE.BKS").string());
  const IString s2((shelves_ / "s2.bks").string());
  const ShelfTransfer::SendReport report =
      transfer_->send(transfer_->queue(), {{IString((cache() / "S1.BKS").string()), nowhere}, {gone, s2}});
  // The shelf without a snapshot first, then the one whose copy failed.
  EXPECT_EQ(report.unsent, (std::vector<IString>{s2, nowhere}));
  ASSERT_EQ(report.reasons.size(), 2u);
  EXPECT_EQ(report.reasons[0].find("its cached copy " + gone.str() + " could not be read: "), 0u) << report.reasons[0];
  // The missing directory is named with the system's words.
  const std::string missing = (profile_.base() / "no").string() + ": No such file or directory";
  EXPECT_EQ(report.reasons[1], missing);
  EXPECT_TRUE(report.failures.empty());
  const std::string text = ShelfTransfer::unsentText(report);
  EXPECT_EQ(text, "The shelf file " + s2.str() + " could not be sent to the repository (" + report.reasons[0] +
                      ").\nThe shelf file " + nowhere.str() + " could not be sent to the repository (" + missing +
                      ").")
      << text;
}

// The send is part of the edit: a send that the repository's shelf file
// refuses (immutable, for root too) gives its name to the edit, which puts
// back the records, the cached copy and the catalogue file and says what
// stayed. An exclusion runs until it goes; a send of another shelf puts
// nothing back.
TEST_F(ShelfJobsTest, ARefusedSendPutsTheEditBack)
{
  for (const bool exclusion : {true, false}) {
    SCOPED_TRACE(exclusion ? "exclusion" : "title edit");
    TearDown();
    SetUp();
    const char *leaf = exclusion ? "s1.bks" : "s2.bks";
    const fs::path target = shelves_ / leaf;
    const fs::path cached = cache() / (exclusion ? "S1.BKS" : "S2.BKS");
    ASSERT_EQ(kvt::catalog::CatalogFile(catalog()).write(1), 0);
    const std::vector<std::string> listed = kvt::test::recordsInCatalogFile(repository_);
    const std::string cachedBefore = kvt::test::readFile(cached);
    const std::string shelfBefore = kvt::test::readFile(target);
    kvt::test::ImmutableFile refusing(target);
    if (!refusing.made()) GTEST_SKIP() << "no immutable file may be made here";
    ACatalogGroupObject *shelf = shelfRecord(catalog(), exclusion ? "S1.BKS" : "S2.BKS");
    std::unique_ptr<kvt::maintenance::SentEdit> edit;
    ShelfEditReport report;
    if (exclusion) {
      auto job = std::make_unique<ShelfExclusion>(catalog(), *jobs_, *transfer_, std::vector<ACatalogBaseObject *>{missing()});
      report = job->run();
      EXPECT_EQ(job->excluded().size(), 1u);
      edit = std::move(job);
    } else {
      auto job = std::make_unique<TitleEdit>(catalog(), *shelf);
      shelf->setTitle("Renamed");
      shelf->setEditConfirmed(1);
      report = job->finish(*jobs_, *transfer_);
      edit = std::move(job);
    }
    ASSERT_EQ(report.failure, "");
    ASSERT_EQ(report.shelves, std::vector<ACatalogGroupObject *>{shelf});
    EXPECT_NE(kvt::test::recordsInCatalogFile(repository_), listed);
    EXPECT_EQ(jobs_->running(Job::exclusion), exclusion ? 1 : 0);
    const ShelfTransfer::SendReport sent = transfer_->send(transfer_->queue(), transfer_->sendList(report.shelves));
    ASSERT_EQ(sent.unsent, std::vector<IString>{IString(target.string())});
    EXPECT_EQ(ShelfTransfer::unsentText(sent),
              "The shelf file " + target.string() + " could not be sent to the repository (Operation not permitted).");
    // Another shelf's refusal is not this edit's.
    EXPECT_EQ(edit->sendRefused({IString((shelves_ / "other.bks").string())}).said, "");
    const kvt::maintenance::SendPutBack back = edit->sendRefused(sent.unsent);
    EXPECT_EQ(back.said, exclusion ? "Nothing was excluded: the books stay on their shelves and in the catalog."
                                   : "The title stays Shelf Two.");
    EXPECT_EQ(back.back.size(), exclusion ? 1u : 0u);
    EXPECT_EQ(kvt::test::readFile(cached), cachedBefore);
    EXPECT_EQ(kvt::test::readFile(target), shelfBefore);
    EXPECT_EQ(kvt::test::recordsInCatalogFile(repository_), listed);
    EXPECT_EQ(catalog().changed(), 0);
    EXPECT_EQ(shelf->title(), exclusion ? "Shelf One" : "Shelf Two");
    EXPECT_EQ(realFile(catalog(), "TWO.BKI")->title(), "Shelf Two (index)");
    if (exclusion) {
      ASSERT_NE(missing(), nullptr);
      EXPECT_EQ(shelf->missingFileObjectsSet()->numberOfElements(), 1u);
    }
    edit.reset();
    EXPECT_EQ(jobs_->running(Job::exclusion), 0);
    EXPECT_NE(missing(), nullptr);
  }
}

// An exclusion over two shelves whose send only one of them refuses: the
// books missing from that one come back, those of the shelf that arrived
// stay excluded, and the catalogue file says so.
TEST_F(ShelfJobsTest, ASendRefusedForOneShelfPutsBackOnlyItsBooks)
{
  writeShelf(shelves_ / "s3.bks", shelfText("s3.bks", "Shelf Three", {{"keep", "Keep", ""}}) +
                                      "SH=3\r\nST Lost\r\nBKNAME=lost\r\nBKMDSN=HLQ.LOST\r\nBKFLAG=I\r\n");
  TearDown();
  SetUp();
  std::vector<ACatalogBaseObject *> both;
  for (ACatalogFileObject *f : kvt::buildtest::fileRecords(catalog()))
    if (f->missingFromGroup()) both.push_back(f);
  ASSERT_EQ(both.size(), 2u);
  const fs::path s3 = shelves_ / "s3.bks";
  const std::string cached3 = kvt::test::readFile(cache() / "S3.BKS");
  kvt::test::ImmutableFile refusing(s3);
  if (!refusing.made()) GTEST_SKIP() << "no immutable file may be made here";
  ShelfExclusion job(catalog(), *jobs_, *transfer_, both);
  const ShelfEditReport report = job.run();
  ASSERT_EQ(report.failure, "");
  ASSERT_EQ(report.shelves.size(), 2u);
  const ShelfTransfer::SendReport sent = transfer_->send(transfer_->queue(), transfer_->sendList(report.shelves));
  ASSERT_EQ(sent.unsent, std::vector<IString>{IString(s3.string())});
  const kvt::maintenance::SendPutBack back = job.sendRefused(sent.unsent);
  EXPECT_EQ(back.said, "Nothing was excluded from the shelves named above: their books stay on them and in the catalog.");
  ASSERT_EQ(back.back.size(), 1u);
  EXPECT_EQ(back.back[0]->fileName(), "LOST");
  ASSERT_EQ(job.excluded().size(), 1u);
  EXPECT_EQ(job.excluded()[0]->fileName(), "GONE");
  EXPECT_EQ(kvt::test::readFile(cache() / "S3.BKS"), cached3);
  EXPECT_NE(kvt::test::readFile(shelves_ / "s1.bks").find("BKNAME=gone\r\nBKMDSN=\r\nBKFLAG=X\r\n"), std::string::npos);
  const std::vector<std::string> records = kvt::test::recordsInCatalogFile(repository_);
  EXPECT_NE(std::find(records.begin(), records.end(), "LOST.BOO Lost"), records.end());
  EXPECT_EQ(std::find(records.begin(), records.end(), "GONE.BOO Gone"), records.end());
  EXPECT_EQ(catalog().changed(), 0);
}

// An edit whose change to the cache's record of its copies is refused
// says what stayed, as a refused catalogue write does.
TEST_F(ShelfJobsTest, AnEditWhoseStampsRecordCannotBeChangedSaysWhatStayed)
{
  for (const bool exclusion : {true, false}) {
    SCOPED_TRACE(exclusion ? "exclusion" : "title edit");
    TearDown();
    SetUp();
    const fs::path record = kvt::catalog::ShelfStamps::pathFor(cache());
    ASSERT_TRUE(fs::exists(record));
    const fs::path cached = cache() / (exclusion ? "S1.BKS" : "S2.BKS");
    const std::string before = kvt::test::readFile(cached);
    kvt::test::ImmutableFile refusing(record);
    if (!refusing.made()) GTEST_SKIP() << "no immutable file may be made here";
    ShelfEditReport report;
    if (exclusion) {
      report = exclude();
    } else {
      ACatalogGroupObject *shelf = shelfRecord(catalog(), "S2.BKS");
      TitleEdit edit(catalog(), *shelf);
      shelf->setTitle("New");
      shelf->setEditConfirmed(1);
      report = edit.finish(*jobs_, *transfer_);
      EXPECT_EQ(shelf->title(), "Shelf Two");
    }
    EXPECT_EQ(report.failure.find("The record of the cached shelf files " + record.string() + " could not be changed ("),
              0u)
        << report.failure;
    const std::string kept = exclusion ? "Nothing was excluded: the books stay on their shelves and in the catalog."
                                       : "The title stays Shelf Two.";
    EXPECT_NE(report.failure.find(").\n" + kept), std::string::npos) << report.failure;
    EXPECT_TRUE(report.shelves.empty());
    EXPECT_EQ(kvt::test::readFile(cached), before);
    if (exclusion) EXPECT_NE(missing(), nullptr);
    EXPECT_EQ(jobs_->running(Job::exclusion), 0);
  }
}

// Sends go in the order they were queued: a send started first but queued
// second waits, so the shelf keeps the later copy.
TEST_F(ShelfJobsTest, SendsGoInTheOrderTheyWereQueued)
{
  const fs::path first = cache() / "FIRST.BKS";
  const fs::path second = cache() / "SECOND.BKS";
  kvt::test::writeFile(first, "first\r\n");
  kvt::test::writeFile(second, "second\r\n");
  const IString target((shelves_ / "s1.bks").string());
  const unsigned long one = transfer_->queue();
  const unsigned long two = transfer_->queue();
  ShelfTransfer::SendReport later;
  std::thread waiting([&] { later = transfer_->send(two, {{IString(second.string()), target}}); });
  const ShelfTransfer::SendReport earlier = transfer_->send(one, {{IString(first.string()), target}});
  waiting.join();
  EXPECT_TRUE(earlier.unsent.empty());
  EXPECT_TRUE(later.unsent.empty());
  EXPECT_EQ(kvt::test::readFile(target.str()), "second\r\n");
}

TEST_F(ShelfJobsTest, CachePathsAndShelvesDirectories)
{
  std::string failure;
  EXPECT_EQ(transfer_->cachePath(*shelfRecord(catalog(), "S1.BKS"), &failure), IString((cache() / "S1.BKS").string()));
  EXPECT_EQ(failure, "");
  ACatalogGroupObject *shelf = shelfRecord(catalog(), "S2.BKS");
  shelf->setFileName("../S2");
  EXPECT_EQ(transfer_->cachePath(*shelf, &failure), IString());
  EXPECT_EQ(failure, "The shelf name ../S2.BKS is not a file name.");
  std::vector<std::string> failures;
  EXPECT_TRUE(transfer_->sendList({shelf}, &failures).empty());
  EXPECT_EQ(failures, std::vector<std::string>{"The shelf name ../S2.BKS is not a file name."});
  shelf->setFileName("S2");
  struct Case {
    const char *lines;
    const char *first;
  };
  for (const Case &c : {Case{"\r\n /shelves \r\n/books", "/shelves"}, Case{"'KVTUSER.SHELVES'", "'KVTUSER.SHELVES'"},
                        Case{"\r\n \t\r\n", ""}}) {
    SCOPED_TRACE(c.lines);
    EXPECT_EQ(ShelfTransfer::firstShelvesDirectory(c.lines), c.first);
  }
}

}  // namespace
