// A driver of the real librarian program (kvtmgmtw), loaded into it through
// KVT_DRIVER by bench_maintenance: it acts in the program's own windows as
// a user does and reports what the user waits for, so that the bench
// measures the program itself (its display, its threads, its allocator
// settings), not a copy of its road.
//
// With KVT_DRIVE_RECORDS=n (the catalogue of the one definition in the list
// holds n file records, made as bench_maintenance makes them) and
// KVT_DRIVE_OPENS=k, it selects the definition, then k times clicks
// "Maintain the repository", waits until the notebook shows its three pages
// filled, the Shelves rows drawn and the status line settled (the object
// count shown, the ReplacedBy analysis ended), and closes the notebook.
// Each open prints one line on standard output:
//
//   open <k> rows_ms <ms> rows_cpu_ms <ms> settled_ms <ms> cpu_ms <ms> hwm_kb <kB> filled_ms <ms>
//        files_turn_ms <ms> files_hwm_kb <kB> filled_hwm_kb <kB> rows_hwm_kb <kB>
//
// from the click to the rows drawn and to the status settled, with the
// process's processor time over each span, its peak resident set (VmHWM)
// then, and from the click to the pages' counts right (before the paint);
// then the turn to the Files page until its rows are drawn and the peak
// after it; the peak when the counts were right and when the rows were
// drawn. After the close, once the main window is back:
//
//   closed <k> hwm_kb <kB>
//
// The last line is "done", or "failed <what>". The bench ends the program.
//
// Another catalogue (one a catalogue job made) is driven with
// KVT_DRIVE_COUNTS="<files> <missing> <shelves>", the pages' counts it
// gives, and KVT_DRIVE_ENTRY=<line> (1 unless given), its definition's
// line in the list box. KVT_DRIVE_FILES_TURN=0 leaves the Files page
// unturned (files_turn_ms and files_hwm_kb are then 0).
//
// KVT_DRIVE_JOB=1 (bench_catalog's KVT_BENCH_PROGRAM form) instead clicks
// "Create or re-create the catalog" once for the definition on line
// KVT_DRIVE_ENTRY, answers its "Catalog created" box, and prints
//
//   job_ms <ms>
//   job_cpu_ms <ms>
//   peak_kb <kB>
//
// from the click to the job's end (the time, and the processor time of
// all the program's threads), and the peak resident set then; it then
// closes the main window, which ends the program, and prints "done".
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>

#include "bench/processstatus.h"
#include "librarian/alibrarymainwindow.h"
#include "maintenance/mynotebook.h"
#include "maintenance/objectcount.h"
#include "platform/ui/icnrctl.h"
#include "platform/ui/icnrtest.h"
#include "platform/ui/icombobox.h"
#include "platform/ui/imessagebox.h"
#include "platform/ui/istatictext.h"
#include "platform/ui/uitest.h"
#include "repository/cachefill.h"

namespace {

constexpr unsigned long frameId = 15000;

long envNumber(const char *name)
{
  const char *value = std::getenv(name);
  return value ? std::atol(value) : 0;
}

void say(const std::string &line)
{
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

double msSince(std::chrono::steady_clock::time_point start)
{
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The pages' counts for n records as bench_maintenance makes them.
struct Expected {
  unsigned long files = 0, missing = 0, shelves = 0;
};
Expected expectedFor(long n)
{
  Expected e;
  for (long k = 0; k < n; ++k) {
    if (k % 10 == 0) ++e.shelves;
    if (k % 20 == 19) ++e.missing;
    else ++e.files;
  }
  return e;
}

// The counts KVT_DRIVE_COUNTS gives, else those of KVT_DRIVE_RECORDS.
bool expectedCounts(Expected &e)
{
  const char *counts = std::getenv("KVT_DRIVE_COUNTS");
  if (!counts) return e = expectedFor(envNumber("KVT_DRIVE_RECORDS")), true;
  return std::sscanf(counts, "%lu %lu %lu", &e.files, &e.missing, &e.shelves) == 3;
}

bool driveJob(long entry)
{
  namespace ut = kvt::uitest;
  ut::answerMessageBox(IMessageBox::ok, "Catalog created");
  auto *window = dynamic_cast<ALibraryMainWindow *>(ut::shownTopLevel(frameId, ALibraryMainWindow::defaultTitle()));
  if (!window) return say("failed the main window did not open"), false;
  ut::selectItem(*window->listBox(), static_cast<unsigned long>(entry));
  ut::settle();
  IWindow *create = ut::control(*window, frameId + ALibraryMainWindow::createTextId);
  if (!create || !window->selectedRepository()) return say("failed the definition could not be chosen"), false;
  const double cpuStart = kvt::bench::processCpuMs();
  const auto start = std::chrono::steady_clock::now();
  ut::mouseClick(*create);
  const bool ended = ut::waitUntil([window] {
    return ut::messageBoxShown("Catalog created") && !window->isJobRunning() && ut::isShown(*window);
  }, 600000);
  const double ms = msSince(start);
  const double cpuMs = kvt::bench::processCpuMs() - cpuStart;
  if (!ended) return say("failed the job did not end with its \"Catalog created\" box"), false;
  char line[120];
  std::snprintf(line, sizeof line, "job_ms %.3f\njob_cpu_ms %.3f\npeak_kb %ld", ms, cpuMs,
                kvt::bench::processStatusField("VmHWM"));
  say(line);
  // The copies for the cache, made after the box, are left to end as in a
  // librarian that goes on running: the next job finds them.
  kvt::catalog::waitForCacheFills();
  ut::pressCloseBox(*window);
  say("done");
  return true;
}

bool drive()
{
  namespace ut = kvt::uitest;
  const long opens = envNumber("KVT_DRIVE_OPENS");
  const long entry = std::getenv("KVT_DRIVE_ENTRY") ? envNumber("KVT_DRIVE_ENTRY") : 1;
  const bool filesTurn = !std::getenv("KVT_DRIVE_FILES_TURN") || envNumber("KVT_DRIVE_FILES_TURN") != 0;
  Expected e;
  if (!expectedCounts(e)) return say("failed KVT_DRIVE_COUNTS is not three numbers"), false;
  auto *window = dynamic_cast<ALibraryMainWindow *>(ut::shownTopLevel(frameId, ALibraryMainWindow::defaultTitle()));
  if (!window) return say("failed the main window did not open"), false;
  ut::selectItem(*window->listBox(), static_cast<unsigned long>(entry));
  ut::settle();
  const long idleThreads = kvt::bench::processStatusField("Threads");
  for (long k = 1; k <= opens; ++k) {
    if (!ut::waitUntil([&] { return ut::isShown(*window) && !window->isJobRunning(); }))
      return say("failed the main window did not come back"), false;
    // As a user clicks again: not within the moment the last job's threads
    // take to end once the main window is back (up to 2 s, a user's pause).
    ut::waitUntil([&] { return kvt::bench::processStatusField("Threads") <= idleThreads; }, 2000);
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = kvt::bench::processCpuMs();
    ut::mouseClick(*ut::control(*window, frameId + ALibraryMainWindow::maintainTextId));
    MyNoteBook *notebook = nullptr;
    // Filled: the counts, and the fill's record kept once the containers'
    // refresh is on again (where the in-process road stops its clock);
    // drawn: the Shelves page painted holding them.
    const bool filled = ut::waitUntil([&] {
      if (!notebook)
        notebook = dynamic_cast<MyNoteBook *>(ut::shownTopLevel(frameId, MyNoteBook::defaultTitle(), 0));
      return notebook && notebook->pageCount(2) == e.files &&
             notebook->pageCount(3) == e.missing &&
             notebook->shelvesContainer()->objectCount() == e.shelves && notebook->fillProgress().total > 0;
    });
    const double filledMs = msSince(start);
    const long filledHwmKb = kvt::bench::processStatusField("VmHWM");
    const bool drawn =
        filled && ut::waitUntil([&] { return ut::rowsAtLastDraw(*notebook->shelvesContainer()) == e.shelves; });
    const double rowsMs = msSince(start);
    const double rowsCpuMs = kvt::bench::processCpuMs() - cpuStart;
    const long rowsHwmKb = kvt::bench::processStatusField("VmHWM");
    if (!drawn) return say("failed the notebook did not show its pages filled"), false;
    // Settled: the analysis that follows the fill has ended and the status
    // line shows what it shows after it.
    const IString count = kvt::maintenance::objectCountWords(e.shelves);
    const bool settled = ut::waitUntil([&] {
      return notebook->analysesEnded() >= 1 && !notebook->analysisRunning() && notebook->countsEnded() >= 1 &&
             ut::shownText(*notebook->statusText()).length() == 0 &&
             ut::shownText(*ut::control(*notebook, MyNoteBook::objectCountId)) == count;
    });
    const double settledMs = msSince(start);
    const double cpuMs = kvt::bench::processCpuMs() - cpuStart;
    if (!settled) return say("failed the status line did not settle"), false;
    const long openHwmKb = kvt::bench::processStatusField("VmHWM");
    // The user turns to the Files page: its rows are made then, and drawn.
    double turnMs = 0;
    long filesHwmKb = 0;
    if (filesTurn) {
      const auto turn = std::chrono::steady_clock::now();
      notebook->notebook()->turnToPage(notebook->page(2));
      const bool turned = ut::waitUntil([&] {
        return notebook->filesContainer()->objectCount() == e.files &&
               ut::rowsAtLastDraw(*notebook->filesContainer()) == e.files;
      });
      turnMs = msSince(turn);
      if (!turned) return say("failed the Files page did not show its rows"), false;
      filesHwmKb = kvt::bench::processStatusField("VmHWM");
    }
    char line[400];
    std::snprintf(line, sizeof line,
                  "open %ld rows_ms %.0f rows_cpu_ms %.0f settled_ms %.0f cpu_ms %.0f hwm_kb %ld filled_ms %.0f "
                  "files_turn_ms %.0f files_hwm_kb %ld filled_hwm_kb %ld rows_hwm_kb %ld",
                  k, rowsMs, rowsCpuMs, settledMs, cpuMs, openHwmKb, filledMs, turnMs, filesHwmKb, filledHwmKb,
                  rowsHwmKb);
    say(line);
    notebook->close();
    if (!ut::waitUntil([&] { return ut::isShown(*window) && !window->isJobRunning(); }))
      return say("failed the main window did not come back"), false;
    say("closed " + std::to_string(k) + " hwm_kb " + std::to_string(kvt::bench::processStatusField("VmHWM")));
  }
  say("done");
  return true;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void kvtDriveProgram()
{
  // A message box nobody scripted is a failure of the run, answered at once.
  kvt::uitest::enableScripts([](const std::string &box) { say("failed unexpected " + box); });
  if (envNumber("KVT_DRIVE_JOB") == 1)
    driveJob(std::getenv("KVT_DRIVE_ENTRY") ? envNumber("KVT_DRIVE_ENTRY") : 1);
  else
    drive();
}
