// Catalogue costs by size: writing the file, reading it back and re-keying
// (name with type, name in the repository, name with type again), for
// 10,000 and 100,000 file records of which a tenth are shelf files, each
// shelf listing nine books. The progress windows are real (Qt offscreen).
// Compare the two sizes: linear work gives a time ratio of about 10. Each
// round checks the records (written, read back, re-keyed); KVT_BENCH_SHORT=1
// runs 2,000 records once (ctest), exit status 1 on a failed check.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "bench/benchcheck.h"
#include "bench/windowbenchmarks.h"
#include "foundation/aprofileobject.h"
#include "repository/acatalog.h"
#include "repository/arepository.h"
#include "repository/catalogfile.h"
#include "support/tempdir.h"

namespace {

struct Setup {
  kvt::test::TempDir dir;
  std::unique_ptr<AProfileObject> profile;
  std::unique_ptr<ARepository> repository;

  Setup()
  {
    setenv("KVT_PROFILE_DIR", (dir / "profiles").c_str(), 1);
    setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    std::filesystem::create_directories(dir / "work");
    profile = std::make_unique<AProfileObject>(std::vector<IString>{"bench"});
    profile->workDirectory = AVaskDirectory((dir / "work").string());
    vaskProfile = profile.get();
    repository = std::make_unique<ARepository>();
    repository->setTitle("Bench");
    repository->setHostType(ARepository::PC);
    repository->setAccessMethod(ARepository::LOCAL);
  }
  ~Setup() { vaskProfile = nullptr; }
};

Setup &setup()
{
  static Setup s;
  return s;
}

// files records, a tenth of them shelf files with their shelf records.
std::unique_ptr<ACatalog> makeCatalog(long files)
{
  auto catalog = std::make_unique<ACatalog>(setup().repository.get(), nullptr);
  catalog->setCurrentKey(ACatalog::nameTypeKey);
  const long shelves = files / 10;
  std::vector<ACatalogFileObject *> books;
  for (long i = 0; i < files - shelves; ++i) {
    const std::string name = "BOOK" + std::to_string(i);
    auto *f = new ACatalogFileObject(name, "BOO", "BOOK", "'KVT.BOOKS." + name + "'", "Book title " + name,
                                     IDate(), IDate(), nullptr, nullptr);
    f->setKeyField(ACatalog::keyFor(f, ACatalog::nameTypeKey));
    catalog->fileObjectsSet()->add(f);
    books.push_back(f);
  }
  for (long i = 0; i < shelves; ++i) {
    const std::string name = "SHELF" + std::to_string(i);
    auto *f = new ACatalogFileObject(name, "BKS", "BKSHELF", "'KVT.SHELVES." + name + "'", "Shelf " + name,
                                     IDate(), IDate(), nullptr, nullptr);
    f->setKeyField(ACatalog::keyFor(f, ACatalog::nameTypeKey));
    catalog->fileObjectsSet()->add(f);
    auto *g = new ACatalogGroupObject(f);
    f->setGroupObjectPtr(g);
    g->setKeyField(ACatalog::keyFor(g, ACatalog::nameTypeKey));
    for (long k = 0; k < 9 && !books.empty(); ++k) {
      ACatalogFileObject *book = books[(i * 9 + k) % books.size()];
      book->incrementReferenceCount();
      g->fileObjectsSet()->add(book);
    }
    catalog->groupObjectsSet()->add(g);
  }
  return catalog;
}

void BM_CatalogWrite(benchmark::State &state)
{
  auto catalog = makeCatalog(state.range(0));
  for (auto _ : state)
    if (!kvt::bench::check(state, kvt::catalog::CatalogFile(*catalog).write(1) == 0, "write failed")) break;
  state.counters["bytes"] = double(std::filesystem::file_size(setup().repository->catalogFilename().str()));
  state.counters["records/s"] =
      benchmark::Counter(double(state.range(0) + state.range(0) / 10), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_CatalogRead(benchmark::State &state)
{
  const long records = state.range(0) + state.range(0) / 10;
  if (!kvt::bench::check(state, kvt::catalog::CatalogFile(*makeCatalog(state.range(0))).write(1) == 0,
                         "write failed"))
    return;
  for (auto _ : state) {
    state.PauseTiming();
    auto catalog = std::make_unique<ACatalog>(setup().repository.get(), nullptr);
    kvt::catalog::CatalogFile catalogFile(*catalog);
    state.ResumeTiming();
    const int rc = catalogFile.read();
    state.PauseTiming();
    const long read = static_cast<long>(catalog->fileObjectsSet()->numberOfElements() +
                                        catalog->groupObjectsSet()->numberOfElements());
    if (!kvt::bench::check(state, rc == 0 && read == records,
                           "read " + std::to_string(rc) + ": " + std::to_string(read) + " records of " +
                               std::to_string(records)))
      break;
    catalog.reset();  // freeing the records is not part of the read
    state.ResumeTiming();
  }
}

void BM_CatalogReKey353(benchmark::State &state)
{
  auto catalog = makeCatalog(state.range(0));
  catalog->changeKey(ACatalog::indexKey);
  for (auto _ : state) {
    catalog->changeKey(ACatalog::nameTypeKey);
    catalog->changeKey(ACatalog::repositoryNameKey);
    catalog->changeKey(ACatalog::nameTypeKey);
    state.PauseTiming();
    ACatalogFileObjectsSet::Cursor cursor(*catalog->fileObjectsSet());
    const bool found = catalog->fileObjectsSet()->locateElementWithKey("BOOK0.BOO", cursor);
    if (!kvt::bench::check(state, found, "BOOK0.BOO is not found by name and type after the re-keying")) break;
    catalog->changeKey(ACatalog::indexKey);
    state.ResumeTiming();
  }
}

// KVT_BENCH_CATALOG_RECORDS=n: n file records instead (1,000,000 for
// the catalogue of a million records).
void sizes(benchmark::internal::Benchmark *b)
{
  const char *records = std::getenv("KVT_BENCH_CATALOG_RECORDS");
  if (kvt::bench::shortRun()) b->Arg(2000)->Iterations(1);
  else if (records && std::atol(records) > 0) b->Arg(std::atol(records));
  else b->Arg(10000)->Arg(100000);
  b->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_CatalogWrite)->Apply(sizes);
BENCHMARK(BM_CatalogRead)->Apply(sizes);
BENCHMARK(BM_CatalogReKey353)->Apply(sizes);

} // namespace

int main(int argc, char **argv) { return runWindowBenchmarks(argc, argv); }
