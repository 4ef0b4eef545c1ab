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

// Every pair of jobs, each way: the job running, the job starting, and
// whether the running one refuses it. Pairs that refuse one way only are
// held apart by other means (recordjobs.h says which).
TEST(RecordJobs, EveryPairOfJobsBothWays)
{
  constexpr Job nb = Job::notebookDelete, fv = Job::filesViewDelete, an = Job::analysis, ex = Job::exclusion,
                te = Job::titleEdit, se = Job::shelfSend;
  constexpr Job jobs[] = {nb, fv, an, ex, te, se};
  const char *names[] = {"", "notebook delete", "Files View delete", "analysis", "exclusion", "title edit", "send"};
  // refuses[running][starting], in the order of jobs.
  constexpr bool refuses[6][6] = {
      //          nb     fv     an     ex     te     se
      /* nb */ {true,  false, true,  true,  true,  false},  // fv: the delete gate; se: never started meanwhile
      /* fv */ {true,  false, true,  true,  true,  false},  // fv: the delete gate
      /* an */ {true,  false, true,  true,  false, false},  // fv: the run guard; te: titles are left alone
      /* ex */ {true,  false, true,  true,  false, false},  // fv: the delete gate; te: same thread
      /* te */ {true,  false, false, false, false, false},  // fv: the delete gate
      /* se */ {true,  false, false, true,  true,  false},  // an edit's send may put it back; sends queue
  };
  for (std::size_t r = 0; r < 6; ++r) {
    for (std::size_t s = 0; s < 6; ++s) {
      const Job running = jobs[r], starting = jobs[s];
      SCOPED_TRACE(std::string(names[static_cast<int>(starting)]) + " while " + names[static_cast<int>(running)] +
                   " runs");
      ACatalog catalog(nullptr, nullptr);
      RecordJobs table(catalog);
      ASSERT_EQ(table.begin(running), Job::none);
      const Job expected = refuses[r][s] ? running : Job::none;
      EXPECT_EQ(table.begin(starting), expected);
      // A refused job does not count as running.
      const int before = running == starting ? 1 : 0;
      EXPECT_EQ(table.running(starting), before + (expected == Job::none ? 1 : 0));
      table.end(running);
      if (expected == Job::none) table.end(starting);
      EXPECT_EQ(table.begin(starting), Job::none) << "once the other has ended";
    }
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
