/*
 * Runs other programs, either detached from the caller or with their standard output collected
 * under a time limit. Both ways resolve argv[0] to an executable file first, then create a
 * close-on-exec pipe, start the program and read the pipe to its end. For a detached start, end of
 * file means that no child can report any more; for a collected run, that the output is over. The
 * caller's own write end must therefore be closed before reading begins. Causes of failure are
 * left in the layer's last error.
 */
#include "platform/os/process.h"

#include "platform/os/oserror.h"
#include "platform/os/uniquefd.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

extern char **environ;

namespace kvt::os {

namespace fs = std::filesystem;

namespace {

// Links are followed. The regular-file test is needed because X_OK on a directory means search
// permission and would pass.
bool isExecutableFile(const fs::path &path)
{
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The pointers borrow the strings of argv, which must outlive them unchanged; the null pointer
// ends the list, as exec requires.
std::vector<char *> argumentPointers(const std::vector<std::string> &argv)
{
  std::vector<char *> pointers;
  pointers.reserve(argv.size() + 1);
  for (const std::string &arg : argv)
    pointers.push_back(const_cast<char *>(arg.c_str()));
  pointers.push_back(nullptr);
  return pointers;
}

// What the two children of startDetached report through the pipe.
struct StartReport {
  pid_t pid;   // > 0: the started program; 0: its exec failed; -1: fork failed
  int error;
};

// A record is far smaller than PIPE_BUF, so the pipe takes it whole and records of the two
// children cannot mix.
void writeReport(int fd, pid_t pid, int error)
{
  const StartReport report{pid, error};
  while (::write(fd, &report, sizeof report) < 0 && errno == EINTR) {
  }
}

// Runs in the program's own process before exec: only async-signal-safe calls.
[[noreturn]] void execProgram(int reportFd, const char *program, char *const *args,
                              const char *workingDirectory)
{
  // A blocked signal mask and an ignored SIGPIPE would both survive exec, so the program is given
  // an empty mask and the default action.
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  struct sigaction defaultAction{};
  defaultAction.sa_handler = SIG_DFL;
  sigaction(SIGPIPE, &defaultAction, nullptr);
  if (workingDirectory && ::chdir(workingDirectory) != 0) {
    writeReport(reportFd, 0, errno);
    // _exit, not exit: the exit handlers and buffered output copied from the caller must not run
    // here.
    _exit(127);
  }
  // Descriptors of the caller (lock files, sockets) must not live on in the
  // program; the report pipe is closed by the exec as well.
  ::close_range(3, ~0u, CLOSE_RANGE_CLOEXEC);
  ::execve(program, args, environ);
  // Reached only when execve failed, as a successful one does not return.
  writeReport(reportFd, 0, errno);
  _exit(127);
}

// The program that argv names, found as findProgram finds it; an empty
// argv fails as an invalid parameter.
std::optional<fs::path> programOf(const std::vector<std::string> &argv)
{
  if (argv.empty()) {
    failWithCode(KVT_ERROR_INVALID_PARAMETER);
    return std::nullopt;
  }
  return findProgram(argv[0]);
}

// A pipe whose ends close on exec; false with the error kept on failure.
bool openPipe(UniqueFd &readEnd, UniqueFd &writeEnd)
{
  int fds[2];
  // The flag is set as the pipe is made, so a program started by another thread at that moment
  // does not inherit an end and hold off end of file.
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    failWithErrno(errno);
    return false;
  }
  readEnd.reset(fds[0]);
  writeEnd.reset(fds[1]);
  return true;
}

} // namespace

std::optional<fs::path> findProgram(std::string_view name)
{
  // A NUL would cut the name short once it is passed on as a C string.
  if (name.empty() || name.find('\0') != std::string_view::npos) {
    failWithCode(KVT_ERROR_FILE_NOT_FOUND);
    return std::nullopt;
  }
  // A name with a slash is taken as a path and not looked up in PATH.
  if (name.find('/') != std::string_view::npos) {
    const fs::path path{std::string(name)};
    if (isExecutableFile(path)) {
      succeed();
      return path;
    }
    // A file that exists but cannot be run is told apart from one that cannot be reached, whose
    // errno comes from this access call.
    if (::access(path.c_str(), F_OK) == 0)
      failWithCode(KVT_ERROR_ACCESS_DENIED);
    else
      failWithErrno(errno);
    return std::nullopt;
  }
  const char *pathVariable = std::getenv("PATH");
  std::string_view dirs = pathVariable ? pathVariable : "/usr/local/bin:/usr/bin:/bin";
  // With "/usr/bin::bin" only /usr/bin is searched: the second entry is empty and the third
  // relative. A match that is not executable does not end the search.
  while (true) {
    const size_t colon = dirs.find(':');
    const std::string_view dir = dirs.substr(0, colon);
    // An empty or relative entry would run whatever lies in the current directory.
    if (!dir.empty() && dir.front() == '/') {
      fs::path candidate = fs::path(std::string(dir)) / std::string(name);
      if (isExecutableFile(candidate)) {
        succeed();
        return candidate;
      }
    }
    if (colon == std::string_view::npos)
      break;
    dirs.remove_prefix(colon + 1);
  }
  failWithCode(KVT_ERROR_FILE_NOT_FOUND);
  return std::nullopt;
}

std::optional<pid_t> startDetached(const std::vector<std::string> &argv,
                                   const fs::path &workingDirectory)
{
  const auto program = programOf(argv);
  if (!program)
    return std::nullopt;
  // Everything the children use is prepared here: after fork they may only
  // make async-signal-safe calls.
  const std::string programPath = program->string();
  const std::vector<char *> args = argumentPointers(argv);
  const std::string directory = workingDirectory.string();
  // An empty path leaves the program in the caller's current directory.
  const char *directoryArg = directory.empty() ? nullptr : directory.c_str();

  UniqueFd readEnd, writeEnd;
  if (!openPipe(readEnd, writeEnd))
    return std::nullopt;

  // Two forks: the intermediate child ends at once, so the program is
  // adopted by init and no zombie is left for the caller to reap.
  const pid_t middle = ::fork();
  if (middle < 0) {
    failWithErrno(errno);
    return std::nullopt;
  }
  if (middle == 0) {
    ::setsid();
    // The second child belongs to the new session but does not lead it, so opening a terminal does
    // not make that its controlling one.
    const pid_t child = ::fork();
    if (child < 0) {
      writeReport(writeEnd.get(), -1, errno);
      _exit(1);
    }
    if (child == 0)
      execProgram(writeEnd.get(), programPath.c_str(), args.data(), directoryArg);
    writeReport(writeEnd.get(), child, 0);
    _exit(0);
  }
  // While this copy stayed open, the loop below would never see end of file.
  writeEnd.reset();

  pid_t started = -1;
  int error = 0;
  StartReport report{};
  // A good start yields one record with the pid, then end of file once exec closes the last write
  // end. A failed exec adds a record with pid 0 and its errno, which may come before or after the
  // pid, so both are read.
  for (;;) {
    ssize_t n = ::read(readEnd.get(), &report, sizeof report);
    if (n < 0 && errno == EINTR)
      continue;
    if (n != static_cast<ssize_t>(sizeof report))
      break;   // end of file: the program runs
    if (report.pid > 0)
      started = report.pid;
    else
      error = report.error ? report.error : ECHILD;
  }
  // Reaps the intermediate child, which exits right after its report.
  while (::waitpid(middle, nullptr, 0) < 0 && errno == EINTR) {
  }
  // An error outweighs a pid: the second fork can succeed and the exec still fail.
  if (error != 0 || started <= 0) {
    failWithErrno(error ? error : ECHILD);
    return std::nullopt;
  }
  succeed();
  return started;
}

std::optional<ProgramOutput> runProgram(const std::vector<std::string> &argv,
                                        std::chrono::milliseconds timeLimit, size_t outputLimit)
{
  const auto program = programOf(argv);
  if (!program)
    return std::nullopt;
  UniqueFd readEnd, writeEnd;
  if (!openPipe(readEnd, writeEnd))
    return std::nullopt;

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // The copy made by dup2 does not close on exec, so the program keeps its standard output while
  // the original pipe ends go.
  posix_spawn_file_actions_adddup2(&actions, writeEnd.get(), STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  const std::vector<char *> args = argumentPointers(argv);
  pid_t pid = -1;
  const int spawnError =
      ::posix_spawn(&pid, program->c_str(), &actions, &attributes, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  writeEnd.reset();
  // posix_spawn returns the error number instead of setting errno.
  if (spawnError != 0) {
    failWithErrno(spawnError);
    return std::nullopt;
  }

  ProgramOutput result;
  const auto deadline = std::chrono::steady_clock::now() + timeLimit;
  bool timedOut = false;
  char buffer[4096];
  for (;;) {
    // The cast cuts off fractions, so less than a whole millisecond left counts as timed out.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timedOut = true;
      break;
    }
    pollfd pfd{readEnd.get(), POLLIN, 0};
    // The cap keeps the wait within an int. With a limit of 90 seconds and no output, poll waits
    // 60, returns 0, and the next round waits the remaining 30.
    const int ready = ::poll(&pfd, 1, static_cast<int>(std::min<long long>(left.count(), 60000)));
    if (ready < 0 && errno == EINTR)
      continue;
    if (ready == 0)
      continue;
    const ssize_t n = ::read(readEnd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      break;
    // Output past the limit is read but dropped, so the program does not block on a full pipe.
    // With a limit of 5000, two reads of 4096 keep 4096 and then 904 bytes.
    const size_t room = outputLimit - std::min(outputLimit, result.output.size());
    result.output.append(buffer, std::min(room, static_cast<size_t>(n)));
  }
  // Killed before the wait below, which then ends; the child is not yet reaped, so its pid cannot
  // belong to another process.
  if (timedOut)
    ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (timedOut) {
    failWithCode(KVT_ERROR_TIMEOUT);
    return std::nullopt;
  }
  // A program ended by a signal has no exit code and gives -1.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  succeed();
  return result;
}

} // namespace kvt::os
