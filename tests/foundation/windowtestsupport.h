#pragma once

// Support of the foundation's window tests: a private profile store and
// data directory per test, and a suite thread that runs a piece of work
// (with a message queue, so that it can own windows) while the test drives
// its windows from the primary thread.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/aprofileobject.h"
#include "platform/os/ithread.h"
#include "platform/os/profilestore.h"
#include "platform/ui/iwindow.h"
#include "platform/ui/uitest.h"
#include "support/scopedenvironment.h"
#include "tempdir.h"
#include "support/deadline.h"

using kvt::test::ScopedEnvironment;

class WindowTest : public ::testing::Test {
protected:
  WindowTest()
      : profiles_("KVT_PROFILE_DIR", dir_ / "profiles"), data_("XDG_DATA_HOME", dir_ / "data"),
        home_("HOME", dir_ / "home")
  {
  }

  std::unique_ptr<AProfileObject> makeProfile(std::vector<IString> args = {"prog"})
  {
    return std::make_unique<AProfileObject>(args);
  }
  kvt::os::ProfileStore store() const { return kvt::os::ProfileStore("QVX", dir_.path() / "profiles"); }

  // The control of a top-level window, waiting for both to appear.
  template <class T> T *controlOf(IWindow *frame, unsigned long id)
  {
    if (!frame) return nullptr;
    return dynamic_cast<T *>(kvt::uitest::control(*frame, id));
  }

  TempDir dir_;

private:
  ScopedEnvironment profiles_, data_, home_;
};

// Waits until the window system and then the window's owner thread have
// handled everything queued for them so far.
inline bool drainOwner(const IWindow &window)
{
  kvt::uitest::settle();
  std::atomic<bool> done{false};
  if (!IThread(window.threadId()).postTask([&done] { done = true; })) return false;
  return kvt::uitest::waitUntil([&] { return done.load(); });
}

// Where a test leaves the screenshots it takes: beside the test program,
// in the build tree.
inline std::string screenshotPath(const std::string &name)
{
  return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / name).string();
}

// Runs work on a suite thread of its own; join() waits for its end.
class Worker {
public:
  explicit Worker(std::function<void()> work) { thread_.start(std::move(work), true); }
  ~Worker() { join(); }
  Worker(const Worker &) = delete;
  Worker &operator=(const Worker &) = delete;

  bool join(long timeoutMs = kvt::test::eventDeadlineMs) { return thread_.waitFor(timeoutMs); }
  bool isRunning() const { return thread_.isStarted(); }
  IThreadId id() const { return thread_.id(); }

private:
  IThread thread_;
};
