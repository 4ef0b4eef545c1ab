// Interrupted system calls on the layer's write roads: each road runs in a
// child under strace with every call of a list failing with EINTR on its
// N-th entry, N = 1, 2, ... until no call is reached N times; every run
// must land the write whole and leave nothing beside it.
#include "platform/os/atomicfile.h"
#include "platform/os/filecopy.h"
#include "platform/os/files.h"
#include "platform/os/profilestore.h"
#include "platform/os/temporaries.h"
#include "platform/os/uniquefd.h"

#include <gtest/gtest.h>

#include "ostestsupport.h"
#include "support/interruptedcalls.h"
#include "support/plainuser.h"
#include "support/reachablescratch.h"

#include <fcntl.h>

#include <algorithm>
#include <optional>
#include <cctype>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

using namespace kvt::os;
using kvt::ostest::readFile;
using kvt::ostest::TempDir;
using kvt::ostest::writeFile;

namespace fs = std::filesystem;

namespace interrupted {

namespace fs = std::filesystem;

// The calls a file road makes that a signal may interrupt (and the ones a
// retry rule must not repeat: close).
constexpr const char *kFileCalls =
    "openat,read,write,pread64,pwrite64,copy_file_range,fcntl,linkat,link,rename,renameat,renameat2,unlink,unlinkat,"
    "mkdir,mkdirat,fsync,fdatasync,syncfs,ftruncate,fchmod,fchown,utimensat,faccessat2,newfstatat,statx,fstat,lseek,"
    "name_to_handle_at,close";

// More than any road makes of one call (the write in place looks at its
// file's status some twenty times).
constexpr int kMostCalls = 32;

const std::string kSource = std::string(300000, 'n') + "end";

std::set<std::string> entriesOf(const fs::path &dir)
{
  std::set<std::string> names;
  for (const auto &entry : fs::directory_iterator(dir))
    names.insert(entry.path().filename().string());
  return names;
}

struct Road {
  const char *name;
  // Only calls on these files (below the test's directory) are
  // interrupted; none: every call the road makes.
  std::vector<std::string> paths;
  void (*prepare)(const fs::path &dir);
  bool (*run)(const fs::path &dir);     // in the child, under strace
  void (*check)(const fs::path &dir);   // afterwards
  // The child writes as the plain user, whose state directory is
  // dir/state, into dir/shared, where it may write its file but make none.
  bool plainUser = false;
};

// The in-place road's fixture: dir/shared/list.txt.
void prepareInPlace(const fs::path &dir)
{
  kvt::test::openForPlainUser(dir);
  fs::create_directory(dir / "shared");
  writeFile(dir / "shared" / "list.txt", "old list");
  ::chmod((dir / "shared" / "list.txt").c_str(), 0644);
  kvt::test::giveToPlainUser(dir / "shared" / "list.txt");
  fs::create_directory(dir / "state");
  ::chmod((dir / "state").c_str(), 0700);
  kvt::test::giveToPlainUser(dir / "state");
  if (::geteuid() != 0)
    ::chmod((dir / "shared").c_str(), 0555);
}

const Road kRoads[] = {
    {"transfer copy to a new name", {},
     [](const fs::path &dir) {
       fs::create_directory(dir / "medium");
       fs::create_directory(dir / "books");
       writeFile(dir / "medium" / "BOOK0001.BOO", kSource);
     },
     [](const fs::path &dir) { return copyFileForTransfer(dir / "medium" / "BOOK0001.BOO", dir / "books" / "BOOK0001.BOO"); },
     [](const fs::path &dir) {
       EXPECT_TRUE(readFile(dir / "books" / "BOOK0001.BOO") == kSource);
       EXPECT_EQ(entriesOf(dir / "books"), std::set<std::string>{"BOOK0001.BOO"});
     }},
    {"transfer copy over an existing file", {},
     [](const fs::path &dir) {
       fs::create_directory(dir / "medium");
       fs::create_directory(dir / "books");
       writeFile(dir / "medium" / "BOOK0001.BOO", kSource);
       writeFile(dir / "books" / "BOOK0001.BOO", "old book");
     },
     [](const fs::path &dir) { return copyFileForTransfer(dir / "medium" / "BOOK0001.BOO", dir / "books" / "BOOK0001.BOO"); },
     [](const fs::path &dir) {
       EXPECT_TRUE(readFile(dir / "books" / "BOOK0001.BOO") == kSource);
       EXPECT_EQ(entriesOf(dir / "books"), std::set<std::string>{"BOOK0001.BOO"});
     }},
    {"new file of a private directory", {},
     [](const fs::path &) {},
     [](const fs::path &dir) { return writeNewFile(dir / "new.txt", kSource, 0640); },
     [](const fs::path &dir) {
       EXPECT_TRUE(readFile(dir / "new.txt") == kSource);
       EXPECT_EQ(entriesOf(dir), std::set<std::string>{"new.txt"});
     }},
    {"atomic replace of an existing file", {},
     [](const fs::path &dir) { writeFile(dir / "list.txt", "old list"); },
     [](const fs::path &dir) {
       AtomicFile file(dir / "list.txt");
       return file.open() && file.write(kSource) && file.commit(IfExists::Replace, AtomicFile::Sync::Yes);
     },
     [](const fs::path &dir) {
       EXPECT_TRUE(readFile(dir / "list.txt") == kSource);
       EXPECT_EQ(entriesOf(dir), std::set<std::string>{"list.txt"});
     }},
    // The store's lock and its replace through the atomic file.
    {"profile store", {},
     [](const fs::path &dir) {
       ProfileStore store("QVX", dir / "profile");
       ASSERT_TRUE(store.setText("Vaskline", "kept", "first"));
     },
     [](const fs::path &dir) {
       ProfileStore store("QVX", dir / "profile");
       return store.setText("Vaskline", "added", "second");
     },
     [](const fs::path &dir) {
       ProfileStore store("QVX", dir / "profile");
       EXPECT_EQ(store.text("Vaskline", "kept").value_or("-"), "first");
       EXPECT_EQ(store.text("Vaskline", "added").value_or("-"), "second");
     }},
    // The journal's save, the mark and its clearing, the truncation.
    {"write in place under a journal", {}, prepareInPlace,
     [](const fs::path &dir) {
       AtomicFile file(dir / "shared" / "list.txt");
       return file.open() && file.inPlace() && file.write(kSource) && file.commit();
     },
     [](const fs::path &dir) {
       EXPECT_TRUE(readFile(dir / "shared" / "list.txt") == kSource);
       EXPECT_EQ(entriesOf(dir / "shared"), std::set<std::string>{"list.txt"});
       EXPECT_EQ(fs::status(dir / "shared" / "list.txt").permissions(), fs::perms(0644)) << "the mark is gone";
       EXPECT_TRUE(entriesOf(dir / "state" / "vask" / "journal").empty());
       ::chmod((dir / "shared").c_str(), 0755);
     },
     true},
};

std::vector<std::string> pathsBelow(const fs::path &dir, const std::vector<std::string> &relative)
{
  std::vector<std::string> paths;
  for (const std::string &path : relative)
    paths.push_back((dir / path).string());
  return paths;
}

} // namespace interrupted

// The child: one road, under the parent's strace.
TEST(InterruptedCallChild, Road)
{
  const char *road = std::getenv("KVT_INTERRUPTED_ROAD");
  const char *dir = std::getenv("KVT_INTERRUPTED_DIR");
  if (!road || !dir)
    GTEST_SKIP() << "runs only as the child of InterruptedCalls";
  const interrupted::Road &chosen = interrupted::kRoads[std::atoi(road)];
  // Switched before the tracer attaches: only the road's calls are
  // interrupted.
  std::optional<kvt::test::AsPlainUser> plain;
  if (chosen.plainUser) {
    ::setenv("XDG_STATE_HOME", (fs::path(dir) / "state").c_str(), 1);
    // The process's own temporary directory, which an ending by _Exit
    // leaves, stays in the test's directory.
    const fs::path temporary = fs::path(dir) / "tmp";
    fs::create_directories(temporary);
    ::chmod(temporary.c_str(), 01777);
    ::unsetenv("XDG_RUNTIME_DIR");
    ::setenv("TMPDIR", temporary.c_str(), 1);
    plain.emplace(fs::path(dir) / "shared");
    if (!plain->active())
      std::_Exit(77);
  }
  kvt::test::waitForTracer();
  const bool landed = chosen.run(dir);
  std::_Exit(landed ? 0 : 1);
}

// One case a road: each road runs its child once for every call it makes.
class InterruptedCalls : public ::testing::TestWithParam<std::size_t> {};

TEST_P(InterruptedCalls, EveryWriteRoadLandsWhateverCallIsInterrupted)
{
  if (kvt::test::straceProgram().empty())
    GTEST_SKIP() << "strace is not installed (tools/packages.sh installs it)";
  TempDir traces;
  const std::size_t r = GetParam();
  const interrupted::Road &road = interrupted::kRoads[r];
  int when = 1;
  for (; when <= interrupted::kMostCalls; ++when) {
    SCOPED_TRACE(std::string(road.name) + ", each call's entry " + std::to_string(when));
    // Where the plain user's road can reach.
    kvt::test::ReachableScratch dir;
    road.prepare(dir.path());
    const kvt::test::TracedRun run = kvt::test::runWithInterruptedCalls(
        "InterruptedCallChild.Road",
        {"KVT_INTERRUPTED_ROAD=" + std::to_string(r), "KVT_INTERRUPTED_DIR=" + dir.path().string()}, interrupted::kFileCalls,
        when, traces.path(), interrupted::pathsBelow(dir.path(), road.paths));
    EXPECT_EQ(run.exitCode, 0) << run.trace;
    road.check(dir.path());
    if (run.injected == 0)
      break;
  }
  // The road made calls to interrupt, and no call more often than the rows cover.
  EXPECT_GT(when, 1) << road.name;
  EXPECT_LE(when, interrupted::kMostCalls) << road.name;
}

INSTANTIATE_TEST_SUITE_P(Roads, InterruptedCalls, ::testing::Range<std::size_t>(0, std::size(interrupted::kRoads)),
                         [](const ::testing::TestParamInfo<std::size_t> &info) {
                           std::string name;
                           bool upper = true;
                           for (const char *c = interrupted::kRoads[info.param].name; *c; ++c) {
                             if (!std::isalnum(static_cast<unsigned char>(*c))) {
                               upper = true;
                               continue;
                             }
                             name += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(*c))) : *c;
                             upper = false;
                           }
                           return name;
                         });

// A copy over an existing file killed between its temporary's link and the
// rename over the target leaves the temporary; the next copy into that
// directory removes it, and keeps a temporary whose writer lives.
TEST(KilledWriters, TheNextCopyRemovesAKilledReplacesTemporary)
{
  if (kvt::test::straceProgram().empty())
    GTEST_SKIP() << "strace is not installed (tools/packages.sh installs it)";
  TempDir dir;
  const interrupted::Road &replace = interrupted::kRoads[1];
  replace.prepare(dir.path());
  const fs::path books = dir.path() / "books";
  const kvt::test::TracedRun run = kvt::test::runWithInjection(
      "InterruptedCallChild.Road", {"KVT_INTERRUPTED_ROAD=1", "KVT_INTERRUPTED_DIR=" + dir.path().string()},
      "rename,renameat,renameat2", "error=EIO:signal=KILL", dir.path());
  ASSERT_TRUE(run.killed) << run.trace;
  std::set<std::string> left = interrupted::entriesOf(books);
  ASSERT_EQ(left.size(), 2u) << "the killed copy's temporary beside the old book";
  EXPECT_EQ(readFile(books / "BOOK0001.BOO"), "old book");
  const std::string leftover = *std::find_if(left.begin(), left.end(), [](const std::string &n) { return n[0] == '.'; });
  EXPECT_TRUE(prim::isTemporaryName(leftover)) << leftover;

  // A live writer's temporary, held as the layer holds its own.
  const fs::path live = prim::temporaryNameFor(books / "BOOK0003.BOO");
  kvt::os::UniqueFd held(::open(live.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  ASSERT_TRUE(held.isValid());
  ASSERT_EQ(prim::lockTemporary(held.get()), 0);

  writeFile(dir.path() / "medium" / "BOOK0002.BOO", "second");
  ASSERT_TRUE(copyFileForTransfer(dir.path() / "medium" / "BOOK0002.BOO", books / "BOOK0002.BOO"));
  EXPECT_EQ(interrupted::entriesOf(books),
            (std::set<std::string>{"BOOK0001.BOO", "BOOK0002.BOO", live.filename().string()}));
}
