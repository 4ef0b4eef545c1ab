// Costs of the window layer seen from a suite thread: Qt runs on the main
// thread, the benchmarks on the suite's primary thread, as in a program.
// "until shown" figures include the window system's own work: they end when
// a call that waits for the Qt thread comes back. Each round checks what the
// controls hold; KVT_BENCH_SHORT=1 runs 2,000 items once (ctest), exit status
// 1 on a failed check.
#include "platform/ui/iframewindow.h"
#include "platform/ui/ilistbox.h"
#include "platform/ui/istatictext.h"
#include "platform/ui/uitest.h"
#include "bench/benchcheck.h"
#include "bench/windowbenchmarks.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

namespace {

const int items = kvt::bench::sized(100000, 2000);
const int rounds = kvt::bench::rounds(5);

std::vector<IString> bookTitles()
{
  std::vector<IString> titles;
  titles.reserve(items);
  for (int i = 0; i < items; ++i)
    titles.push_back(IString("KVT") + IString(100000 + i) + " Softcopy Installation Guide, volume " + IString(i));
  return titles;
}

void fillListBox(benchmark::State &state, bool untilShown)
{
  static const std::vector<IString> titles = bookTitles();
  IFrameWindow frame(15000, nullptr, nullptr, IRectangle(0, 0, 600, 400));
  frame.show();
  for (auto _ : state) {
    IListBox list(15001, &frame, &frame, IRectangle(10, 10, 590, 390));
    for (const IString &t : titles)
      list.addAsLast(t);
    if (untilShown)
      benchmark::DoNotOptimize(list.selection());  // waits for the Qt thread
    state.PauseTiming();
    kvt::uitest::settle();
    const bool whole = list.count() == static_cast<unsigned long>(items) && list.itemText(items - 1) == titles.back();
    if (!kvt::bench::check(state, whole, "the list box does not hold every title")) break;
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * items);
}

void setTexts(benchmark::State &state, bool untilShown)
{
  IFrameWindow frame(15000, nullptr, nullptr, IRectangle(0, 0, 600, 400));
  IStaticText text(15001, &frame, &frame, IRectangle(10, 10, 590, 40));
  frame.show();
  kvt::uitest::settle();
  for (auto _ : state) {
    for (int i = 0; i < items; ++i)
      text.setText(IString("Copying file ") + IString(i) + " of 100000");
    if (untilShown)
      benchmark::DoNotOptimize(kvt::uitest::shownText(text));
    state.PauseTiming();
    kvt::uitest::settle();
    const IString last = IString("Copying file ") + IString(items - 1) + " of 100000";
    if (!kvt::bench::check(state, kvt::uitest::shownText(text) == last, "the static text does not show the last text"))
      break;
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * items);
}

void BM_ListBox100k_SuiteSide(benchmark::State &state) { fillListBox(state, false); }
void BM_ListBox100k_UntilShown(benchmark::State &state) { fillListBox(state, true); }
void BM_SetText100k_SuiteSide(benchmark::State &state) { setTexts(state, false); }
void BM_SetText100k_UntilShown(benchmark::State &state) { setTexts(state, true); }

void BM_QueuedCall(benchmark::State &state)
{
  IFrameWindow frame(15000, nullptr, nullptr, IRectangle(0, 0, 200, 100));
  for (auto _ : state)
    frame.refresh();
  kvt::uitest::settle();
}

void BM_WaitedCall(benchmark::State &state)
{
  IFrameWindow frame(15000, nullptr, nullptr, IRectangle(0, 0, 200, 100));
  kvt::uitest::settle();
  for (auto _ : state)
    benchmark::DoNotOptimize(frame.rect());
}

BENCHMARK(BM_ListBox100k_SuiteSide)->Unit(benchmark::kMillisecond)->Iterations(rounds);
BENCHMARK(BM_ListBox100k_UntilShown)->Unit(benchmark::kMillisecond)->Iterations(rounds);
BENCHMARK(BM_SetText100k_SuiteSide)->Unit(benchmark::kMillisecond)->Iterations(rounds);
BENCHMARK(BM_SetText100k_UntilShown)->Unit(benchmark::kMillisecond)->Iterations(rounds);
BENCHMARK(BM_QueuedCall);
BENCHMARK(BM_WaitedCall);

} // namespace

int main(int argc, char **argv) { return runWindowBenchmarks(argc, argv); }
