/*
 * Checks how AVaskDirectory normalises a directory text, builds file paths from it, compares it
 * and finds the mount that holds it. The tests of plain text need no set-up. The drive tests use a
 * fixture that writes a small mount table into a temporary directory, points the shared MountTable
 * source at it and puts the old source back afterwards. The last test reads the mounts of the
 * machine itself, so it needs a mounted /proc.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/avaskdirectory.h"
#include "platform/os/mounttable.h"
#include "support/tempdir.h"

namespace {

struct TextCase {
  // Goes to the constructor; the other two fields are what text() and textWithSlash() must return
  // for it.
  const char *given;
  const char *stored;
  const char *withSlash;
};

TEST(AVaskDirectory, NormalisesTrailingSeparators)
{
  // Slashes at the end are dropped until one character is left, so "///" ends as "/" but
  // "/srv/books//" as "/srv/books". Two slashes at the start stay. Adding the slash again leaves
  // the empty text and the root as they are.
  const TextCase cases[] = {
      {"", "", ""},
      {"/", "/", "/"},
      {"///", "/", "/"},
      {"/srv/books/", "/srv/books", "/srv/books/"},
      {"/srv/books//", "/srv/books", "/srv/books/"},
      {"/srv/books", "/srv/books", "/srv/books/"},
      {"relative/dir/", "relative/dir", "relative/dir/"},
      {"/Mixed Case/Dir", "/Mixed Case/Dir", "/Mixed Case/Dir/"},  // no case folding, blanks kept
      {"//srv/shr/", "//srv/shr", "//srv/shr/"},
      {"a", "a", "a/"},  // no drive-letter rules here
      {"C:", "C:", "C:/"},
  };
  for (const auto &c : cases) {
    const AVaskDirectory d(c.given);
    EXPECT_EQ(d.text().str(), c.stored) << '"' << c.given << '"';
    EXPECT_EQ(d.textWithSlash().str(), c.withSlash) << '"' << c.given << '"';
    AVaskDirectory again;
    again = d;
    EXPECT_EQ(again.text().str(), c.stored) << "assignment keeps the normalised text";
  }
}

// The empty text is no directory: a file of it is the empty path, never
// "/name" and never "name" in the current directory.
TEST(AVaskDirectory, NamesFilesOnlyInADirectory)
{
  // The root already ends in a slash, so its file is "/SHELF0001.BKS" with one slash, not two.
  const struct {
    const char *directory;
    const char *file;
  } cases[] = {
      {"", ""},
      {"/", "/SHELF0001.BKS"},
      {"/srv/books/", "/srv/books/SHELF0001.BKS"},
      {"relative", "relative/SHELF0001.BKS"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(AVaskDirectory(c.directory).filePath("SHELF0001.BKS").str(), c.file) << '"' << c.directory << '"';
}

TEST(AVaskDirectory, ComparesStoredTextsExactly)
{
  // Both sides are normalised before they are compared, so a slash at the end makes no difference,
  // while case and depth do.
  EXPECT_TRUE(AVaskDirectory("/srv/a/") == AVaskDirectory("/srv/a"));
  EXPECT_FALSE(AVaskDirectory("/srv/A") == AVaskDirectory("/srv/a"));
  EXPECT_FALSE(AVaskDirectory("/srv/a") == AVaskDirectory("/srv/a/b"));
  EXPECT_TRUE(AVaskDirectory() == AVaskDirectory(""));
}

// A mount table of its own for the test, in the kernel's format.
class AVaskDirectoryMounts : public ::testing::Test {
protected:
  void SetUp() override
  {
    // Tests run in parallel: each has a table of its own.
    table_ = dir_ / "mounts";
    // Blanks separate the fields of a mount table, so a blank inside a mount point is written as
    // \040; the lookup has to turn it back. The unnamed stream closes at the end of this
    // statement, which puts the table on disk before anything reads it.
    std::ofstream(table_) << "overlay / overlay rw 0 0\n"
                             "proc /proc proc rw 0 0\n"
                             "/dev/sr0 /media/cd0 iso9660 ro 0 0\n"
                             "/dev/sdb1 /media/my\\040stick vfat rw 0 0\n"
                             "server:/export /mnt/nfs nfs4 rw 0 0\n"
                             "//srv/share /mnt/smb cifs rw 0 0\n";
    // The source is static and outlives the test, so it is saved before it is replaced.
    previous_ = kvt::os::MountTable::source();
    kvt::os::MountTable::setSource(table_);
  }
  void TearDown() override
  {
    kvt::os::MountTable::setSource(previous_);
  }

  kvt::test::TempDir dir_;

private:
  std::filesystem::path table_, previous_;
};

TEST_F(AVaskDirectoryMounts, DriveIsTheMountThatHoldsThePath)
{
  struct Case {
    const char *path;
    const char *drive;
    const char *driveWithSlash;
    int network;
  };
  // Both "/" and "/media/cd0" hold "/media/cd0/SOFTCOPY/DISK1", and the deeper one is the answer.
  // A path that starts with two slashes or backslashes matches no mount in the table: its first
  // two components are the drive, and it counts as a network drive. Among the mounts, the nfs4 and
  // cifs ones do.
  const Case cases[] = {
      {"/", "/", "/", 0},
      {"/media/cd0/SOFTCOPY/DISK1", "/media/cd0", "/media/cd0/", 0},
      {"/media/cd0", "/media/cd0", "/media/cd0/", 0},
      {"/media/cd01/x", "/", "/", 0},  // whole components only
      {"/media/my stick/BOOKS", "/media/my stick", "/media/my stick/", 0},
      {"/mnt/nfs/books/x", "/mnt/nfs", "/mnt/nfs/", 1},
      {"/mnt/smb", "/mnt/smb", "/mnt/smb/", 1},
      {"/srv/books", "/", "/", 0},
      {"//srv/shr/books/x", "//srv/shr", "//srv/shr/", 1},
      {"//srv/shr", "//srv/shr", "//srv/shr/", 1},
      {"//srv", "//srv", "//srv/", 1},
      {"\\\\srv\\shr\\books", "\\\\srv\\shr", "\\\\srv\\shr/", 1},
      {"", "", "", 0},  // no directory, no drive
  };
  for (const auto &c : cases) {
    const AVaskDirectory d(c.path);
    EXPECT_EQ(d.drive().str(), c.drive) << c.path;
    EXPECT_EQ(d.driveWithSlash().str(), c.driveWithSlash) << c.path;
    EXPECT_EQ(d.isNetworkDrive(), c.network) << c.path;
  }
}

TEST_F(AVaskDirectoryMounts, DriveFromATableReadBeforeIgnoresLaterChangesOfTheSource)
{
  const auto table = kvt::os::MountTable::read();
  ASSERT_TRUE(table.has_value());
  const char *paths[] = {"/", "/media/cd0/SOFTCOPY/DISK1", "/media/cd01/x", "/media/my stick/BOOKS",
                         "/mnt/nfs/books/x", "//srv/shr/books/x", "\\\\srv\\shr\\books", ""};
  std::vector<std::string> before;
  for (const char *path : paths) before.push_back(AVaskDirectory(path).drive().str());
  // From here on the source names a file that does not exist. A lookup that went back to it could
  // not find the mounts, so equal answers show that the passed table is used.
  kvt::os::MountTable::setSource(dir_ / "no_such_table");
  for (std::size_t i = 0; i < std::size(paths); ++i)
    EXPECT_EQ(AVaskDirectory(paths[i]).drive(*table).str(), before[i]) << paths[i];
  // An empty table: only the root holds a path.
  EXPECT_EQ(AVaskDirectory("/media/cd0/x").drive(std::vector<kvt::os::MountEntry>()).str(), "/");
}

TEST(AVaskDirectory, DriveOfThisMachinesPaths)
{
  EXPECT_EQ(AVaskDirectory("/proc/self/fd").drive().str(), "/proc");  // through a symbolic link
  // The path need not exist: the part of it that does is enough to find the mount.
  EXPECT_EQ(AVaskDirectory("/proc/no-such-entry/x").drive().str(), "/proc");
}

}  // namespace
