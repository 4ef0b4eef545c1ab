#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <thread>

#include "foundation/filehelpers.h"
#include "foundation/workfiles.h"
#include "foundation/workfilesmove.h"
#include "platform/os/lockfile.h"
#include "platform/os/processstamp.h"
#include "support/deadline.h"
#include "support/plainuser.h"
#include "forkedlockholder.h"
#include "tempdir.h"
#include "support/injectedself.h"
#include "support/spawnself.h"

namespace fs = std::filesystem;
using kvt::foundation::WorkFilesMove;
using Files = std::vector<std::string>;

namespace {

class WorkFilesMoveTest : public ::testing::Test {
protected:
  WorkFilesMoveTest() : from_(dir_ / "old"), to_(dir_ / "new")
  {
    fs::create_directories(from_ + "/locked");
    fs::create_directories(to_);
    writeFile(from_ + "/Repository.fil", "old list");
    writeFile(from_ + "/A 1.CAT", "catalogue 1");
    writeFile(from_ + "/locked/L 2.CAT", "catalogue 2");
    writeFile(from_ + "/notes.txt", "not a work file");
  }
  // Every entry below a directory, files with their contents.
  static std::map<std::string, std::string> tree(const std::string &root)
  {
    std::map<std::string, std::string> entries;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it)
      entries[it->path().lexically_relative(root).string()] =
          it->is_regular_file() ? readFile(it->path().string()) : std::string("<dir>");
    return entries;
  }

  TempDir dir_;
  std::string from_, to_;
};

}  // namespace

TEST_F(WorkFilesMoveTest, TakesEveryWorkFileAndLeavesTheLocksFree)
{
  // A build's records beside a cache directory go with it; a file of
  // another type named alike stays.
  writeFile(from_ + "/A 1.stamps", "stamps");
  writeFile(from_ + "/A 1.build", "build");
  writeFile(from_ + "/A 1.STAMPS.txt", "not a record");
  WorkFilesMove move(from_, to_, 0);
  ASSERT_EQ(move.lock(), WorkFilesMove::LockResult::taken);
  EXPECT_EQ(kvt::os::LockFile::state(from_ + "/locked/L 2.lok"), kvt::os::LockFile::State::Held);
  ASSERT_TRUE(move.copy());
  ASSERT_TRUE(move.place());
  move.removeSources();
  EXPECT_TRUE(move.notRemoved().empty());
  EXPECT_EQ(kvt::foundation::workFilesBelow(to_),
            (Files{"A 1.CAT", "A 1.build", "A 1.stamps", "Repository.fil", "locked/L 2.CAT"}));
  EXPECT_EQ(readFile(to_ + "/A 1.stamps"), "stamps");
  EXPECT_EQ(tree(from_), (std::map<std::string, std::string>{{"A 1.STAMPS.txt", "not a record"},
                                                             {"notes.txt", "not a work file"}}))
      << "sources, emptied directories and lock files gone";
}

// A writer that takes none of the list's locks makes a catalogue in the old
// tree while the move holds them: the move lists the old tree again before
// it reports, and names it.
TEST_F(WorkFilesMoveTest, AWorkFileMadeInTheOldTreeDuringTheMoveIsNamed)
{
  WorkFilesMove move(from_, to_, 0);
  ASSERT_EQ(move.lock(), WorkFilesMove::LockResult::taken);
  ASSERT_TRUE(move.copy());
  writeFile(from_ + "/locked/N 3.cat", "made meanwhile");
  ASSERT_TRUE(move.place());
  move.removeSources();
  EXPECT_EQ(move.notRemoved(), (Files{"locked/N 3.cat"}));
  EXPECT_EQ(readFile(from_ + "/locked/N 3.cat"), "made meanwhile");
  EXPECT_EQ(kvt::foundation::workFilesBelow(to_), (Files{"A 1.CAT", "Repository.fil", "locked/L 2.CAT"}));
}

TEST_F(WorkFilesMoveTest, ALockThatAnotherProcessHoldsRefusesTheMove)
{
  const struct {
    const char *lock;
    WorkFilesMove::LockResult refusal;
  } cases[] = {
      {"Repository.lok", WorkFilesMove::LockResult::setupHeld},
      {"Repository.wlk", WorkFilesMove::LockResult::setupHeld},
      {"locked/L 2.lok", WorkFilesMove::LockResult::catalogHeld},
      {"locked/N 3.lok", WorkFilesMove::LockResult::catalogHeld},  // a catalogue being made
  };
  const auto before = tree(from_);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.lock);
    const std::string lock = from_ + "/" + c.lock;
    {
      kvt::test::ForkedLockHolder holder(lock);
      ASSERT_TRUE(holder.held());
      WorkFilesMove move(from_, to_, 0);
      EXPECT_EQ(move.lock(), c.refusal);
      EXPECT_EQ(move.lockName(), lock);
      EXPECT_FALSE(move.copy()) << "a refused move does not go on";
      auto left = tree(from_);
      left.erase(c.lock);
      EXPECT_EQ(left, before) << "no lock of the move left";
    }
    EXPECT_EQ(tree(from_), before);
    EXPECT_TRUE(tree(to_).empty());
  }
  // A lock file whose holder ended is a leftover: the move takes it over.
  writeFile(from_ + "/Repository.wlk", "");
  WorkFilesMove move(from_, to_, 0);
  EXPECT_EQ(move.lock(), WorkFilesMove::LockResult::taken);
}

// Where a share's client does not create exclusively, a lock is a
// directory with its holder's stamp: one of a catalogue being made on
// another machine refuses the move as a lock file does.
TEST_F(WorkFilesMoveTest, ALockDirectoryOfACatalogueBeingMadeRefusesTheMove)
{
  const std::string lock = from_ + "/locked/N 3.lok";
  std::filesystem::create_directory(lock);
  kvt::os::ProcessStamp holder = kvt::os::thisProcess();
  holder.host = "machine-b";
  writeFile(lock + "/holder", kvt::os::stampText(holder));
  WorkFilesMove move(from_, to_, 0);
  EXPECT_EQ(move.lock(), WorkFilesMove::LockResult::catalogHeld);
  EXPECT_EQ(move.lockName(), lock);
  EXPECT_TRUE(tree(to_).empty());
}

TEST_F(WorkFilesMoveTest, ADirectoryThatCannotBeListedMovesNothing)
{
  const struct {
    std::string directory;
    mode_t mode;
    std::string named;
  } cases[] = {
      {from_ + "/locked", 0300, "locked/ (Permission denied)"},
      {from_ + "/locked", 0000, "locked/ (Permission denied)"},
      {from_, 0300, from_ + "/ (Permission denied)"},  // the old directory itself, by its path
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.directory + " " + std::to_string(c.mode));
    kvt::test::openForPlainUser(dir_.path());
    for (const std::string &d : {from_, from_ + "/locked", to_}) {
      kvt::test::openForPlainUser(d);
      ASSERT_TRUE(kvt::test::giveToPlainUser(d));
    }
    for (const char *f : {"/Repository.fil", "/A 1.CAT", "/locked/L 2.CAT", "/notes.txt"})
      ASSERT_TRUE(kvt::test::giveToPlainUser(from_ + f));
    ::chmod(c.directory.c_str(), c.mode);
    {
      kvt::test::AsPlainUser plain(dir_.path());
      if (!plain.active()) GTEST_SKIP() << plain.whyNot();
      WorkFilesMove move(from_, to_, 0);
      ASSERT_EQ(move.lock(), WorkFilesMove::LockResult::taken);
      EXPECT_FALSE(move.copy());
      EXPECT_EQ(move.notArrived(), Files{c.named});
      // The copy of a tree sees it too.
      Files unreadable;
      kvt::foundation::workFilesBelow(from_, IString(), &unreadable);
      EXPECT_EQ(unreadable, Files{c.named});
    }
    ::chmod(c.directory.c_str(), 0755);
    EXPECT_EQ(readFile(from_ + "/Repository.fil"), "old list");
    EXPECT_EQ(readFile(from_ + "/A 1.CAT"), "catalogue 1");
    EXPECT_EQ(readFile(from_ + "/locked/L 2.CAT"), "catalogue 2");
    EXPECT_TRUE(tree(to_).empty());
  }
}

TEST_F(WorkFilesMoveTest, SourcesThatCannotBeRemovedAreNamed)
{
  kvt::test::openForPlainUser(dir_.path());
  for (const std::string &d : {from_, from_ + "/locked", to_}) {
    kvt::test::openForPlainUser(d);
    ASSERT_TRUE(kvt::test::giveToPlainUser(d));
  }
  for (const char *f : {"/Repository.fil", "/A 1.CAT", "/locked/L 2.CAT", "/notes.txt"})
    ASSERT_TRUE(kvt::test::giveToPlainUser(from_ + f));
  {
    kvt::test::AsPlainUser plain(dir_.path());
    if (!plain.active()) GTEST_SKIP() << plain.whyNot();
    WorkFilesMove move(from_, to_, 0);
    ASSERT_EQ(move.lock(), WorkFilesMove::LockResult::taken);
    // Entries of a directory without write permission cannot be removed.
    ::chmod((from_ + "/locked").c_str(), 0555);
    ASSERT_TRUE(move.copy());
    ASSERT_TRUE(move.place());
    move.removeSources();
    ::chmod((from_ + "/locked").c_str(), 0755);
    EXPECT_EQ(move.notRemoved(), Files{"locked/L 2.CAT"});
  }
  EXPECT_EQ(readFile(to_ + "/locked/L 2.CAT"), "catalogue 2");
  EXPECT_EQ(kvt::foundation::workFilesBelow(from_), Files{"locked/L 2.CAT"});
  const std::string text =
      kvt::foundation::workFilesNotRemovedText(from_ + "/", to_ + "/", Files{"locked/L 2.CAT"}).str();
  EXPECT_EQ(text, "The work files were moved to\n" + to_ + "/\nbut these could not be removed from\n" + from_ +
                      "/\n\nlocked/L 2.CAT");
}

TEST_F(WorkFilesMoveTest, ASourceChangedSinceItsCopyStopsTheMoveAndOverlaidTargetsComeBack)
{
  writeFile(to_ + "/Repository.fil", "new list");
  writeFile(to_ + "/A 1.CAT", "new catalogue 1");
  const auto targetsBefore = tree(to_);
  const auto sourcesBefore = tree(from_);
  const struct {
    const char *name;
    std::function<void(const std::string &)> change;
  } changes[] = {
      {"rewritten in place", [](const std::string &p) { writeFile(p, "catalogue 2, one more record"); }},
      {"replaced through a rename",
       [](const std::string &p) {
         writeFile(p + ".tmp", "catalogue 2, replaced");
         fs::rename(p + ".tmp", p);
       }},
  };
  for (const auto &c : changes) {
    SCOPED_TRACE(c.name);
    WorkFilesMove move(from_, to_, 0);
    ASSERT_EQ(move.lock(), WorkFilesMove::LockResult::taken);
    ASSERT_TRUE(move.copy());
    // Another writer that did not wait for the locks.
    c.change(from_ + "/locked/L 2.CAT");
    EXPECT_FALSE(move.place());
    EXPECT_EQ(move.notArrived(), Files{"locked/L 2.CAT"});
    EXPECT_EQ(tree(to_), targetsBefore) << "overlaid targets put back, copies and directories gone";
    auto sources = tree(from_);
    EXPECT_NE(sources["locked/L 2.CAT"], "catalogue 2");
    sources["locked/L 2.CAT"] = "catalogue 2";
    sources.erase("Repository.lok");
    sources.erase("Repository.wlk");
    sources.erase("A 1.lok");
    sources.erase("locked/L 2.lok");
    EXPECT_EQ(sources, sourcesBefore);
    writeFile(from_ + "/locked/L 2.CAT", "catalogue 2");
  }
}

TEST_F(WorkFilesMoveTest, KeptTargetsStayAndTheirSourcesGo)
{
  writeFile(to_ + "/Repository.fil", "new list");
  WorkFilesMove move(from_, to_, 1);
  ASSERT_TRUE(move.copy());
  ASSERT_TRUE(move.place());
  move.removeSources();
  EXPECT_EQ(readFile(to_ + "/Repository.fil"), "new list");
  EXPECT_EQ(readFile(to_ + "/A 1.CAT"), "catalogue 1");
  EXPECT_TRUE(kvt::foundation::workFilesBelow(from_).empty());
}

namespace {

// Starts this test program again as a Move of from into to; its output goes
// nowhere.
pid_t spawnMove(const std::string &from, const std::string &to)
{
  return kvt::test::spawnSelf("WorkFilesMoveChild.Run", {"KVT_MOVE_FROM=" + from, "KVT_MOVE_TO=" + to});
}

bool runMove(const std::string &from, const std::string &to)
{
  WorkFilesMove move(from, to, 0);
  if (move.lock() != WorkFilesMove::LockResult::taken || !move.copy() || !move.place()) return false;
  move.removeSources();
  return move.notRemoved().empty();
}

}  // namespace

// The child side of the kill test; skipped unless that test started it.
TEST(WorkFilesMoveChild, Run)
{
  const char *from = std::getenv("KVT_MOVE_FROM");
  const char *to = std::getenv("KVT_MOVE_TO");
  if (!from || !to) GTEST_SKIP() << "run by the kill test only";
  writeFile(std::string(to) + "/../started", "");
  EXPECT_TRUE(runMove(from, to));
}

// A Move killed at any point loses nothing: each work file is whole at its
// source or at its target, an overlaid target is its old or its new self,
// and a Move run afterwards finishes the job and leaves no temporary.
// Sixteen rounds in four cases, so that no case runs long under the
// sanitizers.
class WorkFilesMoveKill : public ::testing::TestWithParam<int> {};

TEST_P(WorkFilesMoveKill, NothingIsLostAndTheNextMoveFinishes)
{
  constexpr int files = 60, rounds = 4;
  auto content = [](int i, const char *what) { return std::string(2000 + 97 * i, char('a' + i % 26)) + what; };
  auto source = [](int i) { return "d" + std::to_string(i % 3) + "/F" + std::to_string(i) + ".CAT"; };
  auto make = [&](const fs::path &root) {
    for (int i = 0; i < files; ++i) {
      fs::create_directories((root / "old" / source(i)).parent_path());
      writeFile(root / "old" / source(i), content(i, "new"));
      if (i % 3 == 0) {
        fs::create_directories((root / "new" / source(i)).parent_path());
        writeFile(root / "new" / source(i), content(i, "old"));
      }
    }
    fs::create_directories(root / "new");
  };
  TempDir dir;
  // How long a whole Move takes here, to spread the kills over it.
  make(dir / "measure");
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(runMove(dir / "measure/old", dir / "measure/new"));
  const auto whole = std::chrono::steady_clock::now() - start;
  std::mt19937 random(std::random_device{}());
  int phases[4] = {};
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const fs::path root = dir / ("r" + std::to_string(round));
    make(root);
    const std::string from = (root / "old").string(), to = (root / "new").string();
    const pid_t pid = spawnMove(from, to);
    ASSERT_GT(pid, 0);
    const auto deadline = std::chrono::steady_clock::now() + kvt::test::eventDeadline;
    while (!fs::exists(root / "started") && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(fs::exists(root / "started"));
    std::this_thread::sleep_for(std::uniform_int_distribution<long long>(0, 3 * whole.count() / 2)(random) *
                                decltype(whole)(1));
    ::kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    int sources = 0, newTargets = 0, temporaries = 0;
    for (int i = 0; i < files; ++i) {
      SCOPED_TRACE(source(i));
      const bool atSource = fs::exists(root / "old" / source(i)), atTarget = fs::exists(root / "new" / source(i));
      if (atSource) {
        ++sources;
        EXPECT_EQ(readFile(root / "old" / source(i)), content(i, "new"));
      }
      if (atTarget) {
        const std::string target = readFile(root / "new" / source(i));
        newTargets += target == content(i, "new");
        EXPECT_TRUE(target == content(i, "new") || (i % 3 == 0 && target == content(i, "old")));
      }
      if (!atSource) {
        EXPECT_EQ(readFile(root / "new" / source(i)), content(i, "new")) << "lost";
      }
    }
    for (const auto &entry : fs::recursive_directory_iterator(root / "new"))
      temporaries += entry.path().filename().string().find(".kvt-") != std::string::npos;
    // Where the kill fell: before the copies, while copying or placing, while
    // removing the sources, after the end.
    ++phases[newTargets == 0 && temporaries == 0 ? 0 : sources == files ? 1 : sources > 0 ? 2 : 3];
    ASSERT_TRUE(runMove(from, to)) << "the next Move finishes";
    for (int i = 0; i < files; ++i) EXPECT_EQ(readFile(root / "new" / source(i)), content(i, "new")) << source(i);
    EXPECT_TRUE(kvt::foundation::workFilesBelow(from).empty());
    for (const auto &entry : fs::recursive_directory_iterator(root))
      EXPECT_EQ(entry.path().filename().string().find(".kvt-"), std::string::npos) << entry.path();
  }
  std::printf("kills before the copies %d, while copying or placing %d, while removing %d, after the end %d\n",
              phases[0], phases[1], phases[2], phases[3]);
}

INSTANTIATE_TEST_SUITE_P(Quarters, WorkFilesMoveKill, ::testing::Range(0, 4));

namespace {

// Runs the road that the work window runs, move or copy, of from into to,
// and writes what it reported to report: "done" or "failed", then each
// name it gave, a line each.
void runRoad(const std::string &road, int failIfExists, const std::string &from, const std::string &to,
             const std::string &report)
{
  bool done = false;
  Files named;
  if (road == "move") {
    WorkFilesMove move(from, to, failIfExists);
    done = move.lock() == WorkFilesMove::LockResult::taken && move.copy() && move.place();
    if (done) move.removeSources();
    named = move.notArrived();
    named.insert(named.end(), move.notRemoved().begin(), move.notRemoved().end());
    done = done && named.empty();
  } else if (road == "check") {
    // The work window's check after a copy: which files did not arrive.
    named = kvt::foundation::missingBelow(to, {"A 1.CAT"});
    done = named.empty();
  } else {
    done = copyDirectory(from, to, failIfExists, &named) == 1;
  }
  std::string text = done ? "done\n" : "failed\n";
  for (const std::string &name : named) text += name + "\n";
  writeFile(report, text);
}

}  // namespace

// The child side of the failure table; skipped unless that test started it.
TEST(WorkFilesMoveChild, Road)
{
  const char *road = std::getenv("KVT_ROAD");
  if (!road) GTEST_SKIP() << "run by the failure table only";
  runRoad(road, std::atoi(std::getenv("KVT_ROAD_KEEP")), std::getenv("KVT_MOVE_FROM"), std::getenv("KVT_MOVE_TO"),
          std::getenv("KVT_ROAD_REPORT"));
}

// The move and the copy of the work files with one system call failing on
// one file: a source or target that cannot be looked at (EIO, ESTALE) stops
// the move, which names it with the reason and leaves both trees as they
// were, a kept older target included; the copy names it and copies the
// rest. An interrupted call (EINTR) is made again and the road completes.
TEST_F(WorkFilesMoveTest, EachCallThatFailsOrIsInterruptedIsToldOrMadeAgain)
{
  if (kvt::test::straceProgram().empty()) GTEST_SKIP() << "strace is not installed: no failure can be injected";
  const std::string stat = "newfstatat,statx,lstat,stat";
  const std::string renames = "rename,renameat,renameat2";
  const struct {
    const char *name;
    const char *road;
    int keep;              // "don't overlay"
    bool olderTarget;      // new/A 1.CAT holds an older catalogue
    const char *path;      // below the test's directory
    std::string calls;
    const char *fault;
    const char *named;     // "" when the road completes
    int error;
  } cases[] = {
      {"a source's stat fails", "move", 0, false, "old/A 1.CAT", stat, "error=EIO", "A 1.CAT", EIO},
      {"a source's stat is stale", "move", 0, false, "old/locked/L 2.CAT", stat, "error=ESTALE", "locked/L 2.CAT",
       ESTALE},
      {"a kept target cannot be checked", "move", 1, true, "new/A 1.CAT", stat, "error=EIO", "A 1.CAT", EIO},
      {"an overlaid target cannot be checked", "move", 0, true, "new/A 1.CAT", stat, "error=ESTALE", "A 1.CAT",
       ESTALE},
      {"a source's stat is interrupted", "move", 0, false, "old/A 1.CAT", stat, "error=EINTR:when=1", "", 0},
      {"a new directory's mkdir is interrupted", "move", 0, false, "new/locked", "mkdir,mkdirat",
       "error=EINTR:when=1", "", 0},
      // strace names a rename by its first path: the copy's temporary.
      {"the rename onto a new name is interrupted", "move", 0, false, "new/.A 1.CAT.kvt-move", renames,
       "error=EINTR:when=1", "", 0},
      {"the rename onto an overlaid target is interrupted", "move", 0, true, "new/.A 1.CAT.kvt-move", renames,
       "error=EINTR:when=1", "", 0},
      {"a copy's source stat fails", "copy", 0, false, "old/A 1.CAT", stat, "error=EIO", "A 1.CAT", EIO},
      {"a copy's source stat is stale", "copy", 1, false, "old/locked/L 2.CAT", stat, "error=ESTALE",
       "locked/L 2.CAT", ESTALE},
      {"a copy's source stat is interrupted", "copy", 0, false, "old/A 1.CAT", stat, "error=EINTR:when=1", "", 0},
      // The move's closing listing of the old tree: an entry that is no
      // work file and cannot be looked at then is not the move's to name.
      {"the closing look at a file that is no work file fails", "move", 0, false, "old/notes.txt", stat,
       "error=EIO:when=2", "", 0},
  };
  const std::map<std::string, std::string> sources = tree(from_);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    kvt::test::removeTree(from_);
    fs::create_directories(from_);
    for (const auto &[relative, contents] : sources)
      if (contents == "<dir>") fs::create_directories(from_ + "/" + relative);
      else writeFile(from_ + "/" + relative, contents);
    kvt::test::removeTree(to_);
    fs::create_directories(to_);
    if (c.olderTarget) writeFile(to_ + "/A 1.CAT", "older catalogue");
    const auto targets = tree(to_);
    const std::string report = dir_ / "report";
    const auto run = kvt::test::runSelfWithInjectedFault(
        "WorkFilesMoveChild.Road",
        {std::string("KVT_ROAD=") + c.road, "KVT_ROAD_KEEP=" + std::to_string(c.keep), "KVT_MOVE_FROM=" + from_,
         "KVT_MOVE_TO=" + to_, "KVT_ROAD_REPORT=" + report},
        dir_ / c.path, c.calls, c.fault, dir_ / "strace.txt");
    ASSERT_TRUE(run.injected) << run.trace;
    ASSERT_EQ(run.exitCode, 0) << "the child did not end (-1)\n" << run.trace;
    const std::string told = readFile(report);
    auto old = tree(from_);
    for (const char *lock : {"Repository.lok", "Repository.wlk", "A 1.lok", "locked/L 2.lok"}) old.erase(lock);
    const bool moving = std::string(c.road) == "move";
    if (*c.named == '\0') {
      EXPECT_EQ(told, "done\n");
      for (const char *f : {"/Repository.fil", "/A 1.CAT", "/locked/L 2.CAT"})
        EXPECT_EQ(readFile(to_ + f), sources.at(f + 1)) << f;
      const std::map<std::string, std::string> left{{"notes.txt", "not a work file"}};
      EXPECT_EQ(old, moving ? left : sources);
      continue;
    }
    EXPECT_EQ(told, "failed\n" + std::string(c.named) + " (" + std::strerror(c.error) + ")\n");
    EXPECT_EQ(old, sources) << "the old tree is whole";
    if (moving) {
      EXPECT_EQ(tree(to_), targets) << "the new tree is as it was";
    } else {
      EXPECT_FALSE(fs::exists(to_ + "/" + c.named)) << "only the file that cannot be looked at is missing";
      for (const char *f : {"/Repository.fil", "/A 1.CAT", "/locked/L 2.CAT"}) {
        if (c.named != std::string(f + 1)) {
          EXPECT_EQ(readFile(to_ + f), sources.at(f + 1)) << f;
        }
      }
    }
  }
}

// The work window's check of what a copy brought: an interrupted look at a
// file that arrived is made again, and a look that fails names the file
// with the reason, not as plainly missing.
TEST_F(WorkFilesMoveTest, TheCheckOfAnArrivedFileRetriesAnInterruptedLookAndNamesAFailedOne)
{
  if (kvt::test::straceProgram().empty()) GTEST_SKIP() << "strace is not installed: no failure can be injected";
  writeFile(to_ + "/A 1.CAT", "catalogue 1");
  const struct {
    const char *fault;
    const char *told;
  } cases[] = {
      {"error=EINTR:when=1", "done\n"},
      {"error=EIO", "failed\nA 1.CAT (Input/output error)\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.fault);
    const std::string report = dir_ / "report";
    const auto run = kvt::test::runSelfWithInjectedFault(
        "WorkFilesMoveChild.Road",
        {"KVT_ROAD=check", "KVT_ROAD_KEEP=0", "KVT_MOVE_FROM=" + from_, "KVT_MOVE_TO=" + to_,
         "KVT_ROAD_REPORT=" + report},
        to_ + "/A 1.CAT", "newfstatat,statx,lstat,stat", c.fault, dir_ / "strace.txt");
    ASSERT_TRUE(run.injected) << run.trace;
    ASSERT_EQ(run.exitCode, 0) << run.trace;
    EXPECT_EQ(readFile(report), c.told);
  }
}
