// Creating and reading the descriptor of a medium that holds the most files
// a descriptor can list: 2,998 (100 shelves, their indexes, 2,798 books).
// Creation and reading show the progress window, so the program runs the
// window layer offscreen as the suite's programs do. Each round checks the
// result (the file written, every element read); KVT_BENCH_SHORT=1 runs a
// medium of 200 files once (ctest), exit status 1 on a failed check.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "bench/benchcheck.h"
#include "bench/windowbenchmarks.h"
#include "descriptor/adescriptor.h"
#include "descriptor/descriptorservices.h"
#include "foundation/fileobject.h"
#include "foundation/groupobject.h"
#include "foundation/pkgobject.h"
#include "foundation/prodobject.h"
#include "tools/kvtmedium.h"

namespace {

namespace fs = std::filesystem;

struct Medium {
  fs::path root;
  fs::path cd;
  fs::path temp;
  fs::path out;
  unsigned long files = 0;
  Medium()
  {
    std::string pattern = (fs::temp_directory_path() / "kvtbench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    root = pattern;
    cd = root / "cd";
    temp = root / "temp";
    out = root / "out";
    fs::create_directories(temp);
    fs::create_directories(out);
    ::setenv("KVT_PROFILE_DIR", (root / "profile").c_str(), 1);
    kvt::testtools::MediumOptions options;
    options.shelves = kvt::bench::sized(100, 10);
    options.books = kvt::bench::sized(2798, 180);
    options.sharedBooks = kvt::bench::sized(100, 10);
    options.bookSize = 20000;
    files = kvt::testtools::makeMedium(cd, options).fileCount();
    kvt::descriptor::ProfileSettings settings;
    settings.cdromDirectory = AVaskDirectory(cd.string());
    settings.tempDirectory = AVaskDirectory(temp.string());
    kvt::descriptor::setProfileSource([settings] { return settings; });
  }
  ~Medium()
  {
    kvt::descriptor::setProfileSource({});
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

Medium &medium()
{
  static Medium m;
  return m;
}

// A progress reporter that shows nothing: the figures of the work alone.
class SilentProgress : public kvt::descriptor::ProgressReporter {
public:
  void updateIndicatorText(const IString &, int) override {}
  void restartIndicator(int) override {}
  void closeProgressWindow() override {}
};

// Argument 1: the progress window offscreen; 0: no window.
struct ProgressChoice {
  explicit ProgressChoice(const benchmark::State &state)
  {
    if (state.range(0) == 0)
      kvt::descriptor::setProgressFactory([](double, int) { return std::make_unique<SilentProgress>(); });
  }
  ~ProgressChoice() { kvt::descriptor::setProgressFactory({}); }
};

std::unique_ptr<ADescriptor> descriptor()
{
  return std::make_unique<ADescriptor>(0, nullptr, 15000, nullptr, ADescriptor::defaultFramingSpec(),
                                       ADescriptor::defaultStyle(), ADescriptor::defaultTitle());
}

// Search of the medium, 100 shelves read, 2,998 elements written.
void BM_CreateDescriptor(benchmark::State &state)
{
  Medium &m = medium();
  ProgressChoice progress(state);
  for (auto _ : state) {
    auto d = descriptor();
    if (!kvt::bench::check(state, d->CreateDescFile(m.out.string(), m.cd.string()) == 1, "creation failed")) break;
  }
  std::error_code ec;
  const auto bytes = fs::file_size(m.out / "kvtvask.des", ec);
  kvt::bench::check(state, !ec && bytes > 0, "no descriptor was written");
  state.counters["files"] = static_cast<double>(m.files);
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_CreateDescriptor)->ArgName("window")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(kvt::bench::rounds(5));

// processDF on the CD: reading, parsing, and the check of every file on the
// medium; the descriptor and its objects are deleted outside the timing.
void BM_ReadDescriptor(benchmark::State &state)
{
  Medium &m = medium();
  ProgressChoice progress(state);
  {
    auto d = descriptor();
    if (!kvt::bench::check(state, d->CreateDescFile(m.cd.string(), m.cd.string()) == 1, "creation failed")) return;
  }
  for (auto _ : state) {
    auto d = descriptor();
    pkgObject pkg(" ", " ", " ", "0", "0", "0", "0", "0");
    const int rc = d->processDF(&pkg);
    if (!kvt::bench::check(state, rc == 0 && static_cast<unsigned long>(d->ElmCnt) == m.files,
                           "reading failed: result " + std::to_string(rc) + ", " + std::to_string(d->ElmCnt) +
                               " elements of " + std::to_string(m.files)))
      break;
    state.PauseTiming();
    d.reset();
    state.ResumeTiming();
  }
  fs::remove(m.cd / "kvtvask.des");
  state.counters["elements"] = static_cast<double>(m.files);
}
BENCHMARK(BM_ReadDescriptor)->ArgName("window")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(kvt::bench::rounds(5));

}  // namespace

int main(int argc, char **argv) { return runWindowBenchmarks(argc, argv); }
