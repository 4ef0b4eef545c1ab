// The maintenance notebook on a catalogue of 100,000 file records (a tenth
// of them shelf files with their shelves, four levels per stub, every
// twentieth record missing): the notebook opened and its pages filled, and
// the ReplacedBy analysis with and without 1,000 exception entries; a Files
// View on every shelf of such a catalogue filled, then sorted by title, by
// replaced and by reference count, each from the command to the result shown.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "maintenance/catalogmarks.h"
#include "maintenance/mchildwin.h"
#include "maintenance/mynotebook.h"
#include "maintenance/replacedby.h"
#include "platform/ui/imenu.h"
#include "platform/ui/uitest.h"
#include "repository/acatalog.h"
#include "repository/acatalogfileobject.h"
#include "repository/acataloggroupobject.h"
#include "repository/arepository.h"
#include "windowbenchmarks.h"

namespace {

constexpr int fileCount = 100000;

struct Catalogue {
  ARepository repository;
  ACatalog *catalog = nullptr;
  std::vector<ACatalogBaseObject *> files;
  std::vector<ACatalogBaseObject *> shelves;

  Catalogue()
  {
    repository.setHostType(ARepository::PC);
    repository.setAccessMethod(ARepository::LOCAL);
    catalog = new ACatalog(&repository, nullptr);
    ACatalogGroupObject *lastShelf = nullptr;
    char name[16];
    for (int k = 0; k < fileCount; ++k) {
      const bool shelf = k % 10 == 0;
      std::snprintf(name, sizeof name, "B%06d%c", k / 4, "1239"[k % 4]);
      const char *type = shelf ? "BKS" : "BOO";
      auto *file = new ACatalogFileObject(name, type, type, std::string(name) + "." + type, "A title",
                                          IDate(2460000UL), IDate(2460000UL), nullptr, nullptr);
      file->setKeyField(ACatalog::keyFor(file, ACatalog::nameTypeKey));
      if (k % 20 == 19 && lastShelf) file->setMissingFromGroup(lastShelf);
      catalog->fileObjectsSet()->add(file);
      if (!file->missingFromGroup()) files.push_back(file);
      if (shelf) {
        auto *group = new ACatalogGroupObject(file);
        file->setGroupObjectPtr(group);
        group->setKeyField(ACatalog::keyFor(group, ACatalog::nameTypeKey));
        catalog->groupObjectsSet()->add(group);
        shelves.push_back(group);
        lastShelf = group;
      }
    }
    repository.setCatalog(catalog);
  }
  ~Catalogue()
  {
    repository.setCatalog(nullptr);
    delete catalog;
  }
};

Catalogue &catalogue()
{
  static Catalogue c;
  return c;
}

void BM_OpenAndFillPages(benchmark::State &state)
{
  Catalogue &c = catalogue();
  for (auto _ : state) {
    auto *notebook = new MyNoteBook(&c.repository, nullptr, 15000, IWindow::desktopWindow(), nullptr,
                                    MyNoteBook::defaultFramingSpec(), IFrameWindow::defaultStyle(),
                                    MyNoteBook::defaultTitle());
    kvt::uitest::settle();
    state.PauseTiming();
    delete notebook;
    kvt::uitest::settle();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_OpenAndFillPages)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ReplacedByAnalysis(benchmark::State &state)
{
  Catalogue &c = catalogue();
  std::vector<kvt::maintenance::ExceptionEntry> entries;
  char name[32], word[32];
  for (int k = 0; k < state.range(0); ++k) {
    std::snprintf(name, sizeof name, "B%06d9.BOO", k * 7);
    std::snprintf(word, sizeof word, "B%06d1.BOO", k * 7 + 3);
    entries.push_back({name, word});
  }
  for (auto _ : state) {
    std::vector<kvt::maintenance::Mark> marks;
    std::vector<kvt::maintenance::NameMark> named;
    kvt::maintenance::replacedByMarks(c.files, marks);
    kvt::maintenance::replacedByMarks(c.shelves, marks);
    if (!entries.empty()) {
      kvt::maintenance::exceptionMarks(c.files, entries, named);
      kvt::maintenance::exceptionMarks(c.shelves, entries, named);
    }
    benchmark::DoNotOptimize(marks.data());
    state.counters["marks"] = static_cast<double>(marks.size() + named.size());
  }
}
BENCHMARK(BM_ReplacedByAnalysis)->Arg(0)->Arg(1000)->Unit(benchmark::kMillisecond);

// Every shelf lists the nine records after its own; titles and reference
// counts vary, and the marks are those of an analysis.
struct ShelvedCatalogue {
  ARepository repository;
  ACatalog *catalog = nullptr;
  ACatalogGroupObjectsSet shelves{fileCount / 10};

  ShelvedCatalogue()
  {
    repository.setHostType(ARepository::PC);
    repository.setAccessMethod(ARepository::LOCAL);
    catalog = new ACatalog(&repository, nullptr);
    ACatalogGroupObject *lastShelf = nullptr;
    char name[16];
    char title[32];
    for (int k = 0; k < fileCount; ++k) {
      const bool shelf = k % 10 == 0;
      std::snprintf(name, sizeof name, "B%06d%c", k / 4, "1239"[k % 4]);
      std::snprintf(title, sizeof title, "Title %d", (k * 7919) % fileCount);
      const char *type = shelf ? "BKS" : "BOO";
      auto *file = new ACatalogFileObject(name, type, type, std::string(name) + "." + type, title,
                                          IDate(2460000UL), IDate(2460000UL), nullptr, nullptr);
      file->setKeyField(ACatalog::keyFor(file, ACatalog::nameTypeKey));
      file->setReferenceCount(shelf ? 0 : 1 + k % 12);
      catalog->fileObjectsSet()->add(file);
      if (shelf) {
        auto *group = new ACatalogGroupObject(file);
        file->setGroupObjectPtr(group);
        group->setKeyField(ACatalog::keyFor(group, ACatalog::nameTypeKey));
        catalog->groupObjectsSet()->add(group);
        shelves.add(group);
        lastShelf = group;
      } else {
        lastShelf->fileObjectsSet()->add(file);
      }
    }
    std::vector<ACatalogBaseObject *> files;
    std::vector<ACatalogBaseObject *> groups;
    kvt::maintenance::analysisRecords(*catalog, files, groups);
    kvt::maintenance::CatalogMarks marks;
    kvt::maintenance::catalogMarks(files, groups, {}, marks, nullptr);
    kvt::maintenance::applyCatalogMarks(*catalog, marks);
    repository.setCatalog(catalog);
  }
  ~ShelvedCatalogue()
  {
    repository.setCatalog(nullptr);
    delete catalog;
  }
};

ShelvedCatalogue &shelvedCatalogue()
{
  static ShelvedCatalogue c;
  return c;
}

mChildWin *makeFilesView(ShelvedCatalogue &c)
{
  return new mChildWin(&c.shelves, c.catalog, nullptr, 15000, IWindow::desktopWindow(),
                       mChildWin::defaultFramingSpec(), IFrameWindow::defaultStyle(),
                       mChildWin::defaultTitle().str().c_str());
}

void BM_FilesViewFill(benchmark::State &state)
{
  ShelvedCatalogue &c = shelvedCatalogue();
  for (auto _ : state) {
    mChildWin *view = makeFilesView(c);
    view->show();
    kvt::uitest::settle();
    state.PauseTiming();
    state.counters["rows"] = static_cast<double>(view->container()->objectCount());
    delete view;
    kvt::uitest::settle();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_FilesViewFill)->Unit(benchmark::kMillisecond)->Iterations(3);

// The Sort command chosen as the user would, until the sorted rows show.
void sortOnce(mChildWin &view, mChildWin::ItemOffset offset)
{
  const unsigned long before = view.sortsEnded();
  kvt::uitest::chooseMenuItem(view, view.itemId(offset));
  kvt::uitest::waitUntil([&] { return view.sortsEnded() > before; }, 60000);
  kvt::uitest::settle();
}

void BM_FilesViewSort(benchmark::State &state)
{
  ShelvedCatalogue &c = shelvedCatalogue();
  const auto offset = static_cast<mChildWin::ItemOffset>(state.range(0));
  mChildWin *view = makeFilesView(c);
  view->initializePart();
  view->show();
  kvt::uitest::settle();
  double sortedMs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    sortOnce(*view, mChildWin::sortFileNameOffset);  // from the same order each time
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    const unsigned long before = view->sortsEnded();
    kvt::uitest::chooseMenuItem(*view, view->itemId(offset));
    kvt::uitest::waitUntil([&] { return view->sortsEnded() > before; }, 60000);
    sortedMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    kvt::uitest::settle();
  }
  // The part until the records are in order, before the view shows them.
  state.counters["sorted_ms"] = sortedMs / static_cast<double>(state.iterations());
  delete view;
  kvt::uitest::settle();
}
BENCHMARK(BM_FilesViewSort)
    ->ArgName("title")->Arg(mChildWin::sortTitleOffset)
    ->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FilesViewSort)
    ->ArgName("replaced")->Arg(mChildWin::sortReplacedOffset)
    ->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FilesViewSort)
    ->ArgName("referenceCount")->Arg(mChildWin::sortReferenceCountOffset)
    ->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char **argv) { return runWindowBenchmarks(argc, argv); }
