#pragma once
// CatalogAnalysis: the notebook's ReplacedBy analysis of its catalogue and
// the comparison with the master exception list, apart from the window.
//
// begin, on the window's thread, asks RecordJobs: refused (the running job
// named) while a delete or another analysis holds the records; else the
// analysis runs until finish. run, on the analysis thread, waits for the
// catalogue's run guard (a delete holds it), takes the records, works out
// their marks and gives its end report; a completed run keeps the guard so
// that no delete changes the records before finish, on the window's
// thread, applies the marks (or drops them, when Exit stopped the
// notebook) and lets the guard go. requestStop ends a run at its next
// record, or its wait for the guard.
//
// The master exception list is read at the first run and kept.

#include <atomic>
#include <memory>
#include <vector>

#include "maintenance/catalogmarks.h"
#include "maintenance/progresscount.h"
#include "maintenance/recordjobs.h"
#include "maintenance/replacedbytable.h"

class ACatalog;
class IWindow;

namespace kvt::maintenance {

class CatalogAnalysis {
public:
  struct EndReport {
    // The marks were worked out to the end (not stopped).
    bool done = false;
    // What the progress window showed.
    ProgressRecord progress;
  };
  enum class Marks { apply, drop };

  CatalogAnalysis(ACatalog &catalog, RecordJobs &jobs)
      : catalog_(catalog), jobs_(jobs), replacedBy_(ReplacedByTable::of(catalog))
  {
  }
  // A completed run that was never finished lets the guard go.
  ~CatalogAnalysis();
  CatalogAnalysis(const CatalogAnalysis &) = delete;
  CatalogAnalysis &operator=(const CatalogAnalysis &) = delete;

  Job begin();
  // progressOwner: the window a progress window (above 20 items) stands over.
  EndReport run(IWindow *progressOwner);
  void requestStop() { stop_ = true; }
  void finish(Marks marks);
  // Reads the master exception list once; 1 when it has entries.
  int loadExceptionList();

private:
  ACatalog &catalog_;
  RecordJobs &jobs_;
  std::atomic<bool> stop_{false};
  bool running_ = false;
  // Set by a completed run, which then holds the run guard until finish.
  std::atomic<bool> marksReady_{false};
  CatalogMarks marks_;
  // Where the marks go; held for as long as the notebook shows them.
  std::shared_ptr<ReplacedByTable> replacedBy_;
  std::vector<ExceptionEntry> exceptionList_;
  bool exceptionListPending_ = true;
};

}  // namespace kvt::maintenance
