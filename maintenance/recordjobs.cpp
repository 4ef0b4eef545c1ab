#include "maintenance/recordjobs.h"


#include "repository/acatalog.h"

namespace kvt::maintenance {

namespace {

constexpr unsigned bit(Job job) { return 1u << static_cast<unsigned>(job); }

// Which running jobs refuse a job that asks to start. Every pair refuses
// both ways, except where the header says why one way is enough.
unsigned refusedBy(Job job)
{
  const unsigned deletes = bit(Job::notebookDelete) | bit(Job::filesViewDelete);
  switch (job) {
  case Job::notebookDelete:
    return deletes | bit(Job::analysis) | bit(Job::shelfSend) | bit(Job::exclusion) | bit(Job::titleEdit);
  case Job::analysis:
    return deletes | bit(Job::analysis) | bit(Job::exclusion);
  // A running send may still put its edit back: no edit starts beside it.
  case Job::exclusion:
    return deletes | bit(Job::analysis) | bit(Job::exclusion) | bit(Job::shelfSend);
  case Job::titleEdit:
    return deletes | bit(Job::shelfSend);
  default:
    // A Files View's delete is held off by the delete gate and the run
    // guard; sends queue.
    return 0;
  }
}

// The order in which a refusal names one of several running jobs.
constexpr Job namedFirst[] = {Job::notebookDelete, Job::filesViewDelete, Job::analysis, Job::exclusion,
                              Job::titleEdit, Job::shelfSend};

}  // namespace

Job RecordJobs::begin(Job job)
{
  std::lock_guard<std::mutex> lock(mutex_);
  const unsigned refusers = refusedBy(job);
  for (Job holder : namedFirst)
    if ((refusers & bit(holder)) && running(holder) > 0) return holder;
  if (job != Job::none) ++running_[index(job)];
  return Job::none;
}

void RecordJobs::end(Job job)
{
  std::lock_guard<std::mutex> lock(mutex_);
  if (job != Job::none && running_[index(job)] > 0) --running_[index(job)];
}

bool RecordJobs::recordsBusy() const
{
  return running(Job::notebookDelete) > 0 || running(Job::filesViewDelete) > 0 || running(Job::analysis) > 0;
}

bool RecordJobs::holdDeleteGate() { return catalog_.beginDeleteJob(); }

void RecordJobs::releaseDeleteGate() { catalog_.endDeleteJob(); }

Job RecordJobs::gateHolder() const
{
  return running(Job::notebookDelete) > 0 ? Job::notebookDelete : Job::filesViewDelete;
}

const char *RecordJobs::refusalText(Job holder)
{
  switch (holder) {
  case Job::notebookDelete:
  case Job::filesViewDelete:
    return "Delete Process is still running";
  case Job::analysis:
    return "The ReplacedBy analysis is still running";
  case Job::shelfSend:
    return "Ftp Process is still running for Edit Title/Exclude from Shelf operation";
  case Job::exclusion:
    return "Exclude from Shelf is still running";
  case Job::titleEdit:
    return "Edit Title is still running";
  default:
    return "";
  }
}

}  // namespace kvt::maintenance
