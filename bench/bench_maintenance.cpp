// The maintenance notebook on a catalogue of 100,000 file records (a tenth
// of them shelf files with their shelves, four levels per stub, every
// twentieth record missing): the notebook opened and its pages filled, and
// the ReplacedBy analysis with and without 1,000 exception entries.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "maintenance/mynotebook.h"
#include "maintenance/replacedby.h"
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

}  // namespace

int main(int argc, char **argv) { return runWindowBenchmarks(argc, argv); }
