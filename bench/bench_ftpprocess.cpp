// The FTP process sending a generated medium (64 books of 8 MiB with their
// shelves and indexes, 512 MiB) to an FTP server, unattended: its three
// windows answered by the program (log on, change to the upload directory,
// destination "Other"), the engine's threads and the progress window
// offscreen as in a real transfer. Prints "<nanoseconds> <nanoseconds to the last file> <bytes> <files>".
// Driven by bench/ftpprocess_bench.sh, which starts the server and compares
// with curl uploading the same files over one connection.
//
//   bench_ftpprocess <host> <port> <medium directory> <upload directory>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <vector>

#include "foundation/aprofileobject.h"
#include "foundation/fileobject.h"
#include "ftp/aftpsession.h"
#include "platform/ui/icnrctl.h"
#include "platform/ui/iframewindow.h"
#include "platform/ui/programmain.h"
#include "platform/ui/uitest.h"
#include "tools/kvtmedium.h"
#include "transfer/ftpobject.h"

namespace fs = std::filesystem;

namespace {

class UnattendedFtp : public ftpObject {
public:
  UnattendedFtp(ICnrCtl *container, IWindow *owner, IString directory)
      : ftpObject(container, owner), directory_(std::move(directory))
  {
  }
  int showConnectWindow() override { return openConnection() == 2 ? windowNext : 1; }
  int showPrepareWindow() override
  {
    issueCommand("CWD " + directory_, 0, 1);
    return queryWorkingDirectory() == 2 ? windowNext : 3;
  }
  // "Other": files under their own names, no permissions to set.
  int showDestinationWindow() override
  {
    ftpSession()->setFtpHostType(0);
    return windowNext;
  }

  int transferObject(fileObject *file) override
  {
    const auto now = std::chrono::steady_clock::now();
    if (!first) first = now;
    const int rc = ftpObject::transferObject(file);
    last = std::chrono::steady_clock::now();
    return rc;
  }
  int closeLog() override
  {
    closeStart = std::chrono::steady_clock::now();
    const int rc = ftpObject::closeLog();
    closeEnd = std::chrono::steady_clock::now();
    return rc;
  }
  std::chrono::steady_clock::time_point closeStart, closeEnd;
  std::optional<std::chrono::steady_clock::time_point> first;
  std::chrono::steady_clock::time_point last;

private:
  IString directory_;
};

int run(int argc, char **argv)
{
  if (argc != 5) {
    std::cerr << "usage: bench_ftpprocess <host> <port> <medium directory> <upload directory>\n";
    return 2;
  }
  const fs::path medium = argv[3];
  const fs::path work = medium.parent_path() / "process-work";
  fs::create_directories(work / "profiles");
  fs::create_directories(work / "temp");
  fs::create_directories(work / "logs");
  setenv("KVT_PROFILE_DIR", (work / "profiles").c_str(), 1);
  AProfileObject profile(std::vector<IString>{"bench"});
  profile.workDirectory = AVaskDirectory(work.string());
  profile.tempDirectory = AVaskDirectory((work / "temp").string());
  profile.cdromDirectory = AVaskDirectory(medium.string());
  profile.setFtpHost(argv[1]);
  profile.setFtpPort(argv[2]);
  profile.setFtpUserid("anonymous");
  profile.setFtpPassword("bench@");
  vaskProfile = &profile;

  kvt::testtools::MediumOptions options;
  options.shelves = 4;
  options.books = 64;
  options.sharedBooks = 0;
  options.bookSize = 8ull * 1024 * 1024;
  options.nameCase = kvt::testtools::NameCase::Upper;
  const kvt::testtools::Medium made = kvt::testtools::makeMedium(medium, options);

  IFrameWindow owner(19000, nullptr, nullptr, IRectangle(0, 0, 400, 300));
  ICnrCtl container(19004, &owner, &owner);
  owner.setClient(&container);
  std::vector<std::unique_ptr<fileObject>> objects;
  std::uint64_t bytes = 0;
  auto add = [&](const std::string &name, const char *type, const std::string &path, std::uint64_t size) {
    objects.push_back(std::make_unique<fileObject>(" ", IString(name), "SC-1", IString(name), type, 0,
                                                   static_cast<double>(size) / 1e6, "", IDate(IDate::March, 4, 2001),
                                                   "ENU", IString(path), "", "F", 4096, "B"));
    container.addObject(objects.back().get());
    bytes += size;
  };
  for (const auto &book : made.books) add(book.name + ".BOO", "BOOK", "\\BOOKS\\" + book.name + ".BOO", book.size);
  for (const auto &shelf : made.shelves) {
    add(shelf.name + ".BKS", "BKSHELF", "\\SHELVES\\" + shelf.name + ".BKS", fs::file_size(shelf.file));
    add(shelf.name + ".BKI", "BKINDEX", "\\SHELVES\\" + shelf.name + ".BKI", shelf.indexSize);
  }

  // Message boxes (the completion question) take their Escape answers.
  kvt::uitest::enableScripts([](const std::string &) {});
  UnattendedFtp process(&container, &owner, argv[4]);
  process.setLogDirectory((work / "logs").string());
  const auto start = std::chrono::steady_clock::now();
  process.reset();
  const int rc = process.start();
  process.waitForEnd();
  const auto ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
  kvt::uitest::disableScripts();
  container.removeAllObjects();
  vaskProfile = nullptr;
  if (rc != 0) {
    std::cerr << "bench_ftpprocess: the transfer did not begin (" << rc << ")\n";
    return 1;
  }
  // The whole run, and the run up to the last file's end (without the
  // completion question and the windows' end).
  const auto sentNs = process.first
                          ? std::chrono::duration_cast<std::chrono::nanoseconds>(process.last - start).count()
                          : ns;
  std::cout << ns << " " << sentNs << " " << bytes << " " << objects.size() << std::endl;
  // Where the time went: set-up (logon to the first file), the files, the end.
  using ms = std::chrono::duration<double, std::milli>;
  if (process.first)
    std::cerr << "set-up " << ms(*process.first - start).count() << " ms, files "
              << ms(process.last - *process.first).count() << " ms, end "
              << ms(std::chrono::steady_clock::now() - process.last).count() << " ms (to closeLog "
              << ms(process.closeStart - process.last).count() << ", closeLog "
              << ms(process.closeEnd - process.closeStart).count() << ")\n";
  return 0;
}

}  // namespace

int main(int argc, char **argv)
{
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  return kvt::runProgram(argc, argv, [argc, argv] { return run(argc, argv); });
}
