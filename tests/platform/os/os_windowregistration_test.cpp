/*
 * Registers windows through the class and checks what the listing reports, within one process and
 * across processes. Each test first points XDG_RUNTIME_DIR at its own temporary directory, so
 * entries of real windows cannot mix in. The results are then checked from two sides: the titles
 * the listing returns, and the number of files left in the directory.
 */
#include "platform/os/windowregistration.h"

#include <gtest/gtest.h>

#include "ostestsupport.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

using namespace kvt::os;
using kvt::ostest::ScopedEnv;
using kvt::ostest::TempDir;
using kvt::ostest::writeFile;

namespace {

// Sorted so that the fixed lists below match whatever order the titles come in.
std::vector<std::string> sortedTitles()
{
  auto titles = WindowRegistration::openWindowTitles();
  std::sort(titles.begin(), titles.end());
  return titles;
}

size_t entryCount(const std::filesystem::path &dir)
{
  return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(dir),
                                           std::filesystem::directory_iterator()));
}

} // namespace

TEST(WindowRegistration, ListsTheOpenWindowsOfRunningProcesses)
{
  TempDir dir;
  ScopedEnv runtime("XDG_RUNTIME_DIR", dir.path().string());
  EXPECT_EQ(WindowRegistration::directory(), dir / "vask-windows");
  EXPECT_TRUE(sortedTitles().empty());
  {
    WindowRegistration shelves("VASK - Shelves View: Package 1");
    WindowRegistration progress("TWD - Progress Window");
    ASSERT_TRUE(shelves.isRegistered());
    EXPECT_EQ(sortedTitles(),
              (std::vector<std::string>{"TWD - Progress Window", "VASK - Shelves View: Package 1"}));
    struct stat st{};
    ::stat(WindowRegistration::directory().c_str(), &st);
    EXPECT_EQ(st.st_mode & 07777, 0700u);

    EXPECT_TRUE(progress.setTitle("Line one\nline two"));
    WindowRegistration moved = std::move(progress);
    EXPECT_FALSE(progress.isRegistered());
    EXPECT_EQ(sortedTitles(), (std::vector<std::string>{"Line one\nline two", "VASK - Shelves View: Package 1"}));
    shelves.unregister();
    EXPECT_EQ(sortedTitles(), (std::vector<std::string>{"Line one\nline two"}));
  }
  // At the block's end moved takes its entry away, while progress, moved from, has none left to
  // remove.
  EXPECT_TRUE(sortedTitles().empty());
  EXPECT_EQ(entryCount(dir / "vask-windows"), 0u);
}

TEST(WindowRegistration, EntriesOfEndedProcessesAreIgnoredAndRemoved)
{
  TempDir dir;
  ScopedEnv runtime("XDG_RUNTIME_DIR", dir.path().string());
  WindowRegistration mine("Tomewarden");
  // A process that ends without unregistering its window.
  const int code = kvt::ostest::runInChild([] {
    // Made with new because a local object would be destroyed when the lambda returns, before the
    // child's _exit.
    auto *leaked = new WindowRegistration("TWD - Repository Maintenance: Main");
    return leaked->isRegistered() ? 0 : 1;
  });
  ASSERT_EQ(code, 0);
  ASSERT_EQ(entryCount(dir / "vask-windows"), 2u);
  // An entry of this process' id but another start time: a reused id.
  writeFile(dir / "vask-windows" / "1-1.window",
            "pid " + std::to_string(::getpid()) + "\nstart 1\ntitle Old Window\n");
  writeFile(dir / "vask-windows" / "2-1.window", "garbage");

  // The listing itself cleans up: of four entries, the ended child's, the one with start time 1
  // and the unreadable one go.
  EXPECT_EQ(sortedTitles(), std::vector<std::string>{"Tomewarden"});
  EXPECT_EQ(entryCount(dir / "vask-windows"), 1u);
}
