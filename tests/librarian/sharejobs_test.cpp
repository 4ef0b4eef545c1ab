// The jobs of a team on two machines that share one repository through
// sshfs and through SMB (a server of the test's own, the share mounted
// twice): the create job, the install under library management and the
// maintenance delete. Each machine is a process of this program, the
// second one in a UTS namespace of its own with another host name. Jobs
// run under the catalogue lock, as the librarian's window takes it, in
// turns, at once and killed; a marker made exclusively on the server's
// disk shows whether two of them ever held it together. Afterwards the
// repository is checked as the next run finds it: every record names a
// file that is there, every book is whole and from one writer, nothing is
// left behind, and the next build lists what is on disk. Machine A's
// librarian window also keeps its catalogue from one job to the next, on
// the share and, with another librarian of the same machine, on a local
// disk. The team's one definition names the share by its server (sshfs)
// or by the one point where every machine mounts it (SMB, whose client's
// mount names no server).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "foundation/filehelpers.h"
#include "foundation/windowtestsupport.h"
#include "foundation/workfilesmove.h"
#include "librarian/alibrarymainwindow.h"
#include "librarian/installjobtest.h"
#include "librarian/repositoryjobs.h"
#include "maintenance/maintenancetestsupport.h"
#include "platform/os/lockfile.h"
#include "platform/os/processstamp.h"
#include "platform/os/temporaries.h"
#include "platform/ui/icombobox.h"
#include "platform/ui/imessagebox.h"
#include "platform/ui/uitest.h"
#include "repository/cachefill.h"
#include "repository/acatalog.h"
#include "repository/arepository.h"
#include "repository/arepositorylistfile.h"
#include "repository/catalogbuildsupport.h"
#include "repository/catalogfile.h"
#include "repository/pcdirectory.h"
#include "repository/repositorytestsupport.h"
#include "support/deadline.h"
#include "support/filecontents.h"
#include "support/injectedself.h"
#include "support/othermachine.h"
#include "support/spawnself.h"
#include "support/shares.h"
#include "support/tempdir.h"

namespace fs = std::filesystem;

namespace {

constexpr int kShelves = 12;
constexpr int kBooksPerShelf = 4;

// Exit codes of a machine's run.
// toldWhy: not done, and a box named the SMB client's known fault, or
// the lock could not be had for it (its lost server).
enum Outcome {
  done = 0,
  refused = 4,
  bothInside = 5,
  notDone = 6,
  noMarker = 7,
  refusedUnnamed = 8,
  noJob = 9,
  toldWhy = 10
};

// Which job a machine runs: the child case that runs it.
enum class ShareJob { create, install, remove, librarian };
const char *childCase(ShareJob job)
{
  switch (job) {
  case ShareJob::install: return "ShareInstallChild.Run";
  case ShareJob::remove: return "ShareDeleteChild.Run";
  case ShareJob::librarian: return "ShareLibrarianChild.Run";
  default: return "ShareJobsChild.Run";
  }
}

// The team's one definition; its directory named as the share's server
// names it, which each machine resolves to its own mount.
void describe(ARepository &pc, const IString &books)
{
  pc.setTitle("Team");
  pc.setIndex(1);
  pc.setHostType(ARepository::PC);
  pc.setAccessMethod(ARepository::LOCAL);
  pc.setSoftcopyDirectories(books);
  pc.setShelvesDirectories(books);
}

// A book of the medium as one machine installs it: the same name and size
// on both, each machine's own bytes, so that a book written by both shows.
std::string machineBook(const std::string &machine, const std::string &name, std::size_t size)
{
  const std::string unit = machine + " " + name + "\n";
  std::string text;
  while (text.size() < size) text += unit;
  text.resize(size);
  return text;
}

bool isMediumBook(const fs::path &file)
{
  const std::string name = IString::upperCase(file.filename().string()).str();
  return name.rfind("BOOK", 0) == 0 && file.extension() == ".BOO";
}

class ShareJobsTest : public ::testing::TestWithParam<kvt::test::ShareKind> {
protected:
  void SetUp() override
  {
    if (!share_.ready()) GTEST_SKIP() << share_.whyNot();
    if (!kvt::test::canPlayAnotherMachine()) GTEST_SKIP() << "no UTS namespace may be made here: no second machine";
    fill();
  }
  // The repository's books and shelves and the work directory, where the
  // server holds them.
  void fill()
  {
    fs::create_directories(served() / "work");
    for (int s = 0; s < kShelves; ++s) {
      std::vector<kvt::buildtest::ShelfBook> books;
      for (int b = 0; b < kBooksPerShelf; ++b) {
        const std::string name = "b" + std::to_string(s) + "x" + std::to_string(b);
        kvt::buildtest::writeFile(served() / "books" / (name + ".boo"), "book");
        books.push_back({name, "Book " + name, ""});
      }
      const std::string shelf = "s" + std::to_string(s) + ".bks";
      kvt::buildtest::writeShelf(served() / "books" / shelf,
                                 kvt::buildtest::shelfText(shelf, "Shelf " + std::to_string(s), books));
    }
  }
  // The repository on a local disk instead of the share, for a test of two
  // processes of this machine.
  void useLocalDisk()
  {
    disk_ = local_.path() / "disk";
    fill();
  }
  fs::path served() const { return disk_.empty() ? share_.served() : disk_; }
  // Where machine A ("") or another one reaches it.
  fs::path mountOf(const std::string &host) const
  {
    if (!disk_.empty()) return disk_;
    if (!share_.onePoint().empty()) return share_.onePoint();
    return host.empty() ? share_.a() : share_.b();
  }
  // The directory line of the team's one definition.
  std::string booksLine() const
  {
    if (!disk_.empty()) return (disk_ / "books").string();
    const std::string line = share_.networkName("books");
    return line.empty() ? (mountOf("") / "books").string() : line;
  }

  // What one machine's run is told: its mount, its job, how many rounds
  // (0: until it is killed), how long it waits for the lock, and the host
  // a refusal must name.
  std::vector<std::string> environment(const std::string &host, int rounds, int waitMs, const std::string &shelf,
                                       const std::string &holder)
  {
    const fs::path mount = mountOf(host);
    const fs::path tmp = local_.path() / ("tmp" + std::to_string(++spawned_));
    fs::create_directories(tmp);
    fs::permissions(tmp, fs::perms::owner_all);
    return {"KVT_SHAREJOBS_MOUNT=" + mount.string(),
            "KVT_SHAREJOBS_SERVED=" + served().string(),
            "KVT_SHAREJOBS_LINE=" + booksLine(),
            "KVT_SHAREJOBS_ROUNDS=" + std::to_string(rounds),
            "KVT_SHAREJOBS_WAIT=" + std::to_string(waitMs),
            "KVT_SHAREJOBS_MACHINE=" + std::string(host.empty() ? "A" : "B"),
            "KVT_SHAREJOBS_SHELF=" + shelf,
            "KVT_SHAREJOBS_HOLDER=" + holder,
            "KVT_SHAREJOBS_STEPS=" + local_.path().string(),
            "TMPDIR=" + tmp.string(),
            "XDG_RUNTIME_DIR=" + tmp.string()};
  }

  // Machine A ("") or another one runs `rounds` jobs through its mount,
  // waiting at most waitMs for the lock; a delete takes shelves ("NAME.TYPE,...").
  pid_t spawn(const std::string &host, int rounds, int waitMs = kvt::test::eventDeadlineMs,
              ShareJob job = ShareJob::create, const std::string &shelf = "", const std::string &holder = "")
  {
    std::vector<std::string> wrapper;
    // Another machine has a host name and a mount table of its own, where
    // the definition's line resolves to its own view of the share.
    // Given otherMachineId_, it reads a machine id of its own.
    const std::string ownId =
        otherMachineId_.empty() ? std::string() : "mount --bind '" + otherMachineId_.string() + "' /etc/machine-id && ";
    if (!host.empty())
      wrapper = {"/usr/bin/unshare", "--uts", "--mount", "/bin/sh", "-c",
                 "hostname " + host + " && " + ownId + share_.ownViewOnly() + " && exec \"$@\"", "sh"};
    return kvt::test::spawnSelf(childCase(job), environment(host, rounds, waitMs, shelf, holder), wrapper);
  }
  int run(const std::string &host, ShareJob job, const std::string &shelf = "", int waitMs = kvt::test::eventDeadlineMs,
          const std::string &holder = "")
  {
    return wait(spawn(host, 1, waitMs, job, shelf, holder));
  }
  // A job's outcome, the SMB client's known fault allowed for: where it
  // lost its server (every call EIO for a while) or let another mount take
  // a held lock, a job fails and its box names that reason. Nothing it
  // reported done may then be lost or mixed, and what the user is told to
  // do, the same job once more, must be done.
  int settle(int outcome, const std::string &host, ShareJob job, const std::string &shelves)
  {
    if (outcome != toldWhy || GetParam() != kvt::test::ShareKind::smb) return outcome;
    std::fprintf(stderr, "%s failed with the SMB client's fault named: tried once more\n", childCase(job));
    EXPECT_EQ(recordsWithoutFiles(), std::vector<std::string>());
    EXPECT_EQ(mixedBooks(), std::vector<std::string>());
    return run(host, job, shelves);
  }
  static int wait(pid_t child)
  {
    int status = 0;
    if (child <= 0 || ::waitpid(child, &status, 0) != child) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // The catalogue on the server's disk read whole (empty when unreadable,
  // with a failure).
  template <class Read> void readCatalogue(Read read)
  {
    kvt::test::RepositoryProfile profile;
    profile.profile().workDirectory = AVaskDirectory((served() / "work").string());
    ARepository pc;
    describe(pc, IString(booksLine()));
    ACatalog catalog(&pc, nullptr);
    kvt::catalog::CatalogFile catalogFile(catalog);
    if (const int rc = catalogFile.read(); rc != 0) {
      ADD_FAILURE() << "the catalogue is not readable: " << rc;
      return;
    }
    read(catalog);
  }
  std::size_t shelvesInCatalogue()
  {
    std::size_t shelves = 0;
    readCatalogue([&](ACatalog &catalog) { shelves = kvt::buildtest::shelfRecords(catalog).size(); });
    return shelves;
  }
  // The files the catalogue records ("NAME.TYPE"), placeholders of missing
  // books left out.
  std::set<std::string> catalogued()
  {
    std::set<std::string> names;
    readCatalogue([&](ACatalog &catalog) {
      for (ACatalogFileObject *f : kvt::buildtest::fileRecords(catalog))
        if (!f->missingFromGroup()) names.insert(f->fileNameType().str());
    });
    return names;
  }
  // The repository's files as the server holds them, named as records name
  // them; temporaries left out.
  std::set<std::string> onDisk()
  {
    std::set<std::string> names;
    for (const auto &entry : fs::directory_iterator(served() / "books"))
      if (!kvt::os::prim::isTemporaryName(entry.path().filename().string()))
        names.insert(IString::upperCase(entry.path().filename().string()).str());
    return names;
  }
  // Records of files that are not there.
  std::vector<std::string> recordsWithoutFiles()
  {
    const std::set<std::string> there = onDisk();
    std::vector<std::string> out;
    for (const std::string &name : catalogued())
      if (!there.count(name)) out.push_back(name);
    return out;
  }
  // Each book of the medium with the machine whose bytes it holds; "" for
  // one that is not wholly one machine's.
  std::map<std::string, std::string> writerOfEachBook()
  {
    std::map<std::string, std::string> writers;
    for (const auto &entry : fs::directory_iterator(served() / "books")) {
      if (!isMediumBook(entry.path())) continue;
      const std::string text = kvt::test::readFile(entry.path());
      std::string &writer = writers[entry.path().filename().string()];
      for (const char *machine : {"A", "B"})
        if (text == machineBook(machine, entry.path().stem().string(), text.size())) writer = machine;
    }
    return writers;
  }
  std::vector<std::string> mixedBooks()
  {
    std::vector<std::string> out;
    for (const auto &[name, writer] : writerOfEachBook())
      if (writer.empty()) out.push_back(name);
    return out;
  }
  std::set<std::string> writersOfBooks()
  {
    std::set<std::string> writers;
    for (const auto &[name, writer] : writerOfEachBook())
      if (!writer.empty()) writers.insert(writer);
    return writers;
  }
  // The medium's shelves, indexes and books removed on machine A (through
  // its mount, whose client then lists them no more), so that the next
  // install has them all to transfer.
  void removeMedium()
  {
    std::vector<fs::path> files;
    for (const auto &entry : fs::directory_iterator(mountOf("") / "books")) {
      const std::string name = IString::upperCase(entry.path().filename().string()).str();
      if (name.rfind("BOOK", 0) == 0 || name.rfind("SHELF", 0) == 0) files.push_back(entry.path());
    }
    for (const fs::path &file : files) fs::remove(file);
  }
  // The team's one definition in the shared list, as the librarians read it.
  void defineTeam()
  {
    kvt::test::RepositoryProfile profile;
    ARepositoryListFile file{AVaskDirectory((served() / "work").string())};
    ARepositoryListFile::List list;
    ARepository::resetIndexCounter(0);
    ARepository team;
    describe(team, IString(booksLine()));
    ASSERT_EQ(file.applyChange(ARepositoryListFile::Change::add, &team, list), 0);
  }
  // After A's librarian deleted S2 and S3 and the other S1: all three gone,
  // and the catalogue lists no record of theirs.
  void expectLibrarianEnd()
  {
    EXPECT_EQ(recordsWithoutFiles(), std::vector<std::string>()) << "the other's delete came back";
    for (const char *gone : {"S1.BKS", "S2.BKS", "S3.BKS"}) EXPECT_EQ(onDisk().count(gone), 0u) << gone;
    expectWhole();
  }
  // On one disk, machine A's librarian deletes S2 and then S3 under
  // strace, a call on its catalogue lock file held up as `fault` says;
  // once heldUp() (which waits for it) says the call is being held up,
  // another librarian of this machine deletes S1. The first ends done, and
  // S1 stays deleted.
  void deleteWhileTheLibrarianIsHeldUp(const std::string &calls, const std::string &fault,
                                        const std::function<bool()> &heldUp)
  {
    if (kvt::test::straceProgram().empty()) GTEST_SKIP() << "strace is not installed: no call can be held up";
    useLocalDisk();
    defineTeam();
    ASSERT_EQ(run("", ShareJob::create), done);
    const auto env = environment("", 1, kvt::test::eventDeadlineMs, "S2.BKS,S3.BKS", "");
    kvt::test::InjectedRun first;
    // The lock's calls by name are made relative to its directory's
    // descriptor, with its bare name, which strace matches as given: only
    // the calls on the lock's own name, not its temporary's or others' in
    // the directory.
    std::thread librarian([&] {
      first = kvt::test::runSelfWithInjectedFault(childCase(ShareJob::librarian), env,
                                                  catalogueLock().filename(), calls, fault,
                                                  local_.path() / "strace.txt");
    });
    const bool held = heldUp();
    EXPECT_TRUE(held) << "the librarian did not reach the call held up";
    if (held) {
      EXPECT_EQ(run("", ShareJob::remove, "S1.BKS"), done);
    }
    kvt::test::writeFile(local_.path() / "go-on", "");
    librarian.join();
    EXPECT_NE(first.trace.find("DELAYED"), std::string::npos) << "the call was not held up\n" << first.trace;
    EXPECT_EQ(first.exitCode, done);
    expectLibrarianEnd();
  }
  fs::path catalogueLock() const { return served() / "work" / "Team 1.lok"; }
  // Temporaries, staging directories and lock files anywhere on the share.
  std::vector<fs::path> leftovers()
  {
    std::vector<fs::path> out;
    for (const auto &entry : fs::recursive_directory_iterator(served()))
      if (kvt::os::prim::isTemporaryName(entry.path().filename().string()) || entry.path().extension() == ".lok" ||
          entry.path().extension() == ".wlk")
        out.push_back(entry.path());
    return out;
  }
  // The repository as the next run finds it once a job reported done: no
  // record without its file, no file without its record, no book of two
  // writers, nothing left behind.
  void expectWhole()
  {
    EXPECT_EQ(catalogued(), onDisk());
    EXPECT_EQ(mixedBooks(), std::vector<std::string>());
    EXPECT_EQ(leftovers(), std::vector<fs::path>());
  }

  // A job of this machine killed while it holds the catalogue lock; then a
  // job of the machine named otherHost is refused, and the next job here
  // takes the lock over and writes a whole catalogue.
  void killAJobHoldingTheLockThenRunOn(const std::string &otherHost)
  {
    const pid_t looping = spawn("", 0);
    ASSERT_GT(looping, 0);
    const bool inside = kvt::uitest::waitUntil([&] { return fs::exists(share_.served() / "inside"); },
                                               kvt::test::eventDeadlineMs);
    ::kill(looping, SIGKILL);
    wait(looping);
    ASSERT_TRUE(inside) << "the job never held the lock";
    fs::remove(share_.served() / "inside");

    EXPECT_EQ(wait(spawn(otherHost, 1, 300)), refused);
    EXPECT_EQ(wait(spawn("", 1)), done);
    EXPECT_EQ(shelvesInCatalogue(), std::size_t(kShelves));
    EXPECT_EQ(leftovers(), std::vector<fs::path>());
  }

  // Where the kill table below kills machine A's job.
  enum class KillPoint { installMidCopy, installAtTheSync, deleteAtTheFirstRemoval, deleteMidDelete };
  // One row of the kill table.
  void killAt(KillPoint point);
  // One job whose lock another machine takes meanwhile (below).
  void lockTakenMeanwhileFrom(ShareJob job);

  std::unique_ptr<kvt::test::NetworkShare> shareHolder_ = kvt::test::makeShare(GetParam());
  kvt::test::NetworkShare &share_ = *shareHolder_;
  kvt::test::TempDir local_;
  fs::path disk_;
  fs::path otherMachineId_;   // the file another machine reads as its machine id
  int spawned_ = 0;
};

INSTANTIATE_TEST_SUITE_P(Shares, ShareJobsTest, kvt::test::allShares, kvt::test::shareName);

}  // namespace

TEST_P(ShareJobsTest, CatalogueJobsFromBothMachinesInTurnsAndAtOnceExcludeEachOther)
{
  for (const std::string host : {"", "machine-b", ""}) {
    SCOPED_TRACE(host.empty() ? "machine A" : host);
    ASSERT_EQ(settle(wait(spawn(host, 1)), host, ShareJob::create, ""), done);
    EXPECT_EQ(shelvesInCatalogue(), std::size_t(kShelves));
  }
  const pid_t a = spawn("", 6), b = spawn("machine-b", 6);
  int outcomeA = wait(a), outcomeB = wait(b);
  // A machine whose client lost its server may hold the lock past the
  // other's wait: that refusal is the client's fault too.
  if (GetParam() == kvt::test::ShareKind::smb && (outcomeA == toldWhy || outcomeB == toldWhy)) {
    if (outcomeA == refused) outcomeA = toldWhy;
    if (outcomeB == refused) outcomeB = toldWhy;
  }
  EXPECT_EQ(settle(outcomeA, "", ShareJob::create, ""), done);
  EXPECT_EQ(settle(outcomeB, "machine-b", ShareJob::create, ""), done);
  EXPECT_EQ(shelvesInCatalogue(), std::size_t(kShelves)) << "the catalogue is not one whole writing";
  EXPECT_EQ(leftovers(), std::vector<fs::path>());
}

// Installs and deletes from both machines, in turns and then at once: each
// job reported done left the catalogue equal to the disk, and the books
// whole, each from the machine that installed last.
TEST_P(ShareJobsTest, InstallsAndDeletesFromBothMachinesInTurnsAndAtOnce)
{
  const std::string medium = "SHELF0001.BKS,SHELF0002.BKS,SHELF0003.BKS";
  ASSERT_EQ(run("", ShareJob::create), done);
  const struct {
    const char *host;
    ShareJob job;
    std::string shelves;
    const char *writer;  // of the medium's books afterwards; "" for none
  } turns[] = {
      {"", ShareJob::install, "", "A"},
      {"machine-b", ShareJob::remove, "S1.BKS", "A"},
      {"", ShareJob::remove, medium, ""},
      {"machine-b", ShareJob::install, "", "B"},
  };
  for (const auto &turn : turns) {
    SCOPED_TRACE(std::string(*turn.host ? turn.host : "machine A") + " " + childCase(turn.job) + " " + turn.shelves);
    ASSERT_EQ(settle(run(turn.host, turn.job, turn.shelves), turn.host, turn.job, turn.shelves), done);
    expectWhole();
    EXPECT_EQ(writersOfBooks(), *turn.writer ? std::set<std::string>{turn.writer} : std::set<std::string>());
  }
  const struct {
    const char *name;
    ShareJob jobA;
    std::string shelvesA;
    ShareJob jobB;
    std::string shelvesB;
  } atOnce[] = {
      {"deletes at once", ShareJob::remove, medium, ShareJob::remove, "S3.BKS"},
      {"an install and a delete at once", ShareJob::install, "", ShareJob::remove, "S4.BKS"},
  };
  for (const auto &both : atOnce) {
    SCOPED_TRACE(both.name);
    const pid_t a = spawn("", 1, kvt::test::eventDeadlineMs, both.jobA, both.shelvesA);
    const pid_t b = spawn("machine-b", 1, kvt::test::eventDeadlineMs, both.jobB, both.shelvesB);
    const int outcomeA = wait(a), outcomeB = wait(b);
    EXPECT_EQ(settle(outcomeA, "", both.jobA, both.shelvesA), done);
    EXPECT_EQ(settle(outcomeB, "machine-b", both.jobB, both.shelvesB), done);
    expectWhole();
  }
  // The install at once is A's.
  EXPECT_EQ(writersOfBooks(), std::set<std::string>{"A"});
  for (const std::string name : {"S1.BKS", "B1X0.BOO", "S3.BKS", "S4.BKS", "B4X3.BOO"})
    EXPECT_EQ(onDisk().count(name), 0u) << name;
  ASSERT_EQ(run("", ShareJob::create), done);
  expectWhole();
}

// Machine A's librarian keeps the catalogue in memory from one job to the
// next while the file has not changed. Machine B deletes a shelf between
// two maintenance jobs of A's: A's second job starts from the catalogue B
// wrote, and what B deleted does not come back into it.
TEST_P(ShareJobsTest, ALibrariansNextJobStartsFromTheOtherMachinesCatalogue)
{
  defineTeam();
  ASSERT_EQ(run("", ShareJob::create), done);
  const pid_t a = spawn("", 1, kvt::test::eventDeadlineMs, ShareJob::librarian, "S2.BKS,S3.BKS");
  ASSERT_TRUE(kvt::uitest::waitUntil([&] { return fs::exists(local_.path() / "first-done"); }))
      << "A's first job did not end";
  EXPECT_EQ(run("machine-b", ShareJob::remove, "S1.BKS"), done);
  kvt::test::writeFile(local_.path() / "go-on", "");
  EXPECT_EQ(wait(a), done);
  expectLibrarianEnd();
}

// The same on one disk, with the other librarian's delete made while the
// first librarian's window releases the lock at the end of its first job
// (the removal of the lock file held up for 8 s): the catalogue's date the
// window keeps is its own job's, taken before the lock went, never the
// other's.
TEST_P(ShareJobsTest, OnOneDiskALibrarianKeepsItsOwnCataloguesDateNotTheNextWriters)
{
  if (GetParam() != kvt::test::ShareKind::sshfs) GTEST_SKIP() << "runs on a local disk: once, with the first share";
  // The first job has deleted its shelf and let its lock go.
  deleteWhileTheLibrarianIsHeldUp("unlink,unlinkat", "delay_exit=8000000:when=1", [&] {
    return kvt::uitest::waitUntil(
        [&] { return !fs::exists(served() / "books" / "s2.bks") && !fs::exists(catalogueLock()); });
  });
}

// The same with the other librarian's delete made while the first
// librarian's second job is about to take the catalogue lock (the lock
// file's creation held up for 8 s, the list's lock held meanwhile): the
// catalogue's date is compared once the lock is held, so the job starts
// from the other's catalogue, not from the one in memory.
TEST_P(ShareJobsTest, OnOneDiskALibrariansJobSeesAWriteMadeJustBeforeItTookTheLock)
{
  if (GetParam() != kvt::test::ShareKind::sshfs) GTEST_SKIP() << "runs on a local disk: once, with the first share";
  // The first creation is the first job's, the second the second job's,
  // which holds the list's lock meanwhile.
  deleteWhileTheLibrarianIsHeldUp("openat", "delay_enter=8000000:when=2", [&] {
    if (!kvt::uitest::waitUntil([&] { return fs::exists(local_.path() / "first-done"); })) return false;
    kvt::test::writeFile(local_.path() / "go-on", "");
    const fs::path listLock = served() / "work" / kvt::foundation::listWriteLockFileName;
    return kvt::uitest::waitUntil([&] { return fs::exists(listLock); });
  });
}

// A job killed while it holds the catalogue lock: the other machine cannot
// know that it is gone and is refused; the next job on its own machine
// takes the lock over and writes a whole catalogue.
TEST_P(ShareJobsTest, AKilledJobsLockIsHonouredElsewhereAndTakenOverAtHome)
{
  killAJobHoldingTheLockThenRunOn("machine-b");
}

// The same where the other machine has this one's host name (a cloned
// image, a default name) and a machine id of its own: it is another
// machine all the same, which cannot know that the killed job is gone.
TEST_P(ShareJobsTest, AKilledJobsLockIsHonouredByAMachineOfTheSameHostName)
{
  if (!kvt::test::canTakeAnotherMachineId())
    GTEST_SKIP() << "no mount namespace may be made here, or no /etc/machine-id: no second machine id";
  otherMachineId_ = local_.path() / "machine-id";
  kvt::test::writeFile(otherMachineId_, "0123456789abcdef0123456789abcdef\n");
  killAJobHoldingTheLockThenRunOn(kvt::os::thisProcess().host);
}

// Installs and deletes on machine A killed at points of the job. Right
// after the kill no record names a file that is not there; the other
// machine is refused with A named; A's next run of the job takes the lock
// over and sweeps what the killed one left; the next build equals the disk.
// Each point is a case of its own, so that none runs long.
void ShareJobsTest::killAt(KillPoint point)
{
  if (kvt::test::straceProgram().empty()) GTEST_SKIP() << "strace is not installed: no kill can be placed";
  // strace matches a rename by its first path only, and a call made
  // through a directory's descriptor by that directory: a book's landing
  // is caught at its temporary's link, or where hard links are refused
  // (SMB) at the look for its name just before the rename, a removal by
  // its count in books/.
  const std::string kill = "error=EIO:signal=SIGKILL";
  const struct {
    const char *name;
    ShareJob job;
    const char *shelf;
    fs::path at;  // the call's path through A's mount
    const char *calls;
    std::string fault;
  } rows[] = {  // in the order of KillPoint
      // Landed relative to the directory's descriptor, which strace names:
      // the third landing in it.
      {"install killed mid-copy", ShareJob::install, "", "books", "link,linkat,renameat,renameat2", kill + ":when=3"},
      {"install killed after the copy, at the sync before the catalogue write", ShareJob::install, "", "books",
       "syncfs", kill},
      // The shelf file goes first, then its books.
      {"delete killed after the catalogue write, at the first removal", ShareJob::remove, "S5.BKS", "books",
       "unlink,unlinkat", kill},
      {"delete killed mid-delete", ShareJob::remove, "S6.BKS", "books", "unlink,unlinkat", kill + ":when=3"},
  };
  const std::string hostA = kvt::os::thisProcess().host;
  const auto row = static_cast<std::size_t>(point);
  const auto &r = rows[row];
  SCOPED_TRACE(r.name);
  // The catalogue as A builds it, without the medium, which an install
  // then has to transfer whole.
  removeMedium();
  ASSERT_EQ(run("", ShareJob::create), done);
  const auto killed = kvt::test::runSelfWithInjectedFault(
      childCase(r.job), environment("", 1, kvt::test::eventDeadlineMs, r.shelf, ""), mountOf("") / r.at, r.calls,
      r.fault, local_.path() / ("strace" + std::to_string(row) + ".txt"));
  ASSERT_TRUE(killed.injected) << "the job was not killed there\n" << killed.trace;
  fs::remove(share_.served() / "inside");
  EXPECT_EQ(recordsWithoutFiles(), std::vector<std::string>());
  EXPECT_EQ(mixedBooks(), std::vector<std::string>());

  EXPECT_EQ(run("machine-b", ShareJob::create, "", 300, hostA), refused) << "the other machine took A's lock";
  if (r.job == ShareJob::install) {
    EXPECT_EQ(settle(run("", ShareJob::install), "", ShareJob::install, ""), done);
    expectWhole();
  }
  ASSERT_EQ(run("", ShareJob::create), done);
  expectWhole();
}

TEST_P(ShareJobsTest, AnInstallKilledMidCopyLeavesNothingTheNextRunDoesNotMend)
{
  killAt(KillPoint::installMidCopy);
}

TEST_P(ShareJobsTest, AnInstallKilledAtTheSyncBeforeTheCatalogueWriteLeavesNothingTheNextRunDoesNotMend)
{
  killAt(KillPoint::installAtTheSync);
}

TEST_P(ShareJobsTest, ADeleteKilledAtItsFirstRemovalLeavesNothingTheNextRunDoesNotMend)
{
  killAt(KillPoint::deleteAtTheFirstRemoval);
}

TEST_P(ShareJobsTest, ADeleteKilledMidDeleteLeavesNothingTheNextRunDoesNotMend)
{
  killAt(KillPoint::deleteMidDelete);
}

// On the SMB client a user on another machine may break a lock that a job
// holds and that machine take it (see ShareTeamTest). Played here: each
// open of the lock's holder file held up for 3 s under strace (opened
// relative to the lock directory's descriptor, which strace names by the
// lock's path), the other machine's lock put at the name on the server
// once the job writes its catalogue's temporary, so that the job's look
// just before the rename finds it. The job makes no catalogue write and
// its box says why; nothing is lost or mixed, and once the other machine
// is done the same job again is done. Each job is a case of its own, so
// that none runs long.
void ShareJobsTest::lockTakenMeanwhileFrom(ShareJob job)
{
  if (GetParam() != kvt::test::ShareKind::smb) GTEST_SKIP() << "elsewhere a held lock file cannot be taken";
  if (kvt::test::straceProgram().empty()) GTEST_SKIP() << "strace is not installed: the look cannot be held up";
  const struct {
    ShareJob job;
    const char *shelf;
  } rows[] = {{ShareJob::create, ""}, {ShareJob::install, ""}, {ShareJob::remove, "S7.BKS"}};
  const fs::path work = served() / "work";
  for (std::size_t row = 0; row < std::size(rows); ++row) {
    const auto &r = rows[row];
    if (r.job != job) continue;
    SCOPED_TRACE(childCase(r.job));
    removeMedium();
    ASSERT_EQ(run("", ShareJob::create), done);
    // A create that finds nothing changed keeps the catalogue file and
    // writes none: without its build record it builds and writes it whole.
    if (r.job == ShareJob::create)
      for (const auto &entry : fs::directory_iterator(work))
        if (entry.path().extension() == ".build") fs::remove(entry.path());
    const std::string before = kvt::test::readFile(work / "Team 1.CAT");
    std::atomic<bool> ended{false};
    bool takenByB = false;
    std::thread machineB([&] {
      const auto writing = [&] {
        for (const auto &entry : fs::directory_iterator(work))
          if (entry.path().filename().string().rfind(".Team 1.CAT.kvt-", 0) == 0) return true;
        return false;
      };
      while (!ended && !writing()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      if (ended) return;
      kvt::test::SmbShare::takeLockOnServer(work / "Team 1.lok", "machine B's stamp");
      takenByB = true;
    });
    const auto taken = kvt::test::runSelfWithInjectedFault(
        childCase(r.job), environment("", 1, kvt::test::eventDeadlineMs, r.shelf, ""),
        mountOf("") / "work" / "Team 1.lok", "open,openat", "delay_enter=3000000",
        local_.path() / ("strace" + std::to_string(row) + ".txt"));
    ended = true;
    machineB.join();
    ASSERT_TRUE(takenByB) << "the job wrote no catalogue temporary; it ended " << taken.exitCode << "\n"
                          << taken.trace;
    EXPECT_EQ(taken.exitCode, toldWhy) << taken.trace;
    EXPECT_EQ(kvt::test::readFile(work / "Team 1.CAT"), before) << "a catalogue was written";
    EXPECT_EQ(kvt::test::readFile(work / "Team 1.lok" / "holder"), "machine B's stamp") << "A's release removed B's lock";
    EXPECT_EQ(recordsWithoutFiles(), std::vector<std::string>());
    EXPECT_EQ(mixedBooks(), std::vector<std::string>());
    // Machine B's job ends; the user tries again.
    fs::remove_all(work / "Team 1.lok");
    EXPECT_EQ(run("", r.job, r.shelf), done);
    expectWhole();
  }
}

TEST_P(ShareJobsTest, ACatalogueJobWhoseLockWasTakenMeanwhileWritesNoCatalogueAndSaysSo)
{
  lockTakenMeanwhileFrom(ShareJob::create);
}

TEST_P(ShareJobsTest, AnInstallWhoseLockWasTakenMeanwhileWritesNoCatalogueAndSaysSo)
{
  lockTakenMeanwhileFrom(ShareJob::install);
}

TEST_P(ShareJobsTest, ADeleteWhoseLockWasTakenMeanwhileWritesNoCatalogueAndSaysSo)
{
  lockTakenMeanwhileFrom(ShareJob::remove);
}

namespace {

// Whether a box since the first `before` names the SMB client's known
// fault: its lost server, or a lock another mount took meanwhile.
bool namesClientFault(std::size_t before)
{
  const auto shown = kvt::uitest::messageBoxes();
  for (std::size_t i = before; i < shown.size(); ++i)
    if (shown[i].text.includes("Input/output error") || shown[i].text.includes("was taken by another machine meanwhile"))
      return true;
  return false;
}

// One machine's rounds of a job under the catalogue lock, as the
// librarian's window takes it: the lock waited for up to the run's wait
// (then refused, the holder named), the marker made while it is held, the
// job run, the lock released. Ends the process with its Outcome.
[[noreturn]] void runRounds(const IString &lock, const std::function<bool()> &job)
{
  const fs::path marker = fs::path(std::getenv("KVT_SHAREJOBS_SERVED")) / "inside";
  const int count = std::atoi(std::getenv("KVT_SHAREJOBS_ROUNDS"));
  const int waitMs = std::atoi(std::getenv("KVT_SHAREJOBS_WAIT"));
  const std::string holder = std::getenv("KVT_SHAREJOBS_HOLDER") ? std::getenv("KVT_SHAREJOBS_HOLDER") : "";
  for (int round = 0; count == 0 || round < count; ++round) {
    kvt::os::LockFile held;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    // The client lost its server while the lock was waited for: the lock
    // file could not be made for an I/O error.
    bool clientLost = false;
    while (fileLock(lock, held) == 0) {
      clientLost = clientLost || (!lastLockRefusal().held && lastLockRefusal().text.includes("Input/output error"));
      if (std::chrono::steady_clock::now() >= end) {
        if (clientLost) {
          std::fprintf(stderr, "the lock was not had: the share's client lost its server meanwhile\n");
          std::_Exit(toldWhy);
        }
        const bool named = holder.empty() || lastLockRefusal().text.includes(" on " + holder + " since ");
        if (!named) std::fprintf(stderr, "%s\n", lastLockRefusal().text.str().c_str());
        std::_Exit(named ? refused : refusedUnnamed);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const int fd = ::open(marker.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0600);
    if (fd < 0) std::_Exit(bothInside);
    ::close(fd);
    const std::size_t boxes = kvt::uitest::messageBoxes().size();
    if (!job()) {
      if (!namesClientFault(boxes)) std::_Exit(notDone);
      fs::remove(marker);
      fileUnLock(lock, held);
      std::_Exit(toldWhy);
    }
    if (!fs::remove(marker)) std::_Exit(noMarker);
    fileUnLock(lock, held);
  }
  std::_Exit(done);
}

// The last box's text, for a job that did not end as expected.
bool lastBoxSays(std::size_t before, const std::string &words)
{
  const auto shown = kvt::uitest::messageBoxes();
  if (shown.size() > before && shown.back().text.includes(IString(words))) return true;
  std::string texts;
  for (std::size_t i = before; i < shown.size(); ++i) texts += shown[i].text.str() + "\n--\n";
  std::fprintf(stderr, "expected a box with \"%s\"; shown:\n%s\n", words.c_str(), texts.c_str());
  return false;
}

bool sharedRun()
{
  return std::getenv("KVT_SHAREJOBS_MOUNT") && std::getenv("KVT_SHAREJOBS_SERVED") && std::getenv("KVT_SHAREJOBS_LINE");
}

// This machine's mount of the share, which the shared definition's line
// must resolve to.
fs::path ownMount()
{
  const fs::path mount = std::getenv("KVT_SHAREJOBS_MOUNT");
  if (pcDirectoryPath(IString(std::getenv("KVT_SHAREJOBS_LINE"))) != mount / "books") std::_Exit(noJob);
  return mount;
}

class ShareInstallChild : public kvt::test::InstallJobTest {};

}  // namespace

// One machine's side of the tests above: the create job.
TEST(ShareJobsChild, Run)
{
  if (!sharedRun()) GTEST_SKIP() << "run by the share jobs' tests only";
  const fs::path mount = ownMount();
  kvt::test::RepositoryProfile profile;
  profile.profile().workDirectory = AVaskDirectory((mount / "work").string());
  ARepository pc;
  describe(pc, IString(std::getenv("KVT_SHAREJOBS_LINE")));
  runRounds(ALibraryMainWindow::catalogLockName(pc.catalogFilename()), [&] {
    const std::size_t boxes = kvt::uitest::messageBoxes().size();
    kvt::uitest::answerMessageBox(IMessageBox::ok);
    kvt::librarian::createCatalog(&pc, nullptr);
    // The copies for the cache, made after the box, as a librarian that
    // goes on running makes them.
    kvt::catalog::waitForCacheFills();
    delete pc.catalog();
    pc.setCatalog(nullptr);
    return lastBoxSays(boxes, "Catalog created");
  });
}

// The install: this machine's medium (its own bytes in each book) into the
// shared repository, through the receiver, under library management.
TEST_F(ShareInstallChild, Run)
{
  if (!sharedRun()) GTEST_SKIP() << "run by the share jobs' tests only";
  const fs::path mount = ownMount();
  const std::string machine = std::getenv("KVT_SHAREJOBS_MACHINE");
  for (const auto &book : medium.books)
    kvt::test::writeFile(book.file, machineBook(machine, book.name, std::size_t(book.size)));
  const std::string line = std::getenv("KVT_SHAREJOBS_LINE");
  ARepository *repository = definePc(line, line, "Team");
  if (!repository) std::_Exit(noJob);
  vaskProfile->workDirectory = AVaskDirectory((mount / "work").string());
  if (repository->catalogFilename().str() != (mount / "work" / "Team 1.CAT").string()) std::_Exit(noJob);
  runRounds(ALibraryMainWindow::catalogLockName(repository->catalogFilename()), [&] {
    const std::size_t boxes = kvt::uitest::messageBoxes().size();
    kvt::uitest::answerMessageBox(IMessageBox::ok, "Transfer complete");
    // A transfer whose catalogue was not written keeps its items listed.
    install(repository, AVaskWindow::copyItem,
            [&] { return aProcessListWindow->container()->objectCount() == 0 || namesClientFault(boxes); });
    delete repository->catalog();
    repository->setCatalog(nullptr);
    return lastBoxSays(boxes, "Transfer complete");
  });
}

// The maintenance delete: shelves with their indexes and books, from the
// notebook's Shelves page, the maintenance job run as the librarian runs it.
TEST(ShareDeleteChild, Run)
{
  if (!sharedRun()) GTEST_SKIP() << "run by the share jobs' tests only";
  const fs::path mount = ownMount();
  std::vector<std::string> shelves;
  for (std::string rest = std::getenv("KVT_SHAREJOBS_SHELF"); !rest.empty();) {
    const std::size_t comma = rest.find(',');
    shelves.push_back(rest.substr(0, comma));
    rest = comma == std::string::npos ? "" : rest.substr(comma + 1);
  }
  kvt::test::RepositoryProfile profile;
  profile.profile().workDirectory = AVaskDirectory((mount / "work").string());
  ARepository pc;
  describe(pc, IString(std::getenv("KVT_SHAREJOBS_LINE")));
  runRounds(ALibraryMainWindow::catalogLockName(pc.catalogFilename()), [&] {
    Worker worker([&] { kvt::librarian::runJob(kvt::librarian::JobKind::maintain, &pc, nullptr); });
    auto *frame = dynamic_cast<MyNoteBook *>(kvt::uitest::shownTopLevel(15000, MyNoteBook::defaultTitle()));
    if (!frame || !kvt::uitest::waitUntil([&] { return frame->analysesEnded() >= 1; })) return false;
    kvt::test::turnToPage(*frame, 1);
    kvt::test::selectByName(frame->shelvesContainer(), shelves);
    const std::size_t boxes = kvt::uitest::messageBoxes().size();
    kvt::uitest::answerMessageBox(IMessageBox::yes, "Delete th");
    kvt::uitest::answerMessageBox(IMessageBox::ok, "were deleted.");
    kvt::test::deleteAndWait(*frame);
    // The question and the report, which names nothing that stayed.
    const bool deleted = lastBoxSays(boxes, "objects were deleted.") &&
                         kvt::uitest::messageBoxes().size() == boxes + 2 &&
                         !kvt::uitest::messageBoxes().back().text.includes("could not");
    kvt::uitest::chooseMenuItem(*frame, MyNoteBook::exitId);
    const bool ended = worker.join();
    delete pc.catalog();
    pc.setCatalog(nullptr);
    return deleted && ended;
  });
}

// Machine A's librarian: its main window, one maintenance job per shelf
// given (each deleting that shelf in the notebook), the window kept open
// between them as a user keeps it. After the first it says so and waits
// for the test's go-on.
TEST(ShareLibrarianChild, Run)
{
  if (!sharedRun()) GTEST_SKIP() << "run by the share jobs' tests only";
  const fs::path mount = ownMount();
  const fs::path steps = std::getenv("KVT_SHAREJOBS_STEPS");
  kvt::test::RepositoryProfile profile;
  profile.profile().workDirectory = AVaskDirectory((mount / "work").string());
  // A box no step answers (the news of another user's catalogue) takes its
  // Escape answer; its text goes to the log.
  kvt::uitest::resetScripts();
  kvt::uitest::enableScripts([](const std::string &what) { std::fprintf(stderr, "%s\n", what.c_str()); });
  using W = ALibraryMainWindow;
  constexpr unsigned long frameId = 15000;
  std::atomic<W *> window{nullptr};
  std::atomic<bool> filled{false};
  Worker librarian([&] {
    W w(frameId, IWindow::desktopWindow(), nullptr, W::defaultFramingSpec(), IFrameWindow::defaultStyle(),
        W::defaultTitle().str().c_str());
    w.initializePart();
    const bool listed = w.fillRepositoryList() == 0;
    if (listed) window = &w;
    filled = true;
    if (!listed) return;
    w.show();
    IThread::current().processMsgsUntil([&] { return !w.isValid(); });
    window = nullptr;
  });
  if (!kvt::uitest::waitUntil([&] { return filled.load(); }) || !window.load()) std::_Exit(noJob);
  W &win = *window.load();
  kvt::uitest::selectItem(*win.listBox(), 1);
  drainOwner(win);
  const std::string shelves = std::getenv("KVT_SHAREJOBS_SHELF");
  bool first = true;
  for (std::string rest = shelves; !rest.empty(); first = false) {
    const std::size_t comma = rest.find(',');
    const std::string shelf = rest.substr(0, comma);
    rest = comma == std::string::npos ? "" : rest.substr(comma + 1);
    kvt::uitest::mouseClick(*kvt::uitest::control(win, frameId + W::maintainTextId));
    auto *frame = dynamic_cast<MyNoteBook *>(kvt::uitest::shownTopLevel(15000, MyNoteBook::defaultTitle()));
    if (!frame || !kvt::uitest::waitUntil([&] { return frame->analysesEnded() >= 1; })) std::_Exit(noJob);
    kvt::test::turnToPage(*frame, 1);
    kvt::test::selectByName(frame->shelvesContainer(), {shelf});
    const std::size_t boxes = kvt::uitest::messageBoxes().size();
    kvt::uitest::answerMessageBox(IMessageBox::yes, "Delete this shelf?");
    kvt::uitest::answerMessageBox(IMessageBox::ok, "were deleted.");
    kvt::test::deleteAndWait(*frame);
    if (!lastBoxSays(boxes, "5 objects were deleted.")) std::_Exit(notDone);
    kvt::uitest::chooseMenuItem(*frame, MyNoteBook::exitId);
    if (!kvt::uitest::waitUntil([&] { return !win.isJobRunning(); }) || !drainOwner(win)) std::_Exit(notDone);
    if (first) {
      kvt::test::writeFile(steps / "first-done", "");
      if (!kvt::uitest::waitUntil([&] { return fs::exists(steps / "go-on"); })) std::_Exit(notDone);
    }
  }
  win.close();
  std::_Exit(librarian.join() ? done : notDone);
}
