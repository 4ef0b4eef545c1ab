// The receiver's start on the generated medium of 2,998 files (100 shelves
// with their indexes, 2,798 books, five products): from the start of a pass
// (profile, package, descriptor read) to the five views filled and shown,
// as the entry does it before its message loop.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <unordered_set>

#include "descriptor/adescriptor.h"
#include "foundation/aprofileobject.h"
#include "foundation/baseobject.h"
#include "foundation/fileobject.h"
#include "foundation/groupobject.h"
#include "foundation/pkgobject.h"
#include "foundation/prodobject.h"
#include "platform/ui/uitest.h"
#include "receiver/amainwindow.h"
#include "support/tempdir.h"
#include "tools/kvtmedium.h"
#include "transfer/adescriptorpointer.h"
#include "windowbenchmarks.h"

namespace {

void freePass(ADescriptor *d)
{
  std::unordered_set<baseObject *> objects;
  for (auto *p : d->prdTable)
    if (p) objects.insert(p);
  for (auto *p : d->grpTable)
    if (p) objects.insert(p);
  for (auto *p : d->elmTable)
    if (p) objects.insert(p);
  for (baseObject *o : objects) delete o;
}

void BM_ReceiverStart(benchmark::State &state)
{
  kvt::test::TempDir dir;
  setenv("KVT_PROFILE_DIR", (dir.path() / "profiles").c_str(), 1);
  kvt::testtools::MediumOptions options;
  options.shelves = 100;
  options.books = 2798;
  options.sharedBooks = 100;
  options.bookSize = 64;
  options.indexSize = 64;
  const auto medium = kvt::testtools::makeMedium(dir.path() / "cd", options);
  kvt::testtools::writeDescriptor(medium, 5);
  for (auto _ : state) {
    auto profile = std::make_unique<AProfileObject>(std::vector<IString>{"bench"});
    vaskProfile = profile.get();
    profile->readProfile();
    profile->cdromDirectory = AVaskDirectory(medium.root.string());
    profile->descriptorDirectory = profile->cdromDirectory;
    auto pkg = std::make_unique<pkgObject>(" ", " ", " ", "0", "0", "0", "0", "0");
    package = pkg.get();
    auto descriptor = std::make_unique<ADescriptor>(0, nullptr, 15000, nullptr, ADescriptor::defaultFramingSpec(),
                                                    ADescriptor::defaultStyle(), ADescriptor::defaultTitle());
    aDescriptor = descriptor.get();
    if (descriptor->processDF(package) != 0) {
      state.SkipWithError("the descriptor could not be read");
      break;
    }
    int restart = 0;
    auto controller = std::make_unique<AMainWindow>(&restart);
    controller->buildWindows();
    kvt::uitest::settle();  // everything queued for the screen is shown
    state.PauseTiming();
    controller.reset();
    freePass(descriptor.get());
    descriptor.reset();
    aDescriptor = nullptr;
    package = nullptr;
    vaskProfile = nullptr;
    kvt::uitest::settle();
    state.ResumeTiming();
  }
  state.counters["files"] = medium.fileCount();
}
BENCHMARK(BM_ReceiverStart)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char **argv) { return runWindowBenchmarks(argc, argv); }
