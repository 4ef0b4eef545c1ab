#include "platform/os/changelock.h"
#include "platform/os/lockfile.h"
#include "platform/os/oserror.h"
#include "platform/os/processstamp.h"
#include "platform/os/refusedcalls.h"
#include "platform/os/stagingdirectory.h"

#include <gtest/gtest.h>

#include "ostestsupport.h"
#include "support/injectedself.h"
#include "support/interruptedcalls.h"
#include "support/othermachine.h"
#include "support/smbshare.h"
#include "support/straceprogram.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <thread>
#include <string>
#include <vector>

using namespace kvt::os;
using kvt::ostest::TempDir;
using kvt::ostest::writeFile;

namespace {

// Makes the child take its lock as a directory, as on the FUSE SMB client.
void lockAsDirectoryIn(const std::filesystem::path &dir)
{
  prim::noteRefused(prim::deviceOfDirectory(dir.string()), prim::Refused::ExclusiveCreate);
}

// Whether a name stands at path, by a call that no row makes fail.
bool named(const std::filesystem::path &path)
{
  return ::faccessat(AT_FDCWD, path.c_str(), F_OK, AT_SYMLINK_NOFOLLOW) == 0;
}

} // namespace

TEST(LockFile, OneHolderAtATime)
{
  TempDir dir;
  const auto path = dir / "Repository.lok";
  LockFile first, second;
  ASSERT_TRUE(first.acquire(path));
  EXPECT_TRUE(first.isHeld());
  EXPECT_FALSE(second.acquire(path));
  EXPECT_EQ(lastError(), KVT_ERROR_FILE_EXISTS);
  EXPECT_EQ(LockFile::state(path), LockFile::State::Held);

  // A held lock is never removed, not even from within the same process.
  EXPECT_FALSE(LockFile::removeIfLeftover(path));
  EXPECT_EQ(lastError(), KVT_ERROR_SHARING_VIOLATION);
  EXPECT_TRUE(std::filesystem::exists(path));

  EXPECT_TRUE(first.release());
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_EQ(LockFile::state(path), LockFile::State::Absent);
  EXPECT_FALSE(first.release());
  EXPECT_TRUE(second.acquire(path));
}

TEST(LockFile, ALeftoverIsRemovedAndTheLockTakenAgain)
{
  TempDir dir;
  const auto path = dir / "Main 3.lok";
  writeFile(path, "");
  EXPECT_EQ(LockFile::state(path), LockFile::State::Leftover);
  LockFile lock;
  EXPECT_FALSE(lock.acquire(path));
  EXPECT_TRUE(LockFile::removeIfLeftover(path));
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_TRUE(LockFile::removeIfLeftover(path));   // nothing there: fine
  EXPECT_TRUE(lock.acquire(path));
}

TEST(LockFile, DestructorAndMoveRelease)
{
  TempDir dir;
  const auto path = dir / "x.lok";
  {
    LockFile lock;
    ASSERT_TRUE(lock.acquire(path));
    LockFile moved = std::move(lock);
    EXPECT_FALSE(lock.isHeld());
    EXPECT_TRUE(moved.isHeld());
  }
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(LockFile, LockOfAnotherProcessIsHeldUntilItEnds)
{
  TempDir dir;
  const auto path = dir / "Repository.lok";
  int ready[2], finish[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(finish), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    LockFile lock;
    const char ok = lock.acquire(path) ? 'y' : 'n';
    (void)!::write(ready[1], &ok, 1);
    char c;
    (void)!::read(finish[0], &c, 1);
    ::_exit(0);   // ends without releasing: the file stays as a leftover
  }
  char ok = 0;
  ASSERT_EQ(::read(ready[0], &ok, 1), 1);
  ASSERT_EQ(ok, 'y');
  EXPECT_EQ(LockFile::state(path), LockFile::State::Held);
  EXPECT_FALSE(LockFile::removeIfLeftover(path));
  EXPECT_TRUE(std::filesystem::exists(path));
  LockFile mine;
  EXPECT_FALSE(mine.acquire(path));

  (void)!::write(finish[1], "x", 1);
  ::waitpid(child, nullptr, 0);
  EXPECT_EQ(LockFile::state(path), LockFile::State::Leftover);
  EXPECT_TRUE(LockFile::removeIfLeftover(path));
  EXPECT_TRUE(mine.acquire(path));
  for (int fd : {ready[0], ready[1], finish[0], finish[1]})
    ::close(fd);
}

TEST(LockFile, RacingProcessesNeverShareTheLock)
{
  // Each process repeatedly clears leftovers and takes the lock the way the
  // suite does. Inside the lock it creates a marker exclusively; a lock that
  // was ever removed while held would let two processes meet there.
  TempDir dir;
  const auto path = dir / "Repository.lok";
  const auto marker = dir / "inside";
  const auto counter = dir / "count";
  writeFile(counter, "0");
  constexpr int kProcesses = 4;
  constexpr int kRounds = 150;
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    const pid_t child = ::fork();
    if (child == 0) {
      int violations = 0;
      for (int done = 0; done < kRounds;) {
        LockFile::removeIfLeftover(path);
        LockFile lock;
        if (!lock.acquire(path))
          continue;
        const int fd = ::open(marker.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0600);
        if (fd < 0)
          ++violations;
        const int count = std::stoi(kvt::ostest::readFile(counter));
        writeFile(counter, std::to_string(count + 1));
        if (fd >= 0) {
          ::close(fd);
          ::unlink(marker.c_str());
        }
        if (!lock.release())
          ++violations;
        ++done;
      }
      ::_exit(violations == 0 ? 0 : 1);
    }
    children.push_back(child);
  }
  for (pid_t child : children) {
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  EXPECT_EQ(kvt::ostest::readFile(counter), std::to_string(kProcesses * kRounds));
  EXPECT_FALSE(std::filesystem::exists(path));
}

// A change lock waits no longer than its limit, and says whose lock it
// waited for as far as the system tells: the process of a classic fcntl
// lock, another open for a lock of an open file description.
TEST(ChangeLock, AWaitEndsAtItsLimitAndNamesTheHolder)
{
  TempDir dir;
  const std::filesystem::path path = dir / "profile.lock";
  int ready[2], done[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(done), 0);
  const pid_t holder = ::fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    struct flock lock{};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    char byte = fd >= 0 && ::fcntl(fd, F_SETLK, &lock) == 0 ? 'y' : 'n';
    (void)!::write(ready[1], &byte, 1);
    (void)!::read(done[0], &byte, 1);
    ::_exit(0);
  }
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ASSERT_EQ(byte, 'y');
  {
    const ChangeLock lock(path, std::chrono::milliseconds{200});
    EXPECT_FALSE(lock.isHeld());
    EXPECT_FALSE(lock.fail());
    EXPECT_EQ(lastError(), KVT_ERROR_SHARING_VIOLATION);
    EXPECT_NE(lastErrorText().find("process " + std::to_string(holder)), std::string::npos) << lastErrorText();
    EXPECT_NE(lastErrorText().find(path.string()), std::string::npos) << lastErrorText();
  }
  (void)!::write(done[1], "x", 1);
  int status = 0;
  ::waitpid(holder, &status, 0);
  for (const int fd : {ready[0], ready[1], done[0], done[1]})
    ::close(fd);

  // Another open's lock of its description: no process to name.
  const ChangeLock first(path);
  ASSERT_TRUE(first.isHeld());
  const ChangeLock second(path, std::chrono::milliseconds{200});
  EXPECT_FALSE(second.isHeld());
  EXPECT_FALSE(second.fail());
  EXPECT_NE(lastErrorText().find("another open of it"), std::string::npos) << lastErrorText();
}

namespace {

// When this boot began, by the wall clock.
std::time_t bootStarted()
{
  timespec up{};
  ::clock_gettime(CLOCK_BOOTTIME, &up);
  return std::time(nullptr) - up.tv_sec;
}

// The id of a process of this machine that has ended.
pid_t endedProcess()
{
  const pid_t ended = ::fork();
  if (ended == 0)
    ::_exit(0);
  ::waitpid(ended, nullptr, 0);
  return ended;
}

} // namespace

// A lock file whose advisory lock is free (as it always is through another
// mount of a network share) is a leftover only when the maker it names is
// known to be gone: a process of this machine that ended, or a process of
// this host before it was started again (stamped before this boot began).
// A lock directory that names this process, which holds no lock there (its
// release failed), is one too.
TEST(LockFile, TheMakerNamedInAFreeLockFileDecides)
{
  const pid_t ended = endedProcess();
  // Another process of this machine, alive until the test ends.
  int stampPipe[2], endPipe[2];
  ASSERT_EQ(::pipe(stampPipe), 0);
  ASSERT_EQ(::pipe(endPipe), 0);
  const pid_t live = ::fork();
  if (live == 0) {
    const std::string text = stampText(thisProcess());
    (void)!::write(stampPipe[1], text.data(), text.size());
    ::close(stampPipe[1]);
    ::close(endPipe[1]);
    char end;
    (void)!::read(endPipe[0], &end, 1);
    ::_exit(0);
  }
  ::close(stampPipe[1]);
  ::close(endPipe[0]);
  std::string liveText(4096, '\0');
  const ssize_t got = ::read(stampPipe[0], liveText.data(), liveText.size());
  ::close(stampPipe[0]);
  liveText.resize(got > 0 ? std::size_t(got) : 0);
  const auto liveStamp = parseStamp(liveText);
  ASSERT_TRUE(liveStamp);

  struct Row {
    const char *name;
    std::function<void(ProcessStamp &)> change;
    LockFile::State file, directory;
  };
  const Row rows[] = {
      {"a live process of this machine (through another mount)", [&](ProcessStamp &s) { s = *liveStamp; },
       LockFile::State::Held, LockFile::State::Held},
      {"this process, which holds no lock there", [](ProcessStamp &) {}, LockFile::State::Held,
       LockFile::State::Leftover},
      {"an ended process of this machine", [&](ProcessStamp &s) { s.pid = ended; }, LockFile::State::Leftover,
       LockFile::State::Leftover},
      {"a process id taken again by another process", [](ProcessStamp &s) { s.start += 1; },
       LockFile::State::Leftover, LockFile::State::Leftover},
      {"this host before it was started again",
       [](ProcessStamp &s) {
         s.boot = "another-boot";
         s.since = bootStarted() - 3600;
       },
       LockFile::State::Leftover, LockFile::State::Leftover},
      // A clone of this machine's image shares its machine id and host
      // name; its boot began after this one, so its stamp cannot be from
      // before this boot, and its live process id may be free here.
      {"a cloned machine: this machine id and host name, another boot, stamped in this boot",
       [&](ProcessStamp &s) {
         s.boot = "another-boot";
         s.pid = ended;
       },
       LockFile::State::Held, LockFile::State::Held},
      {"another machine", [](ProcessStamp &s) { s.host = "machine-b"; }, LockFile::State::Held,
       LockFile::State::Held},
      {"another machine whose process id is free here",
       [&](ProcessStamp &s) {
         s.host = "machine-b";
         s.pid = ended;
       },
       LockFile::State::Held, LockFile::State::Held},
      {"another machine of this host name, its process id free here",
       [&](ProcessStamp &s) {
         s.machine = "0123456789abcdef0123456789abcdef";
         s.pid = ended;
       },
       LockFile::State::Held, LockFile::State::Held},
      {"this machine id under another host name", [&](ProcessStamp &s) { s.host = "machine-b"; },
       LockFile::State::Held, LockFile::State::Held},
      // Stamps without a machine id, as earlier versions wrote them: the
      // boot proves the machine, nothing else does.
      {"no machine id: an ended process of this boot",
       [&](ProcessStamp &s) {
         s.machine.clear();
         s.pid = ended;
       },
       LockFile::State::Leftover, LockFile::State::Leftover},
      {"no machine id: this host name, another boot",
       [](ProcessStamp &s) {
         s.machine.clear();
         s.boot = "another-boot";
       },
       LockFile::State::Held, LockFile::State::Held},
  };
  // A lock file, and the directory with a holder file that a lock is
  // where an exclusive create does not exclude (the FUSE SMB client).
  for (const bool asDirectory : {false, true})
    for (const Row &row : rows) {
      SCOPED_TRACE(std::string(row.name) + (asDirectory ? ", a lock directory" : ", a lock file"));
      const LockFile::State expected = asDirectory ? row.directory : row.file;
      TempDir dir;
      const auto path = dir / "Team 1.lok";
      ProcessStamp stamp = thisProcess();
      row.change(stamp);
      stamp.user = "user1";
      if (asDirectory)
        std::filesystem::create_directory(path);
      writeFile(asDirectory ? path / "holder" : path, stampText(stamp));
      EXPECT_EQ(LockFile::state(path), expected);
      const auto holder = LockFile::holder(path);
      ASSERT_TRUE(holder);
      EXPECT_EQ(holder->host, stamp.host);
      EXPECT_EQ(holder->user, "user1");
      EXPECT_EQ(LockFile::removeIfLeftover(path), expected == LockFile::State::Leftover);
      EXPECT_EQ(std::filesystem::exists(path), expected == LockFile::State::Held);
      // What is left of the lock directory taken away: nothing.
      EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}),
                expected == LockFile::State::Held ? 1 : 0);
    }
  ::close(endPipe[1]);
  ::waitpid(live, nullptr, 0);
}

// A lock directory is broken as a lock file is: another machine's and an
// ended one's go, one that a live process of this machine holds stays. An
// empty one just made may be a taker's at work: held, but a user breaks it.
TEST(LockFile, ALockDirectoryIsBrokenUnlessThisMachineSeesItsHolderAtWork)
{
  const pid_t ended = endedProcess();
  struct Row {
    const char *name;
    const char *holder;   // null: an empty directory
    bool broken;
  };
  ProcessStamp live = thisProcess();
  ProcessStamp gone = live;
  gone.pid = ended;
  ProcessStamp elsewhere = live;
  elsewhere.host = "machine-b";
  const std::string liveText = stampText(live), goneText = stampText(gone), elsewhereText = stampText(elsewhere);
  const Row rows[] = {
      {"another machine's", elsewhereText.c_str(), true},
      {"an ended process's", goneText.c_str(), true},
      {"not a stamp", "something else", true},
      {"empty", nullptr, true},
      {"a live process's of this machine", liveText.c_str(), false},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    const auto path = dir / "Team 1.lok";
    std::filesystem::create_directory(path);
    if (row.holder)
      writeFile(path / "holder", row.holder);
    else
      EXPECT_EQ(LockFile::state(path), LockFile::State::Held);
    EXPECT_EQ(LockFile::breakLock(path), row.broken);
    EXPECT_EQ(std::filesystem::exists(path), !row.broken);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), row.broken ? 0 : 1);
  }
}

// On the SMB client a lock directory is renamed onto its name with its
// holder file, which the client may show a moment later, and a taker of
// an earlier kind makes the directory first. So a lock directory without
// a whole stamp is being taken: held, and named by what its file says so
// far, not by the directory's owner. An empty one that has not been
// written for a while is a leftover (its holder ended while it removed
// it), and the lock is taken.
TEST(LockFile, ALockDirectoryWithoutAWholeHolderIsBeingTaken)
{
  struct Row {
    const char *name;
    const char *holder;   // null: no holder file
    const char *host, *user;
  };
  const Row rows[] = {
      {"empty, just made", nullptr, "", ""},
      {"a holder file not yet written", "", "", ""},
      {"a holder file half written", "host=machine-b\nuser=user2\nuid=10", "machine-b", "user2"},
      {"a holder file cut inside its host line", "host=mach", "", ""},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    lockAsDirectoryIn(dir.path());
    const auto path = dir / "Team 1.lok";
    std::filesystem::create_directory(path);
    if (row.holder)
      writeFile(path / "holder", row.holder);
    EXPECT_EQ(LockFile::state(path), LockFile::State::Held);
    EXPECT_FALSE(LockFile::removeIfLeftover(path));
    LockFile lock;
    EXPECT_FALSE(lock.acquire(path));
    EXPECT_EQ(lastError(), KVT_ERROR_FILE_EXISTS);
    const auto holder = LockFile::holder(path);
    ASSERT_TRUE(holder);
    EXPECT_TRUE(holder->beingTaken);
    EXPECT_EQ(holder->host, row.host);
    EXPECT_EQ(holder->user, row.user);
    EXPECT_TRUE(std::filesystem::exists(path));
  }
  {
    SCOPED_TRACE("empty, not written for an hour");
    TempDir dir;
    lockAsDirectoryIn(dir.path());
    const auto path = dir / "Team 1.lok";
    std::filesystem::create_directory(path);
    const timespec times[2] = {{std::time(nullptr) - 3600, 0}, {std::time(nullptr) - 3600, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    EXPECT_EQ(LockFile::state(path), LockFile::State::Leftover);
    LockFile lock;
    EXPECT_TRUE(lock.acquire(path)) << lastErrorText();
    EXPECT_TRUE(std::filesystem::exists(path / "holder"));
  }
}

// A lock taken on another machine stays held after its process ended
// here's view (its advisory lock is long free), names its holder, and goes
// only when a user breaks it.
TEST(LockFile, AnotherMachinesLockIsHonouredAndNamedUntilBroken)
{
  if (!kvt::test::canPlayAnotherMachine())
    GTEST_SKIP() << "no UTS namespace may be made here, so no second machine can be played";
  TempDir dir;
  const auto path = dir / "Team 1.lok";
  ASSERT_EQ(kvt::ostest::runInChild([&] {
              if (!kvt::test::becomeAnotherMachine("machine-b"))
                return 2;
              LockFile lock;
              if (!lock.acquire(path))
                return 3;
              ::_exit(0);   // the lock stays, as a machine that died leaves it
            }),
            0);
  EXPECT_EQ(LockFile::state(path), LockFile::State::Held);
  EXPECT_FALSE(LockFile::removeIfLeftover(path));
  EXPECT_EQ(lastError(), KVT_ERROR_SHARING_VIOLATION);
  LockFile mine;
  EXPECT_FALSE(mine.acquire(path));
  const auto holder = LockFile::holder(path);
  ASSERT_TRUE(holder);
  EXPECT_EQ(holder->host, "machine-b");
  EXPECT_FALSE(holder->user.empty());

  EXPECT_TRUE(LockFile::breakLock(path));
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_TRUE(mine.acquire(path));
  // A lock held through this mount is never broken.
  EXPECT_FALSE(LockFile::breakLock(path));
  EXPECT_EQ(lastError(), KVT_ERROR_SHARING_VIOLATION);
  EXPECT_TRUE(mine.isHeld());
}

// Two machines of one host name (a cloned image, a default name) with
// their own machine ids: the lock that machine B took stays B's here
// after its process is gone from A's view, until a user breaks it, and
// it names B's host name.
TEST(LockFile, AMachineOfTheSameHostNameIsAnotherMachine)
{
  if (!kvt::test::canTakeAnotherMachineId())
    GTEST_SKIP() << "no mount namespace may be made here, or no /etc/machine-id: no second machine id";
  TempDir dir;
  const auto path = dir / "Team 1.lok";
  ASSERT_EQ(kvt::ostest::runInChild([&] {
              if (!kvt::test::takeAnotherMachineId("0123456789abcdef0123456789abcdef", dir / "machine-id"))
                return 2;
              if (thisProcess().machine != "0123456789abcdef0123456789abcdef")
                return 3;
              LockFile lock;
              if (!lock.acquire(path))
                return 4;
              ::_exit(0);   // the lock stays, as a machine that died leaves it
            }),
            0);
  EXPECT_EQ(LockFile::state(path), LockFile::State::Held);
  EXPECT_FALSE(LockFile::removeIfLeftover(path));
  LockFile mine;
  EXPECT_FALSE(mine.acquire(path));
  EXPECT_EQ(lastError(), KVT_ERROR_FILE_EXISTS);
  const auto holder = LockFile::holder(path);
  ASSERT_TRUE(holder);
  EXPECT_EQ(holder->host, thisProcess().host);
  EXPECT_TRUE(holder->elsewhere);
  EXPECT_TRUE(LockFile::breakLock(path));
  EXPECT_TRUE(mine.acquire(path));
  // This machine's own lock is no other machine's.
  const auto own = LockFile::holder(path);
  ASSERT_TRUE(own);
  EXPECT_FALSE(own->elsewhere);
}

// A lock that names no maker (an earlier version made it) is held where
// other machines may reach it, as before, but not for ever: the holder's
// machine is one this machine cannot answer for, so a user may break it.
// On a disk no other machine reaches, its free advisory lock tells.
TEST(LockFile, ALockWithoutAStampIsLeftToTheUserOnAShare)
{
  TempDir dir;
  const auto path = dir / "Team 1.lok";
  writeFile(path, "");
  const auto holder = LockFile::holder(path);
  ASSERT_TRUE(holder);
  EXPECT_TRUE(holder->host.empty());
  EXPECT_EQ(holder->elsewhere, mayBeSharedBetweenMachines(dir.path()));
  EXPECT_TRUE(LockFile::breakLock(path));
  EXPECT_FALSE(std::filesystem::exists(path));
}

// A link at the lock's own name, dangling or to a file, is no lock and is
// never followed: the taker is refused with a sentence that names the
// link's owner and its directory, in either form of the lock, and nothing
// is made or changed where it points.
TEST(LockFile, ALinkAtTheLocksNameIsRefusedAndNamed)
{
  for (const bool asDirectory : {false, true}) {
    for (const bool dangling : {true, false}) {
      SCOPED_TRACE(std::string(asDirectory ? "lock directory, " : "lock file, ") +
                   (dangling ? "dangling link" : "link to a file"));
      TempDir dir;
      if (asDirectory) lockAsDirectoryIn(dir.path());
      const auto aim = dir / "aim";
      if (!dangling) writeFile(aim, "mine\n");
      const auto path = dir / "Team 1.lok";
      ASSERT_EQ(::symlink(aim.c_str(), path.c_str()), 0);
      LockFile lock;
      EXPECT_FALSE(lock.acquire(path));
      EXPECT_EQ(lastError(), KVT_ERROR_ACCESS_DENIED);
      const std::string why = lastErrorText();
      EXPECT_NE(why.find(path.string() + ": not taken, because a symbolic link of user "), std::string::npos) << why;
      EXPECT_NE(why.find(" in " + dir.path().string()), std::string::npos) << why;
      EXPECT_TRUE(std::filesystem::is_symlink(path));
      if (dangling)
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(aim)));
      else
        EXPECT_EQ(kvt::ostest::readFile(aim), "mine\n");
    }
  }
}

// The child side of the test below: takes the lock at KVT_LOCKKILL_PATH.
TEST(LockFileKilledChild, Run)
{
  const char *path = std::getenv("KVT_LOCKKILL_PATH");
  if (!path) GTEST_SKIP() << "run by LockFile.AKillWhileALockIsTakenLeavesNoLockWithoutItsStamp";
  kvt::test::waitForTracer();
  LockFile lock;
  ASSERT_TRUE(lock.acquire(path));
  ::_exit(0);
}

// Killed at any call on the lock's name while the lock is taken (each
// call's every entry in turn), the taker leaves no lock or a whole one,
// never a file without its stamp (which would name no holder and no
// machine).
TEST(LockFile, AKillWhileALockIsTakenLeavesNoLockWithoutItsStamp)
{
  if (kvt::test::straceProgram().empty()) GTEST_SKIP() << "strace is not installed: no kill can be placed";
  // More entries than a taking makes of any one call.
  constexpr int kMostEntries = 16;
  int killed = 0;
  for (const char *call : {"openat", "fcntl", "fstat", "newfstatat", "fchmod", "fchown", "write", "fsync", "renameat2",
                           "link", "linkat", "unlinkat"}) {
    for (int when = 1; when <= kMostEntries; ++when) {
      SCOPED_TRACE(std::string(call) + ", entry " + std::to_string(when));
      TempDir dir;
      const auto path = dir / "Team 1.lok";
      // The calls on the lock's name: on its descriptor, which strace names
      // by the lock's path, or relative to its directory's, named by the
      // directory's.
      const auto run = kvt::test::runWithInjection(
          "LockFileKilledChild.Run", {"KVT_LOCKKILL_PATH=" + path.string()}, call,
          "error=EIO:signal=SIGKILL:when=" + std::to_string(when), dir.path(), {path.string(), dir.path().string()});
      if (std::filesystem::exists(path)) {
        const auto stamp = parseStamp(kvt::ostest::readFile(path));
        EXPECT_TRUE(stamp) << "a lock without its stamp was left";
      }
      if (!run.killed) {
        EXPECT_EQ(run.exitCode, 0) << run.trace;
        break;
      }
      ++killed;
      EXPECT_LT(when, kMostEntries) << "the taking made more such calls than any before";
    }
  }
  EXPECT_GT(killed, 0) << "no call on the lock's name was met";
}

// The child side of the test below: takes the lock at
// KVT_LOCKRELEASE_PATH and releases it.
TEST(LockFileReleasingChild, Run)
{
  const char *path = std::getenv("KVT_LOCKRELEASE_PATH");
  if (!path) GTEST_SKIP() << "run by LockFile.AReleaseOnTheSmbClientRemovesItsLockThoughItsHolderIsNotSeenAtOnce";
  LockFile lock;
  ASSERT_TRUE(lock.acquire(path));
  ASSERT_TRUE(lock.release()) << lastErrorText();
}

// On the FUSE SMB client a lock is a directory with a holder file, which
// the client may not show for a moment. A release whose first read finds
// no holder in its own lock directory reads again and removes its lock;
// it never reports a release while its lock stays at the name.
TEST(LockFile, AReleaseOnTheSmbClientRemovesItsLockThoughItsHolderIsNotSeenAtOnce)
{
  if (kvt::test::straceProgram().empty()) GTEST_SKIP() << "strace is not installed: no read can fail";
  kvt::test::SmbShare share;
  if (!share.ready()) GTEST_SKIP() << share.whyNot();
  TempDir scratch;
  const auto path = share.a() / "Team 1.lok";
  // The holder file is opened relative to its lock directory's descriptor,
  // which strace names by the lock's path: the first such open is the
  // release's read (the holder was written under the staging name).
  const auto run = kvt::test::runSelfWithInjectedError("LockFileReleasingChild.Run",
                                                       {"KVT_LOCKRELEASE_PATH=" + path.string()}, path, "openat",
                                                       "ENOENT:when=1", scratch / "trace.txt");
  EXPECT_TRUE(run.injected) << run.trace;
  EXPECT_EQ(run.exitCode, 0) << run.trace;
  EXPECT_FALSE(std::filesystem::exists(share.served() / "Team 1.lok"));
}

// The SMB server renames no directory with a file open in it through the
// same client: another process's of this machine that reads the lock's
// holder, or for a moment the caller's own file just closed (a FUSE close
// returns before the client's close reaches the server). A lock is taken
// and released all the same once the file closes.
TEST(LockFile, OnTheSmbClientALockDirectoryWithAFileOpenInItIsWaitedFor)
{
  kvt::test::SmbShare share;
  if (!share.ready()) GTEST_SKIP() << share.whyNot();
  // Opens name and closes it a moment later.
  auto holdOpen = [](const std::filesystem::path &name) {
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0) << name << ": " << std::strerror(errno);
    return std::thread([fd] {
      std::this_thread::sleep_for(std::chrono::milliseconds(700));
      ::close(fd);
    });
  };

  {
    SCOPED_TRACE("a staging directory takes its name");
    StagingDirectory staging;
    ASSERT_TRUE(staging.create(share.a() / "Team 1.lok")) << lastErrorText();
    writeFile(staging.path() / "holder", "text");
    std::thread closer = holdOpen(staging.path() / "holder");
    const bool taken = staging.takeTargetName();
    const std::string why = lastErrorText();
    closer.join();
    EXPECT_TRUE(taken) << why;
    EXPECT_TRUE(std::filesystem::exists(share.served() / "Team 1.lok" / "holder"));
    std::filesystem::remove_all(share.served() / "Team 1.lok");
  }
  {
    SCOPED_TRACE("a lock is released while another process reads its holder");
    LockFile lock;
    ASSERT_TRUE(lock.acquire(share.a() / "Team 2.lok")) << lastErrorText();
    std::thread closer = holdOpen(share.a() / "Team 2.lok" / "holder");
    const bool released = lock.release();
    const std::string why = lastErrorText();
    closer.join();
    EXPECT_TRUE(released) << why;
    EXPECT_FALSE(std::filesystem::exists(share.served() / "Team 2.lok"));
  }
}


// The child side of the test below: takes the lock at KVT_LOCKSTAY_PATH
// (as a directory where KVT_LOCKSTAY_DIRECTORY is set), waits for the
// tracer, then releases it while the traced call fails once.
TEST(LockFileStayingChild, Run)
{
  const char *path = std::getenv("KVT_LOCKSTAY_PATH");
  if (!path) GTEST_SKIP() << "run by LockFile.AReleaseThatCannotRemoveItsLockFailsNamingItAndKeepsIt";
  const std::filesystem::path lockPath(path);
  if (std::getenv("KVT_LOCKSTAY_DIRECTORY"))
    lockAsDirectoryIn(lockPath.parent_path());
  LockFile lock;
  ASSERT_TRUE(lock.acquire(lockPath)) << lastErrorText();
  ASSERT_EQ(std::filesystem::is_directory(lockPath), std::getenv("KVT_LOCKSTAY_DIRECTORY") != nullptr);
  kvt::test::waitForTracer();
  EXPECT_FALSE(lock.release());
  EXPECT_NE(lastErrorText().find("the lock " + lockPath.string() + " could not be removed and stays: "),
            std::string::npos)
      << lastErrorText();
  EXPECT_TRUE(lock.isHeld());
  EXPECT_TRUE(named(lockPath));
  // Held as before: nobody takes it, not even another object of this process.
  EXPECT_NE(LockFile::state(lockPath), LockFile::State::Leftover);
  LockFile other;
  EXPECT_FALSE(other.acquire(lockPath));
  // The failed call fails once (each of the traced calls once): a later
  // release removes the lock.
  bool released = false;
  for (int attempt = 0; attempt < 3 && !released; ++attempt)
    released = lock.release();
  EXPECT_TRUE(released) << lastErrorText();
  EXPECT_FALSE(lock.isHeld());
  EXPECT_FALSE(named(lockPath));
  std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
}

// A release that cannot remove its lock (the file cannot be looked at,
// its removal or the lock directory's rename fails) never reports it
// released: it fails with a sentence that names the lock, the lock stays
// held, and the next release removes it.
TEST(LockFile, AReleaseThatCannotRemoveItsLockFailsNamingItAndKeepsIt)
{
  if (kvt::test::straceProgram().empty()) GTEST_SKIP() << "strace is not installed: no call can fail";
  struct Row {
    const char *name;
    bool asDirectory;
    const char *calls;
  };
  const Row rows[] = {
      {"a lock file that cannot be looked at", false, "fstat,newfstatat,statx"},
      {"a lock file that cannot be removed", false, "unlink,unlinkat"},
      {"a lock directory that cannot be taken away", true, "rename,renameat,renameat2"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    const auto path = dir / "Team 1.lok";
    std::vector<std::string> environment = {"KVT_LOCKSTAY_PATH=" + path.string()};
    if (row.asDirectory)
      environment.push_back("KVT_LOCKSTAY_DIRECTORY=1");
    // The release's calls name the lock itself (its descriptor) or, made
    // relative to the directory's descriptor, that directory.
    const auto run = kvt::test::runWithInjection("LockFileStayingChild.Run", environment, row.calls,
                                                 "error=EIO:when=1", dir.path(), {path.string(), dir.path().string()});
    EXPECT_GT(run.injected, 0) << run.trace;
    EXPECT_EQ(run.exitCode, 0) << run.trace;
    EXPECT_FALSE(std::filesystem::exists(path));
  }
}

// The child side of the test below: takes the lock at KVT_LOCKPLACE_PATH
// while every traced call on its name fails.
TEST(LockFilePlacingChild, Run)
{
  const char *path = std::getenv("KVT_LOCKPLACE_PATH");
  if (!path) GTEST_SKIP() << "run by LockFile.APlacedLockThatCannotBeTakenIsRemoved";
  LockFile lock;
  EXPECT_FALSE(lock.acquire(path));
  EXPECT_FALSE(lock.isHeld());
  EXPECT_EQ(lastErrno(), EIO) << lastErrorText();
  EXPECT_FALSE(named(path));
  std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
}

// A lock put at its name under its stamp that then cannot be read or
// locked there goes again: no stamped lock of a live process that nobody
// holds is left, which another machine would honour until a user broke it.
TEST(LockFile, APlacedLockThatCannotBeTakenIsRemoved)
{
  if (kvt::test::straceProgram().empty()) GTEST_SKIP() << "strace is not installed: no call can fail";
  for (const char *calls : {"fcntl", "read,pread64"}) {
    SCOPED_TRACE(calls);
    TempDir dir;
    const auto path = dir / "Team 1.lok";
    const auto run = kvt::test::runSelfWithInjectedError("LockFilePlacingChild.Run",
                                                         {"KVT_LOCKPLACE_PATH=" + path.string()}, path, calls, "EIO",
                                                         dir / "trace.txt");
    EXPECT_TRUE(run.injected) << run.trace;
    EXPECT_EQ(run.exitCode, 0) << run.trace;
    EXPECT_FALSE(std::filesystem::exists(path));
  }
}
