// The notebook's catalogue read and its ReplacedBy analysis without the
// window: real catalogue files in a temporary directory, the run guard as
// a delete holds it.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "maintenance/cataloganalysis.h"
#include "maintenance/catalogreading.h"
#include "maintenance/recordjobs.h"
#include "maintenance/replacedbytable.h"
#include "repository/acatalog.h"
#include "repository/acatalogfileobject.h"
#include "repository/acataloggroupobject.h"
#include "repository/arepository.h"
#include "repository/catalogfile.h"
#include "repository/catalogtestsupport.h"
#include "repository/repositorytestsupport.h"
#include "support/filecontents.h"

namespace fs = std::filesystem;
using kvt::maintenance::CatalogAnalysis;
using kvt::maintenance::CatalogMarks;
using kvt::maintenance::ReplacedByTable;
using kvt::maintenance::CatalogReading;
using kvt::maintenance::Job;
using kvt::maintenance::RecordJobs;
using kvt::test::fileRecord;

namespace {

class CatalogJobsTest : public ::testing::Test {
protected:
  CatalogJobsTest()
  {
    kvt::test::describeLocal(repository_, "Books");
  }
  ~CatalogJobsTest() override
  {
    delete repository_.catalog();
    repository_.setCatalog(nullptr);
  }
  // A catalogue of these file records, held by the repository.
  ACatalog &held(std::initializer_list<ACatalogFileObject *> files)
  {
    auto *catalog = new ACatalog(&repository_, nullptr);
    catalog->setCurrentKey(ACatalog::nameTypeKey);
    for (ACatalogFileObject *f : files) catalog->addFileObject(f);
    repository_.setCatalog(catalog);
    return *catalog;
  }

  kvt::test::RepositoryProfile profile_;
  ARepository repository_;
};

TEST_F(CatalogJobsTest, AReadGivesTheRepositoryItsCatalogueOrTakesTheOneItHolds)
{
  {
    ACatalog written(&repository_, nullptr);
    kvt::catalog::CatalogFile writtenFile(written);
    written.setCurrentKey(ACatalog::nameTypeKey);
    written.addFileObject(fileRecord("DOC1", "boo"));
    ASSERT_EQ(writtenFile.write(1), 0);
  }
  const CatalogReading::EndReport read = CatalogReading(repository_, nullptr).run();
  ASSERT_EQ(read.result, 0);
  EXPECT_TRUE(read.failure.empty());
  ASSERT_NE(read.catalog, nullptr);
  EXPECT_EQ(repository_.catalog(), read.catalog);
  EXPECT_EQ(read.catalog->fileObjectsSet()->numberOfElements(), 1u);
  // A catalogue already held is taken as it is, not read again.
  fs::remove(repository_.catalogFilename().str());
  EXPECT_EQ(CatalogReading(repository_, nullptr).run().catalog, read.catalog);
}

// A failed read reaches the end report with the file and the reason, and
// leaves the repository without a catalogue.
TEST_F(CatalogJobsTest, AFailedReadNamesTheFileAndTheReason)
{
  struct Case {
    const char *name;
    const char *content;  // null: no catalogue file
    int result;
    const char *words;
  };
  const Case cases[] = {
      {"missing", nullptr, 1, "Catalog file not found - "},
      {"bad header", "hello\r\n", 4, "Line 1 is invalid."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = repository_.catalogFilename().str();
    fs::remove(file);
    if (c.content) kvt::test::writeFile(file, c.content);
    const CatalogReading::EndReport read = CatalogReading(repository_, nullptr).run();
    EXPECT_EQ(read.result, c.result);
    EXPECT_EQ(read.catalog, nullptr);
    EXPECT_EQ(repository_.catalog(), nullptr);
    EXPECT_NE(read.failure.find(c.words), std::string::npos) << read.failure;
    EXPECT_NE(read.failure.find(file.string()), std::string::npos) << read.failure;
  }
}

// Older levels name the newest, the exception list marks the first listed
// file, and marks of an earlier run go; nothing changes before finish.
TEST_F(CatalogJobsTest, TheAnalysisMarksOnlyWhenItFinishes)
{
  kvt::test::writeFile(profile_.work() / "mastexcp.fil", "EZ2VX302.BOO EZOLD100.BOO 2461000\r\n");
  ACatalogFileObject *older = fileRecord("DOC1", "boo");
  ACatalogFileObject *newer = fileRecord("DOC2", "boo");
  ACatalogFileObject *old = fileRecord("EZOLD100", "BOO");
  ACatalog &catalog = held({older, newer, fileRecord("EZ2VX301", "BOO"), fileRecord("EZ2VX302", "BOO"), old});
  RecordJobs jobs(catalog);
  CatalogAnalysis analysis(catalog, jobs);
  CatalogMarks stale;
  stale.names.emplace_back(newer, "STALE");
  kvt::maintenance::applyCatalogMarks(catalog, stale);
  ASSERT_EQ(analysis.begin(), Job::none);
  EXPECT_TRUE(jobs.recordsBusy());
  const CatalogAnalysis::EndReport report = analysis.run(nullptr);
  EXPECT_TRUE(report.done);
  // Five records, one entry; too few for a progress window.
  EXPECT_FALSE(report.progress.shown);
  EXPECT_EQ(report.progress.total, 6u);
  EXPECT_EQ(ReplacedByTable::name(older), "");
  EXPECT_EQ(ReplacedByTable::name(newer), "STALE");
  // The completed run keeps the guard: no delete goes before the marks.
  EXPECT_FALSE(catalog.runGuard().try_acquire());
  analysis.finish(CatalogAnalysis::Marks::apply);
  EXPECT_EQ(ReplacedByTable::name(older), "DOC2");
  EXPECT_EQ(ReplacedByTable::by(older), newer);
  EXPECT_EQ(ReplacedByTable::name(newer), "");
  EXPECT_EQ(ReplacedByTable::name(old), "EZ2VX302");
  EXPECT_EQ(ReplacedByTable::by(old), nullptr);
  EXPECT_FALSE(jobs.recordsBusy());
  EXPECT_TRUE(catalog.runGuard().try_acquire());
  catalog.runGuard().release();
}

TEST_F(CatalogJobsTest, AnAnalysisIsRefusedWhileADeleteHoldsTheRecords)
{
  ACatalog &catalog = held({fileRecord("DOC1", "boo"), fileRecord("DOC2", "boo")});
  RecordJobs jobs(catalog);
  ASSERT_EQ(jobs.begin(Job::notebookDelete), Job::none);
  CatalogAnalysis analysis(catalog, jobs);
  EXPECT_EQ(analysis.begin(), Job::notebookDelete);
  EXPECT_EQ(jobs.running(Job::analysis), 0);
  analysis.finish(CatalogAnalysis::Marks::apply);  // nothing began: nothing ends
  EXPECT_EQ(jobs.running(Job::notebookDelete), 1);
  jobs.end(Job::notebookDelete);
  EXPECT_EQ(analysis.begin(), Job::none);
  analysis.finish(CatalogAnalysis::Marks::drop);
}

// A stop while a delete holds the guard ends the run without marks; the
// guard stays the delete's, and is free once it lets it go.
TEST_F(CatalogJobsTest, AStopWhileWaitingForADeleteEndsTheRunWithoutMarks)
{
  ACatalogFileObject *older = fileRecord("DOC1", "boo");
  ACatalog &catalog = held({older, fileRecord("DOC2", "boo")});
  RecordJobs jobs(catalog);
  CatalogAnalysis analysis(catalog, jobs);
  catalog.runGuard().acquire();  // as a running delete holds it
  ASSERT_EQ(analysis.begin(), Job::none);
  CatalogAnalysis::EndReport report;
  report.done = true;
  std::thread run([&] { report = analysis.run(nullptr); });
  analysis.requestStop();
  run.join();
  EXPECT_FALSE(report.done);
  analysis.finish(CatalogAnalysis::Marks::apply);
  EXPECT_EQ(ReplacedByTable::name(older), "");
  EXPECT_EQ(jobs.running(Job::analysis), 0);
  catalog.runGuard().release();
  EXPECT_TRUE(catalog.runGuard().try_acquire());
  catalog.runGuard().release();
}

// Exit drops the marks of a run it never applied, and the guard goes.
TEST_F(CatalogJobsTest, DroppedMarksChangeNothingAndFreeTheGuard)
{
  ACatalogFileObject *older = fileRecord("DOC1", "boo");
  ACatalog &catalog = held({older, fileRecord("DOC2", "boo")});
  RecordJobs jobs(catalog);
  CatalogAnalysis analysis(catalog, jobs);
  ASSERT_EQ(analysis.begin(), Job::none);
  ASSERT_TRUE(analysis.run(nullptr).done);
  analysis.finish(CatalogAnalysis::Marks::drop);
  EXPECT_EQ(ReplacedByTable::name(older), "");
  EXPECT_TRUE(catalog.runGuard().try_acquire());
  catalog.runGuard().release();
}

}  // namespace
