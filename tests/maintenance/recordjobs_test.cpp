// The maintenance windows' rule of one job at a time, without a window:
// which running job refuses which, and the name a refusal gives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "maintenance/recordjobs.h"
#include "repository/acatalog.h"

namespace {

using kvt::maintenance::Job;
using kvt::maintenance::RecordJobs;

TEST(RecordJobs, AJobStartedWhileAnotherHoldsTheRecordsIsRefusedAndNamed)
{
  struct Case {
    const char *name;
    Job running;
    Job starting;
    Job refusedBy;  // Job::none: it starts
  };
  const Case cases[] = {
      {"a delete while the analysis runs", Job::analysis, Job::notebookDelete, Job::analysis},
      {"a delete while a shelf is sent", Job::shelfSend, Job::notebookDelete, Job::shelfSend},
      {"a delete while a Files View deletes", Job::filesViewDelete, Job::notebookDelete, Job::filesViewDelete},
      {"the analysis while the notebook deletes", Job::notebookDelete, Job::analysis, Job::notebookDelete},
      {"a second analysis", Job::analysis, Job::analysis, Job::analysis},
      {"an exclusion while a Files View deletes", Job::filesViewDelete, Job::exclusion, Job::filesViewDelete},
      {"an exclusion while the analysis runs", Job::analysis, Job::exclusion, Job::analysis},
      {"a title edit while the notebook deletes", Job::notebookDelete, Job::titleEdit, Job::notebookDelete},
      // The analysis leaves titles alone; sends queue in turns.
      {"a title edit while the analysis runs", Job::analysis, Job::titleEdit, Job::none},
      {"an exclusion while a shelf is sent", Job::shelfSend, Job::exclusion, Job::none},
      {"a second send", Job::shelfSend, Job::shelfSend, Job::none},
      // A Files View's delete is held off by the delete gate, not here.
      {"a Files View delete while the analysis runs", Job::analysis, Job::filesViewDelete, Job::none},
  };
  ACatalog catalog(nullptr, nullptr);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    RecordJobs jobs(catalog);
    ASSERT_EQ(jobs.begin(c.running), Job::none);
    EXPECT_EQ(jobs.begin(c.starting), c.refusedBy);
    // A refused job does not count as running.
    const int before = c.running == c.starting ? 1 : 0;
    EXPECT_EQ(jobs.running(c.starting), before + (c.refusedBy == Job::none ? 1 : 0));
    jobs.end(c.running);
    if (c.refusedBy == Job::none) jobs.end(c.starting);
    EXPECT_EQ(jobs.begin(c.starting), Job::none) << "once the other has ended";
  }
}

TEST(RecordJobs, RefusalsNameTheJobThatHoldsTheRecords)
{
  EXPECT_STREQ(RecordJobs::refusalText(Job::notebookDelete), "Delete Process is still running");
  EXPECT_STREQ(RecordJobs::refusalText(Job::filesViewDelete), "Delete Process is still running");
  EXPECT_STREQ(RecordJobs::refusalText(Job::shelfSend),
               "Ftp Process is still running for Edit Title/Exclude from Shelf operation");
  EXPECT_STREQ(RecordJobs::refusalText(Job::analysis), "The ReplacedBy analysis is still running");
}

TEST(RecordJobs, RecordsAreBusyWhileADeleteOrTheAnalysisRunsAndEndsCountDown)
{
  ACatalog catalog(nullptr, nullptr);
  RecordJobs jobs(catalog);
  EXPECT_FALSE(jobs.recordsBusy());
  ASSERT_EQ(jobs.begin(Job::shelfSend), Job::none);
  EXPECT_FALSE(jobs.recordsBusy());
  // Two Files Views' deletes, counted one by one.
  ASSERT_EQ(jobs.begin(Job::filesViewDelete), Job::none);
  ASSERT_EQ(jobs.begin(Job::filesViewDelete), Job::none);
  EXPECT_TRUE(jobs.recordsBusy());
  jobs.end(Job::filesViewDelete);
  EXPECT_TRUE(jobs.recordsBusy());
  jobs.end(Job::filesViewDelete);
  jobs.end(Job::filesViewDelete);  // an end too many changes nothing
  EXPECT_EQ(jobs.running(Job::filesViewDelete), 0);
  EXPECT_FALSE(jobs.recordsBusy());
  jobs.end(Job::shelfSend);
  EXPECT_EQ(jobs.begin(Job::notebookDelete), Job::none);
  EXPECT_TRUE(jobs.recordsBusy());
}

// The delete gate is the catalogue's: two rules over one catalogue (a
// Files View without a notebook keeps its own) still exclude each other.
TEST(RecordJobs, TheDeleteGateIsTheCataloguesOwn)
{
  ACatalog catalog(nullptr, nullptr);
  RecordJobs notebook(catalog);
  RecordJobs alone(catalog);
  ASSERT_TRUE(notebook.holdDeleteGate());
  EXPECT_NE(catalog.deleteInProgress(), 0);
  EXPECT_FALSE(alone.holdDeleteGate());
  EXPECT_FALSE(notebook.holdDeleteGate());
  notebook.releaseDeleteGate();
  EXPECT_TRUE(alone.holdDeleteGate());
  alone.releaseDeleteGate();
  EXPECT_EQ(catalog.deleteInProgress(), 0);
}

}  // namespace
