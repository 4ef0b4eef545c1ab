// Creating a descriptor from an FTP site of 500 shelves and 2,498 books in
// 50 directories on the pyftpdlib peer (loopback): the site is listed, every
// shelf downloaded and read, the descriptor written. Beside it, curl
// fetches the same 500 shelves in one command. The peer's logons per
// creation are the "connections" counter. Each round checks that every
// shelf arrived; KVT_BENCH_SHORT=1 runs 20 shelves and 80 books once
// (ctest), exit status 1 on a failed check.
//
// 2,498 books and no indexes: with the 500 shelves that is 2,998 numbered
// files, the most a descriptor can list.

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/benchcheck.h"
#include "descriptor/adescriptor.h"
#include "descriptor/descriptorservices.h"
#include "peers/peerprocess.h"
#include "tools/kvtmedium.h"

extern char **environ;

namespace {

namespace fs = std::filesystem;

const int directories = kvt::bench::sized(50, 5);
const int shelfCount = kvt::bench::sized(500, 20);
const int rounds = kvt::bench::rounds(3);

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

void BM_CreateDescriptorFromFtpSite(benchmark::State &state)
{
  Site &s = site();
  long connections = 0;
  for (auto _ : state) {
    const long before = s.logons();
    {
      ADescriptor d(0, nullptr, 15000, nullptr, ADescriptor::defaultFramingSpec(), ADescriptor::defaultStyle(),
                    ADescriptor::defaultTitle());
      if (!kvt::bench::check(state, d.CreateDescFile(s.temp.string(), s.address()) == 1, "creation failed")) break;
      if (!kvt::bench::check(state, d.shelfCount() == shelfCount, "not every shelf arrived")) break;
    }
    connections = s.logons() - before;
  }
  state.counters["connections"] = static_cast<double>(connections);
  state.counters["shelves"] = shelfCount;
}
BENCHMARK(BM_CreateDescriptorFromFtpSite)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(rounds);

// curl, one command for the 500 shelves (one connection, reused).
void BM_CurlSameShelves(benchmark::State &state)
{
  Site &s = site();
  const fs::path out = s.root / "curl";
  for (auto _ : state) {
    fs::create_directories(out);
    std::vector<std::string> args = {"curl", "-s", "-S", "--fail"};
    int n = 0;
    for (const std::string &shelf : s.shelves) {
      args.push_back(s.address() + "/" + shelf);
      args.push_back("-o");
      args.push_back((out / (std::to_string(n++) + ".bks")).string());
    }
    std::vector<char *> argv;
    for (std::string &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    int status = 0;
    if (::posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ) != 0 ||
        ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
      kvt::bench::fail(&state, "curl failed");
    state.PauseTiming();
    long fetched = 0;
    std::error_code ec;
    for (const auto &entry : fs::directory_iterator(out, ec))
      if (entry.is_regular_file() && entry.file_size() > 0) ++fetched;
    if (!kvt::bench::check(state, fetched == shelfCount, "curl fetched " + std::to_string(fetched) + " shelves")) break;
    fs::remove_all(out);
    state.ResumeTiming();
  }
  state.counters["shelves"] = shelfCount;
}
BENCHMARK(BM_CurlSameShelves)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(rounds);

}  // namespace

int main(int argc, char **argv)
{
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return kvt::bench::exitStatus();
}
