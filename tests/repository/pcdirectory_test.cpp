// Directory lines of PC repositories resolved through a mount table.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/os/mounttable.h"
#include "repository/pcdirectory.h"
#include "support/tempdir.h"

namespace {

// Resolves directory lines against a mounts file written for each test, with a local root, an NFS
// export and an SMB share, so the machine's own mounts don't matter. The table's source is shared
// static state, which SetUp replaces and TearDown restores.
class PcDirectoryTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    previous_ = kvt::os::MountTable::source();
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // table is pointed at it.
    std::ofstream(dir_ / "mounts") << "/dev/sda1 / ext4 rw 0 0\n"
                                      "nfshost:/export/books /mnt/nfs nfs4 rw 0 0\n"
                                      "//winsrv/Share /mnt/smb cifs rw 0 0\n"
                                      "proc /proc proc rw 0 0\n";
    kvt::os::MountTable::setSource(dir_ / "mounts");
  }
  void TearDown() override { kvt::os::MountTable::setSource(previous_); }

  kvt::test::TempDir dir_;
  std::filesystem::path previous_;
};

TEST_F(PcDirectoryTest, LinesResolveToLocalPathsOrToNothing)
{
  struct Case {
    const char *line;
    const char *path;  // nullptr: no such directory
  } cases[] = {
      {"/srv/books", "/srv/books"},
      {"  /srv/books  ", "/srv/books"},
      {"\\\\NFSHOST\\EXPORT\\books\\Sub", "/mnt/nfs/Sub"},
      {"\\\\nfshost\\export\\BOOKS", nullptr},  // below the share, the export's path keeps its case
      {"//winsrv/share/Dir/x", "/mnt/smb/Dir/x"},
      {"\\\\WINSRV\\SHARE", "/mnt/smb"},
      {"\\\\winsrv/Share\\mixed/seps", "/mnt/smb/mixed/seps"},
      {"\\\\other\\Share\\x", nullptr},
      {"\\\\winsrv", nullptr},
      {"books/relative", nullptr},
      {"C:\\BOOKS", nullptr},
      {"", nullptr},
  };
  // For \\NFSHOST\EXPORT\books\Sub, host and first component match in any case, /books matches
  // exactly, and the remaining Sub is appended to /mnt/nfs.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    auto path = pcDirectoryPath(c.line);
    if (c.path) {
      ASSERT_TRUE(path.has_value());
      EXPECT_EQ(path->string(), c.path);
    } else {
      // The message is evaluated only on failure, when path holds a value to dereference.
      EXPECT_FALSE(path.has_value()) << path->string();
    }
  }
}

TEST_F(PcDirectoryTest, DirectoryListsSplitAtAnyLineEnd)
{
  // Blanks around //s/h/b are trimmed and the empty line yields no entry, leaving three.
  const std::vector<IString> expected = {"/a", "//s/h/b", "/c"};
  EXPECT_EQ(directoryLines("/a\r\n  //s/h/b \r\n\r\n/c\r\n"), expected);
  EXPECT_TRUE(directoryLines("").empty());
}

} // namespace
