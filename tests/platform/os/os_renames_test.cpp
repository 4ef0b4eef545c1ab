#include "platform/os/renames.h"

#include <gtest/gtest.h>

#include "ostestsupport.h"
#include "support/injectedself.h"
#include "support/smbshare.h"
#include "support/straceprogram.h"

#include <sys/mount.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;
using kvt::ostest::readFile;
using kvt::ostest::TempDir;
using kvt::ostest::writeFile;

// The child side of the test below: renames KVT_RENAME_FROM over
// KVT_RENAME_TO, whose rename strace answers EEXIST, as the FUSE SMB
// client does where the server refuses it.
TEST(RefusedRenameChild, Run)
{
  const char *from = std::getenv("KVT_RENAME_FROM");
  const char *to = std::getenv("KVT_RENAME_TO");
  if (!from || !to) GTEST_SKIP() << "run by Renames.ARenameRefusedInADirectoryNotWritableFailsAtOnce";
  const int err = kvt::os::prim::renameFile(from, to);
  EXPECT_NE(err, 0);
  // The refusal of the directory, not a name held busy by another client.
  EXPECT_NE(err, EEXIST) << std::strerror(err);
  std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
}

// On the FUSE SMB client a rename over a file that another client holds
// open answers EEXIST, and is made again for a while; so does a rename
// that the server refuses because the caller's account may not write the
// directory (another member's, which the server's mask made 2755). That
// one is never taken for busy: it fails at once with the refusal's errno,
// and the file there stays as it was. The directory is read-only at the
// server here; the client cannot tell it by the mode bits.
TEST(Renames, ARenameRefusedInADirectoryNotWritableFailsAtOnce)
{
  if (kvt::test::straceProgram().empty()) GTEST_SKIP() << "strace is not installed: no rename can be refused";
  kvt::test::SmbShare share;
  if (!share.ready()) GTEST_SKIP() << share.whyNot();
  const fs::path cache = share.served() / "cache";
  fs::create_directories(cache);
  fs::create_directories(share.served() / "staging");
  writeFile(cache / "S2.BKS", "old");
  writeFile(share.served() / "staging" / "S2.BKS", "new");
  if (::mount(cache.c_str(), cache.c_str(), nullptr, MS_BIND, nullptr) != 0)
    GTEST_SKIP() << "the directory cannot be bound read-only at the server: " << std::strerror(errno);
  struct Unmount {
    fs::path at;
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{cache};
  ASSERT_EQ(::mount(nullptr, cache.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr), 0)
      << std::strerror(errno);

  TempDir scratch;
  const fs::path from = share.a() / "staging" / "S2.BKS";
  const fs::path to = share.a() / "cache" / "S2.BKS";
  // Traced by its source: strace matches a rename by its first name.
  const auto run = kvt::test::runSelfWithInjectedError(
      "RefusedRenameChild.Run", {"KVT_RENAME_FROM=" + from.string(), "KVT_RENAME_TO=" + to.string()}, from,
      "rename,renameat,renameat2", "EEXIST", scratch / "trace.txt");
  EXPECT_TRUE(run.injected) << run.trace;
  EXPECT_EQ(run.exitCode, 0) << run.trace;
  EXPECT_EQ(readFile(cache / "S2.BKS"), "old");
  EXPECT_EQ(readFile(share.served() / "staging" / "S2.BKS"), "new");
}
