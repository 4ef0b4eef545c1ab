// The copy process copying a generated medium of about 3,000 files and
// 512 MiB into a PC repository (library management, catalogue update
// included), with its progress window offscreen and with the display
// answered at once; and cp -r copying the same tree to the same disk. The
// three run in turn in each round (warm cache); the counters are the
// medians in seconds and the ratios. KVT_BENCH_MIB and KVT_BENCH_ROUNDS
// change the size and the number of rounds.
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <filesystem>
#include <memory>
#include <vector>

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

extern char **environ;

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

// The same copy with the display answered at once: no window threads.
class WindowlessCopy : public copyObject {
public:
  using copyObject::copyObject;
  int signalData() override { return 0; }
  void run()
  {
    reset();
    if (transferProcessObject::start() != 0 || openLog() != 0) return;
    for (fileObject *file : files())
      if (transferObject(file) != 0) break;
    closeLog();
  }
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

bool runCp(const fs::path &from, const fs::path &to)
{
  const std::string source = from.string();
  const std::string target = to.string();
  char *const args[] = {const_cast<char *>("cp"), const_cast<char *>("-r"), const_cast<char *>(source.c_str()),
                        const_cast<char *>(target.c_str()), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, "cp", nullptr, nullptr, args, environ) != 0) return false;
  int status = 0;
  return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void copyVersusCp(benchmark::State &state)
{
  const long mib = envNumber("KVT_BENCH_MIB", 512);
  const fs::path base = scratch();
  setenv("KVT_PROFILE_DIR", (base / "profiles").c_str(), 1);
  AProfileObject profile(std::vector<IString>{"bench"});
  profile.workDirectory = AVaskDirectory((base / "work").string());
  profile.tempDirectory = AVaskDirectory((base / "temp").string());
  profile.cdromDirectory = AVaskDirectory((base / "cd").string());
  fs::create_directories(base / "work");
  fs::create_directories(base / "temp");
  vaskProfile = &profile;

  kvt::testtools::MediumOptions options;
  options.shelves = 50;
  options.books = 2900;
  options.bookSize = static_cast<std::uint64_t>(mib) * 1024 * 1024 / 2900;
  options.nameCase = kvt::testtools::NameCase::Upper;
  const kvt::testtools::Medium medium = kvt::testtools::makeMedium(base / "cd", options);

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
  repository.setSoftcopyDirectories(IString((base / "repo/books").string()));
  repository.setShelvesDirectories(IString((base / "repo/shelves").string()));
  profile.setRepository(&repository);
  profile.setUsingLibraryManagement(1);
  kvt::uitest::enableScripts([](const std::string &) {});

  auto prepare = [&] {
    fs::remove_all(base / "repo");
    fs::remove_all(base / "cp");
    fs::create_directories(base / "repo/books");
    fs::create_directories(base / "repo/shelves");
    delete repository.catalog();
    repository.setCatalog(new ACatalog(&repository, nullptr));
    container.removeAllObjects();
    for (auto &object : objects) {
      object->setChgStat(" ");
      container.addObject(object.get());
    }
    // Each copy starts with the earlier one's data written out.
    ::sync();
  };

  std::vector<double> withWindow, withoutWindow, cp;
  auto processRun = [&] {
    copyObject process(&container, &owner);
    kvt::uitest::answerMessageBox(1, "Transfer complete");
    const auto start = std::chrono::steady_clock::now();
    process.reset();
    process.start();
    process.waitForEnd();
    withWindow.push_back(seconds(start));
  };
  auto windowlessRun = [&] {
    WindowlessCopy process(&container, &owner);
    const auto start = std::chrono::steady_clock::now();
    process.run();
    withoutWindow.push_back(seconds(start));
  };
  auto cpRun = [&] {
    const auto start = std::chrono::steady_clock::now();
    if (!runCp(base / "cd", base / "cp")) state.SkipWithError("cp -r failed");
    cp.push_back(seconds(start));
  };
  std::vector<std::function<void()>> runs{processRun, windowlessRun, cpRun};
  int round = 0;
  for (auto _ : state) {
    // The order turns each round, so no copy always comes first.
    for (int k = 0; k < 3; ++k) {
      prepare();
      runs[(round + k) % 3]();
    }
    ++round;
  }
  if (!cp.empty()) {
    state.counters["process_s"] = median(withWindow);
    state.counters["no_window_s"] = median(withoutWindow);
    state.counters["cp_s"] = median(cp);
    state.counters["process_per_cp"] = median(withWindow) / median(cp);
    state.counters["window_cost"] = median(withWindow) / median(withoutWindow);
    state.counters["files"] = static_cast<double>(objects.size());
  }
  kvt::uitest::disableScripts();
  container.removeAllObjects();
  profile.setRepository(nullptr);
  profile.setUsingLibraryManagement(0);
  package = nullptr;
  vaskProfile = nullptr;
  fs::remove_all(base);
}

}  // namespace

BENCHMARK(copyVersusCp)->Iterations(envNumber("KVT_BENCH_ROUNDS", 5))->Unit(benchmark::kSecond)->UseRealTime();

int main(int argc, char **argv) { return runWindowBenchmarks(argc, argv); }
