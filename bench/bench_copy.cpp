// The copy process copying a generated medium into a PC repository
// (library management, catalogue update included), with its progress
// window offscreen and with the display answered at once; and cp -r
// copying the same tree to the same disk followed by sync -f on it (the
// process syncs what it installed before it reports completion). Four media: about 3,000 files
// in 512 MiB (KVT_BENCH_MIB changes the size), 2,998 and 6,000 files of
// 64 bytes (shelves and their lists aside), and 513 MiB in 156 files. The three
// copies run in turn in each round, the order turning (warm cache, sync
// before each); the counters are medians in seconds and the median of the
// rounds' throughput ratios (cp's time over the process's). Beside them,
// the floor: one thread making, file by file, the system calls the
// process makes for a new file, then one syncfs.
// Every copy is checked: each file at the target with its bytes, every
// object installed, the completion box the only one; any failure is
// printed and the program exits non-zero. KVT_BENCH_ROUNDS changes the
// number of rounds (5); KVT_BENCH_SHORT=1 makes small media and one round;
// KVT_BENCH_TARGET puts the repository and cp's copy in that directory.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <pthread.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <functional>
#include <filesystem>
#include <memory>
#include <vector>

#include "bench/benchcheck.h"
#include "bench/processstatus.h"
#include "bench/windowbenchmarks.h"
#include "foundation/aprofileobject.h"
#include "foundation/fileobject.h"
#include "foundation/pkgobject.h"
#include "platform/ui/icnrctl.h"
#include "platform/ui/iframewindow.h"
#include "platform/ui/uitest.h"
#include "repository/acatalog.h"
#include "repository/arepository.h"
#include "tools/kvtmedium.h"
#include "transfer/copyobject.h"


namespace fs = std::filesystem;

namespace {

fs::path scratch()
{
  static const fs::path dir = [] {
    std::string pattern = (fs::temp_directory_path() / "kvt-bench-copy-XXXXXX").string();
    return fs::path(mkdtemp(pattern.data()));
  }();
  return dir;
}

long envNumber(const char *name, long fallback)
{
  const char *text = std::getenv(name);
  return text ? std::max(1l, std::strtol(text, nullptr, 10)) : fallback;
}

// The Qt thread: the process's first thread, which runs the static
// initialisers and then Qt's loop (the benchmarks run on another).
const pthread_t qtThread = ::pthread_self();

// Processor time of the Qt thread so far, in seconds.
double qtThreadCpuSeconds()
{
  clockid_t clock{};
  timespec t{};
  if (::pthread_getcpuclockid(qtThread, &clock) != 0 || ::clock_gettime(clock, &t) != 0) return 0;
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

bool shortRun() { return std::getenv("KVT_BENCH_SHORT") && std::string(std::getenv("KVT_BENCH_SHORT")) == "1"; }

// Failures of any copy or check, from any thread; main exits non-zero.
std::mutex failureMutex;
std::vector<std::string> failures;

void fail(const std::string &what)
{
  std::lock_guard lock(failureMutex);
  std::fprintf(stderr, "bench_copy: FAILED: %s\n", what.c_str());
  failures.push_back(what);
}

bool failed()
{
  std::lock_guard lock(failureMutex);
  return !failures.empty();
}

// The same copy with the display answered at once: no window threads.
class WindowlessCopy : public copyObject {
public:
  using copyObject::copyObject;
  int signalData() override { return 0; }
  // The sync timed, for the figure beside cp's.
  int syncInstalledFiles() override
  {
    const auto start = std::chrono::steady_clock::now();
    const int rc = copyObject::syncInstalledFiles();
    syncSeconds_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return rc;
  }
  // True when every file was copied and synced and the catalogue written,
  // ended as the transfer loop ends; syncSeconds receives the sync's time.
  bool run(double &syncSeconds)
  {
    reset();
    if (transferProcessObject::start() != 0 || openLog() != 0) return false;
    bool copied = true;
    for (fileObject *file : files())
      if (transferObject(file) != 0) {
        copied = false;
        break;
      }
    syncSeconds_ = 0;
    if (settleInstalled() != 0) copied = false;
    syncSeconds = syncSeconds_;
    closeLog();
    return copied;
  }

private:
  double syncSeconds_ = 0;
};

struct Tree {
  std::size_t files = 0;
  std::uint64_t bytes = 0;
};

Tree regularFiles(const fs::path &root)
{
  Tree tree;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (!it->is_regular_file()) continue;
    ++tree.files;
    tree.bytes += it->file_size();
  }
  return tree;
}

// One of the media.
struct Shape {
  const char *name;
  int shelves;
  int books;
  std::uint64_t bookSize;   // 0: KVT_BENCH_MIB's share per book
  std::uint64_t indexSize;
};

double seconds(const std::chrono::steady_clock::time_point &since)
{
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

double median(std::vector<double> values)
{
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// cp -r, then sync -f of the target's file system; syncSeconds receives
// the sync's time.
bool runCp(const fs::path &from, const fs::path &to, double &syncSeconds)
{
  if (!kvt::bench::runSucceeds({"cp", "-r", from.string(), to.string()})) return false;
  const auto start = std::chrono::steady_clock::now();
  const bool synced = kvt::bench::runSucceeds({"sync", "-f", to.string()});
  syncSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return synced;
}

// The floor of the process's copy of one new file: the system calls the
// process makes for it, and no other work. False when one failed.
bool floorCopy(const fs::path &from, const fs::path &directory, const fs::path &to)
{
  const int look = ::open(from.c_str(), O_PATH | O_CLOEXEC);
  struct stat st{};
  if (look < 0 || ::fstat(look, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  const std::string self = "/proc/self/fd/" + std::to_string(look);
  const int in = ::open(self.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  ::close(look);
  struct flock shared{};
  shared.l_type = F_RDLCK;
  struct stat locked{};
  if (in < 0 || ::fcntl(in, F_OFD_SETLK, &shared) != 0 || ::fstat(in, &locked) != 0) return false;
  const int out = ::open(directory.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  const bool copied = out >= 0 &&
                      ::copy_file_range(in, nullptr, out, nullptr, static_cast<std::size_t>(st.st_size) + 1, 0) ==
                          st.st_size;
  const timespec times[2] = {st.st_atim, st.st_mtim};
  const bool timed = copied && ::futimens(out, times) == 0;
  ::close(in);
  const bool linked = timed && ::linkat(out, "", AT_FDCWD, to.c_str(), AT_EMPTY_PATH) == 0;
  return out >= 0 && ::close(out) == 0 && linked;
}

// floorCopy of every book and index into dir/books and every shelf into
// dir/shelves, then one syncfs; syncSeconds receives the sync's time.
bool runFloor(const kvt::testtools::Medium &medium, const fs::path &dir, double &syncSeconds)
{
  const fs::path books = dir / "books";
  const fs::path shelves = dir / "shelves";
  bool copied = true;
  for (const auto &book : medium.books)
    copied = floorCopy(book.file, books, books / book.file.filename()) && copied;
  for (const auto &shelf : medium.shelves) {
    copied = floorCopy(shelf.file, shelves, shelves / shelf.file.filename()) && copied;
    copied = floorCopy(shelf.indexFile, books, books / shelf.indexFile.filename()) && copied;
  }
  const auto start = std::chrono::steady_clock::now();
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const bool synced = fd >= 0 && ::syncfs(fd) == 0;
  if (fd >= 0) ::close(fd);
  syncSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return copied && synced;
}

void copyVersusCp(benchmark::State &state, Shape shape)
{
  const bool small = shortRun();
  const long mib = envNumber("KVT_BENCH_MIB", 512);
  const fs::path base = scratch() / shape.name;
  // Where the repository and cp's copy go: the scratch directory, or a
  // directory of KVT_BENCH_TARGET (a network share, say).
  const fs::path target = std::getenv("KVT_BENCH_TARGET") ? fs::path(std::getenv("KVT_BENCH_TARGET")) / shape.name : base;
  setenv("KVT_PROFILE_DIR", (scratch() / "profiles").c_str(), 1);
  AProfileObject profile(std::vector<IString>{"bench"});
  profile.workDirectory = AVaskDirectory((base / "work").string());
  profile.tempDirectory = AVaskDirectory((base / "temp").string());
  profile.cdromDirectory = AVaskDirectory((base / "cd").string());
  fs::create_directories(base / "work");
  fs::create_directories(base / "temp");
  vaskProfile = &profile;

  kvt::testtools::MediumOptions options;
  options.shelves = small ? std::min(shape.shelves, 5) : shape.shelves;
  options.books = small ? std::min(shape.books, shape.bookSize > 65536 ? 10 : 200) : shape.books;
  const std::uint64_t wholeBytes = static_cast<std::uint64_t>(small ? 8 : mib) * 1024 * 1024;
  options.bookSize = shape.bookSize ? shape.bookSize : wholeBytes / static_cast<std::uint64_t>(options.books);
  if (small && shape.bookSize > 1024 * 1024) options.bookSize = 1024 * 1024;
  options.indexSize = shape.indexSize;
  options.nameCase = kvt::testtools::NameCase::Upper;
  const kvt::testtools::Medium medium = kvt::testtools::makeMedium(base / "cd", options);
  const Tree source = regularFiles(base / "cd");

  pkgObject pkg("P", "1", "", "", "", "", "", "");
  package = &pkg;
  IFrameWindow owner(19000, nullptr, nullptr, IRectangle(0, 0, 400, 300));
  ICnrCtl container(19004, &owner, &owner);
  owner.setClient(&container);
  std::vector<std::unique_ptr<fileObject>> objects;
  auto add = [&](const std::string &name, const char *type, const std::string &path, std::uint64_t bytes) {
    objects.push_back(std::make_unique<fileObject>(" ", IString(name), "SC-1", IString(name), type, 0,
                                                   static_cast<double>(bytes) / 1e6, "", IDate(IDate::March, 4, 2001),
                                                   "ENU", IString(path), "", "F", 4096, "B"));
  };
  for (const auto &book : medium.books) add(book.name + ".BOO", "BOO", "\\BOOKS\\" + book.name + ".BOO", book.size);
  for (const auto &shelf : medium.shelves) {
    add(shelf.name + ".BKS", "BKS", "\\SHELVES\\" + shelf.name + ".BKS", shelf.size);
    add(shelf.name + ".BKI", "BKI", "\\SHELVES\\" + shelf.name + ".BKI", shelf.indexSize);
  }

  ARepository repository;
  repository.setTitle("Bench");
  repository.setHostType(ARepository::PC);
  repository.setAccessMethod(ARepository::LOCAL);
  repository.setUsingCache(0);
  repository.setSoftcopyDirectories(IString((target / "repo/books").string()));
  repository.setShelvesDirectories(IString((target / "repo/shelves").string()));
  profile.setRepository(&repository);
  profile.setUsingLibraryManagement(1);
  kvt::uitest::enableScripts([](const std::string &failure) { fail("unexpected dialog: " + failure); });

  auto prepare = [&] {
    fs::remove_all(target / "repo");
    fs::remove_all(target / "cp");
    fs::remove_all(target / "floor");
    fs::create_directories(target / "floor/books");
    fs::create_directories(target / "floor/shelves");
    fs::create_directories(target / "repo/books");
    fs::create_directories(target / "repo/shelves");
    delete repository.catalog();
    repository.setCatalog(new ACatalog(&repository, nullptr));
    container.removeAllObjects();
    for (auto &object : objects) {
      object->setChgStat(" ");
      container.addObject(object.get());
    }
    // The list's view is filled now, not by the Qt thread while the next
    // copy is timed.
    container.refresh(true);
    // Each copy starts with the earlier one's data written out.
    ::sync();
  };

  // The repository holds every book and index with the medium's bytes and
  // every shelf (rewritten, so its bytes differ), nothing else, and each
  // object counts as installed.
  auto checkRepository = [&](const char *run) {
    const std::string label = std::string(shape.name) + ", " + run + ": ";
    std::error_code ec;
    for (const auto &book : medium.books)
      if (!kvt::bench::sameBytes(book.file, target / "repo/books" / (book.name + ".BOO")))
        return fail(label + "book " + book.name + " missing or not the medium's bytes");
    for (const auto &shelf : medium.shelves) {
      if (!kvt::bench::sameBytes(shelf.indexFile,
                                 target / "repo/books" / (shelf.name + ".BKI")))
        return fail(label + "index " + shelf.name + " missing or not the medium's bytes");
      if (fs::file_size(target / "repo/shelves" / (shelf.name + ".BKS"), ec) == 0 || ec)
        return fail(label + "shelf " + shelf.name + " missing or empty");
    }
    const Tree books = regularFiles(target / "repo/books");
    const Tree shelves = regularFiles(target / "repo/shelves");
    if (books.files + shelves.files != objects.size())
      return fail(label + std::to_string(books.files + shelves.files) + " files at the target, " +
                  std::to_string(objects.size()) + " expected");
    for (const auto &object : objects)
      if (object->chgStat() != "Installed") return fail(label + object->fileName().str() + " not installed");
  };

  std::vector<double> withWindow, withoutWindow, cp, floor;
  std::vector<double> withWindowCpu, withoutWindowCpu, cpCpu, floorCpu;  // CPU seconds of the run
  // The window's CPU seconds in the run with the window: the Qt thread's,
  // the window thread's and the display thread's.
  std::vector<double> windowCpu;
  std::vector<double> processSync, cpSync;  // seconds of the final sync (windowless run, cp)
  auto processRun = [&] {
    copyObject process(&container, &owner);
    kvt::uitest::resetScripts();
    kvt::uitest::answerMessageBox(1, "Transfer complete");
    const double cpuBefore = kvt::bench::processCpuMs() / 1e3;
    const double qtBefore = qtThreadCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    process.reset();
    const int rc = process.start();
    process.waitForEnd();
    withWindow.push_back(seconds(start));
    withWindowCpu.push_back(kvt::bench::processCpuMs() / 1e3 - cpuBefore);
    windowCpu.push_back(qtThreadCpuSeconds() - qtBefore + process.windowThreadsProcessorSeconds());
    const auto boxes = kvt::uitest::messageBoxes();
    if (rc != 0) fail(std::string(shape.name) + ", process: start() gave " + std::to_string(rc));
    if (boxes.size() != 1 || boxes[0].text.str().find("Transfer complete") == std::string::npos)
      fail(std::string(shape.name) + ", process: " + std::to_string(boxes.size()) +
           " message boxes, the completion alone expected");
    checkRepository("process");
  };
  auto windowlessRun = [&] {
    WindowlessCopy process(&container, &owner);
    kvt::uitest::resetScripts();
    const double cpuBefore = kvt::bench::processCpuMs() / 1e3;
    const auto start = std::chrono::steady_clock::now();
    double synced = 0;
    const bool copied = process.run(synced);
    processSync.push_back(synced);
    withoutWindow.push_back(seconds(start));
    withoutWindowCpu.push_back(kvt::bench::processCpuMs() / 1e3 - cpuBefore);
    if (!copied) fail(std::string(shape.name) + ", windowless: a file was not copied");
    if (!kvt::uitest::messageBoxes().empty()) fail(std::string(shape.name) + ", windowless: a message box came");
    checkRepository("windowless");
  };
  auto cpRun = [&] {
    const double cpuBefore = kvt::bench::childrenCpuMs() / 1e3;
    const auto start = std::chrono::steady_clock::now();
    double synced = 0;
    const bool ran = runCp(base / "cd", target / "cp", synced);
    cpSync.push_back(synced);
    cp.push_back(seconds(start));
    cpCpu.push_back(kvt::bench::childrenCpuMs() / 1e3 - cpuBefore);
    const Tree copy = regularFiles(target / "cp");
    if (!ran || copy.files != source.files || copy.bytes != source.bytes)
      return fail(std::string(shape.name) + ", cp -r: " + std::to_string(copy.files) + " files of " +
                  std::to_string(copy.bytes) + " bytes, " + std::to_string(source.files) + " of " +
                  std::to_string(source.bytes) + " expected");
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(base / "cd", ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
      if (it->is_regular_file() &&
          !kvt::bench::sameBytes(it->path(), target / "cp" / fs::relative(it->path(), base / "cd")))
        return fail(std::string(shape.name) + ", cp -r: " + it->path().filename().string() +
                    " not the medium's bytes");
  };
  auto floorRun = [&] {
    const double cpuBefore = kvt::bench::processCpuMs() / 1e3;
    const auto start = std::chrono::steady_clock::now();
    double synced = 0;
    const bool ran = runFloor(medium, target / "floor", synced);
    floor.push_back(seconds(start));
    floorCpu.push_back(kvt::bench::processCpuMs() / 1e3 - cpuBefore);
    const Tree copy = regularFiles(target / "floor");
    if (!ran || copy.files != source.files || copy.bytes != source.bytes)
      fail(std::string(shape.name) + ", floor: " + std::to_string(copy.files) + " files of " +
           std::to_string(copy.bytes) + " bytes, " + std::to_string(source.files) + " of " +
           std::to_string(source.bytes) + " expected");
  };
  std::vector<std::function<void()>> runs{processRun, windowlessRun, cpRun, floorRun};
  int round = 0;
  for (auto _ : state) {
    // The order turns each round, so no copy always comes first.
    for (std::size_t k = 0; k < runs.size(); ++k) {
      prepare();
      runs[(round + k) % runs.size()]();
    }
    std::fprintf(stderr,
                 "%s round %d: process %.3f s (CPU %.3f s, window %.3f s), no window %.3f s (CPU %.3f s), cp -r %.3f s "
                 "(CPU %.3f s), floor %.3f s (CPU %.3f s)\n",
                 shape.name, round + 1, withWindow.back(), withWindowCpu.back(), windowCpu.back(), withoutWindow.back(),
                 withoutWindowCpu.back(), cp.back(), cpCpu.back(), floor.back(), floorCpu.back());
    ++round;
  }
  if (failed()) state.SkipWithError("a copy or its check failed");
  if (!cp.empty()) {
    std::vector<double> processRatio, windowlessRatio, floorRatio, windowShare;
    for (std::size_t r = 0; r < cp.size(); ++r) {
      // Of the copy's own processor time: the run's less the window's.
      windowShare.push_back(withWindowCpu[r] > windowCpu[r] ? windowCpu[r] / (withWindowCpu[r] - windowCpu[r]) : 0);
      processRatio.push_back(cp[r] / withWindow[r]);
      windowlessRatio.push_back(cp[r] / withoutWindow[r]);
      floorRatio.push_back(cp[r] / floor[r]);
    }
    state.counters["process_s"] = median(withWindow);
    state.counters["no_window_s"] = median(withoutWindow);
    state.counters["cp_s"] = median(cp);
    state.counters["sync_s"] = median(processSync);
    state.counters["cp_sync_s"] = median(cpSync);
    state.counters["process_cpu_s"] = median(withWindowCpu);
    state.counters["no_window_cpu_s"] = median(withoutWindowCpu);
    state.counters["cp_cpu_s"] = median(cpCpu);
    state.counters["x_cp"] = median(processRatio);
    state.counters["window_cpu_s"] = median(windowCpu);
    state.counters["window_share"] = median(windowShare);
    state.counters["no_window_x_cp"] = median(windowlessRatio);
    state.counters["floor_s"] = median(floor);
    state.counters["floor_cpu_s"] = median(floorCpu);
    state.counters["floor_x_cp"] = median(floorRatio);
    state.counters["files"] = static_cast<double>(objects.size());
    state.counters["MiB"] = static_cast<double>(source.bytes) / (1024.0 * 1024.0);
  }
  kvt::uitest::disableScripts();
  container.removeAllObjects();
  profile.setRepository(nullptr);
  profile.setUsingLibraryManagement(0);
  delete repository.catalog();
  repository.setCatalog(nullptr);
  package = nullptr;
  vaskProfile = nullptr;
  fs::remove_all(base);
  fs::remove_all(target);
}

int rounds() { return shortRun() ? 1 : static_cast<int>(envNumber("KVT_BENCH_ROUNDS", 5)); }

}  // namespace

// About 3,000 files in 512 MiB; 2,998 files of 64 bytes beside 49 shelves;
// 513 MiB in 156 files.
BENCHMARK_CAPTURE(copyVersusCp, medium, Shape{"medium", 50, 2900, 0, 2048})
    ->Iterations(rounds())->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK_CAPTURE(copyVersusCp, small_files, Shape{"small_files", 49, 2900, 64, 64})
    ->Iterations(rounds())->Unit(benchmark::kSecond)->UseRealTime();
// 5,800 books and 100 indexes of 64 bytes beside 100 shelves: 6,000 files.
BENCHMARK_CAPTURE(copyVersusCp, small_files_6k, Shape{"small_files_6k", 100, 5800, 64, 64})
    ->Iterations(rounds())->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK_CAPTURE(copyVersusCp, large_files, Shape{"large_files", 3, 150, 3587620, 2048})
    ->Iterations(rounds())->Unit(benchmark::kSecond)->UseRealTime();

int main(int argc, char **argv)
{
  const int rc = runWindowBenchmarks(argc, argv);
  if (failed()) return 1;
  if (!scratch().empty()) fs::remove_all(scratch());
  return rc;
}
