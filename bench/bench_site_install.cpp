// Installing a medium from an internet site as the receiver does, against
// curl fetching the same files. The site (12 shelves with their indexes and
// 120 books of 16 KiB, a master descriptor naming the medium's descriptor)
// is served by the FTP peer (anonymous) and by the HTTP peer on loopback.
// The install reads the master and the medium's descriptor (the category
// window answered with its first category), then the copy process takes
// every file the descriptor lists into a PC repository under library
// management: its progress window offscreen, the completion box answered.
// curl fetches the two descriptors, the shelves, the indexes and the books
// in one command (one connection, reused; active mode over FTP, as the
// FTP peer answers curl's passive connections late now and then). Each round runs both, the one
// that goes first alternating; the counters are medians in seconds, the
// median of the rounds' ratios (the install's time over curl's: 1 is curl's
// speed, above 1 slower) and, for FTP, the logons of one install.
//
// Every round is checked: each book and index at the repository with the
// site's bytes, each shelf there, every object installed, the completion
// box the only one; curl's files with the site's bytes. A failure is
// printed and the program exits with status 1. KVT_BENCH_ROUNDS changes the
// number of rounds (5); KVT_BENCH_SHORT=1 runs 2 shelves and 8 books once.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/benchcheck.h"
#include "bench/windowbenchmarks.h"
#include "descriptor/adescfilelistwindow.h"
#include "descriptor/adescriptor.h"
#include "foundation/aprofileobject.h"
#include "foundation/fileobject.h"
#include "foundation/pkgobject.h"
#include "peers/peerprocess.h"
#include "platform/ui/icnrctl.h"
#include "platform/ui/iframewindow.h"
#include "platform/ui/uitest.h"
#include "repository/acatalog.h"
#include "repository/arepository.h"
#include "tools/kvtmedium.h"
#include "transfer/adescriptorpointer.h"
#include "transfer/copyobject.h"

namespace fs = std::filesystem;

namespace {

using kvt::bench::check;
using kvt::bench::secondsSince;

constexpr unsigned long frameId = 15000;
const int rounds = kvt::bench::rounds([] {
  const char *text = std::getenv("KVT_BENCH_ROUNDS");
  return text ? std::max(1, std::atoi(text)) : 5;
}());

// The medium on disk under root/site, and the files a full install brings.
struct Served {
  fs::path root;
  kvt::testtools::Medium medium;
  // Paths below the site, each with the file's bytes on disk (the master
  // aside).
  std::vector<std::string> files;

  Served()
  {
    std::string pattern = (fs::temp_directory_path() / "kvt-bench-site-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    root = pattern;
    kvt::testtools::MediumOptions options;
    options.shelves = kvt::bench::sized(12, 2);
    options.books = kvt::bench::sized(120, 8);
    options.bookSize = 16 * 1024;
    options.nameCase = kvt::testtools::NameCase::Upper;
    options.vaskDirectory = false;
    medium = kvt::testtools::makeMedium(root / "site", options);
    fs::create_directories(root / "site/df");
    writeText(root / "site/df/medium.des", kvt::testtools::descriptorText(medium, 1));
    // The master where each scheme looks for it: the site's own directory
    // over HTTP, its "df" directory over FTP.
    for (const char *master : {"kvtvask.des", "df/kvtvask.des"})
      writeText(root / "site" / master, "FILENAME CATEGORY\n/df/medium.des Sample softcopy\n");
    files.push_back("df/medium.des");
    for (const auto &shelf : medium.shelves)
      for (const fs::path &file : {shelf.file, shelf.indexFile}) files.push_back(below(file));
    for (const auto &book : medium.books) files.push_back(below(book.file));
  }
  ~Served()
  {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  std::string below(const fs::path &file) const { return fs::relative(file, root / "site").generic_string(); }
  static void writeText(const fs::path &file, const std::string &text)
  {
    std::FILE *out = std::fopen(file.c_str(), "wb");
    if (!out) std::abort();
    std::fwrite(text.data(), 1, text.size(), out);
    std::fclose(out);
  }
};

Served &served()
{
  static Served s;
  return s;
}

struct Round {
  double install = 0;
  double curl = 0;
  long logons = 0;
};

long logonsOf(const kvt::test::PeerProcess &peer)
{
  const auto lines = peer.logLines();
  return static_cast<long>(
      std::count_if(lines.begin(), lines.end(), [](const std::string &l) { return l.rfind("USER ", 0) == 0; }));
}

// One install of the whole site at address into a fresh repository.
bool installRun(benchmark::State &state, const std::string &address, const kvt::test::PeerProcess &peer,
                bool ftp, Round &round)
{
  Served &s = served();
  const fs::path base = s.root / "install";
  fs::remove_all(base);
  for (const char *dir : {"work", "temp", "profiles", "repo/books", "repo/shelves"})
    fs::create_directories(base / dir);
  // The run's own profile store: the descriptor writes its defaults there.
  setenv("KVT_PROFILE_DIR", (base / "profiles").c_str(), 1);
  AProfileObject profile(std::vector<IString>{"bench"});
  profile.workDirectory = AVaskDirectory((base / "work").string());
  profile.tempDirectory = AVaskDirectory((base / "temp").string());
  vaskProfile = &profile;
  pkgObject pkg("P", "1", "", "", "", "", "", "");
  package = &pkg;
  ARepository repository;
  repository.setTitle("Bench");
  repository.setHostType(ARepository::PC);
  repository.setAccessMethod(ARepository::LOCAL);
  repository.setSoftcopyDirectories(IString((base / "repo/books").string()));
  repository.setShelvesDirectories(IString((base / "repo/shelves").string()));
  repository.setCatalog(new ACatalog(&repository, nullptr));
  fs::create_directories(repository.cacheDirectory().text().str());
  profile.setRepository(&repository);
  profile.setUsingLibraryManagement(1);
  profile.setUsingInternet(1);
  profile.lastInternetAddress = AVaskDirectory(address);
  kvt::uitest::resetScripts();
  kvt::uitest::onModal(frameId, [](IFrameWindow &frame) {
    kvt::uitest::click(*kvt::uitest::control(frame, frameId + ADescFileListWindow::okId));
  });
  kvt::uitest::answerMessageBox(1, "Transfer complete");
  const long logonsBefore = ftp ? logonsOf(peer) : 0;

  IFrameWindow owner(19000, nullptr, nullptr, IRectangle(0, 0, 400, 300));
  ICnrCtl container(19004, &owner, &owner);
  owner.setClient(&container);
  bool ok = true;
  const auto start = std::chrono::steady_clock::now();
  {
    ADescriptor descriptor(0, nullptr, frameId, IWindow::desktopWindow(), ADescriptor::defaultFramingSpec(),
                           ADescriptor::defaultStyle(), ADescriptor::defaultTitle());
    aDescriptor = &descriptor;
    pkgObject read(" ", " ", " ", "0", "0", "0", "0", "0");
    ok = check(state, descriptor.processDF(&read) == 0, "the site's descriptor was not read");
    std::vector<fileObject *> listed;
    if (ok) {
      for (fileObject *file : descriptor.elmTable)
        if (file) listed.push_back(file);
      for (fileObject *file : listed) container.addObject(file);
      copyObject process(&container, &owner);
      process.setLogDirectory(IString((base / "work").string()));
      process.reset();
      ok = check(state, process.start() == 0, "the copy process did not start") &&
           check(state, process.waitForEnd(kvt::uitest::eventDeadlineMs), "the copy process did not end");
    }
    round.install = secondsSince(start);
    if (ok) {
      ok = check(state, static_cast<int>(listed.size()) == s.medium.fileCount(),
                 "the descriptor listed " + std::to_string(listed.size()) + " files");
      for (fileObject *file : listed)
        if (ok && file->chgStat() != "Installed") ok = check(state, false, file->fileName().str() + " not installed");
    }
    container.removeAllObjects();
    aDescriptor = nullptr;
  }
  round.logons = ftp ? logonsOf(peer) - logonsBefore : 0;
  const auto boxes = kvt::uitest::messageBoxes();
  if (ok)
    ok = check(state, boxes.size() == 1 && boxes[0].text.str().find("Transfer complete") != std::string::npos,
               std::to_string(boxes.size()) + " message boxes, the completion alone expected" +
                   (boxes.empty() ? "" : ": " + boxes.back().text.str()));
  for (const auto &book : s.medium.books)
    if (ok)
      ok = check(state, kvt::bench::sameBytes(book.file, base / "repo/books" / book.file.filename()),
                 "book " + book.name + " missing or not the site's bytes");
  for (const auto &shelf : s.medium.shelves) {
    if (ok)
      ok = check(state, kvt::bench::sameBytes(shelf.indexFile, base / "repo/books" / shelf.indexFile.filename()),
                 "index of " + shelf.name + " missing or not the site's bytes");
    std::error_code ec;
    if (ok)
      ok = check(state, fs::file_size(base / "repo/shelves" / shelf.file.filename(), ec) > 0 && !ec,
                 "shelf " + shelf.name + " missing");
  }
  profile.setRepository(nullptr);
  delete repository.catalog();
  repository.setCatalog(nullptr);
  package = nullptr;
  vaskProfile = nullptr;
  return ok;
}

// curl fetches every file of the install in one command.
bool curlRun(benchmark::State &state, const std::string &address, Round &round)
{
  Served &s = served();
  const fs::path out = s.root / "curl";
  fs::remove_all(out);
  fs::create_directories(out);
  const bool ftp = address.rfind("ftp:", 0) == 0;
  std::vector<std::string> files = s.files;
  files.insert(files.begin(), ftp ? "df/kvtvask.des" : "kvtvask.des");
  std::vector<std::string> args = {"curl", "-s", "-S", "--fail"};
  if (ftp) {
    // Active mode: curl's passive data connections to the peer wait a
    // second now and then before they connect, which is not the network's
    // time.
    args.push_back("--ftp-port");
    args.push_back("127.0.0.1");
  }
  for (std::size_t i = 0; i < files.size(); ++i) {
    args.push_back(address + "/" + files[i]);
    args.push_back("-o");
    args.push_back((out / std::to_string(i)).string());
  }
  const auto start = std::chrono::steady_clock::now();
  const bool ran = kvt::bench::runSucceeds(std::move(args));
  round.curl = secondsSince(start);
  if (!check(state, ran, "curl failed")) return false;
  for (std::size_t i = 0; i < files.size(); ++i)
    if (!check(state, kvt::bench::sameBytes(s.root / "site" / files[i], out / std::to_string(i)),
               "curl's " + files[i] + " not the site's bytes"))
      return false;
  fs::remove_all(out);
  return true;
}

void installVersusCurl(benchmark::State &state, bool ftp)
{
  Served &s = served();
  std::unique_ptr<kvt::test::PeerProcess> peer =
      ftp ? kvt::test::startFtpPeer(s.root / "site", "unix", {}, {"--anonymous"}) : kvt::test::startHttpPeer(s.root / "site");
  const std::string address = (ftp ? "ftp://" : "http://") + peer->hostAndPort();
  std::vector<Round> done;
  int number = 0;
  for (auto _ : state) {
    Round round;
    const bool curlFirst = number++ % 2;
    const bool ok = curlFirst ? curlRun(state, address, round) && installRun(state, address, *peer, ftp, round)
                              : installRun(state, address, *peer, ftp, round) && curlRun(state, address, round);
    if (!ok) break;
    std::fprintf(stderr, "%s round %d: install %.3f s (%ld logons), curl %.3f s\n", ftp ? "ftp" : "http", number,
                 round.install, round.logons, round.curl);
    done.push_back(round);
  }
  if (done.empty()) return;
  auto medianOf = [&](auto value) { return kvt::bench::medianOf(done, value); };
  state.counters["install_s"] = medianOf([](const Round &r) { return r.install; });
  state.counters["curl_s"] = medianOf([](const Round &r) { return r.curl; });
  state.counters["x_curl"] = medianOf([](const Round &r) { return r.install / r.curl; });
  if (ftp) state.counters["logons"] = medianOf([](const Round &r) { return static_cast<double>(r.logons); });
  state.counters["files"] = static_cast<double>(s.files.size() + 1);
}

}  // namespace

BENCHMARK_CAPTURE(installVersusCurl, ftp, true)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(rounds);
BENCHMARK_CAPTURE(installVersusCurl, http, false)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(rounds);

int main(int argc, char **argv) { return runWindowBenchmarks(argc, argv); }
