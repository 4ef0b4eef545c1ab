// The FTP process sending a generated medium to an FTP server as a user
// sends it, in one of two shapes: "big" (64 books of 8 MiB with their
// shelves and indexes, 512 MiB) or "many" (192 books of 256 KiB in 4
// shelves, with the shelves and indexes 200 files, 48 MiB). Its
// three windows (offscreen) answered through the window layer's scripts
// (Connect: Next with the profile's host and user; Prepare: Execute list,
// which changes to the upload directory, then Next; Destination: Other), the
// engine's threads and the progress window as in a real transfer, the
// completion question answered No. Each run then checks that every file
// arrived whole at the host (name and bytes).
//
//   bench_ftpprocess <host> <port> <user> <password> <medium directory>
//                    <upload directory> <host's upload directory> [big|many]
//     one run against a running server (bench/ftpprocess_bench.sh starts
//     vsftpd and interleaves it with curl); the medium is made anew in the
//     medium directory and written to disk before the clock starts; prints
//     "<nanoseconds> <nanoseconds to the last file> <bytes> <files>
//     <processor nanoseconds of all its threads meanwhile> <nanoseconds to
//     the first file>" (the windows and the logon come before it).
//   bench_ftpprocess
//     against the FTP test peer on loopback, both shapes, three rounds
//     each, their median; KVT_BENCH_SHORT=1: 4 books of 64 KiB and 24
//     books of 4 KiB, one round each (ctest).
//   KVT_BENCH_DESTINATION=filesystem: the destination is the hierarchical
//     file system (a SITE CHMOD per file) instead of "Other".
// Exit status 1 when a run fails or a file did not arrive whole.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "bench/benchcheck.h"
#include "foundation/aprofileobject.h"
#include "foundation/fileobject.h"
#include "peers/peerprocess.h"
#include "platform/ui/icnrctl.h"
#include "platform/ui/iframewindow.h"
#include "platform/ui/imessagebox.h"
#include "platform/ui/programmain.h"
#include "platform/ui/uitest.h"
#include "support/tempdir.h"
#include "tools/kvtmedium.h"
#include "transfer/aftpdestinationwindow.h"
#include "transfer/ftpobject.h"

namespace fs = std::filesystem;

namespace {

// The process with the time of its first and last file.
class TimedFtp : public ftpObject {
public:
  using ftpObject::ftpObject;
  int transferObject(fileObject *file) override
  {
    const auto now = std::chrono::steady_clock::now();
    if (!first) first = now;
    const int rc = ftpObject::transferObject(file);
    last = std::chrono::steady_clock::now();
    return rc;
  }
  std::optional<std::chrono::steady_clock::time_point> first;
  std::chrono::steady_clock::time_point last;
};

struct Server {
  std::string host, port, user, password;
  std::string uploadDirectory;  // as the host names it
  fs::path hostDirectory;       // where its files land on this machine
};

struct Result {
  long long ns = 0;      // start to the end of the process
  long long sentNs = 0;  // start to the end of the last file
  long long firstNs = 0; // start to the start of the first file (windows, logon)
  long long cpuNs = 0;   // processor time of the whole program (all threads) meanwhile
  std::uint64_t bytes = 0;
  std::size_t files = 0;
};

long long processCpuNs()
{
  timespec now{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return now.tv_sec * 1000000000ll + now.tv_nsec;
}

std::string lower(std::string text)
{
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

enum class Shape { Big, Many };

const char *shapeName(Shape shape) { return shape == Shape::Big ? "big" : "many"; }

kvt::testtools::Medium makeMedium(const fs::path &where, Shape shape)
{
  kvt::testtools::MediumOptions options;
  options.shelves = 4;
  options.sharedBooks = 0;
  options.nameCase = kvt::testtools::NameCase::Upper;
  if (shape == Shape::Big) {
    options.books = kvt::bench::sized(64, 4);
    options.bookSize = kvt::bench::sized<std::uint64_t>(8ull << 20, 64ull << 10);
  } else {
    options.books = kvt::bench::sized(192, 24);
    options.bookSize = kvt::bench::sized<std::uint64_t>(256ull << 10, 4ull << 10);
  }
  return kvt::testtools::makeMedium(where, options);
}

// The three windows answered as a user answers them, the completion
// question with No; anything else the scripts meet fails the run.
void scriptUser()
{
  auto step = [](std::vector<unsigned long> buttons) {
    kvt::uitest::onModal(ftpObject::windowId, [buttons](IFrameWindow &frame) {
      for (unsigned long offset : buttons) {
        IWindow *button = kvt::uitest::control(frame, frame.id() + offset);
        if (!button) {
          kvt::bench::fail(nullptr, "no control " + std::to_string(offset) + " in the window " + frame.text().str());
          frame.dismiss(3);
          return;
        }
        kvt::uitest::click(*button);
      }
    });
  };
  step({1});       // Connect: Next
  step({18, 23});  // Prepare: Execute list, Next
  // Destination: "Other" (files under their own names, no SITE CHMOD, which
  // vsftpd refuses to anonymous users), then Transfer. With
  // KVT_BENCH_DESTINATION=filesystem the hierarchical file system instead,
  // whose files each get a SITE CHMOD: the price of that round trip.
  const char *destination = std::getenv("KVT_BENCH_DESTINATION");
  const bool fileSystem = destination && std::string(destination) == "filesystem";
  step({fileSystem ? AFtpDestinationWindow::fileSystemOffset : AFtpDestinationWindow::otherOffset,
        AFtpDestinationWindow::transferOffset});
  kvt::uitest::answerMessageBox(IMessageBox::no, "Do you want to remove");
}

// One transfer of the medium; checked at the host.
std::optional<Result> runOnce(const Server &server, const fs::path &work, const kvt::testtools::Medium &made)
{
  std::error_code ec;
  for (const auto &entry : fs::directory_iterator(server.hostDirectory, ec)) fs::remove(entry.path(), ec);
  fs::create_directories(work / "profiles");
  fs::create_directories(work / "temp");
  fs::create_directories(work / "logs");
  setenv("KVT_PROFILE_DIR", (work / "profiles").c_str(), 1);
  AProfileObject profile(std::vector<IString>{"bench"});
  profile.workDirectory = AVaskDirectory(work.string());
  profile.tempDirectory = AVaskDirectory((work / "temp").string());
  profile.cdromDirectory = AVaskDirectory(made.root.string());
  profile.setFtpHost(server.host.c_str());
  profile.setFtpPort(server.port.c_str());
  profile.setFtpUserid(server.user.c_str());
  profile.setFtpPassword(server.password.c_str());
  profile.setFtpCommands(("CWD " + server.uploadDirectory).c_str());
  vaskProfile = &profile;

  IFrameWindow owner(19000, nullptr, nullptr, IRectangle(0, 0, 400, 300));
  ICnrCtl container(19004, &owner, &owner);
  owner.setClient(&container);
  std::vector<std::unique_ptr<fileObject>> objects;
  std::map<std::string, std::uint64_t> expected;  // at the host, by lower-case name
  Result result;
  auto add = [&](const std::string &name, const char *type, const std::string &path, const fs::path &file) {
    const std::uint64_t size = fs::file_size(file);
    objects.push_back(std::make_unique<fileObject>(" ", IString(name), "SC-1", IString(name), type, 0,
                                                   static_cast<double>(size) / 1e6, "", IDate(IDate::March, 4, 2001),
                                                   "ENU", IString(path), "", "F", 4096, "B"));
    container.addObject(objects.back().get());
    expected[lower(name)] = size;
    result.bytes += size;
  };
  for (const auto &book : made.books) add(book.name + ".BOO", "BOOK", "\\BOOKS\\" + book.name + ".BOO", book.file);
  for (const auto &shelf : made.shelves) {
    add(shelf.name + ".BKS", "BKSHELF", "\\SHELVES\\" + shelf.name + ".BKS", shelf.file);
    add(shelf.name + ".BKI", "BKINDEX", "\\SHELVES\\" + shelf.name + ".BKI", shelf.indexFile);
  }
  result.files = objects.size();

  const int failuresBefore = kvt::bench::failures();
  kvt::uitest::enableScripts([](const std::string &failure) { kvt::bench::fail(nullptr, failure); });
  scriptUser();
  TimedFtp process(&container, &owner);
  process.setLogDirectory((work / "logs").string());
  const long long cpuBefore = processCpuNs();
  const auto start = std::chrono::steady_clock::now();
  process.reset();
  const int rc = process.start();
  const bool ended = process.waitForEnd(600000);
  const auto end = std::chrono::steady_clock::now();
  result.cpuNs = processCpuNs() - cpuBefore;
  kvt::uitest::disableScripts();
  container.removeAllObjects();
  vaskProfile = nullptr;
  result.ns = std::chrono::duration_cast<std::chrono::nanoseconds>(end - start).count();
  result.sentNs =
      process.first ? std::chrono::duration_cast<std::chrono::nanoseconds>(process.last - start).count() : result.ns;
  result.firstNs =
      process.first ? std::chrono::duration_cast<std::chrono::nanoseconds>(*process.first - start).count() : result.ns;

  bool ok = kvt::bench::check(rc == 0, "the transfer did not begin (" + std::to_string(rc) + ")");
  ok = kvt::bench::check(ended, "the transfer did not end") && ok;
  ok = ok && kvt::bench::failures() == failuresBefore;
  std::map<std::string, std::uint64_t> arrived;
  for (const auto &entry : fs::directory_iterator(server.hostDirectory, ec))
    if (entry.is_regular_file()) arrived[lower(entry.path().filename().string())] = entry.file_size();
  for (const auto &[name, size] : expected) {
    const auto found = arrived.find(name);
    if (found == arrived.end()) ok = kvt::bench::check(false, name + " did not arrive at the host") && false;
    else if (found->second != size)
      ok = kvt::bench::check(false, name + " arrived with " + std::to_string(found->second) + " bytes of " +
                                        std::to_string(size)) && false;
  }
  if (!ok) return std::nullopt;
  return result;
}

void printResult(const Result &r)
{
  std::cout << r.ns << " " << r.sentNs << " " << r.bytes << " " << r.files << " " << r.cpuNs << " " << r.firstNs
            << std::endl;
}

int againstServer(int argc, char **argv)
{
  Server server{argv[1], argv[2], argv[3], argv[4], argv[6], argv[7]};
  const fs::path medium = argv[5];
  const std::string shapeWord = argc > 8 ? argv[8] : "big";
  if (shapeWord != "big" && shapeWord != "many") {
    std::cerr << "bench_ftpprocess: the shape is big or many, not " << shapeWord << "\n";
    return 2;
  }
  const auto made = makeMedium(medium, shapeWord == "big" ? Shape::Big : Shape::Many);
  // The new medium goes to disk now: its write-back must not fall into the
  // timed run (curl's runs send a medium written long before).
  ::sync();
  const auto result = runOnce(server, medium.parent_path() / "process-work", made);
  if (!result) return 1;
  printResult(*result);
  return 0;
}

// The FTP test peer on loopback; rounds, their medians.
int againstPeer()
{
  kvt::test::TempDir dir;
  fs::create_directories(dir / "root" / "up");
  const auto peer = kvt::test::startFtpPeer(dir / "root", "unix");
  Server server{"127.0.0.1", std::to_string(peer->port()), kvt::test::kPeerFtpUser, kvt::test::kPeerFtpPassword,
                "/up", dir / "root" / "up"};
  for (Shape shape : {Shape::Big, Shape::Many}) {
    const auto made = makeMedium(dir / (std::string("cd-") + shapeName(shape)), shape);
    std::vector<double> ms, sentMs;
    Result last;
    for (int round = 0; round < kvt::bench::rounds(3); ++round) {
      const auto result = runOnce(server, dir / "work", made);
      if (!result) return 1;
      ms.push_back(result->ns / 1e6);
      sentMs.push_back(result->sentNs / 1e6);
      last = *result;
    }
    std::printf("FTP process to the test peer, %s: %zu files, %.1f MiB, median %.1f ms (%.1f ms to the last file), "
                "%zu rounds\n",
                shapeName(shape), last.files, last.bytes / 1048576.0, kvt::bench::median(ms),
                kvt::bench::median(sentMs), ms.size());
  }
  return kvt::bench::exitStatus();
}

}  // namespace

int main(int argc, char **argv)
{
  if (argc != 1 && argc != 8 && argc != 9) {
    std::cerr << "usage: bench_ftpprocess [<host> <port> <user> <password> <medium directory> <upload directory> "
                 "<host's upload directory> [big|many]]\n";
    return 2;
  }
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  return kvt::runProgram(argc, argv, [argc, argv] { return argc > 1 ? againstServer(argc, argv) : againstPeer(); });
}
