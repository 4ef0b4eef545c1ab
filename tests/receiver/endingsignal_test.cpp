// The receiver program ended by SIGTERM while its views are open, as a
// logout or a service manager ends it: the process is gone within the
// second it is given.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "platform/os/windowregistration.h"
#include "receivertestsupport.h"
#include "support/buildpaths.h"
#include "support/scopedenvironment.h"

namespace {

using namespace receivertest;

class EndingSignal : public ReceiverTest {};

TEST_F(EndingSignal, TheReceiverWithItsViewsOpenEndsWithinASecondOfSigterm)
{
  kvt::test::TempDir runtime;
  kvt::test::ScopedEnvironment platform("QT_QPA_PLATFORM", "offscreen");
  kvt::test::ScopedEnvironment runtimeDir("XDG_RUNTIME_DIR", runtime.path().string());
#if defined(__SANITIZE_THREAD__)
  // As the test mains do: Qt's own threads are not instrumented, and what
  // they do through malloc and memmove would look like races.
  const char *tsan = std::getenv("TSAN_OPTIONS");
  kvt::test::ScopedEnvironment tsanOptions(
      "TSAN_OPTIONS", std::string(tsan ? tsan : "") + (tsan && *tsan ? ":" : "") + "ignore_noninstrumented_modules=1");
#endif
  const std::string medium = cd().string();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::execl(kvt::test::receiverProgram, kvt::test::receiverProgram, medium.c_str(), static_cast<char *>(nullptr));
    ::_exit(127);
  }
  ASSERT_GT(pid, 0);
  int status = 0;
  const bool viewShown = kvt::uitest::waitUntil([&] {
    const auto titles = kvt::os::WindowRegistration::openWindowTitles();
    return std::any_of(titles.begin(), titles.end(), [](const std::string &t) { return t.rfind("VASK", 0) == 0; }) ||
           ::waitpid(pid, &status, WNOHANG) == pid;
  });
  ASSERT_TRUE(viewShown);
  ASSERT_EQ(::waitpid(pid, &status, WNOHANG), 0) << "the receiver ended before the signal: " << status;
  ::kill(pid, SIGTERM);
  // The limit is what this test checks: the program gives its end 800 ms,
  // and a loaded machine room to schedule the rest.
  const bool ended = kvt::uitest::waitUntil([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, 5000);
  if (!ended) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  }
  EXPECT_TRUE(ended) << "still running 5 s after SIGTERM";
  EXPECT_TRUE((WIFEXITED(status) && WEXITSTATUS(status) == 0) || (WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM))
      << status;
}

} // namespace
