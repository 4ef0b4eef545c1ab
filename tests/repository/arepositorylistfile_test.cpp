// The repository list file: headers and records, the definitions lock, and
// changes made by read-modify-write under the write lock, also by two
// processes at once.
#include <gtest/gtest.h>

#include <algorithm>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <set>
#include <sstream>
#include <thread>
#include <utility>

#include "platform/os/atomicfile.h"
#include "platform/os/lockfile.h"
#include "platform/os/processstamp.h"
#include "platform/os/username.h"
#include "platform/ui/uitest.h"
#include "repository/arepositorylistfile.h"
#include "foundation/savedpasswords.h"
#include "repositorytestsupport.h"
#include "support/filecontents.h"
#include "support/immutablefile.h"
#include "support/deadline.h"
#include "support/injectedself.h"
#include "support/interruptedcalls.h"
#include "support/plainuser.h"
#include "support/spawnself.h"

extern char **environ;

namespace {

using kvt::test::readFile;
using kvt::test::writeFile;
using List = ARepositoryListFile::List;

// A local PC definition (no host, so no password store is touched).
std::unique_ptr<ARepository> localDefinition(const std::string &title, int index = 0)
{
  auto d = std::make_unique<ARepository>();
  if (index) d->setIndex(index);
  kvt::test::describeLocal(*d, title, "/books");
  return d;
}

std::string recordsText(const std::vector<int> &indexes)
{
  std::ostringstream out;
  for (int index : indexes) localDefinition("T" + std::to_string(index), index)->write(out);
  return out.str();
}

// Runs this test program again as a child doing `role` in `dir`; its output
// goes nowhere.
pid_t spawnChild(const std::string &role, const std::filesystem::path &dir)
{
  return kvt::test::spawnSelf("ListFileChild.Run", {"KVT_LISTFILE_CHILD=" + role, "KVT_LISTFILE_DIR=" + dir.string()});
}

int waitChild(pid_t pid)
{
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class ListFileTest : public ::testing::Test {
protected:
  void TearDown() override { repositoryFileVersion = 3; }
  std::string listPath() const { return profile_.work() / "Repository.fil"; }

  kvt::test::RepositoryProfile profile_;
  ARepositoryListFile file_{AVaskDirectory(profile_.work().string())};
};

// A definition's cache directory that cannot be made is named with the
// reason; the definitions are read all the same.
TEST_F(ListFileTest, ACacheDirectoryThatCannotBeMadeIsNamed)
{
  writeFile(listPath(), "[repositoryVersion]3\r\n[numberRepositories]2\r\n" + recordsText({3, 7}));
  List list;
  ASSERT_EQ(file_.readRepositories(list), 0);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(file_.cacheDirectoryFailures(), IString());
  const std::string cache = list[1]->cacheDirectory().text().str();
  kvt::test::removeTree(cache);
  writeFile(cache, "a file in the way");
  ASSERT_EQ(file_.readRepositories(list), 0);
  EXPECT_EQ(list.size(), 2u);
  EXPECT_EQ(file_.cacheDirectoryFailures().str(),
            "Directory cannot be created - " + cache + ": " + std::strerror(EEXIST) + ".\r\n");
}

TEST_F(ListFileTest, HeadersAndRecordsGiveTheirCodes)
{
  struct Case {
    const char *name;
    std::string text;
    int rc;
    std::size_t definitions;
    int line;  // the line counter afterwards, 0: not checked
  } cases[] = {
      {"two records", "[repositoryVersion]3\r\n[numberRepositories]2\r\n" + recordsText({3, 7}), 0, 2, 0},
      {"version 4", "[repositoryVersion]4\r\n[numberRepositories]0\r\n", 4, 0, 1},
      {"version 10 sorts before 3", "[repositoryVersion]10\r\n[numberRepositories]0\r\n", 0, 0, 0},
      {"count 0", "[repositoryVersion]3\r\n[numberRepositories]0\r\n", 0, 0, 0},
      {"trailing blank", "[repositoryVersion]3 \r\n[numberRepositories]0\r\n", 4, 0, 1},
      // Cut short: read again until the wait is over, then nothing.
      {"no header", "", 6, 0, 0},
      {"fewer records than announced",
       "[repositoryVersion]3\r\n[numberRepositories]2\r\n" + recordsText({3}), 6, 0, 0},
      {"last line without its end",
       "[repositoryVersion]3\r\n[numberRepositories]1\r\n" + recordsText({3}).substr(0, 40), 6, 0, 0},
      {"end mark cut", "[repositoryVersion]3\r\n[numberRepositories]1\r\n" + recordsText({3}) + "[en", 6, 0, 0},
      {"end mark after the definitions",
       "[repositoryVersion]3\r\n[numberRepositories]1\r\n" + recordsText({3}) + "[end]\r\n", 0, 1, 0},
  };
  file_.setRereadWait(std::chrono::milliseconds(50));
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(listPath(), c.text);
    List list;
    EXPECT_EQ(file_.readRepositories(list), c.rc);
    EXPECT_EQ(list.size(), c.definitions);
    if (c.line) {
      EXPECT_EQ(ARepositoryListFile::lineCounter(), c.line);
    }
  }
  std::filesystem::remove(listPath());
  List list;
  EXPECT_EQ(file_.readRepositories(list), 1);
}

TEST_F(ListFileTest, VersionTwoRecordsAndPreparedDefinitions)
{
  auto d = localDefinition("Old");
  d->setIndex(4);
  std::ostringstream record;
  d->write(record);
  std::string text = record.str();
  text += "[R 4 13]\r\n[R 4 14]\r\n";  // the two fields of version 2
  writeFile(listPath(), "[repositoryVersion]2\r\n[numberRepositories]1\r\n" + text);
  writeFile((profile_.work() / "Old 4.CAT").string(), "x");
  List list;
  ASSERT_EQ(file_.readRepositories(list), 0);
  EXPECT_EQ(file_.version(), 2);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]->catalogValid(), 1);
  EXPECT_TRUE(std::filesystem::is_directory(profile_.work() / "Old 4"));
}

TEST_F(ListFileTest, DefinitionsLockLeftoverIsRemovedAndAHeldOneRefusesTheRead)
{
  writeFile(listPath(), "[repositoryVersion]3\r\n[numberRepositories]0\r\n");
  writeFile((profile_.work() / "Repository.lok").string(), "");
  List list;
  EXPECT_EQ(file_.readRepositories(list), 0);
  EXPECT_FALSE(std::filesystem::exists(profile_.work() / "Repository.lok"));

  ARepositoryListFile other(AVaskDirectory(profile_.work().string()));
  ASSERT_EQ(other.takeSetupLock(), 1);
  EXPECT_EQ(file_.takeSetupLock(), 0);
  EXPECT_EQ(file_.readRepositories(list), 1);
  EXPECT_EQ(other.releaseSetupLock(), 0u);
  EXPECT_EQ(file_.readRepositories(list), 0);
}

TEST_F(ListFileTest, ChangesAreAppliedToTheFileAsItIsNow)
{
  List list;
  auto first = localDefinition("First", 1);
  ASSERT_EQ(file_.applyChange(ARepositoryListFile::Change::add, first.get(), list), 0);
  // Another librarian added index 1 and 5 meanwhile; ours comes after them.
  writeFile(listPath(), "[repositoryVersion]3\r\n[numberRepositories]2\r\n" + recordsText({1, 5}));
  auto second = localDefinition("Second", 1);
  ASSERT_EQ(file_.applyChange(ARepositoryListFile::Change::add, second.get(), list), 0);
  EXPECT_EQ(second->index(), 6);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[2]->index(), 6);

  second->setSoftcopyDirectories("/edited");
  ASSERT_EQ(file_.applyChange(ARepositoryListFile::Change::replace, second.get(), list), 0);
  List reread;
  ASSERT_EQ(file_.readRepositories(reread), 0);
  ASSERT_EQ(reread.size(), 3u);
  EXPECT_EQ(reread[2]->softcopyDirectories(), "/edited");
  EXPECT_EQ(reread[0]->title(), "T1");

  const std::string whole = readFile(listPath());
  for (auto change : {ARepositoryListFile::Change::replace, ARepositoryListFile::Change::remove}) {
    auto missing = localDefinition("x", 99);
    EXPECT_EQ(file_.applyChange(change, missing.get(), list), 2) << "an index the file does not hold";
    EXPECT_EQ(readFile(listPath()), whole);
  }
  for (const auto &d : std::vector<int>{1, 5, 6}) {
    auto gone = localDefinition("x", d);
    ASSERT_EQ(file_.applyChange(ARepositoryListFile::Change::remove, gone.get(), list), 0);
  }
  EXPECT_TRUE(list.empty());
  EXPECT_FALSE(std::filesystem::exists(listPath())) << "the last definition removed deletes the file";
}

TEST_F(ListFileTest, FileThatCannotBeReadWholeIsLeftAsItIs)
{
  std::string damaged = "[repositoryVersion]3\r\n[numberRepositories]3\r\n" + recordsText({1, 2, 3});
  damaged.replace(damaged.find("[R 2 03]") + 8, 1, "7");
  const struct {
    const char *name;
    std::string text;
    const char *why;
  } cases[] = {
      {"invalid value in the second definition", damaged, "is damaged: line 17 is invalid"},
      {"newer version", "[repositoryVersion]4\r\n[numberRepositories]1\r\n" + recordsText({1}),
       "was written by a newer version (4)"},
      {"too few definitions", "[repositoryVersion]3\r\n[numberRepositories]2\r\n" + recordsText({1}),
       "is being changed on another machine"},
  };
  file_.setRereadWait(std::chrono::milliseconds(50));
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(listPath(), c.text);
    List list;
    auto added = localDefinition("Added", 9);
    EXPECT_EQ(file_.applyChange(ARepositoryListFile::Change::add, added.get(), list), 3);
    EXPECT_EQ(readFile(listPath()), c.text);
    EXPECT_TRUE(list.empty());
    const std::string text = file_.readFaultText().str();
    EXPECT_NE(text.find(listPath()), std::string::npos) << text;
    EXPECT_NE(text.find(c.why), std::string::npos) << text;
    auto one = localDefinition("x", 1);
    EXPECT_EQ(file_.applyChange(ARepositoryListFile::Change::remove, one.get(), list), 3);
    EXPECT_EQ(readFile(listPath()), c.text);
  }

  // Once the user chose to go on with what was read, a change rewrites it.
  writeFile(listPath(), damaged);
  file_.rewriteDamagedFile();
  List list;
  auto added = localDefinition("Added", 9);
  ASSERT_EQ(file_.applyChange(ARepositoryListFile::Change::add, added.get(), list), 0);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]->index(), 1);
  EXPECT_EQ(list[1]->index(), 9);
}

TEST_F(ListFileTest, PasswordsNoDefinitionSavesAnyMoreLeaveTheStore)
{
  auto host = [](const std::string &title, int index, const char *hostName, const char *user) {
    auto d = localDefinition(title, index);
    d->setAccessMethod(ARepository::FTP);
    d->setHostType(ARepository::UNIX);
    d->setFtpHost(hostName);
    d->setFtpUserid(user);
    d->setFtpPassword("pw-" + title);
    d->setFtpSavePassword(1);
    return d;
  };
  auto a = host("A", 1, "one.example", "u1");
  auto b = host("B", 2, "two.example", "u2");
  auto c = host("C", 3, "one.example", "u1");  // the same logon as A
  List list;
  for (auto *d : {a.get(), b.get(), c.get()}) ASSERT_EQ(file_.applyChange(ARepositoryListFile::Change::add, d, list), 0);
  auto saved = [](const char *hostName, const char *user) { return savedFtpPassword(hostName, "", user).has_value(); };
  ASSERT_TRUE(saved("one.example", "u1"));
  ASSERT_TRUE(saved("two.example", "u2"));

  // B moves to another host: its old logon goes, the new one is saved.
  b->setFtpHost("three.example");
  ASSERT_EQ(file_.applyChange(ARepositoryListFile::Change::replace, b.get(), list), 0);
  EXPECT_FALSE(saved("two.example", "u2"));
  EXPECT_TRUE(saved("three.example", "u2"));
  // A goes, but C still saves the same logon.
  ASSERT_EQ(file_.applyChange(ARepositoryListFile::Change::remove, a.get(), list), 0);
  EXPECT_TRUE(saved("one.example", "u1"));
  ASSERT_EQ(file_.applyChange(ARepositoryListFile::Change::remove, c.get(), list), 0);
  EXPECT_FALSE(saved("one.example", "u1"));
  // A second definition of a saved logon that does not save it: the first
  // keeps its password, on this write and on later ones.
  auto e = host("E", 5, "one.example", "u1");
  auto f = host("F", 6, "one.example", "u1");
  f->setFtpSavePassword(0);
  ASSERT_EQ(file_.applyChange(ARepositoryListFile::Change::add, e.get(), list), 0);
  ASSERT_EQ(file_.applyChange(ARepositoryListFile::Change::add, f.get(), list), 0);
  EXPECT_TRUE(saved("one.example", "u1"));
  ASSERT_EQ(file_.applyChange(ARepositoryListFile::Change::replace, f.get(), list), 0);
  EXPECT_TRUE(saved("one.example", "u1"));
  {
    List reread;
    ASSERT_EQ(file_.readRepositories(reread), 0);
    auto first = std::find_if(reread.begin(), reread.end(), [](const auto &d) { return d->index() == 5; });
    ASSERT_NE(first, reread.end());
    EXPECT_EQ((*first)->ftpPassword(), "pw-E");
  }
  // E stops saving it: no definition saves it any more, so it goes.
  e->setFtpSavePassword(0);
  ASSERT_EQ(file_.applyChange(ARepositoryListFile::Change::replace, e.get(), list), 0);
  EXPECT_FALSE(saved("one.example", "u1"));
  for (auto *d : {e.get(), f.get()}) ASSERT_EQ(file_.applyChange(ARepositoryListFile::Change::remove, d, list), 0);

  // Another user's definition whose password this store lacks keeps its flag.
  auto other = host("D", 4, "four.example", "u4");
  other->setFtpPassword("");
  ASSERT_EQ(file_.applyChange(ARepositoryListFile::Change::add, other.get(), list), 0);
  List reread;
  ASSERT_EQ(file_.readRepositories(reread), 0);
  EXPECT_TRUE(reread.back()->ftpSavePassword());
}

TEST_F(ListFileTest, HeldWriteLockLeavesTheFileUntouched)
{
  writeFile(listPath(), "[repositoryVersion]3\r\n[numberRepositories]0\r\n");
  kvt::os::LockFile holder;
  ASSERT_TRUE(holder.acquire((profile_.work() / "Repository.wlk").string()));
  file_.setWriteLockWait(std::chrono::milliseconds(50));
  List list;
  auto d = localDefinition("Blocked");
  EXPECT_EQ(file_.applyChange(ARepositoryListFile::Change::add, d.get(), list), 1);
  EXPECT_EQ(readFile(listPath()), "[repositoryVersion]3\r\n[numberRepositories]0\r\n");
  holder.release();
  EXPECT_EQ(file_.applyChange(ARepositoryListFile::Change::add, d.get(), list), 0);
}

// Why a change was refused: a held write lock after the wait, or a work
// directory that takes no new file from this user (no wait then: nobody
// holds the lock, and the reason is the directory's).
TEST_F(ListFileTest, ARefusedChangeSaysWhetherTheWriteLockWasHeldOrNotMade)
{
  const std::string before = "[repositoryVersion]3\r\n[numberRepositories]0\r\n";
  writeFile(listPath(), before);
  const std::string lock = (profile_.work() / "Repository.wlk").string();
  List list;
  auto d = localDefinition("Blocked");
  {
    kvt::os::LockFile holder;
    ASSERT_TRUE(holder.acquire(lock));
    file_.setWriteLockWait(std::chrono::milliseconds(50));
    EXPECT_EQ(file_.applyChange(ARepositoryListFile::Change::add, d.get(), list), 1);
    // Who, on which machine, since when, as the catalogue lock's holder is
    // named; a holder this machine sees at work is no one's to break.
    const auto held = kvt::os::LockFile::holder(lock);
    ASSERT_TRUE(held);
    std::tm local{};
    char since[32] = "";
    std::strftime(since, sizeof since, "%Y-%m-%d %H:%M:%S", ::localtime_r(&held->since, &local));
    EXPECT_EQ(file_.writeFailure(), "the write lock was not free: " + lock + " is held by " +
                                        kvt::os::userName(::geteuid()) + " on " + kvt::os::thisProcess().host +
                                        " since " + since);
    EXPECT_TRUE(file_.writeLockRefusal().held);
    EXPECT_EQ(file_.writeLockRefusal().otherMachine, "");
  }
  kvt::test::openForPlainUser(profile_.base());
  ASSERT_EQ(::chmod(profile_.work().c_str(), 0555), 0);
  kvt::test::AsPlainUser plain(profile_.base());
  if (!plain.active()) GTEST_SKIP() << plain.whyNot();
  EXPECT_EQ(file_.applyChange(ARepositoryListFile::Change::add, d.get(), list), 1);
  plain.end();
  ::chmod(profile_.work().c_str(), 0755);
  EXPECT_EQ(file_.writeFailure(), "the write lock " + lock + " could not be created: Permission denied");
  EXPECT_EQ(readFile(listPath()), before);
}

TEST_F(ListFileTest, KilledHoldersWriteLockIsTakenOver)
{
  const std::filesystem::path lock = profile_.work() / "Repository.wlk";
  const pid_t child = spawnChild("hold", profile_.work());
  ASSERT_GT(child, 0);
  ASSERT_TRUE(kvt::uitest::waitUntil(
      [&] { return kvt::os::LockFile::state(lock) == kvt::os::LockFile::State::Held; }, kvt::test::eventDeadlineMs));
  kill(child, SIGKILL);
  waitChild(child);
  EXPECT_EQ(kvt::os::LockFile::state(lock), kvt::os::LockFile::State::Leftover);
  file_.setWriteLockWait(std::chrono::milliseconds(0));
  List list;
  auto d = localDefinition("After");
  EXPECT_EQ(file_.applyChange(ARepositoryListFile::Change::add, d.get(), list), 0);
  EXPECT_EQ(list.size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(lock));
}

TEST_F(ListFileTest, TwoProcessesChangingAtOnceLoseNothing)
{
  const pid_t a = spawnChild("A", profile_.work());
  const pid_t b = spawnChild("B", profile_.work());
  ASSERT_GT(a, 0);
  ASSERT_GT(b, 0);
  // Readers meanwhile see a whole file every time.
  int reads = 0;
  std::atomic<bool> done{false};
  std::thread waiter([&] {
    EXPECT_EQ(waitChild(a), 0);
    EXPECT_EQ(waitChild(b), 0);
    done = true;
  });
  ARepositoryListFile reader(AVaskDirectory(profile_.work().string()));
  while (!done) {
    List list;
    const int rc = reader.readRepositories(list);
    if (rc == 1) continue;  // not written yet
    EXPECT_EQ(rc, 0);
    if (rc != 0) break;
    ++reads;
  }
  waiter.join();
  EXPECT_GT(reads, 0);

  List list;
  ASSERT_EQ(file_.readRepositories(list), 0);
  EXPECT_EQ(list.size(), 200u);
  std::set<int> indexes;
  std::set<std::string> titles;
  for (const auto &d : list) {
    indexes.insert(d->index());
    titles.insert(d->title().str());
    // Every definition was edited once after it was added.
    EXPECT_EQ(d->softcopyDirectories(), "/edited/" + d->title().str()) << d->title();
  }
  EXPECT_EQ(indexes.size(), 200u);
  EXPECT_EQ(titles.size(), 200u);
}

// The errors a file system answers when it cannot tell whether a file is
// there (NFS and CIFS under load or after a server restart, a full or
// over-quota disk): never taken for "no file".
const struct InjectedError {
  const char *name;
  int number;
} injectedErrors[] = {{"EIO", EIO}, {"EACCES", EACCES}, {"ESTALE", ESTALE}, {"ENOSPC", ENOSPC}, {"EDQUOT", EDQUOT}};

// A change while the file's existence cannot be checked: reported with the
// file and the reason, the file of five definitions left as it was. Before,
// the failed check counted as "no file" and the change wrote a list of one.
TEST_F(ListFileTest, ChangeWhenTheFileCannotBeCheckedWritesNothing)
{
  if (kvt::test::straceProgram().empty()) GTEST_SKIP() << "strace is not installed: no failure can be injected";
  const std::string five = "[repositoryVersion]3\r\n[numberRepositories]5\r\n" + recordsText({1, 2, 3, 4, 5});
  writeFile(listPath(), five);
  for (const InjectedError &e : injectedErrors) {
    SCOPED_TRACE(e.name);
    const auto run = kvt::test::runSelfWithInjectedError(
        "ListFileChild.CannotCheck",
        {"KVT_LISTFILE_DIR=" + profile_.work().string(), "KVT_LISTFILE_ERRNO=" + std::to_string(e.number)},
        listPath(), "access,faccessat,faccessat2,newfstatat,fstat,statx", e.name, profile_.base() / "strace.txt");
    ASSERT_TRUE(run.injected) << run.trace;
    ASSERT_EQ(run.exitCode, 0) << "the child's checks failed (-1: it did not end)\n" << run.trace;
    EXPECT_EQ(readFile(listPath()), five);
  }
  List list;
  ASSERT_EQ(file_.readRepositories(list), 0);
  EXPECT_EQ(list.size(), 5u);
}

// The child side of the test above: every existence check of the list file
// (the look at the file the walk reached) fails with the errno given.
TEST(ListFileChild, CannotCheck)
{
  const char *dir = std::getenv("KVT_LISTFILE_DIR");
  const char *number = std::getenv("KVT_LISTFILE_ERRNO");
  if (!dir || !number) GTEST_SKIP() << "run by the list file tests only";
  const std::string reason = std::strerror(std::atoi(number));
  ARepositoryListFile file{AVaskDirectory(dir)};
  const std::string path = file.fileName().str();
  List list;
  auto d = localDefinition("Added", 9);
  EXPECT_EQ(file.applyChange(ARepositoryListFile::Change::add, d.get(), list), 3);
  EXPECT_TRUE(list.empty());
  const std::string text = file.readFaultText().str();
  EXPECT_NE(text.find(path), std::string::npos) << text;
  EXPECT_NE(text.find(reason), std::string::npos) << text;
  EXPECT_NE(text.find("Nothing has been changed"), std::string::npos) << text;
  // Even after the user chose to go on with a damaged file.
  file.rewriteDamagedFile();
  EXPECT_EQ(file.applyChange(ARepositoryListFile::Change::add, d.get(), list), 3);
  // A load says the same, instead of "no definitions".
  EXPECT_EQ(file.readRepositories(list), 2);
  EXPECT_NE(file.openFailure().str().find(reason), std::string::npos) << file.openFailure();
}

// A change whose write lock cannot be removed after the write (its unlink
// refused): the change stands and says so, and the lock left behind is
// named with the reason and what to do, since it refuses every later
// change. Before, the failed release was dropped without a word.
TEST_F(ListFileTest, AWriteLockLeftAfterTheChangeIsNamed)
{
  if (kvt::test::straceProgram().empty()) GTEST_SKIP() << "strace is not installed: no failure can be injected";
  const std::filesystem::path lock = profile_.work() / "Repository.wlk";
  // The lock is removed relative to its directory's descriptor, which
  // strace names by the directory: every removal there is refused.
  const auto run = kvt::test::runSelfWithInjectedError(
      "ListFileChild.LockLeft", {"KVT_LISTFILE_DIR=" + profile_.work().string()}, profile_.work(), "unlink,unlinkat",
      "EACCES", profile_.base() / "strace.txt");
  ASSERT_TRUE(run.injected) << run.trace;
  ASSERT_EQ(run.exitCode, 0) << "the child's checks failed (-1: it did not end)\n" << run.trace;
  EXPECT_TRUE(std::filesystem::exists(lock));
  List list;
  ASSERT_EQ(file_.readRepositories(list), 0);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list.front()->title().str(), "Added");
}

// A change whose list cannot be written (the file is immutable, so the
// rename that lands the list is refused) leaves the password store as it
// was: the new password of a definition that saves it is not stored, and
// the old one stays.
TEST_F(ListFileTest, AChangeWhoseListIsNotWrittenLeavesThePasswordStoreAsItWas)
{
  const std::string empty = "[repositoryVersion]3\r\n[numberRepositories]0\r\n";
  writeFile(listPath(), empty);
  const kvt::test::ImmutableFile immutable(listPath());
  if (!immutable.made()) GTEST_SKIP() << "this file system or user cannot make a file immutable";
  ASSERT_TRUE(saveFtpPassword("refused.example", "", "u1", "old"));
  List list;
  int index = 1;
  for (const auto &[host, user] : {std::pair{"refused.example", "u1"}, std::pair{"new.example", "u2"}}) {
    SCOPED_TRACE(host);
    auto d = localDefinition(host, index++);
    d->setAccessMethod(ARepository::FTP);
    d->setHostType(ARepository::UNIX);
    d->setFtpHost(host);
    d->setFtpUserid(user);
    d->setFtpPassword("typed");
    d->setFtpSavePassword(1);
    EXPECT_EQ(file_.applyChange(ARepositoryListFile::Change::add, d.get(), list), 1);
  }
  EXPECT_EQ(readFile(listPath()), empty);
  EXPECT_EQ(savedFtpPassword("refused.example", "", "u1").value_or(""), "old");
  EXPECT_FALSE(savedFtpPassword("new.example", "", "u2").has_value());
  forgetFtpPassword("refused.example", "", "u1");
}

// The child side of the test above: the unlink of the write lock fails.
TEST(ListFileChild, LockLeft)
{
  const char *dir = std::getenv("KVT_LISTFILE_DIR");
  if (!dir) GTEST_SKIP() << "run by the list file tests only";
  ARepositoryListFile file{AVaskDirectory(dir)};
  List list;
  auto d = localDefinition("Added", 9);
  ASSERT_EQ(file.applyChange(ARepositoryListFile::Change::add, d.get(), list), 0);
  const std::string text = file.lockLeftText().str();
  for (const std::string &part : {std::string(dir) + "/Repository.wlk", std::string(std::strerror(EACCES)),
                                  "were changed in " + file.fileName().str(), std::string("remove it")})
    EXPECT_NE(text.find(part), std::string::npos) << part << " not in: " << text;
}

// The child side of the tests above; skipped unless a test started it.
TEST(ListFileChild, Run)
{
  const char *role = std::getenv("KVT_LISTFILE_CHILD");
  const char *dir = std::getenv("KVT_LISTFILE_DIR");
  if (!role || !dir) GTEST_SKIP() << "run by the list file tests only";
  if (std::string(role) == "hold") {
    kvt::os::LockFile lock;
    ASSERT_TRUE(lock.acquire(std::filesystem::path(dir) / "Repository.wlk"));
    std::this_thread::sleep_for(std::chrono::seconds(60));  // until killed
    return;
  }
  if (std::string(role) == "interrupted") {
    ARepositoryListFile file{AVaskDirectory(dir)};
    auto d = localDefinition("Added", 1);
    List list;
    kvt::test::waitForTracer();
    const int rc = file.applyChange(ARepositoryListFile::Change::add, d.get(), list);
    std::_Exit(rc);
  }
  ARepositoryListFile file{AVaskDirectory(dir)};
  file.setWriteLockWait(std::chrono::seconds(60));
  for (int i = 0; i < 100; ++i) {
    const std::string title = std::string(role) + std::to_string(i);
    auto d = localDefinition(title, 1);
    List list;
    ASSERT_EQ(file.applyChange(ARepositoryListFile::Change::add, d.get(), list), 0);
    d->setSoftcopyDirectories("/edited/" + title);
    ASSERT_EQ(file.applyChange(ARepositoryListFile::Change::replace, d.get(), list), 0);
  }
}

} // namespace

// A change of the list with the calls on the list and its write lock
// interrupted (EINTR on each one's N-th entry), the existence check's
// among them: every change lands, none reads the list as damaged. The replace itself is the atomic file's, whose
// own calls its tests interrupt.
TEST_F(ListFileTest, AChangeLandsWithItsCallsInterrupted)
{
  if (kvt::test::straceProgram().empty()) GTEST_SKIP() << "strace is not installed (tools/packages.sh installs it)";
  const std::filesystem::path work = profile_.work();
  const struct {
    const char *calls;
    std::vector<std::string> paths;
  } rows[] = {
      {"openat,read,fcntl,unlink,access,faccessat,faccessat2,newfstatat,statx,close",
       {listPath(), (work / "Repository.wlk").string()}},
      // The lock is placed and removed relative to its directory's
      // descriptor, which strace names by the directory.
      {"linkat,unlinkat", {work.string()}},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.calls);
    int when = 1;
    for (; when <= 16; ++when) {
      SCOPED_TRACE("each call's entry " + std::to_string(when));
      writeFile(listPath(), "[repositoryVersion]3\r\n[numberRepositories]1\r\n" + recordsText({3}));
      const kvt::test::TracedRun run = kvt::test::runWithInterruptedCalls(
          "ListFileChild.Run", {"KVT_LISTFILE_CHILD=interrupted", "KVT_LISTFILE_DIR=" + work.string()}, row.calls,
          when, work.parent_path(), row.paths);
      EXPECT_EQ(run.exitCode, 0) << run.trace;
      List list;
      ASSERT_EQ(file_.readRepositories(list), 0);
      ASSERT_EQ(list.size(), 2u);
      EXPECT_EQ(list[1]->title(), IString("Added"));
      EXPECT_FALSE(std::filesystem::exists(work / "Repository.wlk"));
      if (run.injected == 0) break;
    }
    EXPECT_GT(when, 1);
    EXPECT_LE(when, 16);
  }
}

// A list read while another machine's client still gives it its old size
// (cut short) is read again until it is whole; one that stays cut is said
// to be changed elsewhere and is never written back in part, not even
// after the user chose to go on with a damaged list.
TEST_F(ListFileTest, AListCutShortIsReadAgainAndNeverWrittenBackInPart)
{
  const std::string whole = "[repositoryVersion]3\r\n[numberRepositories]2\r\n" + recordsText({3, 7}) + "[end]\r\n";
  const std::string cut = whole.substr(0, whole.find("[R 7 05]") + 4);
  writeFile(listPath(), cut);
  {
    file_.setRereadWait(std::chrono::milliseconds(kvt::test::eventDeadlineMs));
    // The other machine's view becomes whole while the reader waits.
    std::thread other([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      EXPECT_TRUE(kvt::os::replaceFileContents(listPath(), whole));
    });
    List list;
    EXPECT_EQ(file_.readRepositories(list), 0);
    other.join();
    EXPECT_EQ(list.size(), 2u);
  }
  writeFile(listPath(), cut);
  file_.setRereadWait(std::chrono::milliseconds(50));
  file_.rewriteDamagedFile();
  List list;
  auto added = localDefinition("Added", 9);
  EXPECT_EQ(file_.applyChange(ARepositoryListFile::Change::add, added.get(), list), 3);
  EXPECT_EQ(readFile(listPath()), cut);
  EXPECT_TRUE(list.empty());
  EXPECT_NE(file_.readFaultText().str().find("is being changed on another machine"), std::string::npos)
      << file_.readFaultText().str();
}

// Each list written ends with the end mark after its last definition,
// which readers of earlier versions never reach.
TEST_F(ListFileTest, AWrittenListEndsWithItsEndMark)
{
  List list;
  auto d = localDefinition("Marked", 4);
  ASSERT_EQ(file_.applyChange(ARepositoryListFile::Change::add, d.get(), list), 0);
  const std::string text = readFile(listPath());
  ASSERT_GE(text.size(), 7u);
  EXPECT_EQ(text.substr(text.size() - 7), "[end]\r\n");
  EXPECT_EQ(text.find("[end]"), text.size() - 7);
}

// A leftover write lock that this user may not remove (root's, in a
// directory where only owners remove entries) is waited for as a held one:
// the change ends at the wait with the reason, it does not spin.
TEST_F(ListFileTest, ALeftoverWriteLockThatCannotBeRemovedEndsTheWait)
{
  const std::filesystem::path lock = profile_.work() / "Repository.wlk";
  // A holder of this machine that ended without releasing it.
  const pid_t holder = fork();
  if (holder == 0) {
    kvt::os::LockFile held;
    ::_exit(held.acquire(lock) ? 0 : 1);
  }
  ASSERT_EQ(waitChild(holder), 0);
  ASSERT_EQ(kvt::os::LockFile::state(lock), kvt::os::LockFile::State::Leftover);
  kvt::test::openForPlainUser(profile_.base());
  ASSERT_EQ(::chmod(profile_.work().c_str(), 01777), 0);
  kvt::test::AsPlainUser plain(profile_.base());
  if (!plain.active()) GTEST_SKIP() << plain.whyNot();
  file_.setWriteLockWait(std::chrono::milliseconds(200));
  List list;
  auto d = localDefinition("Blocked");
  const int rc = file_.applyChange(ARepositoryListFile::Change::add, d.get(), list);
  plain.end();
  ::chmod(profile_.work().c_str(), 0755);
  EXPECT_EQ(rc, 1);
  EXPECT_NE(file_.writeFailure().str().find("could not be removed: "), std::string::npos) << file_.writeFailure().str();
  EXPECT_TRUE(std::filesystem::exists(lock));
}
