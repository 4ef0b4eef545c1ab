#include "maintenance/cataloganalysis.h"

#include <chrono>
#include <functional>
#include <mutex>
#include <utility>

#include "platform/os/blockpool.h"
#include "repository/acatalog.h"

namespace kvt::maintenance {

CatalogAnalysis::~CatalogAnalysis()
{
  if (marksReady_.exchange(false)) catalog_.runGuard().release();
}

Job CatalogAnalysis::begin()
{
  const Job holder = jobs_.begin(Job::analysis);
  if (holder != Job::none) return holder;
  running_ = true;
  stop_ = false;
  return Job::none;
}

int CatalogAnalysis::loadExceptionList()
{
  if (exceptionListPending_) {
    exceptionList_ = readExceptionEntries();
    exceptionListPending_ = false;
  }
  return exceptionList_.empty() ? 0 : 1;
}

CatalogAnalysis::EndReport CatalogAnalysis::run(IWindow *progressOwner)
{
  EndReport report;
  // 50 ms: how soon a stop is seen while a delete holds the guard.
  while (!catalog_.runGuard().try_acquire_for(std::chrono::milliseconds(50)))
    if (stop_) return report;
  bool done = false;
  {
    std::vector<ACatalogBaseObject *> files;
    std::vector<ACatalogBaseObject *> shelves;
    unsigned long missing = 0;
    analysisRecords(catalog_, files, shelves, &missing);
    // Nothing else changes records while the guard is held but the window
    // thread's title edits, which leave names, types and levels alone.
    marks_.clear();
    const bool entries = loadExceptionList() != 0;
    // Each file and shelf record counts once, then each entry; a list longer
    // than the file records counts the records once more instead.
    const unsigned long fileCount = files.size() + missing;
    const unsigned long records = fileCount + shelves.size();
    const bool entryWalkCounted = exceptionList_.size() <= fileCount;
    const unsigned long total = !entries ? records : entryWalkCounted ? records + exceptionList_.size() : 2 * records;
    {
      ProgressCount progress(total, progressOwner);
      const auto counted = [&progress] { progress.advance(); };
      progress.setText("Analyzing Catalog ...");
      // Without an exception list the records' lists are not needed once
      // grouped: they go before the marks are made.
      done = entries ? replacedByMarks(files, marks_.files, &stop_, counted)
                     : replacedByMarks(std::move(files), marks_.files, &stop_, counted);
      progress.advance(missing);  // missing records are only counted
      done = done && (entries ? replacedByMarks(shelves, marks_.shelves, &stop_, counted)
                              : replacedByMarks(std::move(shelves), marks_.shelves, &stop_, counted));
      if (done && entries) {
        progress.setText("Comparing Catalog with Exception File ...");
        done = exceptionMarks(files, exceptionList_, marks_.names, &stop_,
                              entryWalkCounted ? std::function<void()>(counted) : nullptr) &&
               exceptionMarks(shelves, exceptionList_, marks_.names, &stop_);
        if (!entryWalkCounted) progress.advance(records);
      }
      progress.close();
      report.progress = progress.record();
    }
  }
  // The records' lists and the grouping, freed above on this thread, go
  // back to the system before the window thread makes the marks' blocks.
  kvt::os::releaseFreeHeapMemory();
  if (done) marksReady_ = true;
  else catalog_.runGuard().release();
  report.done = done;
  return report;
}

void CatalogAnalysis::finish(Marks marks)
{
  if (marksReady_.exchange(false)) {
    if (marks == Marks::apply) applyCatalogMarks(catalog_, marks_);
    catalog_.runGuard().release();
  }
  marks_.clear();
  if (running_) jobs_.end(Job::analysis);
  running_ = false;
}

}  // namespace kvt::maintenance
