#include <map>
#include "platform/os/atomicfile.h"
#include "platform/os/copyahead.h"
#include "platform/os/filecopy.h"
#include "platform/os/filestamp.h"
#include "platform/os/fileprimitives.h"
#include "platform/os/files.h"
#include "platform/os/fileprimitives.h"
#include "platform/os/oserror.h"
#include "platform/os/paths.h"
#include "platform/os/refusedcalls.h"
#include "platform/os/stagingdirectory.h"
#include "platform/os/temporaries.h"
#include "platform/os/textfile.h"
#include "platform/os/processstamp.h"
#include "platform/os/uniquefd.h"

#include <gtest/gtest.h>

#include "ostestsupport.h"
#include "support/immutablefile.h"
#include "support/injectedself.h"
#include "support/othermachine.h"
#include "support/plainuser.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

using namespace kvt::os;
using kvt::ostest::readFile;
using kvt::ostest::TempDir;
using kvt::ostest::writeFile;

namespace {

mode_t modeOf(const std::filesystem::path &path)
{
  struct stat st{};
  ::stat(path.c_str(), &st);
  return st.st_mode & 07777;
}

using kvt::ostest::namesIn;

} // namespace

TEST(Files, CopyKeepsContentsTimeAndMakesTheTargetWritable)
{
  TempDir dir;
  const auto source = dir / "source.bks";
  std::string contents(200000, 'x');
  contents[7] = '\0';
  writeFile(source, contents);
  const timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, source.c_str(), times, 0), 0);
  ::chmod(source.c_str(), 0444);

  ASSERT_TRUE(copyFile(source, dir / "target.bks", IfExists::Fail));
  EXPECT_EQ(lastError(), 0u);
  EXPECT_EQ(readFile(dir / "target.bks"), contents);
  EXPECT_EQ(modeOf(dir / "target.bks"), 0644u);
  EXPECT_EQ(fileLastWriteTime(dir / "target.bks"), fileTimeFromTimespec(times[1]));
  EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"source.bks", "target.bks"}));
}

// copyFile's new file is made as any new file: never with a private
// source's mode (a shelf's 0600 send snapshot) or a source's set-id or
// sticky bits, but with its execute bits; a replaced target keeps its own.
TEST(Files, CopyGivesANewFileTheModeOfANewFileAndKeepsAReplacedOnes)
{
  TempDir dir;
  const struct {
    mode_t source;
    bool replaces;  // a target of mode 0640 is there before
    mode_t target;
  } cases[] = {
      {0600, false, 0644}, {04755, false, 0755}, {01777, false, 0755}, {0444, false, 0644},
      {0600, true, 0640},  {01777, true, 0640},
  };
  const mode_t saved = ::umask(022);
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.source) + (c.replaces ? " over a 0640 file" : " as a new file"));
    std::filesystem::remove(dir / "target");
    if (c.replaces) {
      writeFile(dir / "target", "old");
      ::chmod((dir / "target").c_str(), 0640);
    }
    writeFile(dir / "src", "data");
    ::chmod((dir / "src").c_str(), c.source);
    EXPECT_TRUE(copyFile(dir / "src", dir / "target", IfExists::Replace)) << lastErrorText();
    EXPECT_EQ(modeOf(dir / "target"), c.target);
    EXPECT_EQ(readFile(dir / "target"), "data");
    std::filesystem::remove(dir / "src");
  }
  ::umask(saved);
}

TEST(Files, CopyOntoAnExistingTarget)
{
  TempDir dir;
  writeFile(dir / "new", "new contents");
  writeFile(dir / "old", "old contents");

  EXPECT_FALSE(copyFile(dir / "new", dir / "old", IfExists::Fail));
  EXPECT_EQ(lastError(), KVT_ERROR_FILE_EXISTS);
  EXPECT_EQ(readFile(dir / "old"), "old contents");

  EXPECT_TRUE(copyFile(dir / "new", dir / "old", IfExists::Replace));
  EXPECT_EQ(readFile(dir / "old"), "new contents");
  EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"new", "old"}));
}

TEST(Files, FailedCopiesReportTheCauseAndLeaveNothingBehind)
{
  TempDir dir;
  writeFile(dir / "a", "a");
  std::filesystem::create_directory(dir / "sub");

  EXPECT_FALSE(copyFile(dir / "missing", dir / "b", IfExists::Replace));
  EXPECT_EQ(lastError(), KVT_ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(copyFile(dir / "a", dir / "nodir" / "b", IfExists::Replace));
  EXPECT_EQ(lastError(), KVT_ERROR_PATH_NOT_FOUND);
  EXPECT_FALSE(copyFile(dir / "sub", dir / "b", IfExists::Replace));
  EXPECT_EQ(lastError(), KVT_ERROR_ACCESS_DENIED);
  EXPECT_FALSE(copyFile(dir / "a", dir / "sub", IfExists::Replace));
  EXPECT_EQ(lastError(), KVT_ERROR_ACCESS_DENIED);
  EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"a", "sub"}));
}

// A named pipe with no writer would block an open for ever: every reader
// refuses it, and anything else that is not a regular file, at once.
TEST(Files, SourcesThatAreNoRegularFilesAreRefusedWithoutBlocking)
{
  TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  std::filesystem::create_directory(dir / "sub");
  writeFile(dir / "a", "a");
  for (const auto &[name, code] : {std::pair{"pipe", KVT_ERROR_BAD_FILE_TYPE}, std::pair{"sub", KVT_ERROR_ACCESS_DENIED}}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(openRegularFileForReading(dir / name), -1);
    EXPECT_EQ(lastError(), code);
    EXPECT_FALSE(copyFile(dir / name, dir / "b", IfExists::Replace));
    EXPECT_EQ(lastError(), code);
    EXPECT_FALSE(copyFileForTransfer(dir / name, dir / "b"));
    EXPECT_EQ(lastError(), code);
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "b"));
  struct stat status{};
  const int fd = openRegularFileForReading(dir / "a", status);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(::fcntl(fd, F_GETFL) & (O_NONBLOCK | O_ACCMODE), O_RDONLY) << "a blocking descriptor for reading";
  EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
  struct stat own{};
  ASSERT_EQ(::fstat(fd, &own), 0);
  EXPECT_EQ(status.st_ino, own.st_ino);
  EXPECT_EQ(status.st_size, 1);
  ::close(fd);
}

// The name looked at and the file opened are one: a FIFO exchanged with
// the file between the two is closed unread, and its open never waits for
// a writer. Each read gives the file's text or fails; none is empty.
TEST(Files, AFifoSwappedInAtTheNameIsNeverReadAndNeverBlocks)
{
  TempDir dir;
  writeFile(dir / "book", "shelf text");
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  std::atomic<bool> stop{false};
  std::atomic<long> swaps{0};
  std::thread swapper([&] {
    while (!stop)
      if (::renameat2(AT_FDCWD, (dir / "book").c_str(), AT_FDCWD, (dir / "pipe").c_str(), RENAME_EXCHANGE) == 0)
        ++swaps;
  });
  int read = 0;
  int refused = 0;
  std::string wrong;
  for (int i = 0; i < 20000; ++i) {
    std::string text;
    if (!readFileContents(dir / "book", text))
      ++refused;
    else if (text == "shelf text")
      ++read;
    else
      wrong = text.empty() ? "(empty)" : text;
  }
  stop = true;
  swapper.join();
  if (swaps == 0)
    GTEST_SKIP() << "renameat2(RENAME_EXCHANGE) made no swap here";
  EXPECT_EQ(wrong, "") << "read something that was not the file";
  EXPECT_GT(read, 0);
  EXPECT_GT(refused, 0) << "the FIFO was never met at the name in " << swaps << " swaps";
}

TEST(Files, CopyThatRunsOutOfSpaceKeepsTheOldTarget)
{
  TempDir dir;
  writeFile(dir / "big", std::string(256 * 1024, 'b'));
  writeFile(dir / "target", "old contents");
  // A file size limit makes the write fail as a full disk would.
  const int code = kvt::ostest::runInChild([&] {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{64 * 1024, 64 * 1024};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    if (copyFile(dir / "big", dir / "target", IfExists::Replace))
      return 1;
    return lastError() == KVT_ERROR_DISK_FULL ? 0 : 2;
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(readFile(dir / "target"), "old contents");
  EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"big", "target"}));
}

TEST(Files, NewFilesAreWrittenWholeOrNotAtAllAndNeverOverAnExistingEntry)
{
  TempDir dir;
  const FileTime when = fileTimeFromTimespec({1000000000, 0});
  ASSERT_TRUE(writeNewFile(dir / "new", "contents", 0640, when));
  EXPECT_EQ(readFile(dir / "new"), "contents");
  EXPECT_EQ(modeOf(dir / "new"), 0640u);
  EXPECT_EQ(fileLastWriteTime(dir / "new"), when);

  // An existing file, or a link of any kind at the name, stays as it is.
  writeFile(dir / "old", "old");
  std::filesystem::create_symlink(dir / "old", dir / "link");
  std::filesystem::create_symlink(dir / "nowhere", dir / "dangling");
  for (const char *name : {"old", "link", "dangling"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(writeNewFile(dir / name, "new", 0600));
    EXPECT_EQ(lastError(), KVT_ERROR_FILE_EXISTS);
  }
  EXPECT_EQ(readFile(dir / "old"), "old");
  EXPECT_FALSE(pathExists(dir / "nowhere"));

  // A write that fails as on a full disk leaves no file.
  const int code = kvt::ostest::runInChild([&] {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{64 * 1024, 64 * 1024};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    if (writeNewFile(dir / "big", std::string(256 * 1024, 'b'), 0600))
      return 1;
    return lastError() == KVT_ERROR_DISK_FULL ? 0 : 2;
  });
  EXPECT_EQ(code, 0);
  EXPECT_FALSE(writeNewFile(dir / "nodir" / "x", "x", 0600));
  EXPECT_EQ(lastError(), KVT_ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"dangling", "link", "new", "old"}));
}

TEST(Files, MoveRenamesWithoutReplacingUnlessAsked)
{
  TempDir dir;
  writeFile(dir / "a", "a");
  writeFile(dir / "b", "b");
  EXPECT_FALSE(moveFile(dir / "a", dir / "b", IfExists::Fail));
  EXPECT_EQ(lastError(), KVT_ERROR_FILE_EXISTS);
  EXPECT_EQ(readFile(dir / "b"), "b");
  EXPECT_TRUE(moveFile(dir / "a", dir / "c", IfExists::Fail));
  EXPECT_TRUE(moveFile(dir / "c", dir / "b", IfExists::Replace));
  EXPECT_EQ(readFile(dir / "b"), "a");
  EXPECT_FALSE(pathExists(dir / "c"));
  EXPECT_EQ(lastError(), KVT_ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(moveFile(dir / "missing", dir / "d", IfExists::Fail));
  EXPECT_EQ(lastError(), KVT_ERROR_FILE_NOT_FOUND);
}

TEST(Files, MoveAcrossFileSystemsCopiesAndRemoves)
{
  // /dev/shm is a file system of its own on most machines.
  TempDir dir;
  struct stat shm{}, tmp{};
  if (::stat("/dev/shm", &shm) != 0 || ::stat(dir.path().c_str(), &tmp) != 0 || shm.st_dev == tmp.st_dev ||
      ::access("/dev/shm", W_OK) != 0)
    GTEST_SKIP() << "no second writable file system";
  // A scratch of its own there, removed with whatever the test left in it.
  std::string pattern = "/dev/shm/kvt-os-test-move-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const std::filesystem::path scratch = pattern;
  struct RemoveScratch {
    std::filesystem::path path;
    ~RemoveScratch() { kvt::test::removeTree(path); }
  } removeScratch{scratch};
  const std::filesystem::path other = scratch / "moved";
  writeFile(dir / "a", "contents");
  ASSERT_TRUE(moveFile(dir / "a", other, IfExists::Fail));
  EXPECT_FALSE(pathExists(dir / "a"));
  EXPECT_EQ(readFile(other), "contents");
  std::filesystem::create_directory(dir / "d");
  EXPECT_FALSE(moveFile(dir / "d", other.string() + ".dir", IfExists::Fail));
  EXPECT_EQ(lastError(), KVT_ERROR_NOT_SAME_DEVICE);
}

TEST(Files, RemoveFilesAndDirectories)
{
  TempDir dir;
  writeFile(dir / "f", "f");
  std::filesystem::create_directory(dir / "d");
  writeFile(dir / "d" / "inner", "x");

  EXPECT_FALSE(removeFile(dir / "d"));
  EXPECT_EQ(lastError(), KVT_ERROR_ACCESS_DENIED);
  EXPECT_FALSE(removeDirectory(dir / "d"));
  EXPECT_EQ(lastError(), KVT_ERROR_DIR_NOT_EMPTY);
  EXPECT_TRUE(removeFile(dir / "d" / "inner"));
  EXPECT_TRUE(removeDirectory(dir / "d"));
  EXPECT_TRUE(removeFile(dir / "f"));
  EXPECT_FALSE(removeFile(dir / "f"));
  EXPECT_EQ(lastError(), KVT_ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(lastErrno(), ENOENT);
}

TEST(Files, CreateDirectoryWithAndWithoutParents)
{
  TempDir dir;
  const auto deep = dir / "a" / "b" / "c";
  EXPECT_FALSE(createDirectory(deep, Parents::Existing));
  EXPECT_EQ(lastError(), KVT_ERROR_PATH_NOT_FOUND);
  EXPECT_TRUE(createDirectory(deep, Parents::Create));
  EXPECT_TRUE(directoryExists(deep));
  EXPECT_TRUE(createDirectory(deep, Parents::Existing));   // already there
  EXPECT_TRUE(createDirectory(dir / "x" / "y" / "", Parents::Create));
  EXPECT_TRUE(directoryExists(dir / "x" / "y"));

  writeFile(dir / "file", "");
  EXPECT_FALSE(createDirectory(dir / "file", Parents::Create));
  EXPECT_EQ(lastError(), KVT_ERROR_ALREADY_EXISTS);
  EXPECT_FALSE(createDirectory(dir / "file" / "sub", Parents::Create));
  EXPECT_EQ(lastError(), KVT_ERROR_PATH_NOT_FOUND);
  EXPECT_FALSE(directoryExists(dir / "file"));
  EXPECT_EQ(lastError(), KVT_ERROR_DIRECTORY);
  EXPECT_TRUE(regularFileExists(dir / "file"));
}

TEST(Files, SizesAndTimesOfLargeAndMissingFiles)
{
  TempDir dir;
  const auto sparse = dir / "sparse.boo";
  {
    kvt::os::UniqueFd fd(::open(sparse.c_str(), O_WRONLY | O_CREAT, 0644));
    ASSERT_EQ(::ftruncate(fd.get(), 5LL * 1024 * 1024 * 1024 + 3), 0);
  }
  EXPECT_EQ(fileSize(sparse), 5LL * 1024 * 1024 * 1024 + 3);
  EXPECT_EQ(fileSize(dir / "missing"), -1);
  EXPECT_EQ(lastError(), KVT_ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(fileSize(dir.path()), -1);
  EXPECT_FALSE(fileLastWriteTime(dir / "missing").has_value());

  const auto listing = listDirectory(dir.path());
  ASSERT_TRUE(listing.has_value());
  ASSERT_EQ(listing->size(), 1u);
  EXPECT_EQ((*listing)[0].size, 5ull * 1024 * 1024 * 1024 + 3);
}

// A directory's stamps, through its descriptor or by path, are those of
// the files' paths: links followed, none for a missing name.
TEST(Files, DirectoryStampsAreThoseOfTheFilesPaths)
{
  TempDir dir;
  writeFile(dir / "shelf.bks", "shelf");
  fs::create_symlink("shelf.bks", dir / "link.bks");
  fs::create_directory(dir / "sub");
  const kvt::os::DirectoryStamps held(dir.path()), byPath(dir.path(), false);
  for (const char *name : {"shelf.bks", "link.bks", "sub", "missing.bks"}) {
    SCOPED_TRACE(name);
    const std::optional<kvt::os::FileStamp> expected = kvt::os::fileStampAt(dir / name);
    EXPECT_EQ(held.at(name), expected);
    EXPECT_EQ(byPath.at(name), expected);
  }
  EXPECT_EQ(held.at("missing.bks"), std::nullopt);
  EXPECT_EQ(kvt::os::lastErrno(), ENOENT);
  // A directory that is not there yet is looked at by path when it is.
  const kvt::os::DirectoryStamps later(dir / "later");
  fs::create_directory(dir / "later");
  writeFile(dir / "later" / "s.bks", "s");
  EXPECT_EQ(later.at("s.bks"), kvt::os::fileStampAt(dir / "later" / "s.bks"));
  EXPECT_TRUE(later.at("s.bks").has_value());
}

TEST(Files, ListingShowsHiddenDirectoriesAndSizesInNameOrder)
{
  TempDir dir;
  writeFile(dir / "B.BKS", "12345");
  writeFile(dir / ".hidden.boo", "1");
  std::filesystem::create_directory(dir / "a-dir");
  std::filesystem::create_symlink(dir / "a-dir", dir / "link-to-dir");
  std::filesystem::create_symlink(dir / "nowhere", dir / "dangling");

  const auto listing = listDirectory(dir.path());
  ASSERT_TRUE(listing.has_value());
  const struct {
    const char *name;
    bool isDirectory, isHidden;
    std::uint64_t size;
  } expected[] = {
      {".hidden.boo", false, true, 1}, {"B.BKS", false, false, 5}, {"a-dir", true, false, 0},
      {"dangling", false, false, 0},   {"link-to-dir", true, false, 0},
  };
  ASSERT_EQ(listing->size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    const DirectoryEntry &entry = (*listing)[i];
    EXPECT_EQ(entry.name, expected[i].name);
    EXPECT_EQ(entry.isDirectory, expected[i].isDirectory) << entry.name;
    EXPECT_EQ(entry.isHidden, expected[i].isHidden) << entry.name;
    EXPECT_EQ(entry.size, expected[i].size) << entry.name;
  }
  EXPECT_GT((*listing)[1].lastWrite, 0u);

  EXPECT_FALSE(listDirectory(dir / "missing").has_value());
  EXPECT_EQ(lastError(), KVT_ERROR_PATH_NOT_FOUND);
  EXPECT_FALSE(listDirectory(dir / "B.BKS").has_value());
  EXPECT_EQ(lastError(), KVT_ERROR_PATH_NOT_FOUND);
}

TEST(Files, ATreeSearchEntersOnlyRealDirectoriesOfItsFileSystem)
{
  TempDir dir;
  std::filesystem::create_directory(dir / "a-dir");
  std::filesystem::create_directory_symlink(dir / "a-dir", dir / "link-to-dir");
  std::filesystem::create_directory_symlink("/", dir / "link-to-root");
  writeFile(dir / "file", "x");
  std::map<std::string, bool> searchable;
  const auto listing = listDirectory(dir.path());
  ASSERT_TRUE(listing.has_value());
  for (const auto &entry : *listing)
    searchable[entry.name] = isSearchableSubdirectory(dir.path(), entry);
  const std::map<std::string, bool> expected{
      {"a-dir", true}, {"file", false}, {"link-to-dir", false}, {"link-to-root", false}};
  EXPECT_EQ(searchable, expected);

  // From the root: none of the kernel's trees, whatever file system it is on.
  const auto root = listDirectory("/");
  ASSERT_TRUE(root.has_value());
  for (const auto &entry : *root) {
    if (entry.name == "proc" || entry.name == "sys" || entry.name == "dev") {
      EXPECT_FALSE(isSearchableSubdirectory("/", entry)) << entry.name;
    }
  }
}

TEST(AtomicFile, ReplaceKeepsTheModeAndLeavesNoTemporaryFile)
{
  TempDir dir;
  const auto target = dir / "Repository.fil";
  ASSERT_TRUE(replaceFileContents(target, "first\r\n", 0600));
  EXPECT_EQ(modeOf(target), 0600u);
  ::chmod(target.c_str(), 0640);
  ASSERT_TRUE(replaceFileContents(target, std::string("sec\0ond", 7)));
  EXPECT_EQ(readFile(target), std::string("sec\0ond", 7));
  EXPECT_EQ(modeOf(target), 0640u);
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"Repository.fil"});

  // Through a symbolic link the file it names is replaced.
  std::filesystem::create_symlink(target, dir / "link");
  ASSERT_TRUE(replaceFileContents(dir / "link", "third"));
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "link"));
  EXPECT_EQ(readFile(target), "third");
}

TEST(AtomicFile, FailuresKeepTheOldFileWhole)
{
  TempDir dir;
  const auto target = dir / "catalog.cat";
  writeFile(target, "old");

  {
    AtomicFile file(target);
    ASSERT_TRUE(file.open());
    ASSERT_TRUE(file.write("never committed"));
    EXPECT_EQ(readFile(target), "old");
  }   // dropped without commit

  AtomicFile noReplace(target);
  ASSERT_TRUE(noReplace.open());
  ASSERT_TRUE(noReplace.write("new"));
  EXPECT_FALSE(noReplace.commit(IfExists::Fail));
  EXPECT_EQ(lastError(), KVT_ERROR_FILE_EXISTS);
  EXPECT_EQ(readFile(target), "old");

  const int code = kvt::ostest::runInChild([&] {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    return replaceFileContents(target, std::string(100000, 'n')) ? 1 : 0;
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(readFile(target), "old");

  EXPECT_FALSE(replaceFileContents(dir / "nodir" / "x", "x"));
  EXPECT_EQ(lastError(), KVT_ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"catalog.cat"});
}

TEST(AtomicFile, OnlyFilesTheUserMayWriteAreReplaced)
{
  TempDir dir;
  kvt::test::openForPlainUser(dir.path());
  const kvt::ostest::PlainUserStateHome state;
  struct Case {
    const char *name;
    mode_t dirMode;
    const char *old; // nullptr: no file yet
    mode_t fileMode;
    bool replaced;
    const char *after; // nullptr: still no file
  };
  const Case cases[] = {
      {"writable file", 0755, "old contents", 0604, true, "new"},
      {"read-only file", 0755, "old contents", 0444, false, "old contents"},
      // No temporary file can be made there: the file is written in place.
      {"writable file in a read-only directory", 0555, "old contents", 0640, true, "new"},
      {"read-only file in a read-only directory", 0555, "old contents", 0444, false, "old contents"},
      {"new file in a read-only directory", 0555, nullptr, 0, false, nullptr},
  };
  int n = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const auto sub = dir / std::to_string(n++);
    std::filesystem::create_directory(sub);
    const auto target = sub / "shelf.bks";
    if (c.old) {
      writeFile(target, c.old);
      ::chmod(target.c_str(), c.fileMode);
      kvt::test::giveToPlainUser(target);
    }
    kvt::test::giveToPlainUser(sub);
    ::chmod(sub.c_str(), c.dirMode);

    kvt::test::AsPlainUser plain(sub);
    if (!plain.active())
      GTEST_SKIP() << plain.whyNot();
    const bool done = replaceFileContents(target, "new");
    const unsigned long error = lastError();
    plain.end();

    EXPECT_EQ(done, c.replaced);
    EXPECT_EQ(error, c.replaced ? 0u : KVT_ERROR_ACCESS_DENIED);
    if (c.after) {
      EXPECT_EQ(readFile(target), c.after);
      EXPECT_EQ(modeOf(target), c.fileMode);
      EXPECT_EQ(namesIn(sub), std::vector<std::string>{"shelf.bks"});
    } else {
      EXPECT_TRUE(namesIn(sub).empty());
    }
  }
}

TEST(AtomicFile, WritingInPlaceReportsEveryFailure)
{
  TempDir dir;
  kvt::test::openForPlainUser(dir.path());
  const kvt::ostest::PlainUserStateHome state;
  const auto journals = state.journals();
  const auto target = dir / "catalog.cat";
  writeFile(target, "old");
  ::chmod(target.c_str(), 0644);
  kvt::test::giveToPlainUser(target);
  ::chmod(dir.path().c_str(), 0555);

  const int code = kvt::ostest::runInChild([&] {
    kvt::test::AsPlainUser plain(dir.path());
    if (!plain.active())
      return 3;
    {
      // Bytes the file system refuses: the commit fails.
      AtomicFile file(target);
      if (!file.open() || !file.inPlace())
        return 4;
      ::signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{4096, 4096};
      ::setrlimit(RLIMIT_FSIZE, &limit);
      (void)file.write(std::string(100000, 'n'));
      if (file.commit() || lastError() != KVT_ERROR_DISK_FULL)
        return 5;
      // The old contents are back.
      if (readFile(target) != "old")
        return 6;
    }
    {
      // Dropped part way: the old contents are back.
      AtomicFile file(target);
      if (!file.open() || !file.inPlace() || !file.write("partly"))
        return 7;
      if (readFile(target) != "partly")
        return 8;
    }
    if (readFile(target) != "old")
      return 9;
    {
      // Committed: the new contents, and nothing kept aside.
      AtomicFile file(target);
      if (!file.open() || !file.inPlace() || !file.write("new") || !file.commit(IfExists::Replace, AtomicFile::Sync::No))
        return 10;
      if (readFile(target) != "new")
        return 11;
      if (!std::filesystem::is_empty(journals))
        return 12;
    }
    return 0;
  });
  if (code == 3)
    GTEST_SKIP() << "the checks cannot run as a user without privileges";
  EXPECT_EQ(code, 0);
  ::chmod(dir.path().c_str(), 0755);
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"catalog.cat"});
}

// A temporary whose lock is free is swept only when its name says that its
// maker is gone: through another mount of a share every lock looks free,
// and a writer's temporary is unlocked between its close and its rename.
TEST(AtomicFile, TheSweepTakesOnlyTemporariesWhoseMakerIsGone)
{
  TempDir dir;
  // The maker tag of a writer killed part way, read from the name it left.
  // A machine id given: a machine of this host name with that id.
  auto leftBy = [&](const std::string &host, const std::string &machineId = std::string()) {
    const auto own = dir / ("writer-" + host + machineId);
    std::filesystem::create_directory(own);
    const int code = kvt::ostest::runInChild([&] {
      if (!host.empty() && !kvt::test::becomeAnotherMachine(host))
        return 2;
      if (!machineId.empty() && !kvt::test::takeAnotherMachineId(machineId, dir / "machine-id"))
        return 2;
      AtomicFile file(own / "catalog.cat");
      ::_exit(file.open() ? 0 : 1);
    });
    const auto left = namesIn(own);
    std::filesystem::remove_all(own);
    if (code != 0 || left.size() != 1)
      return std::string();
    return left[0].substr(left[0].rfind(".kvt-") + 5 + 9);
  };
  const std::string endedHere = leftBy("");
  ASSERT_FALSE(endedHere.empty());
  const bool otherMachines = kvt::test::canPlayAnotherMachine();
  const std::string endedElsewhere = otherMachines ? leftBy("machine-b") : std::string();
  std::string otherBoot = makerTag();
  otherBoot.replace(9, 8, "00000000");

  struct Row {
    const char *name;
    std::string tag;
    bool swept;
  };
  std::vector<Row> rows{
      {"a writer of this machine that ended", endedHere, true},
      {"a live writer between its close and its rename", makerTag(), false},
      {"a writer of this host before it was started again", otherBoot, true},
  };
  if (otherMachines)
    rows.push_back({"a writer of another machine, ended or not", endedElsewhere, false});
  if (kvt::test::canTakeAnotherMachineId()) {
    const std::string sameName = leftBy("", "0123456789abcdef0123456789abcdef");
    ASSERT_FALSE(sameName.empty());
    rows.push_back({"a writer of another machine of this host name, ended or not", sameName, false});
  }
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    const auto name = ".catalog.cat.kvt-abcd1234-" + row.tag;
    ASSERT_TRUE(prim::isTemporaryName(name));
    writeFile(dir / name, "part");
    prim::removeStaleTemporaries(dir.path());
    EXPECT_EQ(std::filesystem::exists(dir / name), !row.swept);
    std::filesystem::remove(dir / name);
  }
  if (!otherMachines)
    GTEST_SKIP() << "no UTS namespace may be made here: another machine's temporary was not tried";
}

// Temporaries of writers that were killed go with the next process's first
// write into their directory; one that a live writer holds stays.
TEST(AtomicFile, NextWriterRemovesTemporariesNoLiveWriterHolds)
{
  TempDir dir;
  const auto target = dir / "catalog.cat";
  writeFile(target, "old");
  writeFile(dir / ".catalog.cat.kvt-abcd1234", "left by a killed writer");
  writeFile(dir / ".catalog.cat.kvt-zzzz9999", "left by another");
  writeFile(dir / ".other.cat.kvt-abcd1234", "another file's");
  writeFile(dir / ".catalog.cat.kvt-short", "not ours");

  AtomicFile live(target);
  ASSERT_TRUE(live.open());
  ASSERT_TRUE(live.write("live"));
  const auto names = namesIn(dir.path());
  EXPECT_EQ(names.size(), 3u) << "the three left by killed writers are gone";
  EXPECT_TRUE(std::filesystem::exists(dir / ".catalog.cat.kvt-short"));

  // A writer of another process leaves the live one's temporary alone.
  EXPECT_EQ(kvt::ostest::runInChild([&] { return replaceFileContents(target, "second") ? 0 : 1; }), 0);
  EXPECT_EQ(namesIn(dir.path()), names);
  ASSERT_TRUE(live.commit());
  EXPECT_EQ(readFile(target), "live");
}

// A temporary of this process's that cannot go when its writer is done
// with it (a share that lost its server for a while; here an immutable
// file) goes at the process's next write into its directory, a file or a
// directory with its files; a write elsewhere and a forked child's write
// there leave it.
TEST(AtomicFile, OwnTemporaryThatCouldNotGoIsRemovedByTheNextWriteThere)
{
  for (const bool directory : {false, true}) {
    SCOPED_TRACE(directory ? "a directory" : "a file");
    TempDir dir;
    std::filesystem::create_directories(dir / "elsewhere");
    const auto temp = prim::temporaryNameFor(dir / "catalog.cat");
    const auto stuckFile = directory ? temp / "holder" : temp;
    if (directory) std::filesystem::create_directories(temp);
    writeFile(stuckFile, "left");
    {
      kvt::test::ImmutableFile stuck(stuckFile);
      if (!stuck.made()) GTEST_SKIP() << "no immutable file may be made here";
      EXPECT_NE(prim::removeOwnTemporary(temp), 0);
    }
    ASSERT_TRUE(std::filesystem::exists(stuckFile));
    EXPECT_EQ(kvt::ostest::runInChild([&] {
      prim::sweepTemporariesOnce(dir.path().native());
      return std::filesystem::exists(stuckFile) ? 0 : 1;
    }), 0);
    prim::sweepTemporariesOnce((dir / "elsewhere").native());
    EXPECT_TRUE(std::filesystem::exists(stuckFile));
    EXPECT_TRUE(replaceFileContents(dir / "other.cat", "written"));
    EXPECT_FALSE(std::filesystem::exists(temp));
  }
}

// A directory on a new mount is swept again, though the mount before it
// showed the same device, inode and birth time (a bind mount of one
// directory does, as a remounted share without birth times does).
TEST(AtomicFile, ANewMountOfASweptDirectoryIsSweptAgain)
{
  TempDir dir;
  const auto source = dir / "share";
  const auto mounted = dir / "mounted";
  std::filesystem::create_directories(source);
  std::filesystem::create_directories(mounted);
  std::filesystem::create_directories(dir / "elsewhere");
  writeFile(source / "catalog.cat", "old");
  const std::string leftover = ".catalog.cat.kvt-abcd1234";
  // The mounts live in the child's own mount namespace and go with it.
  const int code = kvt::ostest::runInChild([&] {
    if (!kvt::ostest::inOwnMountNamespace() ||
        ::mount(source.c_str(), mounted.c_str(), nullptr, MS_BIND, nullptr) != 0)
      return 77;
    prim::sweepTemporariesOnce(mounted.native());
    if (::umount2(mounted.c_str(), 0) != 0 || ::mount(source.c_str(), mounted.c_str(), nullptr, MS_BIND, nullptr) != 0)
      return 3;
    writeFile(mounted / leftover, "left by a killed copy");
    // A write elsewhere in between, as a process does between two jobs.
    prim::sweepTemporariesOnce((dir / "elsewhere").native());
    prim::sweepTemporariesOnce(mounted.native());
    return std::filesystem::exists(mounted / leftover) ? 1 : 0;
  });
  if (code == 77)
    GTEST_SKIP() << "no mount namespace or bind mount may be made here";
  EXPECT_EQ(code, 0) << "1: the temporary stayed; 3: the second mount failed";
  EXPECT_FALSE(std::filesystem::exists(source / leftover));
}

// A file system mounted over a directory the thread asked about shows in
// the directory's device, without a question about another directory in
// between: the refusals remembered for the old file system are not the
// new one's.
TEST(FilePrimitives, ANewMountShowsInTheDeviceOfItsDirectory)
{
  TempDir dir;
  const auto mounted = dir / "mounted";
  std::filesystem::create_directories(mounted);
  // The mounts live in the child's own mount namespace and go with it.
  const int code = kvt::ostest::runInChild([&] {
    if (!kvt::ostest::inOwnMountNamespace() ||
        ::mount("first", mounted.c_str(), "tmpfs", 0, "size=1m") != 0)
      return 77;
    struct stat first{};
    if (::stat(mounted.c_str(), &first) != 0 || prim::deviceOfDirectory(mounted.native()) != first.st_dev)
      return 2;
    if (::mount("second", mounted.c_str(), "tmpfs", 0, "size=1m") != 0)
      return 3;
    struct stat second{};
    if (::stat(mounted.c_str(), &second) != 0 || second.st_dev == first.st_dev)
      return 3;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kvt::test::eventDeadlineMs);
    while (prim::deviceOfDirectory(mounted.native()) != second.st_dev) {
      if (std::chrono::steady_clock::now() >= deadline)
        return 1;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return 0;
  });
  if (code == 77)
    GTEST_SKIP() << "no mount namespace or tmpfs mount may be made here";
  EXPECT_EQ(code, 0) << "1: the old device stayed; 2: the first answer was wrong; 3: the second mount failed";
}

// A descriptor's /proc path names another directory once its number is
// reused: the device asked for it is the one it holds now.
TEST(FilePrimitives, TheDeviceOfADescriptorsPathIsAskedAgainWhenItsNumberIsReused)
{
  TempDir dir;
  struct stat here{};
  struct stat proc{};
  ASSERT_EQ(::stat(dir.path().c_str(), &here), 0);
  ASSERT_EQ(::stat("/proc", &proc), 0);
  ASSERT_NE(here.st_dev, proc.st_dev);
  const int fd = ::open(dir.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const std::string through = "/proc/self/fd/" + std::to_string(fd);
  EXPECT_EQ(prim::deviceOfDirectory(through), here.st_dev);
  const int other = ::open("/proc", O_PATH | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(other, 0);
  ASSERT_EQ(::dup3(other, fd, O_CLOEXEC), fd);
  ::close(other);
  EXPECT_EQ(prim::deviceOfDirectory(through), proc.st_dev);
  ::close(fd);
}

// A forked child is a process of its own: a directory its parent swept is
// swept again by the child's first write there.
TEST(AtomicFile, AForkedChildSweepsADirectoryItsParentSwept)
{
  TempDir dir;
  std::filesystem::create_directories(dir / "elsewhere");
  writeFile(dir / "catalog.cat", "old");
  const std::string leftover = ".catalog.cat.kvt-abcd1234";
  prim::sweepTemporariesOnce(dir.path().native());
  writeFile(dir / leftover, "left by a killed copy");
  const int code = kvt::ostest::runInChild([&] {
    // A write elsewhere first, as a child's first job may make.
    prim::sweepTemporariesOnce((dir / "elsewhere").native());
    prim::sweepTemporariesOnce(dir.path().native());
    return std::filesystem::exists(dir / leftover) ? 1 : 0;
  });
  EXPECT_EQ(code, 0) << "the child took its parent's sweep for its own";
}

// The number of an unmounted file system is given to the next one: what was
// learned of the old one (a refusal whose fallback may not hold on the
// new one, such as lock files made by rename) is not the new one's.
TEST(FilePrimitives, ARefusalIsForgottenWhenItsFileSystemIsUnmounted)
{
  TempDir dir;
  const auto first = dir / "first";
  const auto second = dir / "second";
  std::filesystem::create_directories(first);
  std::filesystem::create_directories(second);
  const int code = kvt::ostest::runInChild([&] {
    if (!kvt::ostest::inOwnMountNamespace() ||
        ::mount("first", first.c_str(), "tmpfs", 0, "size=1m") != 0)
      return 77;
    const dev_t old = prim::deviceOfDirectory(first.native());
    prim::noteRefused(old, prim::Refused::ExclusiveCreate);
    if (!prim::isRefused(old, prim::Refused::ExclusiveCreate))
      return 2;
    if (::umount(first.c_str()) != 0 || ::mount("second", second.c_str(), "tmpfs", 0, "size=1m") != 0)
      return 3;
    if (prim::deviceOfDirectory(second.native()) != old)
      return 78;
    return prim::isRefused(old, prim::Refused::ExclusiveCreate) ? 1 : 0;
  });
  if (code == 77)
    GTEST_SKIP() << "no mount namespace or tmpfs mount may be made here";
  if (code == 78)
    GTEST_SKIP() << "the second file system was not given the first one's number";
  EXPECT_EQ(code, 0) << "1: the old file system's refusal was kept; 2: not noted; 3: the remount failed";
}

// Temporaries of every name the suite made, old and new, beside a user's
// files that look like them: the sweep takes only those whose maker is gone
// and, for the bare process-id names, only beside their target.
TEST(AtomicFile, TheSweepKnowsEveryNameTheSuiteMadeAndNoLookAlike)
{
  TempDir dir;
  writeFile(dir / "book.boo", "installed");
  const pid_t dead = ::fork();
  ASSERT_GE(dead, 0);
  if (dead == 0)
    ::_exit(0);
  ASSERT_EQ(::waitpid(dead, nullptr, 0), dead);
  const std::string gone = std::to_string(dead);
  const std::string live = std::to_string(::getpid());
  std::string otherBoot = makerTag();
  otherBoot.replace(9, 8, "00000000");

  enum class Make { File, Directory, LockedFile };
  struct Row {
    std::string name;
    Make make;
    bool swept;
  };
  const Row rows[] = {
      {".book.boo." + gone + "-0", Make::File, true},
      {".book.boo." + gone + "-17", Make::File, true},
      {".book.boo." + live + "-0", Make::File, false},
      {".book.boo." + gone + "-0", Make::LockedFile, false},
      {".book.boo." + gone + "-0", Make::Directory, false},
      {".gone.boo." + gone + "-0", Make::File, false},  // no target beside it
      {".notes.2024-1", Make::File, false},
      {".notes." + gone + "-1", Make::File, false},
      {".book.boo.0" + gone + "-1", Make::File, false},
      {".book.boo." + gone + "-01", Make::File, false},
      {".book.boo." + gone + "-", Make::File, false},
      {".book.boo.-1", Make::File, false},
      {".book.boo." + gone + "-1.bak", Make::File, false},
      {".book.boo.+" + gone + "-1", Make::File, false},
      {".book.boo." + gone + "x-1", Make::File, false},
      {"book.boo." + gone + "-1", Make::File, false},
      {".book.boo.kvt-abcd1234", Make::File, true},
      {".book.boo.kvt-abcd1234-" + otherBoot, Make::File, true},
      {".book.boo.kvt-abcd1234-" + makerTag(), Make::File, false},
      {".book.boo.kvt-abcd1234-" + otherBoot, Make::Directory, true},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    const auto path = dir / row.name;
    UniqueFd held;
    if (row.make == Make::Directory) {
      ASSERT_TRUE(std::filesystem::create_directory(path));
      writeFile(path / "part", "part");
    } else {
      writeFile(path, "part");
    }
    if (row.make == Make::LockedFile) {
      held = UniqueFd(::open(path.c_str(), O_RDWR | O_CLOEXEC));
      ASSERT_EQ(prim::lockTemporary(held.get()), 0);
    }
    prim::removeStaleTemporaries(dir.path());
    EXPECT_EQ(std::filesystem::exists(path), !row.swept);
    std::filesystem::remove_all(path);
  }
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"book.boo"});
}

TEST(Files, CopyOntoAReadOnlyTargetOrIntoAReadOnlyDirectory)
{
  TempDir dir;
  kvt::test::openForPlainUser(dir.path());
  const kvt::ostest::PlainUserStateHome state;
  const auto ro = dir / "ro";
  std::filesystem::create_directory(ro);
  writeFile(dir / "source", "copied contents");
  ::chmod((dir / "source").c_str(), 0644);
  writeFile(dir / "locked", "locked");
  ::chmod((dir / "locked").c_str(), 0444);
  writeFile(ro / "open", "old contents that are longer");
  // Written in place (the directory takes no new file): only a file that
  // no other user may write.
  ::chmod((ro / "open").c_str(), 0640);
  for (const auto &path : {dir.path(), dir / "locked", ro / "open"})
    kvt::test::giveToPlainUser(path);
  ::chmod(ro.c_str(), 0555);

  kvt::test::AsPlainUser plain(dir.path());
  if (!plain.active())
    GTEST_SKIP() << plain.whyNot();
  const bool lockedCopied = copyFile(dir / "source", dir / "locked", IfExists::Replace);
  const unsigned long lockedError = lastError();
  const bool openCopied = copyFile(dir / "source", ro / "open", IfExists::Replace);
  plain.end();

  EXPECT_FALSE(lockedCopied);
  EXPECT_EQ(lockedError, KVT_ERROR_ACCESS_DENIED);
  EXPECT_EQ(readFile(dir / "locked"), "locked");
  EXPECT_TRUE(openCopied);
  EXPECT_EQ(readFile(ro / "open"), "copied contents");
  EXPECT_EQ(modeOf(ro / "open"), 0640u);
  EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"locked", "ro", "source"}));
}

// A copy written in place takes its source's times in the directory its
// write reached: strace fails every call that names the target by its
// path (or through a descriptor of it) to set times, and none is made; the
// target has the source's write time. Before, the times were set by the
// target's path again, through whatever its name led to by then.
TEST(Files, ACopyInPlaceSetsItsTimesWithoutTheTargetsPath)
{
  if (kvt::test::straceProgram().empty()) GTEST_SKIP() << "strace is not installed: no failure can be injected";
  if (::geteuid() != 0) GTEST_SKIP() << "a directory that takes no new file needs a plain user's copy (run as root)";
  TempDir dir;
  kvt::test::openForPlainUser(dir.path());
  {
    // The child copies as the plain user, who may not reach a private
    // temporary directory's parents.
    const kvt::ostest::PlainUserStateHome state;
    kvt::test::AsPlainUser probe(dir.path());
    if (!probe.active()) GTEST_SKIP() << probe.whyNot();
  }
  const auto ro = dir / "ro";
  std::filesystem::create_directory(ro);
  writeFile(dir / "source", "copied contents");
  ::chmod((dir / "source").c_str(), 0644);
  const timespec old[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "source").c_str(), old, 0), 0);
  writeFile(ro / "open", "old contents that are longer");
  ::chmod((ro / "open").c_str(), 0640);
  kvt::test::giveToPlainUser(ro / "open");
  ::chmod(ro.c_str(), 0555);
  const auto run = kvt::test::runSelfWithInjectedError("Files.CopyInPlaceChild", {"KVT_INPLACE_DIR=" + dir.path().string()},
                                                       ro / "open", "utimensat,utime,utimes,futimesat", "ENOENT",
                                                       dir / "strace.txt");
  ASSERT_EQ(run.exitCode, 0) << "the child's copy failed (-1: it did not end)\n" << run.trace;
  EXPECT_FALSE(run.injected) << run.trace;
  EXPECT_EQ(readFile(ro / "open"), "copied contents");
  struct stat st{};
  ASSERT_EQ(::stat((ro / "open").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, old[1].tv_sec);
  ::chmod(ro.c_str(), 0755);
}

// The child side of the test above: the plain user's copy onto ro/open.
TEST(Files, CopyInPlaceChild)
{
  const char *base = std::getenv("KVT_INPLACE_DIR");
  if (!base) GTEST_SKIP() << "run by ACopyInPlaceSetsItsTimesWithoutTheTargetsPath";
  const std::filesystem::path dir(base);
  const kvt::ostest::PlainUserStateHome state;
  kvt::test::AsPlainUser plain(dir);
  ASSERT_TRUE(plain.active()) << plain.whyNot();
  ASSERT_TRUE(copyFile(dir / "source", dir / "ro" / "open", IfExists::Replace)) << lastErrorText();
}

TEST(Files, TransferCopyLandsWholeOrNotAtAll)
{
  TempDir dir;
  kvt::test::openForPlainUser(dir.path());
  writeFile(dir / "src", "new data");
  writeFile(dir / "elsewhere", "outside");
  std::filesystem::create_directory(dir / "to");
  kvt::test::giveToPlainUser(dir / "to");

  struct {
    const char *name;
    std::function<void(const std::filesystem::path &target)> prepare;
    mode_t dirMode;
    bool copied;
    unsigned long error;
    const char *after;  // the target's contents afterwards; null: none
  } cases[] = {
      {"new target", [](const auto &) {}, 0755, true, 0, "new data"},
      {"replaces a writable target", [](const auto &t) { writeFile(t, "old"); kvt::test::giveToPlainUser(t); },
       0755, true, 0, "new data"},
      {"keeps a read-only target",
       [](const auto &t) { writeFile(t, "old"); ::chmod(t.c_str(), 0444); kvt::test::giveToPlainUser(t); }, 0755,
       false, KVT_ERROR_ACCESS_DENIED, "old"},
      {"a directory that takes no file is no read-only target",
       [](const auto &t) { writeFile(t, "old"); kvt::test::giveToPlainUser(t); }, 0555, false,
       KVT_ERROR_ACCESS_DENIED, "old"},
      {"a symbolic link is replaced, not written through",
       [&](const auto &t) { std::filesystem::create_symlink(dir / "elsewhere", t); }, 0755, true, 0, "new data"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    ::chmod((dir / "to").c_str(), 0755);
    std::filesystem::remove(dir / "to" / "file");
    c.prepare(dir / "to" / "file");
    ::chmod((dir / "to").c_str(), c.dirMode);
    kvt::test::AsPlainUser plain(dir.path());
    if (!plain.active())
      GTEST_SKIP() << plain.whyNot();
    std::uint64_t bytes = 99;
    const bool done = copyFileForTransfer(dir / "src", dir / "to" / "file", &bytes);
    const unsigned long error = lastError();
    plain.end();
    ::chmod((dir / "to").c_str(), 0755);
    EXPECT_EQ(done, c.copied);
    if (!done) {
      EXPECT_EQ(error, c.error);
    }
    EXPECT_EQ(readFile(dir / "to" / "file"), c.after);
    EXPECT_FALSE(std::filesystem::is_symlink(dir / "to" / "file") && c.copied);
    EXPECT_EQ(namesIn(dir / "to"), std::vector<std::string>{"file"});
    if (done) {
      EXPECT_EQ(bytes, 8u);
    }
  }
  EXPECT_EQ(readFile(dir / "elsewhere"), "outside");
}

// A newly installed file gets the mode of a new file, whatever the
// medium's mode; one that replaces a file keeps that file's mode.
TEST(Files, TransferCopyGivesTheModeOfANewFile)
{
  TempDir dir;
  writeFile(dir / "src", "data");
  const struct {
    mode_t source;
    mode_t umask;
    bool replaces;  // a target of mode 0600 is there before
    mode_t target;
  } cases[] = {
      {0600, 022, false, 0644}, {0400, 022, false, 0644}, {0755, 022, false, 0644},
      {0644, 022, true, 0600},  {0644, 077, false, 0600}, {0666, 002, false, 0664},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.source) + " umask " + std::to_string(c.umask));
    std::filesystem::remove(dir / "target");
    if (c.replaces) {
      writeFile(dir / "target", "old");
      ::chmod((dir / "target").c_str(), 0600);
    }
    ::chmod((dir / "src").c_str(), c.source);
    const mode_t saved = ::umask(c.umask);
    const bool done = copyFileForTransfer(dir / "src", dir / "target");
    ::umask(saved);
    ASSERT_TRUE(done);
    EXPECT_EQ(modeOf(dir / "target"), c.target);
    EXPECT_EQ(readFile(dir / "target"), "data");
  }
}

// Byte for byte, with the source's last write time, whatever the size:
// an empty source, one that one call copies, one past a read buffer.
TEST(Files, TransferCopyIsExactAndKeepsTheTime)
{
  TempDir dir;
  for (const std::size_t size : {std::size_t{0}, std::size_t{64}, std::size_t{300000}}) {
    SCOPED_TRACE(size);
    std::string data(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
      data[i] = static_cast<char>('a' + i % 23);
    writeFile(dir / "src", data);
    const timespec times[2] = {{1500000000, 0}, {1600000000, 123456789}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "src").c_str(), times, 0), 0);
    std::filesystem::remove(dir / "target");
    std::uint64_t bytes = 99;
    ASSERT_TRUE(copyFileForTransfer(dir / "src", dir / "target", &bytes)) << lastError();
    EXPECT_EQ(bytes, size);
    EXPECT_EQ(readFile(dir / "target"), data);
    struct stat st{};
    ASSERT_EQ(::stat((dir / "target").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 1600000000);
    EXPECT_EQ(st.st_mtim.tv_nsec, 123456789);
  }
}

TEST(Files, TransferCopyOfASourceThatGrowsLeavesNothing)
{
  TempDir dir;
  // A pipe-like source is refused; a file that changes size while it is
  // read ends short of or beyond its size: /proc files report size 0 and
  // deliver more.
  writeFile(dir / "target", "old");
  EXPECT_FALSE(copyFileForTransfer("/proc/self/status", dir / "target"));
  EXPECT_EQ(lastError(), KVT_ERROR_HANDLE_EOF);
  EXPECT_EQ(readFile(dir / "target"), "old");
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"target"});
  EXPECT_FALSE(copyFileForTransfer(dir / "missing", dir / "target"));
  EXPECT_EQ(lastError(), KVT_ERROR_FILE_NOT_FOUND);
}

// Until it lands a transfer copy has no name: a copy dropped, or a process
// killed before the copy landed, leaves nothing; an existing target is
// replaced whole.
TEST(Files, TransferCopyHasNoNameUntilItLands)
{
  TempDir dir;
  writeFile(dir / "src", "new data");
  std::filesystem::create_directory(dir / "to");
  writeFile(dir / "to" / "old", "old");
  const std::vector<std::string> before{"old"};

  TransferCopy copy;
  ASSERT_TRUE(copy.prepare(dir / "src", dir / "to" / "new"));
  EXPECT_TRUE(copy.isUnnamed()) << "this file system makes unnamed files";
  EXPECT_EQ(namesIn(dir / "to"), before);
  ASSERT_TRUE(copy.land());
  EXPECT_EQ(readFile(dir / "to" / "new"), "new data");
  EXPECT_FALSE(copy.isPrepared());

  ASSERT_TRUE(copy.prepare(dir / "src", dir / "to" / "old"));
  EXPECT_EQ(readFile(dir / "to" / "old"), "old");
  ASSERT_TRUE(copy.land());
  EXPECT_EQ(readFile(dir / "to" / "old"), "new data");
  EXPECT_EQ(namesIn(dir / "to"), (std::vector<std::string>{"new", "old"}));

  std::filesystem::remove(dir / "to" / "new");
  writeFile(dir / "to" / "old", "old");
  {
    TransferCopy dropped;
    ASSERT_TRUE(dropped.prepare(dir / "src", dir / "to" / "dropped"));
    TransferCopy discarded;
    ASSERT_TRUE(discarded.prepare(dir / "src", dir / "to" / "old"));
    discarded.discard();
    EXPECT_FALSE(discarded.land());
  }
  const int killed = kvt::ostest::runInChild([&] {
    TransferCopy copy;
    if (copy.prepare(dir / "src", dir / "to" / "killed"))
      ::raise(SIGKILL);
    return 1;
  });
  EXPECT_EQ(killed, -1);
  EXPECT_EQ(namesIn(dir / "to"), before);
  EXPECT_EQ(readFile(dir / "to" / "old"), "old");
}

// Copies prepared on a thread that keeps its directories (as the copying
// threads do) land on another thread after that keeping has ended: each
// holds its directory. The target's name is looked at only by the landing:
// a name taken meanwhile is replaced when writable and kept when
// read-only. A group-writable directory's rule reaches every copy.
TEST(TransferCopy, CopiesPreparedInAKeptDirectoryLandAfterTheKeepingEnds)
{
  TempDir dir;
  writeFile(dir / "src", "new data");
  std::filesystem::create_directory(dir / "to");
  ASSERT_EQ(::chmod((dir / "to").c_str(), 0775), 0);
  std::vector<TransferCopy> copies(4);
  std::thread([&] {
    const KeptDirectories kept;
    for (std::size_t k = 0; k < copies.size(); ++k)
      ASSERT_TRUE(copies[k].prepare(dir / "src", dir / "to" / ("f" + std::to_string(k)))) << lastErrorText();
  }).join();
  writeFile(dir / "to" / "f1", "taken");
  writeFile(dir / "to" / "f2", "read-only");
  ASSERT_EQ(::chmod((dir / "to" / "f2").c_str(), 0444), 0);
  const bool root = ::geteuid() == 0;
  for (std::size_t k = 0; k < copies.size(); ++k) {
    SCOPED_TRACE("f" + std::to_string(k));
    if (k == 2 && !root) {
      EXPECT_FALSE(copies[k].land());
      EXPECT_EQ(lastError(), KVT_ERROR_ACCESS_DENIED);
      EXPECT_EQ(readFile(dir / "to" / "f2"), "read-only");
      continue;
    }
    ASSERT_TRUE(copies[k].land()) << lastErrorText();
    EXPECT_EQ(readFile(dir / "to" / ("f" + std::to_string(k))), "new data");
    struct stat st{};
    ASSERT_EQ(::stat((dir / "to" / ("f" + std::to_string(k))).c_str(), &st), 0);
    if (k != 1 && k != 2) {
      EXPECT_NE(st.st_mode & S_IWGRP, 0u) << std::oct << st.st_mode;
    }
  }
  EXPECT_EQ(namesIn(dir / "to"), (std::vector<std::string>{"f0", "f1", "f2", "f3"}));
}

// Copies made ahead land in the taker's order; those not taken leave
// nothing once cleared, whether done, running or not begun.
// A long piece of work starts the write-back of what it wrote while it goes
// on (by files, or by bytes), one at a time; the sync at its end is still
// the one that counts, one per file system, and it leaves no thread.
TEST(Files, FileSystemSyncsWriteBackEarlyAndStillSyncEachFileSystemAtTheEnd)
{
  using Syncs = prim::FileSystemSyncs;
  TempDir dir;
  writeFile(dir / "a", "data");
  Syncs syncs;
  const std::uint64_t started = Syncs::writeBacksStarted();
  const std::uint64_t synced = prim::fileSystemSyncCount();
  for (std::uint64_t i = 1; i < Syncs::writeBackFiles; ++i)
    syncs.add(dir.path(), 64);
  EXPECT_EQ(Syncs::writeBacksStarted(), started) << "fewer files than a write-back waits for";
  syncs.add(dir.path(), 64);
  EXPECT_EQ(Syncs::writeBacksStarted(), started + 1);
  ASSERT_TRUE(syncs.syncAll());
  EXPECT_EQ(prim::fileSystemSyncCount(), synced + 1) << "early write-backs are not the sync that tells";

  // Bytes start one too; the counts begin again after each sync.
  syncs.add(dir.path(), Syncs::writeBackBytes - 1);
  EXPECT_EQ(Syncs::writeBacksStarted(), started + 1);
  syncs.add(dir.path(), 1);
  EXPECT_EQ(Syncs::writeBacksStarted(), started + 2);
  ASSERT_TRUE(syncs.syncAll());
  EXPECT_EQ(prim::fileSystemSyncCount(), synced + 2);
  EXPECT_TRUE(syncs.empty());
}

TEST(Files, CopiesAheadLandWhenTakenAndLeaveNothingWhenCleared)
{
  TempDir dir;
  std::filesystem::create_directory(dir / "to");
  std::vector<CopyAhead::Item> items;
  for (std::uintptr_t key = 1; key <= 6; ++key) {
    writeFile(dir / ("src" + std::to_string(key)), "data " + std::to_string(key));
    items.push_back({key, dir / ("src" + std::to_string(key)), dir / "to" / ("f" + std::to_string(key)), {}});
  }
  items.push_back({7, dir / "missing", dir / "to" / "f7", {}});
  CopyAhead ahead(2);
  ahead.add(items);
  for (std::uintptr_t key : {2, 1}) {
    auto copy = ahead.take(key);
    if (copy && copy->isPrepared())
      ASSERT_TRUE(copy->land());
    else  // not begun, or failed: the taker copies
      ASSERT_TRUE(copyFileForTransfer(dir / ("src" + std::to_string(key)), dir / "to" / ("f" + std::to_string(key))));
  }
  const auto failed = ahead.take(7);
  EXPECT_FALSE(failed && failed->isPrepared());
  EXPECT_FALSE(ahead.take(2).has_value());
  EXPECT_FALSE(ahead.take(99).has_value());
  EXPECT_EQ(ahead.queued(), 4u);
  ahead.clear();
  EXPECT_EQ(ahead.queued(), 0u);
  EXPECT_FALSE(ahead.take(3).has_value());
  EXPECT_EQ(namesIn(dir / "to"), (std::vector<std::string>{"f1", "f2"}));
  EXPECT_EQ(readFile(dir / "to" / "f2"), "data 2");
}

// A copy located on the copying thread: once its locate has run, taking
// it gives the copy prepared where the locate said, or unprepared when the
// locate found nothing; a copy dropped before it began is never located.
TEST(Files, CopiesAheadAreLocatedOnTheCopyingThread)
{
  TempDir dir;
  std::filesystem::create_directory(dir / "to");
  writeFile(dir / "src", "located");
  std::atomic<int> located{0};
  const auto locateAs = [&](std::string name, bool found) {
    return [&located, found, src = dir / "src", dst = dir / "to" / name](const std::filesystem::path *&from,
                                                                          const std::filesystem::path *&to) {
      from = &src;
      to = &dst;
      ++located;
      return found;
    };
  };
  {
    CopyAhead ahead(1);
    ahead.add({{1, {}, {}, locateAs("found", true)}, {2, {}, {}, locateAs("refused", false)}});
    ASSERT_TRUE(kvt::ostest::waitFor([&] { return located.load() == 2; }));
    auto found = ahead.take(1);
    auto refused = ahead.take(2);
    ASSERT_TRUE(found.has_value());
    ASSERT_TRUE(refused.has_value());
    ASSERT_TRUE(found->isPrepared());
    EXPECT_EQ(found->target(), (dir / "to" / "found").string());
    ASSERT_TRUE(found->land());
    EXPECT_FALSE(refused->isPrepared());
  }
  {
    CopyAhead ahead(1);
    ahead.add({{3, {}, {}, locateAs("late", true)}});
    ahead.clear();
  }
  EXPECT_LE(located.load(), 3);
  EXPECT_EQ(namesIn(dir / "to"), (std::vector<std::string>{"found"}));
  EXPECT_EQ(readFile(dir / "to" / "found"), "located");
}

// What a locate holds (the paths it made) is freed on the copying thread
// that made it, once the copy is made: freed on the taker's thread, each
// block would wait for the copying thread's allocator.
TEST(Files, WhatACopyAheadsLocateHoldsIsFreedWhereItWasMade)
{
  TempDir dir;
  std::filesystem::create_directory(dir / "to");
  writeFile(dir / "src", "held");
  std::atomic<std::thread::id> locatedOn{}, freedOn{};
  struct Probe {
    std::atomic<std::thread::id> *freedOn = nullptr;
    ~Probe()
    {
      if (freedOn)
        *freedOn = std::this_thread::get_id();
    }
  };
  // Made in place: a temporary Probe would report its own end here.
  auto probe = std::make_shared<Probe>();
  probe->freedOn = &freedOn;
  // The one copy of the locate is the queue's: a braced list would keep
  // another until add returns, which the copying thread may outrun.
  std::vector<CopyAhead::Item> items;
  items.push_back({1, {}, {},
                   [&locatedOn, probe = std::move(probe), src = dir / "src", dst = dir / "to" / "f"](
                       const std::filesystem::path *&from, const std::filesystem::path *&to) {
                     from = &src;
                     to = &dst;
                     locatedOn = std::this_thread::get_id();
                     return true;
                   }});
  CopyAhead ahead(1);
  ahead.add(std::move(items));
  // Taken only once the copying thread has made the copy: a taker that
  // came first might make it itself.
  ASSERT_TRUE(kvt::ostest::waitFor([&] { return freedOn.load() != std::thread::id(); }));
  auto copy = ahead.take(1);
  ASSERT_TRUE(copy && copy->isPrepared());
  EXPECT_EQ(freedOn.load(), locatedOn.load());
  EXPECT_NE(freedOn.load(), std::this_thread::get_id());
  ASSERT_TRUE(copy->land());
  EXPECT_EQ(readFile(dir / "to" / "f"), "held");
}

// While the copy taken is being prepared on a copying thread that does not
// get on, the taker prepares the small copies not begun itself rather than
// wait; a large one is left to the copying thread.
TEST(Files, TheTakerOfACopyInTheMakingPreparesTheNextSmallCopiesItself)
{
  TempDir dir;
  std::filesystem::create_directory(dir / "to");
  writeFile(dir / "src", "ahead");
  std::mutex mutex;
  std::map<int, std::thread::id> locatedOn;
  const auto locateAs = [&](int key) {
    return [&, key, src = dir / "src", dst = dir / "to" / ("f" + std::to_string(key))](
               const std::filesystem::path *&from, const std::filesystem::path *&to) {
      from = &src;
      to = &dst;
      std::lock_guard lock(mutex);
      locatedOn[key] = std::this_thread::get_id();
      return true;
    };
  };
  std::atomic<bool> firstRunning{false};
  // The first copy gets on only once the two after it are located.
  auto slowFirst = [&, src = dir / "src", dst = dir / "to" / "f1"](const std::filesystem::path *&from,
                                                                   const std::filesystem::path *&to) {
    from = &src;
    to = &dst;
    firstRunning = true;
    kvt::ostest::waitFor([&] {
      std::lock_guard lock(mutex);
      return locatedOn.count(2) + locatedOn.count(3) == 2;
    });
    return true;
  };
  CopyAhead ahead(1);
  ahead.add({{1, {}, {}, slowFirst}});
  ASSERT_TRUE(kvt::ostest::waitFor([&] { return firstRunning.load(); }));
  ahead.add({{2, {}, {}, locateAs(2)},
             {4, {}, {}, locateAs(4), CopyAhead::smallCopyBytes + 1},
             {3, {}, {}, locateAs(3), CopyAhead::smallCopyBytes}});
  for (std::uintptr_t key : {1, 2, 3}) {
    auto copy = ahead.take(key);
    ASSERT_TRUE(copy && copy->isPrepared()) << key;
    ASSERT_TRUE(copy->land());
  }
  ASSERT_TRUE(kvt::ostest::waitFor([&] {
    std::lock_guard lock(mutex);
    return locatedOn.count(4) != 0;
  }));
  auto large = ahead.take(4);
  ASSERT_TRUE(large && large->isPrepared());
  ASSERT_TRUE(large->land());
  std::lock_guard lock(mutex);
  EXPECT_EQ(locatedOn[2], std::this_thread::get_id());
  EXPECT_EQ(locatedOn[3], std::this_thread::get_id());
  EXPECT_NE(locatedOn[4], std::this_thread::get_id());
  EXPECT_EQ(namesIn(dir / "to"), (std::vector<std::string>{"f1", "f2", "f3", "f4"}));
}

TEST(AtomicFile, TransferModeReplacesALinkAndNeverWritesInPlace)
{
  TempDir dir;
  kvt::test::openForPlainUser(dir.path());
  writeFile(dir / "elsewhere", "outside");
  std::filesystem::create_directory(dir / "to");
  kvt::test::giveToPlainUser(dir / "to");
  std::filesystem::create_symlink(dir / "elsewhere", dir / "to" / "link");
  {
    AtomicFile file(dir / "to" / "link", AtomicFile::Mode::Transfer);
    ASSERT_TRUE(file.open());
    ASSERT_TRUE(file.write("fetched"));
    ASSERT_TRUE(file.commit());
  }
  EXPECT_FALSE(std::filesystem::is_symlink(dir / "to" / "link"));
  EXPECT_EQ(readFile(dir / "to" / "link"), "fetched");
  EXPECT_EQ(readFile(dir / "elsewhere"), "outside");

  writeFile(dir / "to" / "file", "old");
  kvt::test::giveToPlainUser(dir / "to" / "file");
  ::chmod((dir / "to").c_str(), 0555);
  kvt::test::AsPlainUser plain(dir.path());
  if (!plain.active())
    GTEST_SKIP() << plain.whyNot();
  AtomicFile file(dir / "to" / "file", AtomicFile::Mode::Transfer);
  const bool opened = file.open();
  const unsigned long error = lastError();
  plain.end();
  ::chmod((dir / "to").c_str(), 0755);
  EXPECT_FALSE(opened);
  EXPECT_EQ(error, KVT_ERROR_ACCESS_DENIED);
  EXPECT_EQ(readFile(dir / "to" / "file"), "old");
}

// A staging directory is filled, then takes its target's place with the
// target's group and mode; one whose maker died (its lock gone) is removed
// with its files by the next writer into that directory, and a live one is
// left alone.
TEST(StagingDirectory, TakesTheTargetsPlaceAndADeadMakersOneIsSwept)
{
  TempDir dir;
  const std::filesystem::path target = dir.path() / "cache";
  ASSERT_EQ(::mkdir(target.c_str(), 0750), 0);
  {
    StagingDirectory staging;
    ASSERT_TRUE(staging.create(target));
    EXPECT_EQ(staging.path().parent_path(), dir.path());
    EXPECT_TRUE(kvt::os::prim::isTemporaryName(staging.path().filename().string()));
    writeFile(staging.path() / "A.BKS", "a");
    ASSERT_TRUE(staging.takeTargetName());
  }
  EXPECT_EQ(readFile(target / "A.BKS"), "a");
  struct stat st{};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0750u);

  // Onto a target that holds something: refused, and the staging goes
  // with its files when discarded.
  {
    StagingDirectory staging;
    ASSERT_TRUE(staging.create(target));
    writeFile(staging.path() / "B.BKS", "b");
    EXPECT_FALSE(staging.takeTargetName());
    EXPECT_TRUE(std::filesystem::exists(staging.path() / "B.BKS"));
  }
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);

  // A maker killed with its staging full; a live one beside it.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    StagingDirectory staging;
    if (!staging.create(target))
      std::_Exit(1);
    writeFile(staging.path() / "C.BKS", "c");
    (void)!::write(ready[1], "x", 1);
    for (;;)
      ::pause();
  }
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ::close(ready[0]);
  ::close(ready[1]);
  StagingDirectory live;
  ASSERT_TRUE(live.create(target));
  writeFile(live.path() / "D.BKS", "d");
  ::kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 3);
  kvt::os::prim::removeStaleTemporaries(dir.path());
  std::vector<std::string> left;
  for (const auto &entry : std::filesystem::directory_iterator(dir.path()))
    left.push_back(entry.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{live.path().filename().string(), "cache"}));
  EXPECT_EQ(readFile(live.path() / "D.BKS"), "d");
}

// The process's own directory for fixed names in a temporary place: one per
// place while it lasts, private, and made again when the place was.
TEST(StagingDirectory, TheProcesssRewriteDirectoryIsPrivateAndFollowsItsPlace)
{
  TempDir dir;
  const auto place = dir / "temp";
  std::filesystem::create_directory(place);
  const auto first = processRewriteDirectory(place);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->parent_path(), place);
  EXPECT_TRUE(prim::isTemporaryName(first->filename().string()));
  EXPECT_EQ(modeOf(*first), 0700u);
  EXPECT_EQ(processRewriteDirectory(place), first);

  // A live one's is kept by a sweep of its place.
  prim::removeStaleTemporaries(place);
  EXPECT_TRUE(std::filesystem::is_directory(*first));

  std::filesystem::remove_all(place);
  std::filesystem::create_directory(place);
  const auto again = processRewriteDirectory(place);
  ASSERT_TRUE(again);
  EXPECT_TRUE(std::filesystem::is_directory(*again));
  EXPECT_FALSE(processRewriteDirectory(""));
}

// A medium's books may carry the sticky bit for a reason of their own (a
// directory made with chmod -R 1777): the mark of a write in place is no
// mark there. Every copy road installs them, the owner's and another
// user's alike, and a reader of the suite's own files is told the cause
// and the remedy of a refusal rather than an empty error.
TEST(Files, BooksThatCarryTheStickyBitAreCopiedByEveryRoad)
{
  TempDir dir;
  kvt::test::openForPlainUser(dir.path());
  const std::filesystem::path medium = dir / "medium";
  std::filesystem::create_directory(medium);
  ::chmod(medium.c_str(), 01777);
  writeFile(medium / "mine.boo", "my book");
  writeFile(medium / "theirs.boo", "their book");
  ::chmod((medium / "mine.boo").c_str(), 01644);
  ::chmod((medium / "theirs.boo").c_str(), 01644);
  // As root the reader is the plain user; "theirs" stays root's.
  kvt::test::giveToPlainUser(medium / "mine.boo");
  const std::filesystem::path books = dir / "books";
  std::filesystem::create_directory(books);
  kvt::test::giveToPlainUser(books);
  kvt::ostest::PlainUserStateHome state;
  kvt::test::AsPlainUser plain(dir.path());
  if (!plain.active())
    GTEST_SKIP() << plain.whyNot();
  const bool another = ::geteuid() == 0;
  for (const char *book : {"mine.boo", "theirs.boo"}) {
    SCOPED_TRACE(book);
    const std::string text = readFile(medium / book);
    EXPECT_TRUE(copyFile(medium / book, books / book, IfExists::Replace)) << lastError() << " " << lastErrorText();
    EXPECT_EQ(readFile(books / book), text);
    std::filesystem::remove(books / book);
    EXPECT_TRUE(copyFileForTransfer(medium / book, books / book)) << lastError();
    EXPECT_EQ(readFile(books / book), text);
    struct stat status{};
    const UniqueFd fd(openCopySource(medium / book, status));
    EXPECT_TRUE(fd.isValid());
  }
  // Read as one of the suite's own files, a marked file that no journal
  // of the reader's puts back is refused, with the cause and what clears
  // it.
  for (const char *book : {"mine.boo", "theirs.boo"}) {
    SCOPED_TRACE(book);
    if (!another && std::string(book) == "theirs.boo")
      continue;
    std::string text, reason;
    EXPECT_FALSE(readTextFile(medium / book, TextLimits{4096, 4096}, text, &reason));
    EXPECT_EQ(lastError(), KVT_ERROR_SHARING_VIOLATION);
    EXPECT_NE(reason.find("sticky bit"), std::string::npos) << reason;
    EXPECT_NE(reason.find("chmod -t"), std::string::npos) << reason;
    EXPECT_EQ(lastErrorText(), reason);
  }
}

// A file system that refuses unnamed files (as network clients do) is asked
// once: the copies after the first make a named temporary at once, with no
// refused call per file.
TEST(TransferCopy, AnUnnamedFileRefusedOnceIsNotAskedForAgain)
{
  if (kvt::test::straceProgram().empty()) GTEST_SKIP() << "strace is not installed: no refusal can be injected";
  TempDir dir;
  std::filesystem::create_directories(dir / "out");
  // Every open in the directory is relative to its descriptor, so strace
  // matches them all: only the third, the first file's unnamed create
  // (after the two opens of the sweep's listing of the directory), is
  // refused.
  const auto run = kvt::test::runSelfWithInjectedFault(
      "TransferCopy.RefusedUnnamedFilesChild", {"KVT_REFUSED_DIR=" + dir.path().string()}, dir / "out", "openat",
      "error=EOPNOTSUPP:when=3", dir / "strace.txt", kvt::test::eventDeadlineMs);
  ASSERT_TRUE(run.injected) << run.trace;
  ASSERT_EQ(run.exitCode, 0) << "the child's copies failed (-1: it did not end)\n" << run.trace;
  std::size_t asked = 0;
  for (std::size_t at = run.trace.find("O_TMPFILE"); at != std::string::npos; at = run.trace.find("O_TMPFILE", at + 1))
    ++asked;
  EXPECT_EQ(asked, 1u) << run.trace;
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(readFile(dir / "out" / ("BOOK" + std::to_string(i) + ".BOO")), "book " + std::to_string(i));
}

// A file system that refuses copy_file_range from another one (a FUSE
// client answers EXDEV) is asked once: the later copies onto it read and
// write at once, by the transfer copy and by the plain copy alike.
TEST(TransferCopy, ACopyRangeRefusedOnceIsNotAskedForAgain)
{
  if (kvt::test::straceProgram().empty()) GTEST_SKIP() << "strace is not installed: no refusal can be injected";
  for (const char *copy : {"transfer", "plain"}) {
    SCOPED_TRACE(copy);
    TempDir dir;
    std::filesystem::create_directories(dir / "out");
    const auto run = kvt::test::runSelfWithInjectedError(
        "TransferCopy.RefusedCopyRangeChild",
        {"KVT_REFUSED_DIR=" + dir.path().string(), std::string("KVT_REFUSED_COPY=") + copy}, "/memfd:book",
        "copy_file_range", "EXDEV", dir / "strace.txt");
    ASSERT_TRUE(run.injected) << run.trace;
    ASSERT_EQ(run.exitCode, 0) << "the child's copies failed (-1: it did not end)\n" << run.trace;
    std::size_t asked = 0;
    for (std::size_t at = run.trace.find("copy_file_range("); at != std::string::npos;
         at = run.trace.find("copy_file_range(", at + 1))
      ++asked;
    EXPECT_EQ(asked, 1u) << run.trace;
    for (int i = 0; i < 5; ++i)
      EXPECT_EQ(readFile(dir / "out" / ("BOOK" + std::to_string(i) + ".BOO")), "book " + std::to_string(i));
  }
}

// The child side of the test above: five copies from files of another file
// system (memory files) into out, whose copy_file_range calls strace refuses,
// by the copy KVT_REFUSED_COPY names.
TEST(TransferCopy, RefusedCopyRangeChild)
{
  const char *base = std::getenv("KVT_REFUSED_DIR");
  const char *copy = std::getenv("KVT_REFUSED_COPY");
  if (!base || !copy) GTEST_SKIP() << "run by ACopyRangeRefusedOnceIsNotAskedForAgain";
  const std::filesystem::path dir(base);
  const bool transfer = std::string(copy) == "transfer";
  for (int i = 0; i < 5; ++i) {
    const UniqueFd source(::memfd_create("book", MFD_CLOEXEC));
    ASSERT_TRUE(source.isValid());
    const std::string text = "book " + std::to_string(i);
    ASSERT_EQ(::write(source.get(), text.data(), text.size()), static_cast<ssize_t>(text.size()));
    const std::filesystem::path from = "/proc/self/fd/" + std::to_string(source.get());
    const std::filesystem::path to = dir / "out" / ("BOOK" + std::to_string(i) + ".BOO");
    ASSERT_TRUE(transfer ? copyFileForTransfer(from, to) : copyFile(from, to, IfExists::Replace)) << lastErrno();
  }
}

// The child side of the test above: five copies into out, whose openat
// calls strace refuses.
TEST(TransferCopy, RefusedUnnamedFilesChild)
{
  const char *base = std::getenv("KVT_REFUSED_DIR");
  if (!base) GTEST_SKIP() << "run by AnUnnamedFileRefusedOnceIsNotAskedForAgain";
  const std::filesystem::path dir(base);
  for (int i = 0; i < 5; ++i) {
    const auto source = dir / ("source" + std::to_string(i));
    writeFile(source, "book " + std::to_string(i));
    ASSERT_TRUE(copyFileForTransfer(source, dir / "out" / ("BOOK" + std::to_string(i) + ".BOO"))) << lastErrno();
  }
}
