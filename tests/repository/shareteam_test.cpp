// A team on two machines that share one directory, once through sshfs and
// once through SMB: a server of the test's own, the share mounted twice,
// and the second machine played by a child in a UTS namespace of its own
// with another host name.
// Advisory locks do not reach from one mount to the other, so what keeps
// the machines apart is what the lock files and temporaries name.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "foundation/filehelpers.h"
#include "platform/os/atomicfile.h"
#include "platform/os/lockfile.h"
#include "platform/os/processstamp.h"
#include "foundation/workfilesmove.h"
#include "platform/os/temporaries.h"
#include "repository/acatalog.h"
#include "repository/arepository.h"
#include "repository/arepositorylistfile.h"
#include "repository/catalogfile.h"
#include "repositorytestsupport.h"
#include "support/filecontents.h"
#include "support/othermachine.h"
#include "support/shares.h"

namespace fs = std::filesystem;

namespace {

using List = ARepositoryListFile::List;

// Runs body in a forked child, as machine B when host is given; its exit
// code, -1 when it died by a signal.
template <typename Body>
int runAs(const std::string &host, Body body)
{
  const pid_t child = ::fork();
  if (child == 0) {
    if (!host.empty() && !kvt::test::becomeAnotherMachine(host))
      ::_exit(100);
    ::_exit(body());
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class ShareTeamTest : public ::testing::TestWithParam<kvt::test::ShareKind> {
protected:
  void SetUp() override
  {
    if (!share_.ready()) GTEST_SKIP() << share_.whyNot();
    if (!kvt::test::canPlayAnotherMachine()) GTEST_SKIP() << "no UTS namespace may be made here: no second machine";
  }
  std::unique_ptr<kvt::test::NetworkShare> shareHolder_ = kvt::test::makeShare(GetParam());
  kvt::test::NetworkShare &share_ = *shareHolder_;
};

INSTANTIATE_TEST_SUITE_P(Shares, ShareTeamTest, kvt::test::allShares, kvt::test::shareName);

// A lock taken on machine A through its mount is refused to machine B
// through the other mount, and to another process of A's through B's
// mount, and named with A's host; A's temporary survives B's sweep.
TEST_P(ShareTeamTest, LocksAndTemporariesHoldBetweenMachines)
{
  const std::string lockName = "Team 1.lok";
  kvt::os::LockFile mine;
  ASSERT_EQ(fileLock((share_.a() / lockName).string(), mine), 1);
  kvt::os::AtomicFile catalog(share_.a() / "Team 1.CAT");
  ASSERT_TRUE(catalog.open());
  ASSERT_TRUE(catalog.write("written on A\r\n"));
  const std::string hostA = kvt::os::thisProcess().host;

  for (const std::string host : {"machine-b", ""}) {
    SCOPED_TRACE(host.empty() ? "this machine through the other mount" : host);
    EXPECT_EQ(runAs(host,
                    [&] {
                      kvt::os::LockFile theirs;
                      if (fileLock((share_.b() / lockName).string(), theirs) != 0) return 1;
                      if (!lastLockRefusal().text.includes(" on " + hostA + " since ")) return 2;
                      kvt::os::prim::removeStaleTemporaries(share_.b());
                      return 0;
                    }),
              0);
  }
  ASSERT_TRUE(catalog.commit());
  EXPECT_EQ(kvt::test::readFile(share_.served() / "Team 1.CAT"), "written on A\r\n");
  EXPECT_EQ(fileUnLock((share_.a() / lockName).string(), mine), 0u);
  EXPECT_FALSE(fs::exists(share_.served() / lockName));

  // B's lock, left by a machine that died, is A's to honour until a user
  // breaks it.
  ASSERT_EQ(runAs("machine-b",
                  [&] {
                    kvt::os::LockFile theirs;
                    if (fileLock((share_.b() / lockName).string(), theirs) != 1) return 1;
                    ::_exit(0);
                  }),
            0);
  EXPECT_EQ(fileLock((share_.a() / lockName).string(), mine), 0);
  EXPECT_TRUE(lastLockRefusal().text.includes(" on machine-b since ")) << lastLockRefusal().text.str();
  EXPECT_TRUE(kvt::os::LockFile::breakLock(share_.a() / lockName));
  EXPECT_EQ(fileLock((share_.a() / lockName).string(), mine), 1);
  EXPECT_EQ(fileUnLock((share_.a() / lockName).string(), mine), 0u);
}

// Both machines add definitions to one list at once, each through its own
// mount: every change reported as done is in the list afterwards. The SMB
// client may lose its server under load and answer every call with EIO
// for a while: such changes fail with that reason named, and only those;
// a change that landed but whose lock could not be removed says so. No
// lock is taken from its holder meanwhile: nobody breaks one here. Nothing
// is left in the directory; where a step failed, nothing that a sweep on
// its maker's machine does not remove.
TEST_P(ShareTeamTest, ListChangesFromBothMachinesLoseNothing)
{
  constexpr int kChanges = 40;
  fs::create_directories(share_.served() / "work");
  kvt::test::TempDir reports;
  auto adder = [&](const fs::path &mount, const std::string &prefix) {
    return [mount, prefix, report = reports.path() / prefix] {
      ARepositoryListFile file{AVaskDirectory((mount / "work").string())};
      file.setWriteLockWait(std::chrono::milliseconds(60000));
      std::FILE *failures = std::fopen(report.c_str(), "w");
      if (!failures) return 1;
      for (int i = 0; i < kChanges; ++i) {
        auto d = std::make_unique<ARepository>();
        kvt::test::describeLocal(*d, IString(prefix + std::to_string(i)), "/books");
        List list;
        // One line a change: the messages' own line ends become spaces.
        auto report = [&](std::string why) {
          std::replace(why.begin(), why.end(), '\n', ' ');
          std::fprintf(failures, "%s%d\t%s\n", prefix.c_str(), i, why.c_str());
        };
        if (const int rc = file.applyChange(ARepositoryListFile::Change::add, d.get(), list); rc != 0)
          report(std::to_string(rc) + ": " + file.writeFailure().str() + (rc == 3 ? file.readFaultText().str() : ""));
        else if (!file.lockLeftText().isEmpty())
          report("landed: " + file.lockLeftText().str());
      }
      return std::fclose(failures) == 0 ? 0 : 1;
    };
  };
  const pid_t a = ::fork();
  if (a == 0) ::_exit(adder(share_.a(), "A")());
  const int b = runAs("machine-b", adder(share_.b(), "B"));
  int status = 0;
  ::waitpid(a, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "machine A's run did not end";
  ASSERT_EQ(b, 0) << "machine B's run did not end";

  // name -> what its failure said
  std::map<std::string, std::string> failed;
  for (const std::string prefix : {"A", "B"}) {
    std::istringstream lines(kvt::test::readFile(reports.path() / prefix));
    for (std::string line; std::getline(lines, line);)
      failed[line.substr(0, line.find('\t'))] = line.substr(line.find('\t') + 1);
  }
  const bool clientMayFail = GetParam() == kvt::test::ShareKind::smb;
  for (const auto &[name, why] : failed)
    EXPECT_TRUE(clientMayFail && why.find("Input/output error") != std::string::npos) << name << " failed: " << why;
  if (!failed.empty())
    std::fprintf(stderr, "%zu of %d changes failed through the client's lost connection\n", failed.size(),
                 2 * kChanges);

  ARepositoryListFile file{AVaskDirectory((share_.served() / "work").string())};
  List list;
  ASSERT_EQ(file.readRepositories(list), 0);
  std::set<std::string> titles;
  for (const auto &d : list) titles.insert(d->title().str());
  std::string lost;
  std::size_t done = 0;
  for (const std::string prefix : {"A", "B"})
    for (int i = 0; i < kChanges; ++i) {
      const std::string name = prefix + std::to_string(i);
      const auto fault = failed.find(name);
      if (fault != failed.end() && fault->second.rfind("landed: ", 0) != 0) continue;
      ++done;
      if (!titles.contains(name)) lost += " " + name;
    }
  EXPECT_EQ(lost, "") << "definitions reported added and lost";
  // Nothing but the changes made, each once (a failed change may still
  // have landed before its failure).
  EXPECT_GE(titles.size(), done);
  EXPECT_LE(titles.size(), std::size_t(2 * kChanges));
  for (const std::string &title : titles) {
    const bool known = (title[0] == 'A' || title[0] == 'B') && title.size() > 1;
    EXPECT_TRUE(known) << "a definition no machine added: " << title;
  }
  // A step that failed on a lost server, or a removal the server refused
  // for longer than the wait for a busy name, may leave a temporary of its
  // process (a lock renamed away, a staging directory), which a sweep
  // takes once its maker has ended, on the maker's machine (the client
  // itself may not reach its server again).
  auto makerGone = [](const std::string &name) {
    return kvt::os::prim::temporaryMakerGone(name, true) ||
           runAs("machine-b", [&] { return kvt::os::prim::temporaryMakerGone(name, true) ? 0 : 1; }) == 0;
  };
  for (const auto &entry : fs::directory_iterator(share_.served() / "work")) {
    const std::string name = entry.path().filename().string();
    if (!kvt::os::prim::isTemporaryName(name)) continue;
    std::string holds;
    if (entry.is_directory())
      for (const auto &inner : fs::directory_iterator(entry.path()))
        holds += "\n" + inner.path().filename().string() + ": " + kvt::test::readFile(inner.path());
    EXPECT_TRUE(makerGone(name)) << entry.path() << holds << "\n" << failed.size() << " changes failed";
  }
  EXPECT_FALSE(fs::exists(share_.served() / "work" / "Repository.wlk"));
}

// The last definition removed removes the list. While another machine
// reads the list, SMB holds its name busy: the removal is made once the
// reader has closed it, as a write of the list would be.
TEST_P(ShareTeamTest, TheLastDefinitionRemovedWhileAnotherMachineReadsTheListRemovesIt)
{
  fs::create_directories(share_.served() / "work");
  ARepositoryListFile file{AVaskDirectory((share_.a() / "work").string())};
  auto definition = std::make_unique<ARepository>();
  kvt::test::describeLocal(*definition, "Only", "/books");
  List list;
  ASSERT_EQ(file.applyChange(ARepositoryListFile::Change::add, definition.get(), list), 0) << file.writeFailure().str();
  const fs::path listName = file.fileName().str();
  const int reader = ::open((share_.b() / "work" / listName.filename()).c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(reader, 0) << std::strerror(errno);
  std::thread closer([reader] {
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    ::close(reader);
  });
  const int rc = file.applyChange(ARepositoryListFile::Change::remove, definition.get(), list);
  closer.join();
  EXPECT_EQ(rc, 0) << file.writeFailure().str();
  EXPECT_TRUE(list.empty());
  EXPECT_FALSE(fs::exists(share_.served() / "work" / listName.filename()));
  EXPECT_FALSE(fs::exists(share_.served() / "work" / "Repository.wlk"));
}

// A holder of this machine that died while it held the write lock through
// the other mount is known to be gone: the next change through this mount
// takes the lock over. One of another machine is waited for.
TEST_P(ShareTeamTest, ADeadHolderIsTakenOverOnlyByItsOwnMachine)
{
  fs::create_directories(share_.served() / "work");
  const fs::path lock = "work/Repository.wlk";
  auto holdAndDie = [&] {
    kvt::os::LockFile held;
    if (!held.acquire(share_.b() / lock)) return 1;
    ::_exit(0);
  };
  auto change = [&](std::chrono::milliseconds wait) {
    ARepositoryListFile file{AVaskDirectory((share_.a() / "work").string())};
    file.setWriteLockWait(wait);
    auto d = std::make_unique<ARepository>();
    kvt::test::describeLocal(*d, "After", "/books");
    List list;
    return file.applyChange(ARepositoryListFile::Change::add, d.get(), list);
  };
  ASSERT_EQ(runAs("", holdAndDie), 0);
  EXPECT_EQ(change(std::chrono::milliseconds(0)), 0);
  EXPECT_FALSE(fs::exists(share_.served() / lock));

  ASSERT_EQ(runAs("machine-b", holdAndDie), 0);
  EXPECT_EQ(change(std::chrono::milliseconds(200)), 1);
  EXPECT_TRUE(fs::exists(share_.served() / lock));
}

} // namespace

// On the SMB client a holder of this machine killed while it took a lock
// leaves its staging directory, and one killed while it removed it an
// empty lock directory: the next lock there is this machine's, and sweeps
// the staging directory.
TEST_P(ShareTeamTest, WhatAKilledHolderLeftIsFreeToItsOwnMachine)
{
  if (GetParam() != kvt::test::ShareKind::smb) GTEST_SKIP() << "there the lock is a file";
  const fs::path work = share_.served() / "work";
  fs::create_directories(work);
  kvt::test::TempDir local;
  ASSERT_EQ(runAs("",
                  [&] {
                    kvt::test::writeFile(local.path() / "tag", kvt::os::makerTag());
                    return 0;
                  }),
            0);
  const fs::path staging = work / (".Team 1.lok.kvt-abcd1234-" + kvt::test::readFile(local.path() / "tag"));
  ASSERT_TRUE(kvt::os::prim::isTemporaryName(staging.filename().string()));
  fs::create_directory(staging);
  kvt::test::writeFile(staging / "holder", "a killed holder's stamp");
  fs::create_directory(work / "Team 1.lok");
  // Left a while ago: an empty lock directory just written may be a taker's at work.
  const timespec past[2] = {{std::time(nullptr) - 3600, 0}, {std::time(nullptr) - 3600, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (work / "Team 1.lok").c_str(), past, 0), 0);

  kvt::os::LockFile mine;
  ASSERT_EQ(fileLock((share_.a() / "work" / "Team 1.lok").string(), mine), 1) << lastLockRefusal().text.str();
  EXPECT_FALSE(fs::exists(staging));
  const auto holder = kvt::os::LockFile::holder(share_.b() / "work" / "Team 1.lok");
  ASSERT_TRUE(holder);
  EXPECT_EQ(holder->host, kvt::os::thisProcess().host);
  EXPECT_EQ(fileUnLock((share_.a() / "work" / "Team 1.lok").string(), mine), 0u);
  EXPECT_TRUE(fs::is_empty(work));
}

// On the SMB client, where the lock is a directory, a lock that a user
// broke on another machine and whose name the next holder's took is no
// longer held, and its release leaves the name to that holder.
TEST_P(ShareTeamTest, AReleaseLeavesTheNextHoldersLock)
{
  if (GetParam() != kvt::test::ShareKind::smb) GTEST_SKIP() << "there the lock is a file of its own identity";
  fs::create_directories(share_.served() / "work");
  kvt::os::LockFile mine;
  ASSERT_TRUE(mine.acquire(share_.a() / "work" / "Team 1.lok"));
  ASSERT_TRUE(fs::is_directory(share_.served() / "work" / "Team 1.lok"));
  EXPECT_TRUE(mine.stillHeld());
  kvt::test::SmbShare::takeLockOnServer(share_.served() / "work" / "Team 1.lok", "the next holder's stamp");
  EXPECT_FALSE(mine.stillHeld()) << "a write made now would undo the next holder's";
  EXPECT_TRUE(mine.release());
  EXPECT_EQ(kvt::test::readFile(share_.served() / "work" / "Team 1.lok" / "holder"), "the next holder's stamp");
}

// On the SMB client a job's catalogue lock may be broken on another machine
// and taken there while the job still works (see AReleaseLeavesTheNextHoldersLock):
// the job's next catalogue write is then not made and says why, and the
// catalogue stays as the other machine wrote it.
TEST_P(ShareTeamTest, ACatalogueWriteUnderALockTakenMeanwhileIsNotMade)
{
  if (GetParam() != kvt::test::ShareKind::smb) GTEST_SKIP() << "elsewhere a held lock file cannot be taken";
  const fs::path work = share_.served() / "work";
  fs::create_directories(work);
  kvt::test::RepositoryProfile profile;
  profile.profile().workDirectory = AVaskDirectory((share_.a() / "work").string());
  ARepository pc;
  pc.setTitle("Team");
  pc.setIndex(1);
  pc.setHostType(ARepository::PC);
  pc.setAccessMethod(ARepository::LOCAL);
  pc.setSoftcopyDirectories((share_.a() / "books").string().c_str());
  ACatalog catalog(&pc, nullptr);
  kvt::catalog::CatalogFile catalogFile(catalog);
  const fs::path lock = kvt::foundation::catalogLockFileName(pc.catalogFilename()).str();
  ASSERT_EQ(lock, share_.a() / "work" / "Team 1.lok");
  kvt::os::LockFile mine;
  ASSERT_EQ(fileLock(lock.string(), mine), 1);
  ASSERT_EQ(catalogFile.write(1), 0) << "while the lock is held: " << catalogFile.writeFailure().str();

  // Machine B takes the lock and writes its catalogue.
  kvt::test::SmbShare::takeLockOnServer(work / "Team 1.lok", "machine B's stamp");
  kvt::test::writeFile(work / "Team 1.CAT", "machine B's catalogue\r\n");

  EXPECT_EQ(catalogFile.write(1), 1);
  EXPECT_EQ(catalogFile.writeFailure().str(), kvt::os::LockFile::takenMeanwhileText(lock));
  EXPECT_EQ(kvt::test::readFile(work / "Team 1.CAT"), "machine B's catalogue\r\n");
  for (const auto &entry : fs::directory_iterator(work))
    EXPECT_FALSE(kvt::os::prim::isTemporaryName(entry.path().filename().string())) << entry.path();
  EXPECT_TRUE(mine.release());
  EXPECT_EQ(kvt::test::readFile(work / "Team 1.lok" / "holder"), "machine B's stamp");
}
