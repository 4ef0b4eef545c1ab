#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>

#include "foundation/workfiles.h"
#include "foundation/workfilesmove.h"
#include "platform/os/lockfile.h"
#include "support/plainuser.h"
#include "forkedlockholder.h"
#include "tempdir.h"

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
  WorkFilesMove move(from_, to_, 0);
  ASSERT_EQ(move.lock(), WorkFilesMove::LockResult::taken);
  EXPECT_EQ(kvt::os::LockFile::state(from_ + "/locked/L 2.lok"), kvt::os::LockFile::State::Held);
  ASSERT_TRUE(move.copy());
  ASSERT_TRUE(move.place());
  move.removeSources();
  EXPECT_TRUE(move.notRemoved().empty());
  EXPECT_EQ(kvt::foundation::workFilesBelow(to_), (Files{"A 1.CAT", "Repository.fil", "locked/L 2.CAT"}));
  EXPECT_EQ(tree(from_), (std::map<std::string, std::string>{{"notes.txt", "not a work file"}}))
      << "sources, emptied directories and lock files gone";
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

TEST_F(WorkFilesMoveTest, ADirectoryThatCannotBeListedMovesNothing)
{
  const struct {
    std::string directory;
    mode_t mode;
    std::string named;
  } cases[] = {
      {from_ + "/locked", 0300, "locked/"},
      {from_ + "/locked", 0000, "locked/"},
      {from_, 0300, from_ + "/"},  // the old directory itself, by its path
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
