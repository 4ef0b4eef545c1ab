// The maintenance notebook as a user opens it: the catalogue file read and
// the three pages filled and shown, for catalogues of 10,000, 100,000 and
// 300,000 file records (a tenth of them shelf files with their shelves,
// each shelf listing the nine records after its own, every twentieth record
// missing from its shelf), with the peak resident memory of a fresh process
// that does the same. Then the ReplacedBy analysis with and without 1,000
// exception entries, and a Files View on every shelf of a catalogue of
// 100,000 records filled, then sorted by title, by replaced and by reference
// count, each from the command to the result shown. Last, the road a user
// takes: the librarian's main window, its definition selected and "Maintain
// the repository" clicked, until the notebook shows its three pages filled
// and the window system has taken every row (the first open reads the
// file, later ones find the catalogue the librarian keeps), with the peak
// memory of a fresh process that does it.
//
// Every benchmark checks what it timed (records on each page, rows, marks)
// and the program exits with status 1 when a check fails. KVT_BENCH_SHORT=1
// runs a short form (2,000 records, one round) for ctest.
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <algorithm>
#include <csignal>
#include <memory>
#include <string>
#include <vector>

#include "bench/benchcheck.h"
#include "bench/processstatus.h"
#include "foundation/aprofileobject.h"
#include "librarian/alibrarymainwindow.h"
#include "maintenance/catalogmarks.h"
#include "maintenance/replacedbytable.h"
#include "maintenance/mchildwin.h"
#include "maintenance/mynotebook.h"
#include "maintenance/replacedby.h"
#include "platform/os/ithread.h"
#include "platform/ui/icombobox.h"
#include "platform/ui/imenu.h"
#include "platform/ui/uitest.h"
#include "repository/acatalog.h"
#include "repository/acatalogfileobject.h"
#include "repository/acataloggroupobject.h"
#include "repository/arepository.h"
#include "repository/catalogfile.h"
#include "support/tempdir.h"
#include "windowbenchmarks.h"

extern char **environ;

namespace {

using kvt::bench::check;
using kvt::bench::checkEqual;

const long viewRecords = kvt::bench::sized(100000L, 2000L);
const int timedRounds = kvt::bench::rounds(5);

// What the pages must show for a catalogue of n file records.
struct Expected {
  long files = 0;    // Files page: every file record not missing
  long missing = 0;  // Missing page
  long shelves = 0;  // Shelves page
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

// Records as described at the top; every twentieth record is a placeholder
// missing from the shelf before it. The marks are those of an analysis,
// kept in the table given, which the caller holds while it shows them.
std::unique_ptr<ACatalog> makeCatalog(ARepository &repository, long n, bool marked,
                                      std::shared_ptr<kvt::maintenance::ReplacedByTable> *marksTable = nullptr)
{
  auto catalog = std::make_unique<ACatalog>(&repository, nullptr);
  catalog->setCurrentKey(ACatalog::nameTypeKey);
  ACatalogGroupObject *lastShelf = nullptr;
  char name[32];
  char title[32];
  for (long k = 0; k < n; ++k) {
    const bool shelf = k % 10 == 0;
    std::snprintf(name, sizeof name, "B%06ld%c", k / 4, "1239"[k % 4]);
    std::snprintf(title, sizeof title, "Title %ld", (k * 7919) % n);
    const char *type = shelf ? "BKS" : "BOO";
    auto *file = new ACatalogFileObject(name, type, type, std::string(name) + "." + type, title, IDate(2460000UL),
                                        IDate(2460000UL), nullptr, nullptr);
    file->setKeyField(ACatalog::keyFor(file, ACatalog::nameTypeKey));
    catalog->fileObjectsSet()->add(file);
    if (shelf) {
      auto *group = new ACatalogGroupObject(file);
      file->setGroupObjectPtr(group);
      group->setKeyField(ACatalog::keyFor(group, ACatalog::nameTypeKey));
      catalog->groupObjectsSet()->add(group);
      lastShelf = group;
    } else if (k % 20 == 19) {
      file->setMissingFromGroup(lastShelf);
      file->setShelfFileName(lastShelf);
      file->setShelfTitle(lastShelf);
      lastShelf->missingFileObjectsSet()->add(file);
    } else {
      file->incrementReferenceCount();
      lastShelf->fileObjectsSet()->add(file);
    }
  }
  if (marked) {
    std::vector<ACatalogBaseObject *> files;
    std::vector<ACatalogBaseObject *> groups;
    kvt::maintenance::analysisRecords(*catalog, files, groups);
    kvt::maintenance::CatalogMarks marks;
    kvt::maintenance::catalogMarks(files, groups, {}, marks, nullptr);
    if (marksTable) *marksTable = kvt::maintenance::ReplacedByTable::of(*catalog);
    kvt::maintenance::applyCatalogMarks(*catalog, marks);
  }
  return catalog;
}

// A profile whose work directory holds one catalogue file per size, each
// the catalogue of its own repository ("Bench <n>").
class Setup {
public:
  // dir empty: a temporary directory of the bench's own.
  explicit Setup(const std::filesystem::path &dir = {})
  {
    if (dir.empty()) {
      temp_ = std::make_unique<kvt::test::TempDir>();
      base_ = temp_->path();
    } else {
      base_ = dir;
    }
    setenv("KVT_PROFILE_DIR", (base_ / "profiles").c_str(), 1);
    setenv("XDG_DATA_HOME", (base_ / "data").c_str(), 1);
    std::filesystem::create_directories(base_ / "work");
    std::filesystem::create_directories(base_ / "temp");
    profile_ = std::make_unique<AProfileObject>(std::vector<IString>{"bench"});
    profile_->workDirectory = AVaskDirectory((base_ / "work").string());
    profile_->tempDirectory = AVaskDirectory((base_ / "temp").string());
    vaskProfile = profile_.get();
  }
  ~Setup() { vaskProfile = nullptr; }
  const std::filesystem::path &base() const { return base_; }

  // The repository of catalogues of n records; the file written once.
  ARepository &repository(long n)
  {
    auto &slot = repositories_[n];
    if (slot) return *slot;
    slot = std::make_unique<ARepository>();
    slot->setTitle(IString("Bench ") + IString(n));
    slot->setHostType(ARepository::PC);
    slot->setAccessMethod(ARepository::LOCAL);
    if (!std::filesystem::exists(slot->catalogFilename().str())) {
      auto catalog = makeCatalog(*slot, n, false);
      check(kvt::catalog::CatalogFile(*catalog).write(1) == 0,
            "the catalogue of " + std::to_string(n) + " records could not be written");
    }
    return *slot;
  }

private:
  std::unique_ptr<kvt::test::TempDir> temp_;
  std::filesystem::path base_;
  std::unique_ptr<AProfileObject> profile_;
  std::map<long, std::unique_ptr<ARepository>> repositories_;
};

Setup &setup()
{
  static Setup s;
  return s;
}

// The notebook made and shown as the entry does, its catalogue read from
// the file; null when the read failed.
MyNoteBook *openNotebook(ARepository &repository)
{
  auto *notebook = new MyNoteBook(&repository, nullptr, 15000, IWindow::desktopWindow(), nullptr,
                                  MyNoteBook::defaultFramingSpec(), IFrameWindow::defaultStyle(),
                                  MyNoteBook::defaultTitle());
  if (notebook->readFailed()) {
    delete notebook;
    return nullptr;
  }
  notebook->initializePart();
  notebook->show();
  kvt::uitest::settle();
  return notebook;
}

void closeNotebook(ARepository &repository, MyNoteBook *notebook)
{
  delete notebook;
  kvt::uitest::settle();
  delete repository.catalog();
  repository.setCatalog(nullptr);
}

// The three pages against what the catalogue holds; an empty text when
// they agree.
std::string pagesDiffer(MyNoteBook &notebook, long n)
{
  const Expected e = expectedFor(n);
  const struct {
    const char *page;
    unsigned long got;
    long expected;
  } pages[] = {{"Files", notebook.pageCount(2), e.files},
               {"Missing", notebook.pageCount(3), e.missing},
               {"Shelves", notebook.pageCount(1), e.shelves}};
  for (const auto &p : pages)
    if (static_cast<long>(p.got) != p.expected)
      return std::string(p.page) + " page of " + std::to_string(n) + " records holds " + std::to_string(p.got) +
             " objects, expected " + std::to_string(p.expected);
  return {};
}

// A fresh process of this program opens the notebook on the catalogue of n
// records (already written under dir), from the file or (--peak-librarian)
// from the librarian's main window, and prints its peak resident memory in
// kB (the librarian's road: once the analysis after the fill has ended, as
// the program's driver reads it); -1 when it failed.
long childPeakKb(long n, const std::filesystem::path &dir, const char *mode = "--peak-child")
{
  int pipeEnds[2];
  if (::pipe(pipeEnds) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
  posix_spawn_file_actions_addclose(&actions, pipeEnds[1]);
  const std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
  const std::string count = std::to_string(n);
  const std::string where = dir.string();
  char *args[] = {const_cast<char *>(exe.c_str()), const_cast<char *>(mode), const_cast<char *>(count.c_str()),
                  const_cast<char *>(where.c_str()), nullptr};
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, exe.c_str(), &actions, nullptr, args, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeEnds[1]);
  std::string out;
  char buffer[256];
  ssize_t got;
  while (spawned == 0 && (got = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0) out.append(buffer, got);
  ::close(pipeEnds[0]);
  if (spawned != 0) return -1;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  const auto at = out.find("peak_kb ");
  return at == std::string::npos ? -1 : std::atol(out.c_str() + at + 8);
}

// The whole road, from the notebook's construction (the file read) to the
// three pages filled and shown; checked page by page.
void BM_OpenFromFile(benchmark::State &state)
{
  const long n = state.range(0);
  ARepository &repository = setup().repository(n);
  std::vector<double> ms;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    MyNoteBook *notebook = openNotebook(repository);
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    state.PauseTiming();
    if (!check(state, notebook != nullptr, "the catalogue of " + std::to_string(n) + " records was not read")) break;
    const std::string differ = pagesDiffer(*notebook, n);
    closeNotebook(repository, notebook);
    if (!check(state, differ.empty(), differ)) break;
    state.ResumeTiming();
  }
  state.counters["first_ms"] = ms.empty() ? 0 : ms.front();
  state.counters["median_ms"] = kvt::bench::median(ms);
  const long peak = childPeakKb(n, setup().base());
  if (check(state, peak > 0, "the process opening " + std::to_string(n) + " records failed"))
    state.counters["peak_rss_MB"] = static_cast<double>(peak) / 1024.0;
}
BENCHMARK(BM_OpenFromFile)
    ->Apply([](benchmark::internal::Benchmark *b) {
      for (long n : kvt::bench::shortRun() ? std::vector<long>{2000} : std::vector<long>{10000, 100000, 300000})
        b->Arg(n);
    })
    ->Unit(benchmark::kMillisecond)
    ->Iterations(timedRounds);

struct ViewCatalogue {
  ARepository repository;
  std::unique_ptr<ACatalog> catalog;
  // The catalogue's marks; goes before the catalogue.
  std::shared_ptr<kvt::maintenance::ReplacedByTable> marks;
  std::vector<ACatalogBaseObject *> files;
  std::vector<ACatalogBaseObject *> groups;
  ACatalogGroupObjectsSet shelves{static_cast<unsigned long>(viewRecords / 10)};
  unsigned long rows = 0;  // a Files View of every shelf: present files and shelf files

  ViewCatalogue()
  {
    repository.setTitle("Views");
    repository.setHostType(ARepository::PC);
    repository.setAccessMethod(ARepository::LOCAL);
    catalog = makeCatalog(repository, viewRecords, true, &marks);
    kvt::maintenance::analysisRecords(*catalog, files, groups);
    ACatalogGroupObjectsSet::Cursor cursor(*catalog->groupObjectsSet());
    for (cursor.setToFirst(); cursor.isValid(); cursor.setToNext()) {
      shelves.add(cursor.element());
      rows += cursor.element()->fileObjectsSet()->numberOfElements() + 1;  // and its own record
    }
    repository.setCatalog(catalog.get());
  }
  ~ViewCatalogue() { repository.setCatalog(nullptr); }
};

ViewCatalogue &viewCatalogue()
{
  static ViewCatalogue c;
  return c;
}

void BM_ReplacedByAnalysis(benchmark::State &state)
{
  ViewCatalogue &c = viewCatalogue();
  std::vector<kvt::maintenance::ExceptionEntry> entries;
  char name[32], word[32];
  for (int k = 0; k < state.range(0); ++k) {
    std::snprintf(name, sizeof name, "B%06d9.BOO", k * 7);
    std::snprintf(word, sizeof word, "B%06d1.BOO", k * 7 + 3);
    entries.push_back({name, word});
  }
  std::size_t found = 0;
  for (auto _ : state) {
    std::vector<kvt::maintenance::Mark> marks;
    std::vector<kvt::maintenance::NameMark> named;
    kvt::maintenance::replacedByMarks(c.files, marks);
    kvt::maintenance::replacedByMarks(c.groups, marks);
    if (!entries.empty()) {
      kvt::maintenance::exceptionMarks(c.files, entries, named);
      kvt::maintenance::exceptionMarks(c.groups, entries, named);
    }
    benchmark::DoNotOptimize(marks.data());
    found = marks.size() + named.size();
  }
  state.counters["marks"] = static_cast<double>(found);
  // Levels 1, 2 and 3 of each stub are replaced by a later one.
  check(state, found >= static_cast<std::size_t>(c.files.size() / 2), "the analysis found too few marks");
}
BENCHMARK(BM_ReplacedByAnalysis)->Arg(0)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(timedRounds);

mChildWin *makeFilesView(ViewCatalogue &c)
{
  return new mChildWin(&c.shelves, c.catalog.get(), nullptr, nullptr, 15000, IWindow::desktopWindow(),
                       mChildWin::defaultFramingSpec(), IFrameWindow::defaultStyle(),
                       mChildWin::defaultTitle().str().c_str());
}

void BM_FilesViewFill(benchmark::State &state)
{
  ViewCatalogue &c = viewCatalogue();
  std::vector<double> ms;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    mChildWin *view = makeFilesView(c);
    view->show();
    kvt::uitest::settle();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    state.PauseTiming();
    const unsigned long rows = view->container()->objectCount();
    delete view;
    kvt::uitest::settle();
    if (!checkEqual(state, rows, c.rows, "rows of the Files View")) break;
    state.ResumeTiming();
  }
  state.counters["rows"] = static_cast<double>(c.rows);
  state.counters["median_ms"] = kvt::bench::median(ms);
}
BENCHMARK(BM_FilesViewFill)->Unit(benchmark::kMillisecond)->Iterations(timedRounds);

// The Sort command chosen as the user would, until the sorted rows show.
bool sortOnce(mChildWin &view, mChildWin::ItemOffset offset)
{
  const unsigned long before = view.sortsEnded();
  kvt::uitest::chooseMenuItem(view, view.itemId(offset));
  const bool ended = kvt::uitest::waitUntil([&] { return view.sortsEnded() > before; }, 60000);
  kvt::uitest::settle();
  return ended;
}

// The rows' order differs from the last one (a sort by a key unrelated to
// the file name moves rows).
void BM_FilesViewSort(benchmark::State &state)
{
  ViewCatalogue &c = viewCatalogue();
  const auto offset = static_cast<mChildWin::ItemOffset>(state.range(0));
  mChildWin *view = makeFilesView(c);
  view->initializePart();
  view->show();
  kvt::uitest::settle();
  double sortedMs = 0;
  std::vector<double> ms;
  for (auto _ : state) {
    state.PauseTiming();
    if (!check(state, sortOnce(*view, mChildWin::sortFileNameOffset), "the sort by file name did not end")) break;
    const std::vector<ICnrObj *> byName = view->container()->objects();
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    const unsigned long before = view->sortsEnded();
    kvt::uitest::chooseMenuItem(*view, view->itemId(offset));
    const bool ended = kvt::uitest::waitUntil([&] { return view->sortsEnded() > before; }, 60000);
    sortedMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    kvt::uitest::settle();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    state.PauseTiming();
    const std::vector<ICnrObj *> sorted = view->container()->objects();
    state.ResumeTiming();
    if (!check(state, ended, "the sort did not end")) break;
    if (!checkEqual(state, static_cast<unsigned long>(sorted.size()), c.rows, "rows after the sort")) break;
    if (!check(state, sorted != byName, "the sort left the rows in file name order")) break;
  }
  // The part until the records are in order, before the view shows them.
  state.counters["sorted_ms"] = sortedMs / static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
  state.counters["median_ms"] = kvt::bench::median(ms);
  delete view;
  kvt::uitest::settle();
}
BENCHMARK(BM_FilesViewSort)
    ->ArgName("title")->Arg(mChildWin::sortTitleOffset)
    ->Unit(benchmark::kMillisecond)->Iterations(timedRounds);
BENCHMARK(BM_FilesViewSort)
    ->ArgName("replaced")->Arg(mChildWin::sortReplacedOffset)
    ->Unit(benchmark::kMillisecond)->Iterations(timedRounds);
BENCHMARK(BM_FilesViewSort)
    ->ArgName("referenceCount")->Arg(mChildWin::sortReferenceCountOffset)
    ->Unit(benchmark::kMillisecond)->Iterations(timedRounds);

// The road a user takes: the librarian's main window on its own thread,
// its list file defining one repository whose catalogue holds n records;
// "Maintain the repository" clicked, until the notebook is shown with its
// three pages filled. The notebook is then closed as the user closes it and
// the main window comes back.
class LibrarianRoad {
public:
  // A work directory that already holds the list file is used as it is.
  explicit LibrarianRoad(long n) : n_(n)
  {
    if (std::filesystem::exists(std::filesystem::path(vaskProfile->workDirectory.text().str()) / "Repository.fil"))
      ok_ = true;
    else
      ok_ = prepare();
    if (ok_) start();
  }
  ~LibrarianRoad()
  {
    if (ALibraryMainWindow *w = window_.load()) w->close();
    thread_.waitFor(kvt::uitest::eventDeadlineMs);
  }
  bool ok() const { return ok_; }

  // Clicks the action; the shown notebook once its pages are filled and the
  // window system has taken every row (a round on the window system's
  // thread after the counts), or null.
  MyNoteBook *openNotebook()
  {
    kvt::uitest::mouseClick(*kvt::uitest::control(*window_.load(), frameId + ALibraryMainWindow::maintainTextId));
    MyNoteBook *notebook = nullptr;
    const Expected e = expectedFor(n_);
    kvt::uitest::waitUntil([&] {
      if (!notebook)
        notebook = dynamic_cast<MyNoteBook *>(kvt::uitest::shownTopLevel(frameId, MyNoteBook::defaultTitle(), 0));
      // The fill's record is kept once its containers' refresh is on again.
      return notebook && static_cast<long>(notebook->pageCount(3)) == e.missing &&
             static_cast<long>(notebook->pageCount(2)) == e.files &&
             static_cast<long>(notebook->shelvesContainer()->objectCount()) == e.shelves &&
             notebook->fillProgress().total > 0;
    });
    kvt::uitest::settle();
    return notebook;
  }
  // Closes the notebook and waits until the main window takes commands again.
  bool closeNotebook(MyNoteBook &notebook)
  {
    notebook.close();
    ALibraryMainWindow *w = window_.load();
    return kvt::uitest::waitUntil([w] { return kvt::uitest::isShown(*w) && !w->isJobRunning(); });
  }

private:
  static constexpr unsigned long frameId = 15000;

  // The list file with one definition, and its catalogue file.
  bool prepare()
  {
    ARepositoryListFile file(vaskProfile->workDirectory);
    ARepositoryListFile::List list;
    ARepository definition;
    definition.setTitle(IString("Road ") + IString(n_));
    definition.setHostType(ARepository::PC);
    definition.setAccessMethod(ARepository::LOCAL);
    if (!check(file.applyChange(ARepositoryListFile::Change::add, &definition, list) == 0 && list.size() == 1,
               "the repository list could not be written"))
      return false;
    // The catalogue file of the definition, made before the librarian starts.
    return check(kvt::catalog::CatalogFile(*makeCatalog(*list.front(), n_, false)).write(1) == 0,
                 "the librarian road's catalogue could not be written");
  }

  // The main window on its own thread, filled and shown, the definition selected.
  void start()
  {
    thread_.start(
        [this] {
          ALibraryMainWindow window(frameId, IWindow::desktopWindow(), nullptr, ALibraryMainWindow::defaultFramingSpec(),
                                    IFrameWindow::defaultStyle(), ALibraryMainWindow::defaultTitle().str().c_str());
          window.initializePart();
          const int filled = window.fillRepositoryList();
          if (filled == 0) {
            window.show();
            window_ = &window;
          }
          filled_ = true;
          if (filled != 0) return;
          IThread::current().processMsgsUntil([&] { return !window.isValid(); });
          window_ = nullptr;
        },
        true);
    ok_ = check(kvt::uitest::waitUntil([this] { return filled_.load(); }) && window_.load() != nullptr,
                "the librarian's main window did not open");
    if (!ok_) return;
    kvt::uitest::selectItem(*window_.load()->listBox(), 1);
    kvt::uitest::settle();
  }

  long n_;
  bool ok_ = false;
  IThread thread_;
  std::atomic<bool> filled_{false};
  std::atomic<ALibraryMainWindow *> window_{nullptr};
};

// The first open reads the file; later ones find the catalogue the
// librarian keeps.
void BM_OpenFromLibrarian(benchmark::State &state)
{
  const long n = state.range(0);
  const std::filesystem::path dir = setup().base() / "librarian";
  std::filesystem::create_directories(dir / "work");
  const AVaskDirectory workDirectory = vaskProfile->workDirectory;
  vaskProfile->workDirectory = AVaskDirectory((dir / "work").string());
  std::vector<double> ms;
  {
    LibrarianRoad road(n);
    if (!check(state, road.ok(), "the librarian road could not be set up")) return;
    for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    MyNoteBook *notebook = road.openNotebook();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    state.PauseTiming();
    if (!check(state, notebook != nullptr, "the notebook of " + std::to_string(n) + " records did not open filled"))
      break;
    const std::string differ = pagesDiffer(*notebook, n);
    if (!check(state, road.closeNotebook(*notebook), "the librarian did not come back after the notebook")) break;
    if (!check(state, differ.empty(), differ)) break;
    state.ResumeTiming();
    }
  }
  vaskProfile->workDirectory = workDirectory;
  state.counters["first_ms"] = ms.empty() ? 0 : ms.front();
  state.counters["median_ms"] = kvt::bench::median(ms);
}
BENCHMARK(BM_OpenFromLibrarian)
    ->Arg(kvt::bench::sized(100000L, 2000L))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(timedRounds);

// One run of the real librarian program: each open's figures as its driver
// reported them, and the process's peak read from outside at the end.
struct ProgramRun {
  struct Open {
    double rowsMs = 0, rowsCpuMs = 0, settledMs = 0, cpuMs = 0;
    long hwmKb = 0;
  };
  std::vector<Open> opens;
  long endHwmKb = -1;
  std::string failure;
};

// Starts the real librarian (kvtmgmtw, built beside this bench) fresh on
// the work directory under dir, with the bench's own display setting
// (QT_QPA_PLATFORM, DISPLAY) and no other change: the driver it loads
// clicks "Maintain the repository" `opens` times (bench/librariandriver.cpp).
// The program is ended with SIGTERM, as a session manager ends it.
ProgramRun runLibrarianProgram(long n, const std::filesystem::path &dir, int opens)
{
  ProgramRun run;
  std::vector<std::string> env;
  const auto replaced = [](const std::string &entry) {
    for (const char *name : {"KVT_PROFILE_DIR=", "XDG_DATA_HOME=", "KVT_DRIVE", "KVT_BENCH"})
      if (entry.rfind(name, 0) == 0) return true;
    return false;
  };
  for (char **e = environ; *e; ++e)
    if (!replaced(*e)) env.emplace_back(*e);
  env.push_back("KVT_PROFILE_DIR=" + (dir / "profiles").string());
  env.push_back("XDG_DATA_HOME=" + (dir / "data").string());
  env.push_back(std::string("KVT_DRIVER=") + KVT_LIBRARIAN_DRIVER);
  env.push_back("KVT_DRIVE_RECORDS=" + std::to_string(n));
  env.push_back("KVT_DRIVE_OPENS=" + std::to_string(opens));
  std::vector<char *> envp;
  for (std::string &entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);
  int pipeEnds[2];
  if (::pipe(pipeEnds) != 0) return run.failure = "no pipe", run;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
  posix_spawn_file_actions_addclose(&actions, pipeEnds[1]);
  const std::string program = KVT_LIBRARIAN_PROGRAM;
  char *args[] = {const_cast<char *>(program.c_str()), nullptr};
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, args, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeEnds[1]);
  std::string out;
  char buffer[256];
  ssize_t got;
  while (spawned == 0 && out.find("done\n") == std::string::npos && out.find("failed") == std::string::npos &&
         (got = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0)
    out.append(buffer, got);
  if (spawned != 0) {
    ::close(pipeEnds[0]);
    return run.failure = program + " could not be started", run;
  }
  run.endHwmKb = kvt::bench::processStatusField("VmHWM", pid);
  ::kill(pid, SIGTERM);
  while ((got = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0) out.append(buffer, got);
  ::close(pipeEnds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    ProgramRun::Open o;
    long k = 0;
    if (std::sscanf(line.c_str(), "open %ld rows_ms %lf rows_cpu_ms %lf settled_ms %lf cpu_ms %lf hwm_kb %ld", &k,
                    &o.rowsMs, &o.rowsCpuMs, &o.settledMs, &o.cpuMs, &o.hwmKb) == 6)
      run.opens.push_back(o);
    else if (line.rfind("failed", 0) == 0)
      run.failure = line;
  }
  if (run.failure.empty() && static_cast<int>(run.opens.size()) != opens)
    run.failure = "the librarian reported " + std::to_string(run.opens.size()) + " opens of " + std::to_string(opens);
  if (run.failure.empty() && !(WIFEXITED(status) && WEXITSTATUS(status) == 0))
    run.failure = "the librarian did not end normally at SIGTERM";
  return run;
}

// The work directory of the real program: the list file with one
// definition, its catalogue of n records, and the profile store naming
// the work directory.
bool prepareLibrarianProgram(long n, const std::filesystem::path &dir)
{
  const char *ownStore = std::getenv("KVT_PROFILE_DIR");
  const std::string saved = ownStore ? ownStore : "";
  setenv("KVT_PROFILE_DIR", (dir / "profiles").c_str(), 1);
  std::filesystem::create_directories(dir / "profiles");
  std::filesystem::create_directories(dir / "work");
  std::filesystem::create_directories(dir / "temp");
  bool ok = true;
  {
    AProfileObject profile(std::vector<IString>{"bench"});
    profile.readProfile();
    profile.workDirectory = AVaskDirectory((dir / "work").string());
    profile.tempDirectory = AVaskDirectory((dir / "temp").string());
    profile.writeProfile();
    AProfileObject *own = vaskProfile;
    vaskProfile = &profile;
    if (!std::filesystem::exists(dir / "work" / "Repository.fil")) {
      ARepositoryListFile file(vaskProfile->workDirectory);
      ARepositoryListFile::List list;
      ARepository definition;
      definition.setTitle(IString("Program ") + IString(n));
      definition.setHostType(ARepository::PC);
      definition.setAccessMethod(ARepository::LOCAL);
      ok = check(file.applyChange(ARepositoryListFile::Change::add, &definition, list) == 0 && list.size() == 1,
                 "the program's repository list could not be written") &&
           check(kvt::catalog::CatalogFile(*makeCatalog(*list.front(), n, false)).write(1) == 0,
                 "the program's catalogue could not be written");
    }
    vaskProfile = own;
  }
  setenv("KVT_PROFILE_DIR", saved.c_str(), 1);
  return ok;
}

// The real librarian program, started fresh for each round: the first open
// (from the click to the Shelves rows drawn, and to the status settled),
// three later opens in the same process, and its peak resident memory after
// the first open and after the last, as the driver inside read it and (the
// end) as read from outside.
void BM_LibrarianProgram(benchmark::State &state)
{
  const long n = state.range(0);
  constexpr int opens = 4;
  const std::filesystem::path dir = setup().base() / "program";
  if (!check(state, prepareLibrarianProgram(n, dir), "the librarian program's files could not be made")) return;
  std::vector<double> firstRows, firstRowsCpu, firstSettled, firstCpu, laterRows, laterSettled, firstPeak, endPeak, outsidePeak;
  for (auto _ : state) {
    const ProgramRun run = runLibrarianProgram(n, dir, opens);
    state.PauseTiming();
    if (!check(state, run.failure.empty(), "the librarian program: " + run.failure)) break;
    firstRows.push_back(run.opens[0].rowsMs);
    firstRowsCpu.push_back(run.opens[0].rowsCpuMs);
    firstSettled.push_back(run.opens[0].settledMs);
    firstCpu.push_back(run.opens[0].cpuMs);
    for (std::size_t k = 1; k < run.opens.size(); ++k) {
      laterRows.push_back(run.opens[k].rowsMs);
      laterSettled.push_back(run.opens[k].settledMs);
    }
    firstPeak.push_back(static_cast<double>(run.opens[0].hwmKb) / 1024.0);
    endPeak.push_back(static_cast<double>(run.opens.back().hwmKb) / 1024.0);
    outsidePeak.push_back(static_cast<double>(run.endHwmKb) / 1024.0);
    state.ResumeTiming();
  }
  if (firstRows.empty()) return;
  state.counters["first_rows_ms"] = kvt::bench::median(firstRows);
  state.counters["first_rows_cpu_ms"] = kvt::bench::median(firstRowsCpu);
  state.counters["first_settled_ms"] = kvt::bench::median(firstSettled);
  state.counters["first_cpu_ms"] = kvt::bench::median(firstCpu);
  state.counters["later_rows_ms"] = kvt::bench::median(laterRows);
  state.counters["later_settled_ms"] = kvt::bench::median(laterSettled);
  state.counters["peak_first_MiB"] = kvt::bench::median(firstPeak);
  state.counters["peak_later_MiB"] = kvt::bench::median(endPeak);
  state.counters["peak_highest_MiB"] = *std::max_element(endPeak.begin(), endPeak.end());
  state.counters["peak_outside_MiB"] = kvt::bench::median(outsidePeak);
}
// KVT_BENCH_PROGRAM_RECORDS: the records of the program's catalogue
// (100,000 unless given).
long programRecords()
{
  const char *v = std::getenv("KVT_BENCH_PROGRAM_RECORDS");
  return v && std::atol(v) > 0 ? std::atol(v) : kvt::bench::sized(100000L, 2000L);
}
BENCHMARK(BM_LibrarianProgram)
    ->Arg(programRecords())
    ->Unit(benchmark::kMillisecond)
    ->Iterations(timedRounds);

// The child of childPeakKb: one notebook on the catalogue of n records.
int peakChild(long n, const std::filesystem::path &dir)
{
  Setup here(dir);
  ARepository &repository = here.repository(n);
  MyNoteBook *notebook = openNotebook(repository);
  if (!notebook) return 1;
  const std::string differ = pagesDiffer(*notebook, n);
  const long peak = kvt::bench::processStatusField("VmHWM");
  closeNotebook(repository, notebook);
  if (!differ.empty()) {
    std::fprintf(stderr, "%s\n", differ.c_str());
    return 1;
  }
  std::printf("peak_kb %ld\n", peak);
  std::fflush(stdout);
  return 0;
}

// The child of childPeakKb for the librarian's road.
int peakLibrarianChild(long n, const std::filesystem::path &dir)
{
  Setup here(dir);
  LibrarianRoad road(n);
  if (!road.ok()) return 1;
  const long before = kvt::bench::processStatusField("VmHWM");
  const auto start = std::chrono::steady_clock::now();
  const double cpuStart = kvt::bench::processCpuMs();
  MyNoteBook *notebook = road.openNotebook();
  const double openMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  const double cpuMs = kvt::bench::processCpuMs() - cpuStart;
  if (!notebook) return 1;
  const std::string differ = pagesDiffer(*notebook, n);
  const long countsPeak = kvt::bench::processStatusField("VmHWM");
  // The peak as the program's driver reads it: once the ReplacedBy
  // analysis that follows the fill has applied its marks.
  if (!kvt::uitest::waitUntil([notebook] { return notebook->analysesEnded() >= 1 && !notebook->analysisRunning(); }))
    return 1;
  const long peak = kvt::bench::processStatusField("VmHWM");
  std::fprintf(stderr, "open_ms %.0f cpu_ms %.0f peak_before_kb %ld counts_peak_kb %ld\n", openMs, cpuMs, before,
               countsPeak);
  if (!road.closeNotebook(*notebook) || !differ.empty()) {
    std::fprintf(stderr, "%s\n", differ.c_str());
    return 1;
  }
  std::printf("peak_kb %ld\n", peak);
  std::fflush(stdout);
  return 0;
}

}  // namespace

int main(int argc, char **argv)
{
  const std::string mode = argc == 4 ? argv[1] : "";
  if (mode == "--program-files") {
    // The real librarian's files under a directory, for a run by hand (a
    // profile of the program): KVT_PROFILE_DIR=DIR/profiles
    // XDG_DATA_HOME=DIR/data kvtmgmtw, with or without the driver.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    const long n = std::atol(argv[2]);
    const std::filesystem::path dir = argv[3];
    return kvt::runProgram(argc, argv, [n, dir] {
      Setup here(dir / "bench");
      return prepareLibrarianProgram(n, dir) && !kvt::bench::failures() ? 0 : 1;
    });
  }
  if (mode == "--peak-child" || mode == "--peak-librarian") {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    const long n = std::atol(argv[2]);
    const std::filesystem::path dir = argv[3];
    const bool librarian = mode == "--peak-librarian";
    return kvt::runProgram(argc, argv, [n, dir, librarian] {
      kvt::uitest::enableScripts([](const std::string &box) { std::fprintf(stderr, "unexpected %s\n", box.c_str()); });
      const int rc = librarian ? peakLibrarianChild(n, dir) : peakChild(n, dir);
      return rc != 0 || kvt::bench::failures() ? 1 : 0;
    });
  }
  return runWindowBenchmarks(argc, argv);
}
