// GoogleTest main for tests with windows. Qt runs on the process's main
// thread; the tests run on the suite's primary thread, as a program's entry
// does. Message boxes and file dialogs answer from each test's script; one
// without a scripted answer fails the running test at once.
#include "platform/os/ithread.h"
#include "platform/ui/programmain.h"
#include "platform/ui/uitest.h"
#include "support/testprofilestore.h"
#if defined(KVT_TEST_X_DESKTOP)
#include "support/xdesktop.h"

#include <algorithm>
#include <cstring>
#include <optional>
#endif

#include <csignal>
#include <gtest/gtest.h>

#include <cstdlib>

// Qt's own libraries are not built with ThreadSanitizer: it cannot see the
// locks inside them, so accesses that Qt's threads (its image thread pool)
// make through malloc and memmove would look like races. Reports from code
// that is not instrumented are left out; races in the suite's code and the
// layer's are still reported.
#if defined(__SANITIZE_THREAD__)
extern "C" const char *__tsan_default_options()
{
  return "ignore_noninstrumented_modules=1";
}
#endif

// The font configuration library keeps parts of its configuration (read when
// the first window draws text) without a reference the leak checker can see;
// it is not the suite's memory.
extern "C" const char *__lsan_default_suppressions()
{
  return "leak:libfontconfig.so\nleak:libdbus-1.so\n";
}

namespace {

void reportScriptFailure(const std::string &failure) { ADD_FAILURE() << failure; }

// Between tests: what the test left in its thread's queue runs, and the
// scripts start on and empty, whatever the last test did with them.
class ResetBetweenTests : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo &) override
  {
    kvt::uitest::enableScripts(reportScriptFailure);
    kvt::uitest::resetScripts();
  }
  void OnTestEnd(const ::testing::TestInfo &) override
  {
    kvt::uitest::settle();
    IThread::current().discardPendingMsgs();
  }
};

} // namespace

int main(int argc, char **argv)
{
#if defined(KVT_TEST_X_DESKTOP)
  // The windows go to a real X server with a window manager; without one
  // (or only listing the tests) the tests skip and Qt draws offscreen.
  const bool listing =
      std::any_of(argv, argv + argc, [](const char *a) { return std::strcmp(a, "--gtest_list_tests") == 0; });
  static std::optional<kvt::test::XDesktop> desktop;
  if (!listing) desktop.emplace();
  kvt::test::desktopMissing = desktop ? desktop->missing() : "listing the tests only";
  if (desktop && desktop->missing().empty()) {
    setenv("DISPLAY", desktop->display().c_str(), 1);
    if (!std::getenv("XDG_RUNTIME_DIR")) setenv("XDG_RUNTIME_DIR", desktop->scratch().c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    // Without a session bus address the D-Bus library starts one itself, by
    // a fork from Qt's bus thread whose child frees memory before its exec:
    // under the sanitizers that child can spin for ever on an allocator lock
    // another thread held at the fork. The tests use no session bus.
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (desktop->scratch() / "no-session-bus").string()).c_str(), 0);
  } else
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
#else
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
#endif
  // Set before any thread starts: the environment is not written later.
  static kvt::test::TestProfileStore profiles;
  ::testing::InitGoogleTest(&argc, argv);
  return kvt::runProgram(argc, argv, [] {
    // The tests run on the primary thread outside any message loop: a test
    // program ends at once on these signals, as a test runner expects.
    for (int number : {SIGTERM, SIGINT, SIGHUP}) std::signal(number, SIG_DFL);
    ::testing::UnitTest::GetInstance()->listeners().Append(new ResetBetweenTests);
    const int result = RUN_ALL_TESTS();
    profiles.remove();
    return result;
  });
}
