/*
 * Runs the directory helpers against real trees in a temporary directory: listing names, removing
 * one entry, taking a directory's identity, and making symbolic links and private directories.
 * Removal depends on identity: a test takes directoryIdentity() of a directory first and passes it
 * in the allowed list, and removeEntryIn() must refuse a path that leads to a different directory
 * by the time of the call. Failures are checked by the result and then by lastError(), read
 * straight after the call it belongs to.
 */
#include "platform/os/directoryentries.h"
#include "platform/os/oserror.h"

#include <gtest/gtest.h>

#include "ostestsupport.h"

#include <sys/stat.h>
#include <unistd.h>

using namespace kvt::os;
using kvt::ostest::TempDir;
using kvt::ostest::writeFile;
namespace fs = std::filesystem;

TEST(RegularFileNames, TakesFilesAndLinksToFilesOnly)
{
  TempDir t;
  const fs::path dir = t / "dir";
  // This directory, the links and the FIFO below all end in .boo, so the suffix filter cannot be
  // what keeps one of them out; only its kind can.
  fs::create_directories(dir / "sub.boo");
  fs::create_directories(t / "outside");
  writeFile(dir / "b.boo", "b");
  writeFile(dir / "a.boo", "a");
  writeFile(dir / "skip.txt", "x");
  writeFile(t / "outside" / "far.boo", "far");
  fs::create_symlink(t / "outside" / "far.boo", dir / "link.boo");
  fs::create_symlink(t / "outside", dir / "dirlink.boo");
  fs::create_symlink(t / "missing", dir / "dangling.boo");
  ASSERT_EQ(::mkfifo((dir / "pipe.boo").c_str(), 0600), 0);

  // b.boo was written before a.boo, yet the names must come back sorted. The link is listed under
  // its own name, not as far.boo.
  EXPECT_EQ(regularFileNames(dir), (std::vector<std::string>{"a.boo", "b.boo", "link.boo", "skip.txt"}));
  EXPECT_EQ(regularFileNames(dir, [](std::string_view n) { return n.ends_with(".boo"); }),
            (std::vector<std::string>{"a.boo", "b.boo", "link.boo"}));
  EXPECT_FALSE(regularFileNames(t / "none"));
  EXPECT_EQ(lastError(), KVT_ERROR_PATH_NOT_FOUND);
}

TEST(RemoveEntryIn, RemovesOnlyInsideAnAllowedDirectory)
{
  TempDir t;
  const fs::path dir = t / "books";
  const fs::path outside = t / "outside";
  fs::create_directories(dir / "sub");
  fs::create_directories(outside);
  writeFile(outside / "far.boo", "far");
  fs::create_symlink(outside / "far.boo", dir / "link.boo");
  fs::create_symlink(outside, dir / "out");
  writeFile(dir / "a.boo", "a");
  const auto id = directoryIdentity(dir);
  ASSERT_TRUE(id);
  // Only the identity of books is in the list, so dir / "out" is refused: its path begins with
  // books but resolves to outside.
  const std::vector<FileIdentity> allowed{*id};

  struct Case {
    const char *name;
    fs::path directory;
    const char *leaf;
    bool removed;
    unsigned long error;
  } const cases[] = {
      {"a file of the directory", dir, "a.boo", true, 0},
      {"the same name again: no such file", dir, "a.boo", false, KVT_ERROR_FILE_NOT_FOUND},
      {"a link goes, not what it names", dir, "link.boo", true, 0},
      {"a directory stays", dir, "sub", false, KVT_ERROR_ACCESS_DENIED},
      {"through a link to another directory", dir / "out", "far.boo", false, KVT_ERROR_ACCESS_DENIED},
      {"a parent step", dir, "..", false, KVT_ERROR_INVALID_NAME},
      {"a name with a separator", dir, "sub/x.boo", false, KVT_ERROR_INVALID_NAME},
      {"a directory that is not there", dir / "gone", "a.boo", false, KVT_ERROR_PATH_NOT_FOUND},
      {"a file named as the directory", outside / "far.boo", "x", false, KVT_ERROR_PATH_NOT_FOUND},
  };
  // The rows share one tree and depend on their order. The second fails because the first removed
  // a.boo, and the third expects 0 right after that failure, so a success has to clear the last
  // error.
  for (const auto &c : cases) {
    EXPECT_EQ(removeEntryIn(c.directory, c.leaf, allowed), c.removed) << c.name;
    EXPECT_EQ(lastError(), c.error) << c.name;
  }
  EXPECT_TRUE(fs::exists(outside / "far.boo"));
  // fs::exists() on the path would follow the link; symlink_status() asks about the entry itself,
  // so a link left behind would be noticed whatever its target.
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "link.boo")));
  EXPECT_TRUE(fs::is_directory(dir / "sub"));
}

TEST(RemoveEntryIn, ADirectorySwappedForALinkIsNotTouched)
{
  TempDir t;
  const fs::path dir = t / "books";
  fs::create_directories(dir);
  fs::create_directories(t / "outside");
  writeFile(t / "outside" / "a.boo", "keep");
  const auto id = directoryIdentity(dir);
  ASSERT_TRUE(id);
  // The checked directory is replaced by a link to another one.
  fs::rename(dir, t / "moved");
  // The path is spelled as before but now leads to outside, whose identity is not the one in id.
  // An a.boo exists there too, so a removal going by the path alone would delete it.
  fs::create_directory_symlink(t / "outside", dir);
  EXPECT_FALSE(removeEntryIn(dir, "a.boo", {*id}));
  EXPECT_EQ(lastError(), KVT_ERROR_ACCESS_DENIED);
  EXPECT_TRUE(fs::exists(t / "outside" / "a.boo"));
}

TEST(DirectoryIdentity, FollowsLinksAndRefusesOtherKinds)
{
  TempDir t;
  fs::create_directories(t / "real");
  fs::create_directory_symlink(t / "real", t / "alias");
  writeFile(t / "file", "x");
  EXPECT_EQ(directoryIdentity(t / "real"), directoryIdentity(t / "alias"));
  EXPECT_FALSE(directoryIdentity(t / "file"));
  EXPECT_EQ(lastError(), KVT_ERROR_DIRECTORY);
  EXPECT_FALSE(directoryIdentity(t / "none"));
  EXPECT_EQ(lastError(), KVT_ERROR_PATH_NOT_FOUND);
}

TEST(CreateSymbolicLink, LinksWithoutReplacing)
{
  TempDir t;
  writeFile(t / "target", "x");
  writeFile(t / "taken", "keep");
  EXPECT_TRUE(createSymbolicLink(t / "target", t / "link"));
  EXPECT_EQ(kvt::ostest::readFile(t / "link"), "x");
  EXPECT_FALSE(createSymbolicLink(t / "target", t / "taken"));
  EXPECT_EQ(lastError(), KVT_ERROR_ALREADY_EXISTS);
  EXPECT_EQ(kvt::ostest::readFile(t / "taken"), "keep");
  EXPECT_FALSE(createSymbolicLink(t / "target", t / "none" / "link"));
  EXPECT_EQ(lastError(), KVT_ERROR_PATH_NOT_FOUND);
}

TEST(CreateUniqueDirectory, MakesAPrivateDirectoryOfANewName)
{
  TempDir t;
  const auto a = createUniqueDirectory(t.path(), "stage.");
  const auto b = createUniqueDirectory(t.path(), "stage.");
  ASSERT_TRUE(a && b);
  EXPECT_NE(*a, *b);
  EXPECT_EQ(a->parent_path(), t.path());
  // rfind() with position 0 can match only at the start, so 0 means that the name begins with the
  // prefix.
  EXPECT_EQ(a->filename().string().rfind("stage.", 0), 0u);
  struct stat st{};
  ASSERT_EQ(::stat(a->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  EXPECT_FALSE(createUniqueDirectory(t / "none", "x"));
  EXPECT_EQ(lastError(), KVT_ERROR_PATH_NOT_FOUND);
}
