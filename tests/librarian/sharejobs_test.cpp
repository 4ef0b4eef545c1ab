// The create job of a team on two machines that share one repository
// through sshfs and through SMB (a server of the test's own, the share
// mounted twice): each machine is a process of this program, the second
// one in a UTS namespace of its own with another host name. Jobs run under the catalogue lock, in
// turns and at once; a marker made exclusively on the server's disk shows
// whether two of them ever held it together.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "foundation/filehelpers.h"
#include "librarian/alibrarymainwindow.h"
#include "librarian/repositoryjobs.h"
#include "platform/os/fileprimitives.h"
#include "platform/os/lockfile.h"
#include "platform/ui/imessagebox.h"
#include "platform/ui/uitest.h"
#include "repository/acatalog.h"
#include "repository/arepository.h"
#include "repository/catalogbuildsupport.h"
#include "repository/repositorytestsupport.h"
#include "support/deadline.h"
#include "support/othermachine.h"
#include "support/spawnself.h"
#include "support/shares.h"
#include "support/tempdir.h"

namespace fs = std::filesystem;

namespace {

constexpr int kShelves = 12;
constexpr int kBooksPerShelf = 4;

// Exit codes of a machine's run.
enum Outcome { done = 0, refused = 4, bothInside = 5, notCreated = 6, noMarker = 7 };

void describe(ARepository &pc, const fs::path &mount)
{
  pc.setTitle("Team");
  pc.setIndex(1);
  pc.setHostType(ARepository::PC);
  pc.setAccessMethod(ARepository::LOCAL);
  pc.setSoftcopyDirectories((mount / "books").string());
  pc.setShelvesDirectories((mount / "books").string());
}

class ShareJobsTest : public ::testing::TestWithParam<kvt::test::ShareKind> {
protected:
  void SetUp() override
  {
    if (!share_.ready()) GTEST_SKIP() << share_.whyNot();
    if (!kvt::test::canPlayAnotherMachine()) GTEST_SKIP() << "no UTS namespace may be made here: no second machine";
    fs::create_directories(share_.served() / "work");
    for (int s = 0; s < kShelves; ++s) {
      std::vector<kvt::buildtest::ShelfBook> books;
      for (int b = 0; b < kBooksPerShelf; ++b) {
        const std::string name = "b" + std::to_string(s) + "x" + std::to_string(b) + ".boo";
        kvt::buildtest::writeFile(share_.served() / "books" / name, "book");
        books.push_back({name, "Book " + name, ""});
      }
      const std::string shelf = "s" + std::to_string(s) + ".bks";
      kvt::buildtest::writeShelf(share_.served() / "books" / shelf,
                                 kvt::buildtest::shelfText(shelf, "Shelf " + std::to_string(s), books));
    }
  }

  // Machine A ("") or another one runs `rounds` create jobs through its
  // mount (0: until it is killed), waiting at most waitMs for the lock.
  pid_t spawn(const std::string &host, int rounds, int waitMs = kvt::test::eventDeadlineMs)
  {
    const fs::path mount = host.empty() ? share_.a() : share_.b();
    const fs::path tmp = local_.path() / ("tmp" + std::to_string(++spawned_));
    fs::create_directories(tmp);
    std::vector<std::string> wrapper;
    if (!host.empty()) wrapper = {"/usr/bin/unshare", "--uts", "/bin/sh", "-c", "hostname " + host + " && exec \"$@\"", "sh"};
    return kvt::test::spawnSelf("ShareJobsChild.Run",
                                {"KVT_SHAREJOBS_MOUNT=" + mount.string(), "KVT_SHAREJOBS_SERVED=" + share_.served().string(),
                                 "KVT_SHAREJOBS_ROUNDS=" + std::to_string(rounds),
                                 "KVT_SHAREJOBS_WAIT=" + std::to_string(waitMs), "TMPDIR=" + tmp.string()},
                                wrapper);
  }
  static int wait(pid_t child)
  {
    int status = 0;
    if (child <= 0 || ::waitpid(child, &status, 0) != child) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // The catalogue on the server's disk read whole: its shelf records.
  std::size_t shelvesInCatalogue()
  {
    kvt::test::RepositoryProfile profile;
    profile.profile().workDirectory = AVaskDirectory((share_.served() / "work").string());
    ARepository pc;
    describe(pc, share_.served());
    ACatalog catalog(&pc, nullptr);
    if (catalog.read() != 0) return 0;
    return kvt::buildtest::shelfRecords(catalog).size();
  }
  std::vector<fs::path> leftovers()
  {
    std::vector<fs::path> out;
    for (const auto &entry : fs::directory_iterator(share_.served() / "work"))
      if (kvt::os::prim::isTemporaryName(entry.path().filename().string()) || entry.path().extension() == ".lok")
        out.push_back(entry.path());
    return out;
  }

  std::unique_ptr<kvt::test::NetworkShare> shareHolder_ = kvt::test::makeShare(GetParam());
  kvt::test::NetworkShare &share_ = *shareHolder_;
  kvt::test::TempDir local_;
  int spawned_ = 0;
};

INSTANTIATE_TEST_SUITE_P(Shares, ShareJobsTest, kvt::test::allShares, kvt::test::shareName);

}  // namespace

TEST_P(ShareJobsTest, CatalogueJobsFromBothMachinesInTurnsAndAtOnceExcludeEachOther)
{
  for (const std::string host : {"", "machine-b", ""}) {
    SCOPED_TRACE(host.empty() ? "machine A" : host);
    ASSERT_EQ(wait(spawn(host, 1)), done);
    EXPECT_EQ(shelvesInCatalogue(), std::size_t(kShelves));
  }
  const pid_t a = spawn("", 6), b = spawn("machine-b", 6);
  EXPECT_EQ(wait(a), done);
  EXPECT_EQ(wait(b), done);
  EXPECT_EQ(shelvesInCatalogue(), std::size_t(kShelves)) << "the catalogue is not one whole writing";
  EXPECT_EQ(leftovers(), std::vector<fs::path>());
}

// A job killed while it holds the catalogue lock: the other machine cannot
// know that it is gone and is refused; the next job on its own machine
// takes the lock over and writes a whole catalogue.
TEST_P(ShareJobsTest, AKilledJobsLockIsHonouredElsewhereAndTakenOverAtHome)
{
  const pid_t looping = spawn("", 0);
  ASSERT_GT(looping, 0);
  const bool inside = kvt::uitest::waitUntil([&] { return fs::exists(share_.served() / "inside"); },
                                             kvt::test::eventDeadlineMs);
  ::kill(looping, SIGKILL);
  wait(looping);
  ASSERT_TRUE(inside) << "the job never held the lock";
  fs::remove(share_.served() / "inside");

  EXPECT_EQ(wait(spawn("machine-b", 1, 300)), refused);
  EXPECT_EQ(wait(spawn("", 1)), done);
  EXPECT_EQ(shelvesInCatalogue(), std::size_t(kShelves));
  EXPECT_EQ(leftovers(), std::vector<fs::path>());
}

// One machine's side of the tests above; its outcome is its exit code.
TEST(ShareJobsChild, Run)
{
  const char *mount = std::getenv("KVT_SHAREJOBS_MOUNT");
  const char *served = std::getenv("KVT_SHAREJOBS_SERVED");
  const char *rounds = std::getenv("KVT_SHAREJOBS_ROUNDS");
  const char *waitMs = std::getenv("KVT_SHAREJOBS_WAIT");
  if (!mount || !served || !rounds || !waitMs) GTEST_SKIP() << "run by the share jobs' tests only";
  kvt::test::RepositoryProfile profile;
  profile.profile().workDirectory = AVaskDirectory((fs::path(mount) / "work").string());
  ARepository pc;
  describe(pc, mount);
  const IString lock = ALibraryMainWindow::catalogLockName(pc.catalogFilename());
  const fs::path marker = fs::path(served) / "inside";
  const int count = std::atoi(rounds);
  for (int round = 0; count == 0 || round < count; ++round) {
    kvt::os::LockFile held;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::atoi(waitMs));
    while (fileLock(lock, held) == 0) {
      if (std::chrono::steady_clock::now() >= end) std::_Exit(refused);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const int fd = ::open(marker.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0600);
    if (fd < 0) std::_Exit(bothInside);
    ::close(fd);
    const std::size_t boxes = kvt::uitest::messageBoxes().size();
    kvt::uitest::answerMessageBox(IMessageBox::ok);
    kvt::librarian::createCatalog(&pc, nullptr);
    delete pc.catalog();
    pc.setCatalog(nullptr);
    const auto shown = kvt::uitest::messageBoxes();
    if (shown.size() != boxes + 1 || !shown.back().text.includes("Catalog created")) {
      std::fprintf(stderr, "%s\n", shown.size() > boxes ? shown.back().text.str().c_str() : "no box");
      std::_Exit(notCreated);
    }
    if (!fs::remove(marker)) std::_Exit(noMarker);
    fileUnLock(lock, held);
  }
  std::_Exit(done);
}
