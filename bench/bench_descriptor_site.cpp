// Creating a descriptor from an FTP site of 500 shelves and 2,498 books in
// 50 directories on the pyftpdlib peer (loopback): the site is listed, every
// shelf downloaded and read, the descriptor written. Beside it, in the same
// rounds, curl fetches the same 500 shelves in one command (one connection,
// reused). The two run one after the other in each round, the one that goes
// first alternating; the counters are medians in seconds and the median of
// the rounds' ratios (curl's time over the creation's: 1 is curl's speed,
// below 1 slower). The peer's logons per creation are the "connections"
// counter. Each round checks that the creation succeeded with every shelf
// and that curl fetched every shelf with its bytes; a failure is printed and
// the program exits with status 1. KVT_BENCH_ROUNDS changes the number of
// rounds (5); KVT_BENCH_SHORT=1 runs 20 shelves and 80 books once (ctest).
//
// 2,498 books and no indexes: with the 500 shelves that is 2,998 numbered
// files, the most a descriptor can list.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/benchcheck.h"
#include "descriptor/adescriptor.h"
#include "descriptor/descriptorservices.h"
#include "peers/peerprocess.h"
#include "tools/kvtmedium.h"


namespace {

namespace fs = std::filesystem;

const int directories = kvt::bench::sized(50, 5);
const int shelfCount = kvt::bench::sized(500, 20);
// KVT_BENCH_ROUNDS, else 5; one in the short form.
const int rounds = kvt::bench::rounds([] {
  const char *text = std::getenv("KVT_BENCH_ROUNDS");
  return text ? std::max(1, std::atoi(text)) : 5;
}());

class NoProgress : public kvt::descriptor::ProgressReporter {
public:
  void updateIndicatorText(const IString &, int) override {}
  void restartIndicator(int) override {}
  void closeProgressWindow() override {}
};

struct Site {
  fs::path root;
  fs::path site;
  fs::path temp;
  std::vector<std::string> shelves;  // "dirNN/name.BKS"
  std::unique_ptr<kvt::test::PeerProcess> peer;

  Site()
  {
    std::string pattern = (fs::temp_directory_path() / "kvtbench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    root = pattern;
    site = root / "site";
    temp = root / "temp";
    fs::create_directories(temp);
    ::setenv("KVT_PROFILE_DIR", (root / "profile").c_str(), 1);
    kvt::testtools::MediumOptions options;
    options.shelves = shelfCount;
    options.books = kvt::bench::sized(2498, 80);
    options.sharedBooks = 0;
    options.bookSize = 1000;
    options.vaskDirectory = false;
    const auto medium = kvt::testtools::makeMedium(root / "made", options);
    for (int i = 0; i < directories; ++i) fs::create_directories(site / ("dir" + std::to_string(i)));
    int next = 0;
    auto place = [&](const fs::path &file) {
      const std::string dir = "dir" + std::to_string(next++ % directories);
      fs::rename(file, site / dir / file.filename());
      return dir + "/" + file.filename().string();
    };
    for (const auto &shelf : medium.shelves) {
      shelves.push_back(place(shelf.file));
      fs::remove(shelf.indexFile);
    }
    for (const auto &book : medium.books) place(book.file);
    peer = kvt::test::startFtpPeer(site, "unix", {}, {"--anonymous"});
    kvt::descriptor::ProfileSettings settings;
    settings.tempDirectory = AVaskDirectory(temp.string());
    settings.usingInternet = 1;
    kvt::descriptor::setProfileSource([settings] { return settings; });
    kvt::descriptor::setProgressFactory([](double, int) { return std::make_unique<NoProgress>(); });
  }
  ~Site()
  {
    peer.reset();
    kvt::descriptor::setProfileSource({});
    kvt::descriptor::setProgressFactory({});
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  std::string address() const { return "ftp://" + peer->hostAndPort(); }
  long logons() const
  {
    const auto lines = peer->logLines();
    return std::count_if(lines.begin(), lines.end(), [](const std::string &l) { return l.rfind("USER ", 0) == 0; });
  }
};

Site &site()
{
  static Site s;
  return s;
}

using kvt::bench::secondsSince;

// One round's seconds, and the creation's logons.
struct Round {
  double create = 0;
  double curl = 0;
  long connections = 0;
};

// The descriptor created from the site with every shelf. False on a failed
// check.
bool createRun(benchmark::State &state, Round &round)
{
  Site &s = site();
  const long before = s.logons();
  int created = 0;
  int shelves = 0;
  const auto start = std::chrono::steady_clock::now();
  {
    ADescriptor d(0, nullptr, 15000, nullptr, ADescriptor::defaultFramingSpec(), ADescriptor::defaultStyle(),
                  ADescriptor::defaultTitle());
    created = d.CreateDescFile(s.temp.string(), s.address());
    shelves = d.shelfCount();
  }
  round.create = secondsSince(start);
  round.connections = s.logons() - before;
  return kvt::bench::check(state, created == 1, "creation failed") &&
         kvt::bench::checkEqual(state, shelves, shelfCount, "shelves in the descriptor");
}

// curl, one command for the shelves; every shelf arrives with the site's
// bytes.
bool curlRun(benchmark::State &state, Round &round)
{
  Site &s = site();
  const fs::path out = s.root / "curl";
  fs::remove_all(out);
  fs::create_directories(out);
  std::vector<std::string> args = {"curl", "-s", "-S", "--fail"};
  int n = 0;
  for (const std::string &shelf : s.shelves) {
    args.push_back(s.address() + "/" + shelf);
    args.push_back("-o");
    args.push_back((out / (std::to_string(n++) + ".bks")).string());
  }
  const auto start = std::chrono::steady_clock::now();
  const bool ran = kvt::bench::runSucceeds(std::move(args));
  round.curl = secondsSince(start);
  if (!kvt::bench::check(state, ran, "curl failed")) return false;
  int fetched = 0;
  for (std::size_t i = 0; i < s.shelves.size(); ++i)
    if (kvt::bench::sameBytes(s.site / s.shelves[i], out / (std::to_string(i) + ".bks"))) ++fetched;
  fs::remove_all(out);
  return kvt::bench::checkEqual(state, fetched, shelfCount, "shelves curl fetched whole");
}

void BM_CreateDescriptorVersusCurl(benchmark::State &state)
{
  site();
  using Run = bool (*)(benchmark::State &, Round &);
  std::vector<Round> done;
  int number = 0;
  for (auto _ : state) {
    // Every other round curl goes first.
    const Run first = number % 2 ? curlRun : createRun;
    const Run second = number % 2 ? createRun : curlRun;
    ++number;
    Round round;
    if (!first(state, round) || !second(state, round)) break;
    std::fprintf(stderr, "round %d: creation %.3f s (%ld connections), curl %.3f s\n", number, round.create,
                 round.connections, round.curl);
    done.push_back(round);
  }
  if (done.empty()) return;
  auto medianOf = [&](auto value) { return kvt::bench::medianOf(done, value); };
  state.counters["create_s"] = medianOf([](const Round &r) { return r.create; });
  state.counters["curl_s"] = medianOf([](const Round &r) { return r.curl; });
  state.counters["x_curl"] = medianOf([](const Round &r) { return r.curl / r.create; });
  state.counters["connections"] = medianOf([](const Round &r) { return static_cast<double>(r.connections); });
  state.counters["shelves"] = shelfCount;
}
BENCHMARK(BM_CreateDescriptorVersusCurl)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(rounds);

}  // namespace

int main(int argc, char **argv)
{
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return kvt::bench::exitStatus();
}
