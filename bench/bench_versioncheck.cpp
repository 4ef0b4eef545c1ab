// The version check's download of a 256 MiB install package from the
// pyftpdlib peer on loopback, through its window (offscreen) from the press
// of Yes to the prompt to install: the download, the rename and the SHA-256
// check. Beside it, curl fetching the same file, and the digest alone, so
// that its share of the window's time shows. Every round checks the file
// downloaded (size, digest); KVT_BENCH_SHORT=1 runs a 1 MiB package once
// (ctest), exit status 1 on a failed check.
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>

#include "bench/benchcheck.h"
#include "bench/windowbenchmarks.h"
#include "peers/peerprocess.h"
#include "platform/inet/internetsession.h"
#include "platform/os/digest.h"
#include "platform/os/iprofile.h"
#include "platform/os/ithread.h"
#include "platform/ui/uitest.h"
#include "programs/versioncheck/testwindow.h"
#include "programs/versioncheck/versiontrace.h"

extern char **environ;

namespace {

namespace fs = std::filesystem;

const std::size_t packageSize = kvt::bench::sized(std::size_t(256) << 20, std::size_t(1) << 20);
const int rounds = kvt::bench::rounds(3);

struct Site {
  fs::path root;
  std::unique_ptr<kvt::test::PeerProcess> peer;
  std::string digest;

  Site()
  {
    std::string pattern = (fs::temp_directory_path() / "kvt-bench-XXXXXX").string();
    root = ::mkdtemp(pattern.data());
    const fs::path tools = root / "site" / "ps" / "products" / "qvxreader" / "tools";
    fs::create_directories(tools);
    {
      std::ofstream out(tools / AVersionInetObject::packageFileName, std::ios::binary);
      std::mt19937_64 random(5);
      std::vector<std::uint64_t> block(std::min<std::size_t>(1 << 17, packageSize / 8));
      for (std::size_t written = 0; written < packageSize; written += block.size() * 8) {
        for (auto &word : block)
          word = random();
        out.write(reinterpret_cast<const char *>(block.data()), static_cast<std::streamsize>(block.size() * 8));
      }
    }
    digest = kvt::os::fileSha256(tools / AVersionInetObject::packageFileName).value_or("");
    std::ofstream(tools / AVersionInetObject::versionFileName, std::ios::binary)
        << "VERSION=9.9a\r\nSHA256=" << digest << "\r\n";
    fs::create_directories(root / "profiles");
    ::setenv("KVT_PROFILE_DIR", (root / "profiles").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", root.c_str(), 1);
    ::setenv("no_proxy", "127.0.0.1", 1);
    peer = kvt::test::startFtpPeer(root / "site", "unix", {}, {"--anonymous"});
    IProfile("QVX").addOrReplaceElementWithKey(AVersionInetObject::locationKey, location().c_str(), "Vaskline");
  }
  ~Site()
  {
    peer.reset();
    fs::remove_all(root);
  }
  std::string location() const { return "ftp://" + peer->hostAndPort() + "/ps/products/qvxreader/tools/"; }
};

Site &site()
{
  static Site s;
  return s;
}

// No suite window is open, and nothing is started.
class BenchWindow : public TestWindow {
public:
  BenchWindow() : TestWindow(15000, IWindow::desktopWindow(), nullptr, defaultFramingSpec(), defaultStyle(), defaultTitle()) {}
  ~BenchWindow() override { ICommandHandler::stopHandlingEventsFor(this); }
  int isSuiteRunning() override { return 0; }
  void startInstall(const std::vector<std::string> &) override {}
};

bool detailShows(IWindow &window, const char *text)
{
  return kvt::uitest::waitUntil(
      [&] { return kvt::uitest::shownText(*kvt::uitest::control(window, 15000 + TestWindow::detailTextId)) == text; },
      600000);
}

void BM_VersionWindowDownload(benchmark::State &state)
{
  Site &s = site();
  kvt::uitest::enableScripts([&](const std::string &failure) { kvt::bench::fail(&state, failure); });
  const fs::path target = s.root / "kvttwdw.exe";
  double digestSeconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto window = std::make_unique<BenchWindow>();
    window->initializePart();
    window->show();
    if (!detailShows(*window, "Do you want to download the updated version now ?"))
      kvt::bench::fail(&state, "no offer");
    kvt::uitest::answerFileDialog(target.c_str());
    state.ResumeTiming();
    kvt::uitest::click(*kvt::uitest::control(*window, 15000 + TestWindow::okId));
    if (!detailShows(*window, "To install the new TWD now, click on OK.\n"))
      kvt::bench::fail(&state, "download failed");
    state.PauseTiming();
    const auto start = std::chrono::steady_clock::now();
    if (kvt::os::fileSha256(target).value_or("") != s.digest)
      kvt::bench::fail(&state, "digest differs");
    digestSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    window.reset();
    IThread::current().discardPendingMsgs();
    fs::remove(target);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * packageSize));
  state.counters["digest_s"] = benchmark::Counter(digestSeconds, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_VersionWindowDownload)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(rounds);

// The client alone (no window), and the internet layer's reads alone (no
// file, no digest): where the window's time goes.
void BM_ClientDownload(benchmark::State &state)
{
  Site &s = site();
  const fs::path target = s.root / "client.exe";
  for (auto _ : state) {
    AVersionInetObject client(nullptr);
    const bool done = client.URLDirectConnect(AVersionInetObject::packageFileName, target.c_str());
    state.PauseTiming();
    std::error_code ec;
    kvt::bench::check(state, done && fs::file_size(target, ec) == packageSize && !ec, "download failed");
    fs::remove(target);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * packageSize));
}
BENCHMARK(BM_ClientDownload)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(rounds);

void BM_InternetReadsOnly(benchmark::State &state)
{
  Site &s = site();
  kvt::InternetSession session("bench");
  std::vector<char> buffer(64 * 1024);
  for (auto _ : state) {
    kvt::InternetFile file = session.openUrl(s.location() + AVersionInetObject::packageFileName);
    long n;
    std::size_t total = 0;
    while ((n = file.read(buffer.data(), buffer.size())) > 0)
      total += static_cast<std::size_t>(n);
    if (n < 0 || total != packageSize)
      kvt::bench::fail(&state, "read failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * packageSize));
}
BENCHMARK(BM_InternetReadsOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(rounds);

void BM_CurlSamePackage(benchmark::State &state)
{
  Site &s = site();
  const fs::path out = s.root / "curl.exe";
  for (auto _ : state) {
    std::vector<std::string> args = {"curl", "-s", "-S", "--fail", s.location() + AVersionInetObject::packageFileName,
                                     "-o", out.string()};
    std::vector<char *> argv;
    for (std::string &a : args)
      argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    int status = 0;
    if (::posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ) != 0 ||
        ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
      kvt::bench::fail(&state, "curl failed");
    state.PauseTiming();
    std::error_code ec;
    kvt::bench::check(state, fs::file_size(out, ec) == packageSize && !ec, "curl's file is not whole");
    fs::remove(out);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * packageSize));
}
BENCHMARK(BM_CurlSamePackage)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(rounds);

}  // namespace

int main(int argc, char **argv)
{
  return runWindowBenchmarks(argc, argv);
}
