// The real librarian program with the maintenance notebook and a Files
// View open, a delete made there, then SIGTERM as a logout sends it: the
// program ends as its own end does (or by the signal's own action, never
// by a crash), and the catalogue the next start reads lacks what was
// deleted.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "repository/acatalog.h"
#include "repository/arepository.h"
#include "repository/arepositorylistfile.h"
#include "repository/catalogbuildsupport.h"
#include "repository/catalogcreatejob.h"
#include "repository/catalogfile.h"
#include "repository/repositorytestsupport.h"
#include "support/buildpaths.h"
#include "support/deadline.h"
#include "support/endingsignal.h"
#include "support/scopedenvironment.h"

// Builds a small repository with three books, two shelves and a written catalogue, then starts the
// librarian as a child process with its standard output on a pipe. The words the child prints
// decide when SIGTERM is sent, and the pipe is emptied until the child has gone. The test then
// judges the wait status, the files left on disk and the catalogue read again from its file. The
// profile, the environment and the catalogue must be in place before the child starts, because it
// gets a copy of this process's environment.
extern char **environ;

namespace fs = std::filesystem;
using kvt::buildtest::shelfText;
using kvt::buildtest::writeShelf;

namespace {

struct DrivenRun {
  std::string output;
  // Stays -1 when the child could not be started; otherwise it is a wait status to be taken apart
  // with the WIF macros, not a plain exit code.
  int status = -1;
};

// Runs the librarian with the notebook driver until the driver reports,
// then sends SIGTERM and waits for its end.
DrivenRun runDrivenLibrarian()
{
  DrivenRun run;
  std::vector<std::string> env;
  for (char **e = environ; *e; ++e) env.emplace_back(*e);
  env.push_back(std::string("KVT_DRIVER=") + kvt::test::notebookDriver);
  std::vector<char *> envp;
  // The pointers lead into the strings of env, so env must not grow or change between this loop
  // and the spawn.
  for (std::string &entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);
  int ends[2];
  if (::pipe(ends) != 0) return run;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // File actions run in the child in the order they were added: the write end is copied to
  // standard output first, and then both original descriptors are closed.
  posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, ends[0]);
  posix_spawn_file_actions_addclose(&actions, ends[1]);
  std::string program = kvt::test::librarianProgram;
  char *args[] = {program.data(), nullptr};
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, args, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(ends[1]);
  // posix_spawn returns its error number instead of setting errno. The caller sees a failure here
  // as empty output, which its first assertion catches.
  if (spawned != 0) {
    ::close(ends[0]);
    return run;
  }
  const auto deadline = std::chrono::steady_clock::now() + kvt::test::eventDeadline * 4;
  const auto reported = [&] {
    // The whole text gathered so far is searched, so a word split over two reads, such as "dele"
    // and "ted", is still found.
    return run.output.find("deleted\n") != std::string::npos || run.output.find("failed") != std::string::npos;
  };
  char buffer[256];
  while (!reported() && std::chrono::steady_clock::now() < deadline) {
    pollfd wait{ends[0], POLLIN, 0};
    // The wait of 200 ms lets the loop look at the deadline even when the child prints nothing; a
    // timeout and an interrupted poll both just go round again.
    if (::poll(&wait, 1, 200) <= 0) continue;
    const ssize_t got = ::read(ends[0], buffer, sizeof buffer);
    if (got <= 0) break;
    run.output.append(buffer, static_cast<std::size_t>(got));
  }
  // What it writes meanwhile is read as it comes, the rest once it ended.
  const auto drain = [&] {
    // With a timeout of 0 this never waits for output. It has to run while the child is ending,
    // since a child blocked on a full pipe could not finish.
    pollfd ready{ends[0], POLLIN, 0};
    ssize_t got;
    while (::poll(&ready, 1, 0) > 0 && (got = ::read(ends[0], buffer, sizeof buffer)) > 0)
      run.output.append(buffer, static_cast<std::size_t>(got));
  };
  run.status = kvt::test::endBySignal(pid, SIGTERM, drain);
  // Reading to the end works because this process closed its own write end after the spawn;
  // otherwise read would wait for ever instead of returning 0.
  ssize_t got;
  while ((got = ::read(ends[0], buffer, sizeof buffer)) > 0) run.output.append(buffer, static_cast<std::size_t>(got));
  ::close(ends[0]);
  return run;
}

TEST(NotebookEnding, SigtermAfterAFilesViewDeleteEndsCleanlyAndTheCatalogueLacksWhatWent)
{
  kvt::test::RepositoryProfile profile;
  kvt::test::ScopedEnvironment platform("QT_QPA_PLATFORM", "offscreen");
  // The program's window registry and temporary directory stay in the
  // test's own directory.
  const fs::path runtime = profile.base() / "runtime";
  fs::create_directories(runtime);
  fs::permissions(runtime, fs::perms::owner_all);
  kvt::test::ScopedEnvironment runtimeDir("XDG_RUNTIME_DIR", runtime.string());
  const fs::path books = profile.base() / "books";
  const fs::path shelves = profile.base() / "shelves";
  // The book "keep" stands on both shelves and "b" on the first one alone, so deleting Shelf One
  // with its books must take b.boo and leave keep.boo.
  for (const char *name : {"b.boo", "keep.boo", "other.boo"}) writeShelf(books / name, "book");
  writeShelf(shelves / "s1.bks", shelfText("s1.bks", "Shelf One", {{"b", "Book B", ""}, {"keep", "Keep", ""}}));
  writeShelf(shelves / "s2.bks", shelfText("s2.bks", "Shelf Two", {{"keep", "Keep", ""}, {"other", "Other", ""}}));
  profile.profile().writeProfile();
  {
    ARepositoryListFile file(profile.profile().workDirectory);
    ARepositoryListFile::List list;
    ARepository definition;
    kvt::test::describeLocal(definition, "Local", IString(books.string()), IString(shelves.string()));
    ASSERT_EQ(file.applyChange(ARepositoryListFile::Change::add, &definition, list), 0);
    ASSERT_EQ(list.size(), 1u);
    ACatalog catalog(list.front().get(), nullptr);
    kvt::catalog::CatalogFile catalogFile(catalog);
    // The job fills the catalogue in memory and the write puts it on disk, so the order matters.
    // The block then drops these objects before the child works on the same files.
    ASSERT_EQ(kvt::catalog::CreateJob(catalog).run(nullptr), 0);
    ASSERT_EQ(catalogFile.write(1), 0);
  }

  const DrivenRun run = runDrivenLibrarian();
  // Without this report the delete may not have happened, and the checks below would say nothing
  // about the ending.
  ASSERT_NE(run.output.find("deleted\n"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("failed"), std::string::npos) << run.output;
  EXPECT_TRUE((WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) ||
              (WIFSIGNALED(run.status) && WTERMSIG(run.status) == SIGTERM))
      << "status " << run.status << (WIFSIGNALED(run.status) ? " signal " + std::to_string(WTERMSIG(run.status)) : "");
  EXPECT_FALSE(fs::exists(shelves / "s1.bks"));
  EXPECT_FALSE(fs::exists(books / "b.boo"));
  EXPECT_TRUE(fs::exists(books / "keep.boo"));

  // What the next start reads.
  ARepositoryListFile file(profile.profile().workDirectory);
  ARepositoryListFile::List list;
  ASSERT_EQ(file.readRepositories(list), 0);
  ASSERT_EQ(list.size(), 1u);
  ACatalog next(list.front().get(), nullptr);
  kvt::catalog::CatalogFile nextFile(next);
  ASSERT_EQ(nextFile.read(), 0);
  std::vector<std::string> records;
  for (ACatalogFileObject *f : kvt::buildtest::fileRecords(next)) records.push_back(f->fileNameType().str());
  // Shelves also have a file record, so the prefix tells the two kinds apart: S2.BKS is expected
  // once as a file and once as a shelf. Capitals sort before small letters, which puts "shelf
  // S2.BKS" last.
  for (ACatalogGroupObject *g : kvt::buildtest::shelfRecords(next)) records.push_back("shelf " + g->fileNameType().str());
  std::sort(records.begin(), records.end());
  EXPECT_EQ(records, (std::vector<std::string>{"KEEP.BOO", "OTHER.BOO", "S2.BKS", "shelf S2.BKS"}));
}

}  // namespace
