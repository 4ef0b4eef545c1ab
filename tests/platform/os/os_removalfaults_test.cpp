// Faults of the system under a book's removal and a temporary's making,
// each run in a child under strace: an interrupted call is no failure (the
// book goes), and a temporary that could not be locked or checked is not
// left behind.
#include "platform/os/directoryentries.h"
#include "platform/os/temporaries.h"

#include <gtest/gtest.h>

#include "ostestsupport.h"
#include "support/interruptedcalls.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <set>
#include <string>

using kvt::ostest::TempDir;
using kvt::ostest::writeFile;

namespace fs = std::filesystem;

namespace {

// The calls a removal makes that a signal may interrupt.
constexpr const char *kRemovalCalls = "openat,newfstatat,statx,fstat,faccessat,faccessat2,unlinkat,unlink";
// More than the removal makes of any one call.
constexpr int kMostCalls = 16;

std::set<std::string> entriesOf(const fs::path &dir)
{
  std::set<std::string> names;
  for (const auto &entry : fs::directory_iterator(dir))
    names.insert(entry.path().filename().string());
  return names;
}

} // namespace

// The child: the delete's two steps for one book (is it removable, then
// remove it), or the making of one temporary, after the parent's go.
TEST(RemovalFaultChild, Run)
{
  const char *road = std::getenv("KVT_FAULT_ROAD");
  const char *dir = std::getenv("KVT_FAULT_DIR");
  if (!road || !dir)
    GTEST_SKIP() << "runs only as the child of the fault tests";
  const fs::path books = fs::path(dir) / "books";
  kvt::test::waitForTracer();
  if (std::string(road) == "remove") {
    const auto id = kvt::os::directoryIdentity(books);
    const bool removed =
        id &&
        kvt::os::removeEntryIn(books, "BOOK0001.BOO", {*id}, kvt::os::OthersReadOnly::Keep,
                               kvt::os::RemovalStep::CheckOnly) &&
        kvt::os::removeEntryIn(books, "BOOK0001.BOO", {*id}, kvt::os::OthersReadOnly::Keep,
                               kvt::os::RemovalStep::Remove);
    std::_Exit(removed ? 0 : 1);
  }
  fs::path temp;
  const int fd = kvt::os::prim::createTemporaryFile(books / "BOOK0001.BOO", 0600, temp);
  // Refused, with a name neither given nor left.
  std::_Exit(fd < 0 && temp.empty() ? 0 : 1);
}

TEST(RemovalFaults, AnInterruptedCallKeepsNoBook)
{
  if (kvt::test::straceProgram().empty())
    GTEST_SKIP() << "strace is not installed (tools/packages.sh installs it)";
  TempDir traces;
  int when = 1;
  for (; when <= kMostCalls; ++when) {
    SCOPED_TRACE("each call's entry " + std::to_string(when));
    TempDir dir;
    fs::create_directory(dir.path() / "books");
    writeFile(dir.path() / "books" / "BOOK0001.BOO", "deleted book");
    writeFile(dir.path() / "books" / "BOOK0002.BOO", "kept book");
    const kvt::test::TracedRun run = kvt::test::runWithInterruptedCalls(
        "RemovalFaultChild.Run", {"KVT_FAULT_ROAD=remove", "KVT_FAULT_DIR=" + dir.path().string()}, kRemovalCalls,
        when, traces.path());
    EXPECT_EQ(run.exitCode, 0) << run.trace;
    EXPECT_EQ(entriesOf(dir.path() / "books"), std::set<std::string>{"BOOK0002.BOO"});
    if (run.injected == 0)
      break;
  }
  EXPECT_GT(when, 1) << "no call of the removal was interrupted";
  EXPECT_LE(when, kMostCalls);
}

// A temporary whose lock fails, or whose check that it is still named so
// fails, is removed: the directory keeps only what was there.
TEST(RemovalFaults, ATemporaryThatFailsItsLockOrCheckIsNotLeft)
{
  if (kvt::test::straceProgram().empty())
    GTEST_SKIP() << "strace is not installed (tools/packages.sh installs it)";
  const struct {
    const char *name;
    const char *calls;
  } rows[] = {
      {"the lock fails", "fcntl"},
      {"the check of its name fails", "newfstatat,fstat,statx"},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    fs::create_directory(dir.path() / "books");
    writeFile(dir.path() / "books" / "BOOK0001.BOO", "old book");
    const kvt::test::TracedRun run = kvt::test::runWithInjection(
        "RemovalFaultChild.Run", {"KVT_FAULT_ROAD=temporary", "KVT_FAULT_DIR=" + dir.path().string()}, row.calls,
        "error=EIO", dir.path());
    EXPECT_GT(run.injected, 0) << run.trace;
    EXPECT_EQ(run.exitCode, 0) << run.trace;
    EXPECT_EQ(entriesOf(dir.path() / "books"), std::set<std::string>{"BOOK0001.BOO"});
  }
}
