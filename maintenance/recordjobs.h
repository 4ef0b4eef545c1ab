#pragma once
// RecordJobs: the maintenance windows' rule of one job at a time over one
// catalogue's records. The notebook and its Files Views ask this one object
// before a job starts; nothing else decides whether a job may run.
//
// begin(job) either counts the job as running (until end(job)) and gives
// Job::none, or refuses it and names the running job that holds the
// records. Which running jobs refuse which is one table (recordjobs.cpp),
// and it holds both ways: deletes (of either window), the analysis and an
// exclusion refuse one another; a title edit and the notebook's delete
// refuse each other. A send is part of the edit that started it (a
// refused send puts the edit back), so an exclusion counts as running
// until its send ends, and a running send refuses a new exclusion or
// title edit. Pairs that may run together: a title edit and the analysis
// (the analysis leaves titles alone); an exclusion and a title edit (both
// run to their end on the window's thread, never beside each other); two
// sends (they queue in turns and take the cache as it is at their turn).
// Held apart by other means than the table, and so refused one way only
// here: a send starts at the end of its edit, which it does not refuse;
// a Files View's delete is counted (its 1046 to its 1047 or 1051) but
// never refused by the table; the catalogue's delete gate keeps it
// apart from the notebook's delete, an exclusion and a title edit, which
// take the gate through holdDeleteGate, and the catalogue's run guard
// makes it wait for the analysis's marks. A send starts only at the end
// of an exclusion or a title edit, which a delete refuses, so it never
// starts beside the notebook's delete, while a running send refuses it.
//
// All members may be called from any thread.

#include <array>
#include <atomic>
#include <mutex>

class ACatalog;

namespace kvt::maintenance {

enum class Job { none, notebookDelete, filesViewDelete, analysis, exclusion, titleEdit, shelfSend };

class RecordJobs {
public:
  explicit RecordJobs(ACatalog &catalog) : catalog_(catalog) {}
  RecordJobs(const RecordJobs &) = delete;
  RecordJobs &operator=(const RecordJobs &) = delete;

  // Job::none when job may start (it then runs until end); else the
  // running job that refuses it.
  Job begin(Job job);
  // Ends one running job of this kind; an end without a begin does nothing.
  void end(Job job);
  int running(Job job) const { return running_[index(job)]; }
  // A delete (of either window) or the analysis runs: records may change
  // or go, so the commands that read or change records wait.
  bool recordsBusy() const;

  // The catalogue's delete gate: false, taking nothing, while another
  // window's delete holds it.
  bool holdDeleteGate();
  void releaseDeleteGate();
  // The delete a refused holdDeleteGate names: the notebook's while it
  // runs, else a Files View's.
  Job gateHolder() const;

  // The words a window shows for a refusal by holder.
  static const char *refusalText(Job holder);

private:
  static std::size_t index(Job job) { return static_cast<std::size_t>(job); }
  ACatalog &catalog_;
  // begin's look and count are one step.
  std::mutex mutex_;
  std::array<std::atomic<int>, 7> running_{};
};

}  // namespace kvt::maintenance
