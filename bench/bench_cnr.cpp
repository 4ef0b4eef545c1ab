// A container of 100,000 objects: filling it from a suite thread, and
// sorting it by a text column from another suite thread while the window
// system keeps answering (and repainting). Reports figures.
//
// Counters: fill_ms (the adds return), shown_ms (the window shows every
// row), sort_ms (the sort returns), reorder_ms (the window shows the new
// order), qt_max_ms / qt_avg_ms (round trips to the window system while the
// sort runs, each with a repaint of the container). Every round checks
// that all rows show and the sorted order; KVT_BENCH_SHORT=1 runs 2,000
// objects once (ctest), exit status 1 on a failed check.
#include "platform/os/ithread.h"
#include "platform/ui/icnrctl.h"
#include "platform/ui/icnrobj.h"
#include "platform/ui/icnrtest.h"
#include "platform/ui/icontainercolumn.h"
#include "platform/ui/iframewindow.h"
#include "platform/ui/internal/uiservice.h"
#include "platform/ui/uitest.h"
#include "bench/benchcheck.h"
#include "bench/windowbenchmarks.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
const int objectCount = kvt::bench::sized(100000, 2000);
const int rounds = kvt::bench::rounds(3);

double msSince(Clock::time_point start)
{
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

class Record : public ICnrObj {
public:
  Record(const IString &title, const IString &name, const IString &size) : name_(name), size_(size)
  {
    setTitle(title);
  }
  IString title() const { return title_; }
  void setTitle(const IString &title)
  {
    title_ = title;
    setIconText(title);
  }
  IString name() const { return name_; }
  IString size() const { return size_; }

private:
  IString title_, name_, size_;
};

// Compares titles upper-cased, as the suite's title sort does.
class TitleCompare : public ICnrCtl::CompareFn {
public:
  int compare(ICnrObj *first, ICnrObj *second, ICnrCtl *) const override
  {
    IString a = IString::upperCase(static_cast<Record *>(first)->title());
    IString b = IString::upperCase(static_cast<Record *>(second)->title());
    return a.str() < b.str() ? -1 : b.str() < a.str() ? 1 : 0;
  }
};

std::vector<std::unique_ptr<Record>> makeRecords()
{
  std::vector<std::unique_ptr<Record>> records;
  records.reserve(objectCount);
  unsigned seed = 12345;
  for (int i = 0; i < objectCount; ++i) {
    seed = seed * 1103515245u + 12345u;
    IString title = IString("Softcopy title ") + IString(static_cast<unsigned long>(seed % 1000003u)) +
                    IString(" volume ") + IString(i % 97);
    records.push_back(std::make_unique<Record>(title, IString("BOOK") + IString(i), IString(i % 1000)));
  }
  return records;
}

struct Window : IFrameWindow {
  Window()
      : IFrameWindow(16000, nullptr, nullptr, IRectangle(50, 50, 850, 650)),
        container(16004, this, this, IRectangle(),
                  (ICnrCtl::defaultStyle() | ICnrCtl::extendedSelection) & ~ICnrCtl::singleSelection),
        title(IContainerColumn::textOf(&Record::title), "Title"),
        name(IContainerColumn::textOf(&Record::name), "Filename"),
        size(IContainerColumn::textOf(&Record::size), "Size(MB)", IContainerColumn::DataStyle::string,
             IContainerColumn::Alignment::right)
  {
    for (IContainerColumn *c : {&title, &name, &size}) {
      c->showSeparators();
      container.addColumn(c);
    }
    setClient(&container);
    show();
  }
  ~Window() override { container.removeAllObjects(); }
  ICnrCtl container;
  IContainerColumn title, name, size;
};

bool waitShown(const ICnrCtl &container, std::size_t rows)
{
  return kvt::uitest::waitUntil([&] { return kvt::uitest::shownRowCount(container) == rows; }, 60000);
}

// Fills a fresh window's container from another thread, as the suite does:
// fill_ms until the suite's calls return, shown_ms until every row is shown.
template <typename Fill> void measureFill(benchmark::State &state, Fill fill)
{
  for (auto _ : state) {
    Window w;
    Clock::time_point start = Clock::now();
    double filled = 0;
    IThread filler([&] {
      fill(w.container);
      filled = msSince(start);
    });
    filler.waitFor();
    if (!kvt::bench::check(state, waitShown(w.container, objectCount), "the filled rows never all showed")) break;
    state.counters["fill_ms"] = filled;
    state.counters["shown_ms"] = msSince(start);
  }
}

void BM_FillOneByOne(benchmark::State &state)
{
  auto records = makeRecords();
  measureFill(state, [&](ICnrCtl &container) {
    for (auto &r : records)
      container.addObject(r.get());
  });
}

void BM_FillInOneBatch(benchmark::State &state)
{
  auto records = makeRecords();
  std::vector<ICnrObj *> objects;
  for (auto &r : records)
    objects.push_back(r.get());
  measureFill(state, [&](ICnrCtl &container) { container.addObjects(objects); });
}

void BM_SortByTitle(benchmark::State &state)
{
  auto records = makeRecords();
  std::vector<ICnrObj *> objects;
  for (auto &r : records)
    objects.push_back(r.get());
  for (auto _ : state) {
    state.PauseTiming();
    Window w;
    w.container.addObjects(objects);
    if (!kvt::bench::check(state, waitShown(w.container, objectCount), "the rows never all showed")) break;
    state.ResumeTiming();

    std::atomic<bool> sorting{true};
    double sortMs = 0;
    Clock::time_point start = Clock::now(), sortEnd;
    IThread sorter([&] {
      w.container.sort(TitleCompare());
      sortEnd = Clock::now();
      sortMs = msSince(start);
      sorting = false;
    });
    // Meanwhile another suite thread asks the window system for repaints.
    std::vector<std::pair<Clock::time_point, Clock::time_point>> probes;
    IThread prober([&] {
      while (sorting) {
        Clock::time_point asked = Clock::now();
        kvt::ui::postAndWait([&] { w.container.IWindow::refresh(); });
        probes.emplace_back(asked, Clock::now());
      }
    });
    sorter.waitFor();
    prober.waitFor();
    double worst = 0, total = 0;
    int during = 0;
    for (const auto &[asked, answered] : probes) {
      if (answered > sortEnd)
        continue;  // the window was taking the new order then
      double ms = std::chrono::duration<double, std::milli>(answered - asked).count();
      worst = std::max(worst, ms);
      total += ms;
      ++during;
    }
    std::vector<ICnrObj *> order = w.container.childObjects();
    bool inOrder = order.size() == static_cast<std::size_t>(objectCount);
    for (std::size_t k = 1; inOrder && k < order.size(); ++k)
      inOrder = TitleCompare().compare(order[k - 1], order[k], nullptr) <= 0;
    if (!kvt::bench::check(state, inOrder, "the container is not in title order after the sort")) break;
    IString first = order.front()->iconText(), last = order.back()->iconText();
    const bool shown = kvt::uitest::waitUntil(
        [&] {
          return kvt::uitest::shownTextAt(w.container, 0) == first &&
                 kvt::uitest::shownTextAt(w.container, objectCount - 1) == last;
        },
        60000);
    if (!kvt::bench::check(state, shown, "the window never showed the sorted order")) break;
    state.counters["sort_ms"] = sortMs;
    state.counters["reorder_ms"] = msSince(start);
    state.counters["qt_max_ms"] = worst;
    state.counters["qt_avg_ms"] = during ? total / during : 0;
    state.counters["qt_probes"] = during;
  }
}

BENCHMARK(BM_FillOneByOne)->Unit(benchmark::kMillisecond)->Iterations(rounds)->UseRealTime();
BENCHMARK(BM_FillInOneBatch)->Unit(benchmark::kMillisecond)->Iterations(rounds)->UseRealTime();
BENCHMARK(BM_SortByTitle)->Unit(benchmark::kMillisecond)->Iterations(rounds)->UseRealTime();

} // namespace

int main(int argc, char **argv) { return runWindowBenchmarks(argc, argv); }
