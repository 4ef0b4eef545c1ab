// A program ends with its entry's result however many frames are still
// shown, on whatever thread, and whether their threads loop or are busy.
// Frames left open go without a close command to their handlers.
#include "platform/os/process.h"
#include "platform/ui/uitest.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "support/buildpaths.h"
#include "support/deadline.h"
#include "support/endingsignal.h"
#include "support/scopedenvironment.h"
#include "support/tempdir.h"

namespace fs = std::filesystem;

namespace {

TEST(ProgramExit, EndsWithEntryResultWhileFramesAreShown)
{
  struct Case {
    const char *mode;
    int code;
  };
  const Case cases[] = {
      {"worker-loop", 3},    // a worker's frame shown, the worker in its loop
      {"worker-busy", 3},    // the worker busy calling on its windows
      {"primary-frame", 3},  // the primary thread's own frame shown
      {"exit-call", 5},      // the entry exits, frames on both threads shown
      {"owned-windows", 3},  // submenus and an owned frame go with their owner, once
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.mode);
    auto run = kvt::os::runProgram({kvt::test::exitProgram, c.mode}, kvt::test::eventDeadline);
    if (!run) {
      ADD_FAILURE() << "the program did not end in time";
      continue;
    }
    EXPECT_EQ(run->exitCode, c.code);
    EXPECT_EQ(run->output, "");  // no close command reached a handler
  }
}

// The first line a program writes: the path of its temporary directory.
std::string firstLine(const std::string &output) { return output.substr(0, output.find('\n')); }

TEST(ProgramExit, AnEndingSignalEndsTheProgramAsItsOwnEndDoes)
{
  kvt::test::TempDir runtime;
  kvt::test::ScopedEnvironment base("XDG_RUNTIME_DIR", runtime.path().string());
  for (int number : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(number);
    auto run = kvt::os::runProgram({kvt::test::exitProgram, "signal", std::to_string(number)}, kvt::test::eventDeadline);
    ASSERT_TRUE(run.has_value()) << "the program did not end";
    EXPECT_EQ(run->exitCode, 7);  // its loop ended and its entry returned
    const fs::path dir = firstLine(run->output);
    EXPECT_EQ(dir.parent_path(), runtime.path());
    EXPECT_FALSE(fs::exists(dir)) << dir;
  }
  // Nothing of the programs' own is left (the window registry stays).
  for (const auto &entry : fs::directory_iterator(runtime.path()))
    EXPECT_EQ(entry.path().filename(), "vask-windows");
}

// The threads of a process, in the order the kernel numbered them.
std::vector<pid_t> threadsOf(pid_t pid)
{
  std::vector<pid_t> threads;
  for (const auto &entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task"))
    threads.push_back(std::stoi(entry.path().filename().string()));
  std::sort(threads.begin(), threads.end());
  return threads;
}

// A program whose end hangs after the signal (a window waiting for work
// that was not asked to stop), and one whose start hangs before Qt's loop
// runs, still end within the second they are given: by the signal's own
// action, after 0.8 s. The blocked start is signalled once through each of
// its threads: kill() given a thread's number sends to the whole process but
// lets that thread take the signal first, wherever it waits.
TEST(ProgramExit, AnEndingSignalEndsAProgramWhoseEndOrStartHangs)
{
  kvt::test::TempDir runtime;
  kvt::test::ScopedEnvironment base("XDG_RUNTIME_DIR", runtime.path().string());
  const struct {
    const char *mode;
    int number;
    bool throughEachThread;
  } rows[] = {{"stuck", SIGTERM, false}, {"stuck", SIGHUP, false}, {"blocked-start", SIGTERM, true}};
  for (const auto &row : rows) {
    std::size_t threads = 1;
    for (std::size_t aim = 0; aim < threads; ++aim) {
      SCOPED_TRACE(std::string(row.mode) + ", signal " + std::to_string(row.number) + ", through thread " +
                   std::to_string(aim));
      int out[2];
      ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
      const pid_t pid = ::fork();
      if (pid == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::execl(kvt::test::exitProgram, kvt::test::exitProgram, row.mode, static_cast<char *>(nullptr));
        ::_exit(127);
      }
      ::close(out[1]);
      std::string line;
      for (char c; ::read(out[0], &c, 1) == 1 && c != '\n';)
        line += c;
      ::close(out[0]);
      ASSERT_EQ(line, "ready");
      pid_t target = pid;
      if (row.throughEachThread) {
        const std::vector<pid_t> running = threadsOf(pid);
        threads = running.size();
        target = running[std::min(aim, running.size() - 1)];
      }
      ::kill(target, row.number);
      int status = 0;
      // The program's own grace (0.8 s) ends it; a program whose hanging end
      // the signal did not cut would still run at the deadline.
      const bool ended = kvt::uitest::waitUntil([&] { return ::waitpid(pid, &status, WNOHANG) == pid; });
      if (!ended) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
      }
      EXPECT_TRUE(ended) << "the signal did not end the program";
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == row.number) << status;
    }
  }
}

// An exception that nothing in the program caught: the text goes to
// standard error and into a box; once the box is answered (here by the
// ending signal, as Escape) the program ends with 1, not by an abort.
TEST(ProgramExit, AnUncaughtErrorIsShownAndEndsTheProgramWithOne)
{
  int err[2];
  ASSERT_EQ(::pipe2(err, O_CLOEXEC), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(err[1], STDERR_FILENO);
    ::execl(kvt::test::exitProgram, kvt::test::exitProgram, "throw", static_cast<char *>(nullptr));
    ::_exit(127);
  }
  ::close(err[1]);
  // Qt's own notes may come first; the pipe stays open until the end.
  std::string line, last;
  for (char c; last.find("QVX.profile") == std::string::npos && ::read(err[0], &c, 1) == 1;) {
    if (c == '\n') {
      last = line;
      line.clear();
    } else {
      line += c;
    }
  }
  line = last;
  EXPECT_NE(line.find("/nowhere/QVX.profile: it is not a regular file"), std::string::npos) << line;
  const int status = kvt::test::endBySignal(pid, SIGTERM);
  ::close(err[0]);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
}

// A program that waits in its loop, and its temporary directory.
struct WaitingProgram {
  pid_t pid = -1;
  fs::path dir;
};

WaitingProgram startWaitingProgram()
{
  WaitingProgram program;
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return program;
  program.pid = ::fork();
  if (program.pid == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    ::execl(kvt::test::exitProgram, kvt::test::exitProgram, "temp-dir-wait", static_cast<char *>(nullptr));
    ::_exit(127);
  }
  ::close(out[1]);
  std::string line;
  char c;
  while (program.pid > 0 && ::read(out[0], &c, 1) == 1 && c != '\n') line += c;
  ::close(out[0]);
  program.dir = line;
  return program;
}

TEST(ProgramExit, AKilledProgramsTemporaryDirectoryIsRemovedByTheNextProgram)
{
  kvt::test::TempDir runtime;
  kvt::test::ScopedEnvironment base("XDG_RUNTIME_DIR", runtime.path().string());
  // The user's shared temporary directory is not a process's.
  const fs::path other = runtime.path() / ("vask-" + std::to_string(::getuid()));
  fs::create_directory(other);

  const WaitingProgram killed = startWaitingProgram();
  const WaitingProgram living = startWaitingProgram();
  ASSERT_GT(killed.pid, 0);
  ASSERT_GT(living.pid, 0);
  ASSERT_TRUE(fs::is_directory(killed.dir)) << killed.dir;
  ASSERT_TRUE(fs::is_directory(living.dir)) << living.dir;
  const int status = kvt::test::endBySignal(killed.pid, SIGKILL);
  EXPECT_TRUE(WIFSIGNALED(status));
  ASSERT_TRUE(fs::exists(killed.dir));

  auto next = kvt::os::runProgram({kvt::test::exitProgram, "temp-dir"}, kvt::test::eventDeadline);
  ASSERT_TRUE(next.has_value());
  EXPECT_EQ(next->exitCode, 0);
  EXPECT_FALSE(fs::exists(killed.dir));
  EXPECT_TRUE(fs::exists(living.dir));  // its owner lives
  EXPECT_FALSE(fs::exists(firstLine(next->output)));  // its own went at its end
  EXPECT_TRUE(fs::exists(other));

  // The living one ends on SIGTERM as at its own end, its directory with it.
  const int ended = kvt::test::endBySignal(living.pid, SIGTERM);
  EXPECT_TRUE(WIFEXITED(ended) && WEXITSTATUS(ended) == 0) << ended;
  EXPECT_FALSE(fs::exists(living.dir));
}

} // namespace
