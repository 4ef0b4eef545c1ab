// Figures for the foundation library: reading and writing a shelf file of
// 10,000 books, and building the package and softcopy objects of a
// descriptor with 3,000 elements. Each round checks its result (the boxes
// answered, the books written and read back, the objects made);
// KVT_BENCH_SHORT=1 runs 500 books and 300 elements briefly (ctest), exit
// status 1 on a failed check.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/benchcheck.h"
#include "foundation/aleafmarkshelf.h"
#include "foundation/fileobject.h"
#include "foundation/groupobject.h"
#include "foundation/pkgobject.h"
#include "foundation/prodobject.h"
#include "foundation/texts.h"
#include "platform/ui/imessagebox.h"
#include "platform/ui/programmain.h"
#include "platform/ui/uitest.h"

namespace {

const int kBooks = kvt::bench::sized(10000, 500);
const int kElements = kvt::bench::sized(3000, 300);

std::filesystem::path benchDirectory()
{
  static const std::filesystem::path dir = [] {
    auto d = std::filesystem::temp_directory_path() / ("bench_foundation_" + std::to_string(::getpid()));
    std::filesystem::create_directories(d);
    return d;
  }();
  return dir;
}

// The writer announces itself in a message box; the window layer's script
// answers it (BM_WarningBox gives its share of the write figure).
void answerNextBox() { kvt::uitest::answerMessageBox(IMessageBox::ok); }

void fillShelf(ALeafmarkShelf &shelf)
{
  shelf.setShelfFileName("bench.bks");
  shelf.setShelfTitle("A shelf of ten thousand books");
  shelf.setShelfDate("01/02/03");
  shelf.setShelfTime("10:00:00");
  shelf.setIndexFileName("bench.bki");
  for (int i = 0; i < kBooks; ++i) {
    auto book = std::make_unique<ALeafmarkBook>();
    book->setOrderNumber("SC00-" + std::to_string(i));
    book->setTitle("Book number " + std::to_string(i) + " of the bench shelf");
    book->setFileName("B" + std::to_string(i) + ".BOO");
    book->setDsn("hlq.book" + std::to_string(i));
    book->setDate("12/31/99");
    book->setTime("23:59:59");
    shelf.leafmarkBookSet.push_back(std::move(book));
  }
}

void BM_WarningBox(benchmark::State &state)
{
  for (auto _ : state) {
    answerNextBox();
    showErrorMessage("Warning - ALeafmarkShelf::write() is Depricated!");
  }
}
BENCHMARK(BM_WarningBox)->Unit(benchmark::kMillisecond);

void BM_ShelfWrite10000Books(benchmark::State &state)
{
  const std::string path = (benchDirectory() / "write.bks").string();
  ALeafmarkShelf shelf(path);
  fillShelf(shelf);
  for (auto _ : state) {
    answerNextBox();
    if (!kvt::bench::check(state, shelf.write("") == 0, "write failed")) break;
  }
  ALeafmarkShelf back(path);
  kvt::bench::check(state, back.read() == 0 && back.leafmarkBookSet.size() == static_cast<std::size_t>(kBooks),
                    "the written shelf does not read back whole");
  state.SetBytesProcessed(state.iterations() *
                          static_cast<int64_t>(std::filesystem::file_size(path)));
}
BENCHMARK(BM_ShelfWrite10000Books)->Unit(benchmark::kMillisecond);

void BM_ShelfRead10000Books(benchmark::State &state)
{
  const std::string path = (benchDirectory() / "read.bks").string();
  {
    ALeafmarkShelf shelf(path);
    fillShelf(shelf);
    answerNextBox();
    if (!kvt::bench::check(state, shelf.write("") == 0, "write failed")) return;
  }
  for (auto _ : state) {
    ALeafmarkShelf shelf(path);
    if (!kvt::bench::check(state, shelf.read() == 0 && shelf.leafmarkBookSet.size() == static_cast<std::size_t>(kBooks),
                           "read failed"))
      break;
    benchmark::DoNotOptimize(shelf.leafmarkBookSet.data());
  }
  state.SetBytesProcessed(state.iterations() *
                          static_cast<int64_t>(std::filesystem::file_size(path)));
}
BENCHMARK(BM_ShelfRead10000Books)->Unit(benchmark::kMillisecond);

// What the descriptor reader does per element: the package's sets, one
// object per element, one shelf object per tenth element, products over the
// shelves.
void BM_Package3000Elements(benchmark::State &state)
{
  const char *const types[] = {"BOOK", "BKSHELF", "BKINDEX"};
  const char *const langs[] = {"ENU", "DEU", "FRA", "JPN"};
  for (auto _ : state) {
    pkgObject pkg(" ", " ", " ", "0", "0", "0", "0", "0");
    pkg.createChgStatSet();
    std::vector<std::unique_ptr<fileObject>> files;
    std::vector<std::unique_ptr<groupObject>> shelves;
    std::vector<std::unique_ptr<prodObject>> products;
    files.reserve(kElements);
    groupObject *shelf = nullptr;
    for (int i = 0; i < kElements; ++i) {
      const char *type = i % 10 == 0 ? types[1] : i % 10 == 1 ? types[2] : types[0];
      pkg.addType(type, i % 10 == 0 ? "V" : "F", "4096");
      pkg.addLang(langs[i % 4]);
      auto f = std::make_unique<fileObject>(pkg.findChgStatIViewforDF(i % 3 ? "C" : "U"), "Title of element",
                                            "SC-" + std::to_string(i), "E" + std::to_string(i) + ".BOO", type, 0,
                                            1.25, "", IDate(IDate::January, 31, 2024), langs[i % 4], "BOOKS", "", "F", 4096, "B");
      f->setFileNum(i);
      f->setFileDate(IString("20240131"));
      if (i % 10 == 0) {
        shelves.push_back(std::make_unique<groupObject>(" ", "Shelf", "S" + std::to_string(i), 0, i, 0.0, "",
                                                        IDate(IDate::January, 31, 2024),
                                                        ISequenceAsList<associatedFile>()));
        shelf = shelves.back().get();
        shelf->setFileObjectPtr(f.get());
        if (shelves.size() % 10 == 1)
          products.push_back(std::make_unique<prodObject>(" ", "P", "V1", "Product", 0.0, 0,
                                                          ISequenceAsList<associatedBks>()));
        products.back()->addItem(shelf);
      }
      shelf->addItem(f.get());
      f->setGroupObjectPtr(shelf);
      files.push_back(std::move(f));
    }
    benchmark::DoNotOptimize(files.data());
    if (!kvt::bench::check(state,
                           files.size() == static_cast<std::size_t>(kElements) &&
                               shelves.size() == static_cast<std::size_t>((kElements + 9) / 10),
                           "the package's objects were not all made"))
      break;
  }
  state.SetItemsProcessed(state.iterations() * kElements);
}
BENCHMARK(BM_Package3000Elements)->Unit(benchmark::kMillisecond);

}  // namespace

// As a program with windows: Qt on this thread, the figures on the suite's
// primary thread.
int main(int argc, char **argv)
{
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  benchmark::Initialize(&argc, argv);
  return kvt::runProgram(argc, argv, [] {
    // A box the script does not answer as expected fails the run.
    kvt::uitest::enableScripts([](const std::string &failure) { kvt::bench::fail(nullptr, failure); });
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    std::filesystem::remove_all(benchDirectory(), ec);
    return kvt::bench::exitStatus();
  });
}
