// The version check's download of a 256 MiB install package from the
// pyftpdlib peer on loopback, through its window (offscreen) from the press
// of Yes to the prompt to install: the download, the rename and the SHA-256
// check. Beside it, in the same rounds, the client alone (no window), the
// internet layer's reads alone (no file, no digest) and curl fetching the
// same file; and the digest of the window's file alone, so that its share
// of the window's time shows. The four fetches run in turn in each round,
// the order turning; the counters are medians in seconds and the medians
// of the rounds' ratios (curl's time over the window's, the client's or
// the reads': 1 is curl's speed, below 1 slower). Every fetch is checked
// (the window's prompt, each file's size and digest, the bytes read); a
// failure is printed and the program exits with status 1.
// KVT_BENCH_ROUNDS changes the number of rounds (5); KVT_BENCH_SHORT=1 runs
// a 1 MiB package once (ctest).
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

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


namespace {

namespace fs = std::filesystem;

const std::size_t packageSize = kvt::bench::sized(std::size_t(256) << 20, std::size_t(1) << 20);
// KVT_BENCH_ROUNDS, else 5; one in the short form.
const int rounds = kvt::bench::rounds([] {
  const char *text = std::getenv("KVT_BENCH_ROUNDS");
  return text ? std::max(1, std::atoi(text)) : 5;
}());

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
    // The readme copy goes to the user's private temporary directory.
    ::setenv("TMPDIR", root.c_str(), 1);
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

using kvt::bench::secondsSince;

// The file is the package: its size and digest.
bool wholePackage(benchmark::State &state, const fs::path &file, const std::string &who)
{
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(file, ec);
  if (ec || size != packageSize)
    return kvt::bench::check(state, false,
                             who + ": " + (ec ? std::string("no file") : std::to_string(size) + " bytes") + ", " +
                                 std::to_string(packageSize) + " expected");
  return kvt::bench::check(state, kvt::os::fileSha256(file).value_or("") == site().digest, who + ": digest differs");
}

// One round's seconds.
struct Round {
  double window = 0;
  double digest = 0;
  double client = 0;
  double reads = 0;
  double curl = 0;
};

// The window from the press of Yes to the prompt to install; then the
// digest of its file alone. False on a failed check.
bool windowRun(benchmark::State &state, Round &round)
{
  Site &s = site();
  const fs::path target = s.root / "kvttwdw.exe";
  auto window = std::make_unique<BenchWindow>();
  window->initializePart();
  window->show();
  bool ok = kvt::bench::check(state, detailShows(*window, "Do you want to download the updated version now ?"),
                              "window: no offer");
  if (ok) {
    kvt::uitest::answerFileDialog(target.c_str());
    const auto start = std::chrono::steady_clock::now();
    kvt::uitest::click(*kvt::uitest::control(*window, 15000 + TestWindow::okId));
    ok = kvt::bench::check(state, detailShows(*window, "To install the new TWD now, click on OK.\n"),
                           "window: download failed");
    round.window = secondsSince(start);
  }
  if (ok) {
    const auto start = std::chrono::steady_clock::now();
    const std::string digest = kvt::os::fileSha256(target).value_or("");
    round.digest = secondsSince(start);
    std::error_code ec;
    ok = kvt::bench::check(state, fs::file_size(target, ec) == packageSize && !ec, "window: the file is not whole") &&
         kvt::bench::check(state, digest == s.digest, "window: digest differs");
  }
  window.reset();
  IThread::current().discardPendingMsgs();
  fs::remove(target);
  return ok;
}

bool clientRun(benchmark::State &state, Round &round)
{
  const fs::path target = site().root / "client.exe";
  const auto start = std::chrono::steady_clock::now();
  bool ok;
  {
    AVersionInetObject client(nullptr);
    ok = client.URLDirectConnect(AVersionInetObject::packageFileName, target.c_str());
  }
  round.client = secondsSince(start);
  ok = kvt::bench::check(state, ok, "client: download failed") && wholePackage(state, target, "client");
  fs::remove(target);
  return ok;
}

bool readsRun(benchmark::State &state, Round &round)
{
  std::vector<char> buffer(64 * 1024);
  kvt::InternetSession session("bench");
  const auto start = std::chrono::steady_clock::now();
  long n = 0;
  std::size_t total = 0;
  {
    kvt::InternetFile file = session.openUrl(site().location() + AVersionInetObject::packageFileName);
    while ((n = file.read(buffer.data(), buffer.size())) > 0)
      total += static_cast<std::size_t>(n);
  }
  round.reads = secondsSince(start);
  return kvt::bench::check(state, n == 0 && total == packageSize,
                           "reads: " + std::to_string(total) + " bytes (last read " + std::to_string(n) + "), " +
                               std::to_string(packageSize) + " expected");
}

bool curlRun(benchmark::State &state, Round &round)
{
  Site &s = site();
  const fs::path out = s.root / "curl.exe";
  std::vector<std::string> args = {"curl", "-s", "-S", "--fail", s.location() + AVersionInetObject::packageFileName,
                                   "-o", out.string()};
  const auto start = std::chrono::steady_clock::now();
  const bool ran = kvt::bench::runSucceeds(std::move(args));
  round.curl = secondsSince(start);
  const bool ok = kvt::bench::check(state, ran, "curl failed") && wholePackage(state, out, "curl");
  fs::remove(out);
  return ok;
}

void BM_VersionDownloadVersusCurl(benchmark::State &state)
{
  site();
  kvt::uitest::enableScripts([&](const std::string &failure) { kvt::bench::fail(&state, failure); });
  using Run = bool (*)(benchmark::State &, Round &);
  const Run runs[] = {windowRun, clientRun, readsRun, curlRun};
  const int count = static_cast<int>(std::size(runs));
  std::vector<Round> done;
  int number = 0;
  for (auto _ : state) {
    // The order turns each round, so no fetch always comes first.
    Round round;
    bool ok = true;
    for (int k = 0; k < count && ok; ++k)
      ok = runs[(number + k) % count](state, round);
    ++number;
    if (!ok) break;
    std::fprintf(stderr, "round %d: window %.3f s (digest %.3f s), client %.3f s, reads %.3f s, curl %.3f s\n", number,
                 round.window, round.digest, round.client, round.reads, round.curl);
    done.push_back(round);
  }
  kvt::uitest::disableScripts();
  if (done.empty()) return;
  auto medianOf = [&](auto value) {
    std::vector<double> values;
    for (const Round &r : done)
      values.push_back(value(r));
    return kvt::bench::median(values);
  };
  state.counters["window_s"] = medianOf([](const Round &r) { return r.window; });
  state.counters["digest_s"] = medianOf([](const Round &r) { return r.digest; });
  state.counters["client_s"] = medianOf([](const Round &r) { return r.client; });
  state.counters["reads_s"] = medianOf([](const Round &r) { return r.reads; });
  state.counters["curl_s"] = medianOf([](const Round &r) { return r.curl; });
  state.counters["x_curl"] = medianOf([](const Round &r) { return r.curl / r.window; });
  state.counters["client_x_curl"] = medianOf([](const Round &r) { return r.curl / r.client; });
  state.counters["reads_x_curl"] = medianOf([](const Round &r) { return r.curl / r.reads; });
  state.counters["MiB"] = static_cast<double>(packageSize) / (1024.0 * 1024.0);
}
BENCHMARK(BM_VersionDownloadVersusCurl)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(rounds);

}  // namespace

int main(int argc, char **argv)
{
  return runWindowBenchmarks(argc, argv);
}
