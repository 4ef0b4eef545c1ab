// The receiver's start on the generated medium of 2,998 files (100 shelves
// with their indexes, 2,798 books, five products): from the start of a pass
// (profile, package, descriptor read) to the five views filled and shown,
// as the entry does it before its message loop. Then sort, filter, Show all
// and Find on a Files view of 100,000 objects, each from the command to the
// result shown. Every round checks what the views hold (objects, their
// order, the filter's rows, the object found); KVT_BENCH_SHORT=1 runs a
// medium of 200 files and views of 2,000 objects once (ctest), exit status 1
// on a failed check.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "bench/benchcheck.h"
#include "descriptor/adescriptor.h"
#include "foundation/aprofileobject.h"
#include "foundation/baseobject.h"
#include "foundation/fileobject.h"
#include "foundation/groupobject.h"
#include "foundation/pkgobject.h"
#include "foundation/prodobject.h"
#include "platform/ui/icnrtest.h"
#include "platform/ui/uitest.h"
#include "platform/ui/ientryfield.h"
#include "receiver/afindwindow.h"
#include "receiver/amainwindow.h"
#include "receiver/avaskcontainer.h"
#include "receiver/receiverglobals.h"
#include "receiver/views/afileviewwindow.h"
#include "support/tempdir.h"
#include "tools/kvtmedium.h"
#include "transfer/adescriptorpointer.h"
#include "windowbenchmarks.h"

namespace {

using kvt::bench::check;
// Must stay above the BENCHMARK lines: they read it during static initialisation, which runs in
// order of definition within a file.
const int rounds = kvt::bench::rounds(5);

// The medium is made once, before the loop. Each round then builds its own profile, package,
// descriptor and windows, and takes them down with the clock stopped.
void BM_ReceiverStart(benchmark::State &state)
{
  kvt::test::TempDir dir;
  // Set before the first AProfileObject exists; the last argument 1 replaces a value already in
  // the environment.
  setenv("KVT_PROFILE_DIR", (dir.path() / "profiles").c_str(), 1);
  kvt::testtools::MediumOptions options;
  // The second number of each pair is for the short run. Each shelf brings an index, so the full
  // medium has 100 + 100 + 2798 = 2998 files and the short one 10 + 10 + 180 = 200.
  options.shelves = kvt::bench::sized(100, 10);
  options.books = kvt::bench::sized(2798, 180);
  options.sharedBooks = kvt::bench::sized(100, 10);
  options.bookSize = 64;
  options.indexSize = 64;
  const auto medium = kvt::testtools::makeMedium(dir.path() / "cd", options);
  kvt::testtools::writeDescriptor(medium, 5);
  for (auto _ : state) {
    auto profile = std::make_unique<AProfileObject>(std::vector<IString>{"bench"});
    // The globals only borrow: the local unique_ptrs own the objects, so each global is cleared
    // when its object goes.
    vaskProfile = profile.get();
    profile->readProfile();
    // Assigned after readProfile, so these paths stand whatever the profile holds.
    profile->cdromDirectory = AVaskDirectory(medium.root.string());
    profile->descriptorDirectory = profile->cdromDirectory;
    auto pkg = std::make_unique<pkgObject>(" ", " ", " ", "0", "0", "0", "0", "0");
    package = pkg.get();
    auto descriptor = std::make_unique<ADescriptor>(0, nullptr, 15000, nullptr, ADescriptor::defaultFramingSpec(),
                                                    ADescriptor::defaultStyle(), ADescriptor::defaultTitle());
    aDescriptor = descriptor.get();
    if (!check(state, descriptor->processDF(package) == 0, "the descriptor could not be read")) break;
    int restart = 0;
    auto controller = std::make_unique<AMainWindow>(&restart);
    controller->buildWindows();
    kvt::uitest::settle();  // everything queued for the screen is shown
    state.PauseTiming();
    // A view that was never built counts as 0 objects, which fails the check below instead of
    // dereferencing null.
    const unsigned long shown = aFileViewWindow ? aFileViewWindow->container()->objectCount() : 0;
    const bool whole = descriptor->ElmCnt == medium.fileCount() && shown == static_cast<unsigned long>(medium.fileCount());
    if (!check(state, whole,
               "the Files view holds " + std::to_string(shown) + " objects, the descriptor " +
                   std::to_string(descriptor->ElmCnt) + " elements, of " + std::to_string(medium.fileCount()) + " files"))
      break;
    // The windows go first, because the views show file objects that the descriptor frees.
    controller.reset();
    descriptor.reset();  // frees the pass's products, shelves and files
    aDescriptor = nullptr;
    package = nullptr;
    vaskProfile = nullptr;
    // Works off what the teardown queued while the clock is stopped, so that the next round is not
    // charged for it.
    kvt::uitest::settle();
    state.ResumeTiming();
  }
  state.counters["files"] = medium.fileCount();
}
BENCHMARK(BM_ReceiverStart)->Unit(benchmark::kMillisecond)->Iterations(rounds);

// A shown Files view of 100,000 files in a scrambled order.
class BigFilesView {
public:
  static inline const int count = kvt::bench::sized(100000, 2000);
  BigFilesView()
  {
    std::vector<ICnrObj *> objects;
    unsigned long seed = 12345;
    for (int i = 0; i < count; ++i) {
      // A linear congruential generator modulo 2^64 with a fixed seed, so every run gets the same
      // objects. The shift keeps the upper 31 bits, as the low bits of such a generator repeat
      // after short periods.
      seed = seed * 6364136223846793005UL + 1442695040888963407UL;
      const unsigned long r = seed >> 33;
      const IString title = i == count - 1 ? IString("The last one") : IString("Title ") + IString(r % 1000000);
      // All the varying fields come from r. For r = 1998 the status is "*" (1998 is divisible by
      // 3), the title "Title 1998", the name F1998.BOO, the number 19.98 and the date 22 June
      // 1995.
      auto file = std::make_unique<fileObject>((r % 3) ? " " : "*", title, "K-0001", IString("F") + IString(r) + ".BOO",
                                               "BOOK", 0, static_cast<double>(r % 5000) / 100.0, "",
                                               IDate(IDate::January, 1, 1990) + static_cast<long>(r % 9000), "ENU",
                                               "", "", "", 0, "");
      // The raw pointer is taken before the move, which leaves file null.
      objects.push_back(file.get());
      files.push_back(std::move(file));
    }
    view = std::make_unique<AFileViewWindow>(nullptr, 16005, IWindow::desktopWindow(), IRectangle(0, 0, 800, 600),
                                             AVaskWindow::viewStyle(), "Files");
    view->container()->addObjects(objects);
    view->finishFill(true);
    view->show();
    kvt::uitest::settle();
  }
  void scramble()
  {
    view->sort(3, false);  // by file name: unrelated to the other keys
    view->waitForOperations();
    kvt::uitest::settle();
  }
  // Owns the objects; the container gets plain pointers. Declared before view so that the view,
  // destroyed first, never outlives them.
  std::vector<std::unique_ptr<fileObject>> files;
  std::unique_ptr<AFileViewWindow> view;
};

// Each round starts from file name order again; otherwise the second sort would find its work
// already done.
void BM_SortFiles(benchmark::State &state)
{
  BigFilesView big;
  for (auto _ : state) {
    state.PauseTiming();
    big.scramble();
    const std::vector<ICnrObj *> before = big.view->container()->childObjects();
    state.ResumeTiming();
    big.view->sort(static_cast<char>(state.range(0)), true);
    big.view->waitForOperations();
    kvt::uitest::settle();
    state.PauseTiming();
    const std::vector<ICnrObj *> after = big.view->container()->childObjects();
    // Compares pointers, so a different sequence of the same number of objects passes.
    const bool moved = after.size() == static_cast<std::size_t>(BigFilesView::count) && after != before;
    if (!check(state, moved, "the sort lost objects or left them in file name order")) break;
    state.ResumeTiming();
  }
}
// Each Arg reaches the function as state.range(0), the key handed to sort, and runs as a benchmark
// with a view of its own.
BENCHMARK(BM_SortFiles)->Arg(13)->Arg(2)->Arg(12)->Unit(benchmark::kMillisecond)->Iterations(rounds);

// With argument 0 the filter is timed, with 1 Show all.
void BM_FilterAndShowAll(benchmark::State &state)
{
  BigFilesView big;
  AFilterCriteria criteria;
  // The dates are given as day, month, year. An object with r = 1998 meets all the conditions:
  // status "*", "Title 1998", 22 June 1995. The titles begin with a capital T, so rows remain only
  // if the text match ignores case.
  criteria.setStatus("New/Changed(*)").setTitleText1("title 1").setAfterDate("1", "1", "1995");
  criteria.setBeforeDate("31", "12", "2010");
  big.view->setFilterCriteria(criteria);
  for (auto _ : state) {
    if (state.range(0) == 0) {
      big.view->applyFilter();
    } else {
      // The filter is applied off the clock, to give Show all hidden rows to bring back.
      state.PauseTiming();
      big.view->applyFilter();
      kvt::uitest::settle();
      state.ResumeTiming();
      big.view->showAll();
      big.view->waitForOperations();
    }
    kvt::uitest::settle();
    state.PauseTiming();
    const unsigned long rows = kvt::uitest::shownRowCount(*big.view->container());
    // The filter must keep some rows but not all, so neither an empty result nor an ignored filter
    // passes. Show all must bring back exactly count rows.
    const bool right = state.range(0) == 0 ? rows > 0 && rows < static_cast<unsigned long>(BigFilesView::count)
                                           : rows == static_cast<unsigned long>(BigFilesView::count);
    if (!check(state, right, "the view shows " + std::to_string(rows) + " rows after the " +
                                 (state.range(0) == 0 ? "filter" : "Show all")))
      break;
    state.ResumeTiming();
  }
}
BENCHMARK(BM_FilterAndShowAll)->ArgName("showAll")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(rounds);

// Find first of a text only the last object holds: the search walks the view.
void BM_FindAcrossTheView(benchmark::State &state)
{
  BigFilesView big;
  kvt::uitest::enableScripts([&state](const std::string &failure) { kvt::bench::fail(&state, failure); });
  for (auto _ : state) {
    // Registered before findFirst, since the handler has to be in place when the find window
    // opens. The cast to a reference throws std::bad_cast if another kind of window comes up.
    kvt::uitest::onModal(AFindWindow::windowId, [](IFrameWindow &frame) {
      auto &window = dynamic_cast<AFindWindow &>(frame);
      // Differs in case from the title "The last one"; the other titles are "Title" and a number,
      // so they cannot match.
      window.entryField()->setText("the last");
      window.pushButtonFind();
    });
    big.view->findFirst();
    kvt::uitest::settle();
    // The constructor gave the searched title to index count - 1, which is files.back().
    if (!check(state, big.view->container()->cursoredObject() == big.files.back().get(),
               "Find first did not reach the last object"))
      break;
  }
  // Also reached after a failed check, as break leaves only the loop.
  kvt::uitest::disableScripts();
}
BENCHMARK(BM_FindAcrossTheView)->Unit(benchmark::kMillisecond)->Iterations(rounds);

} // namespace

int main(int argc, char **argv) { return runWindowBenchmarks(argc, argv); }
