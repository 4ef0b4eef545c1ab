/*
 * Tests the file helpers on real files in temporary directories: existence, copying, moving,
 * renaming, removing, dates and lock files. Many helpers return 1 or 0 and leave the reason in the
 * last error of the thread, so the tests read that before calling another helper; getFileDate and
 * fileUnLock return 0 for success instead. The directory tests look at both sides after a failure,
 * to see what was kept. Some lock tests need root or a machine id and are skipped without them.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <climits>
#include <filesystem>
#include <thread>

#include "foundation/filehelpers.h"
#include "foundation/workfilesmove.h"
#include "platform/os/processstamp.h"
#include "platform/os/lockfile.h"
#include "platform/os/oserror.h"
#include "platform/os/username.h"
#include "support/plainuser.h"
#include "support/teamusers.h"
#include "tempdir.h"

namespace fs = std::filesystem;

namespace {

void makeReadOnly(const std::string &path) { ::chmod(path.c_str(), 0444); }
// Looks at the owner's permission bit and does not try to open the file, because root could write
// to a read-only file as well. A missing file counts as not writable.
bool isWritable(const std::string &path)
{
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && (st.st_mode & S_IWUSR);
}
// Sets both times to a whole second, so that a test can work out the exact date to expect.
void setMtime(const std::string &path, time_t seconds)
{
  const timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

TEST(FileHelpers, ExistenceAndDirectoryCreation)
{
  TempDir dir;
  writeFile(dir / "file", "x");

  struct Case {
    const char *what;
    int result;
    unsigned long error;
  };
  // The helper is called while the arguments are evaluated, so its last error is already set when
  // this body reads it.
  const auto check = [](const Case &c, int result) {
    EXPECT_EQ(result, c.result) << c.what;
    EXPECT_EQ(twdGetLastError(), c.error) << c.what;
  };
  check({"file exists", 1, 0}, doesFileExist(dir / "file"));
  check({"file missing", 0, ENOENT}, doesFileExist(dir / "none"));
  // The second argument says whether a missing directory is to be made: 0 only tests, 1 creates it
  // with its parents.
  check({"directory with trailing separators", 1, 0}, doesDirectoryExist(dir / "//", 0));
  check({"directory missing", 0, KVT_ERROR_PATH_NOT_FOUND}, doesDirectoryExist(dir / "none", 0));
  check({"a file is no directory", 0, KVT_ERROR_DIRECTORY}, doesDirectoryExist(dir / "file", 0));
  // A test that fails otherwise cannot tell: nothing is made, the errno stays.
  fs::create_symlink(dir.path() / "loop", dir.path() / "loop");
  check({"a link loop cannot be told", 0, ELOOP}, doesDirectoryExist(dir / "loop", 1));
  EXPECT_TRUE(fs::is_symlink(dir.path() / "loop"));
  check({"created with its parents", 1, 0}, doesDirectoryExist(dir / "a/b/c/", 1));
  EXPECT_TRUE(fs::is_directory(dir.path() / "a/b/c"));
  check({"create nested", 1, 0}, createDirectory(dir / "x/y/z"));
  EXPECT_TRUE(fs::is_directory(dir.path() / "x/y/z"));
  // A directory that is already there counts as created. A file of that name gives EEXIST, and a
  // file further up the path gives ENOTDIR.
  check({"create existing", 1, 0}, createDirectory(dir / "x/y"));
  check({"a file in the way", 0, EEXIST}, createDirectory(dir / "file"));
  check({"below a file", 0, ENOTDIR}, createDirectory(dir / "file/sub"));
}

TEST(FileHelpers, CopyFile)
{
  TempDir dir;
  const std::string src = dir / "src.fil", dst = dir / "dst.fil";
  writeFile(src, "new");
  // A date long past: the copy can have the same one only if the date was copied too, not because
  // both files were written at the same moment.
  setMtime(src, 1000000000);
  makeReadOnly(src);

  EXPECT_EQ(copyFile(src, dst, 0), 1);
  EXPECT_EQ(twdGetLastError(), 0u);
  EXPECT_EQ(readFile(dst), "new");
  EXPECT_TRUE(isWritable(dst)) << "the copy of a read-only file is writable";
  FILETIME a, b;
  getFileDate(src, &a);
  getFileDate(dst, &b);
  EXPECT_EQ(a.dwLowDateTime, b.dwLowDateTime);
  EXPECT_EQ(a.dwHighDateTime, b.dwHighDateTime);

  writeFile(dst, "old");
  // With 1 as the third argument an existing target is kept and the call still returns 1. Only the
  // last error tells the caller that nothing was copied. With 0, as below, the target is
  // overwritten.
  EXPECT_EQ(copyFile(src, dst, 1), 1) << "an existing target counts as done";
  EXPECT_EQ(twdGetLastError(), KVT_ERROR_FILE_EXISTS);
  EXPECT_EQ(readFile(dst), "old");
  EXPECT_EQ(copyFile(src, dst, 0), 1);
  EXPECT_EQ(readFile(dst), "new");

  EXPECT_EQ(copyFile(dir / "none", dir / "t", 1), 0);
  EXPECT_EQ(twdGetLastError(), KVT_ERROR_FILE_NOT_FOUND);
  // A refused copy counts only when the target is there.
  fs::create_directory(dir.path() / "adir");
  EXPECT_EQ(copyFile(dir / "adir", dir / "t", 1), 0);
  EXPECT_EQ(twdGetLastError(), KVT_ERROR_ACCESS_DENIED);
  EXPECT_FALSE(fs::exists(dir.path() / "t"));
}

TEST(FileHelpers, MoveFileRemovesTheSourceOnlyWhenTheTargetIsThere)
{
  TempDir dir;
  writeFile(dir / "a", "A");
  EXPECT_EQ(moveFile(dir / "a", dir / "b", 0), 1);
  EXPECT_FALSE(fs::exists(dir.path() / "a"));
  EXPECT_EQ(readFile(dir / "b"), "A");

  // Onto itself: the file stays.
  EXPECT_EQ(moveFile(dir / "b", dir / "b", 1), 1);
  EXPECT_EQ(readFile(dir / "b"), "A");

  // Refused (a directory cannot be copied) and no target: the source stays.
  fs::create_directory(dir.path() / "d");
  EXPECT_EQ(moveFile(dir / "d", dir / "e", 1), 0);
  EXPECT_TRUE(fs::is_directory(dir.path() / "d"));

  // An existing target with the flag: kept, and the source is dropped.
  writeFile(dir / "c", "C");
  // After this the text "C" exists nowhere, so a caller that sets the flag must be able to do
  // without the source.
  EXPECT_EQ(moveFile(dir / "c", dir / "b", 1), 1);
  EXPECT_EQ(readFile(dir / "b"), "A");
  EXPECT_FALSE(fs::exists(dir.path() / "c"));
}

TEST(FileHelpers, RenameAndRemove)
{
  TempDir dir;
  writeFile(dir / "old", "1");
  writeFile(dir / "taken", "2");
  // Unlike the system's rename(), which replaces an existing target without a word, renameFile
  // refuses and leaves both files alone.
  EXPECT_EQ(renameFile(dir / "old", dir / "taken"), 0);
  EXPECT_EQ(twdGetLastError(), static_cast<unsigned long>(EEXIST));
  EXPECT_EQ(readFile(dir / "taken"), "2");
  EXPECT_EQ(renameFile(dir / "old", dir / "new"), 1);
  EXPECT_EQ(twdGetLastError(), 0u);
  EXPECT_EQ(readFile(dir / "new"), "1");

  EXPECT_EQ(removeFile(dir / "new"), 1);
  EXPECT_FALSE(fs::exists(dir.path() / "new"));
  EXPECT_EQ(removeFile(dir / "new"), 0);
  EXPECT_EQ(twdGetLastError(), static_cast<unsigned long>(ENOENT));
  makeReadOnly(dir / "taken");
  // The system would allow this, because deleting a file takes write permission on its directory,
  // not on the file. The helper itself protects read-only files.
  EXPECT_EQ(removeFile(dir / "taken"), 0);
  EXPECT_EQ(twdGetLastError(), static_cast<unsigned long>(EACCES));
  EXPECT_TRUE(fs::exists(dir.path() / "taken"));
}

TEST(FileHelpers, MoveDirectoryTakesRepositoryFilesOnly)
{
  TempDir dir;
  const fs::path src = dir.path() / "src";
  // The names mix upper and lower case, and both kinds are taken. C.TXT is not a repository file:
  // it stays behind, and so does src.
  fs::create_directories(src / "S");
  writeFile((src / "A.FIL").string(), "a");
  writeFile((src / "b.cat").string(), "b");
  writeFile((src / "C.TXT").string(), "c");
  writeFile((src / "S/D.BKS").string(), "d");

  // The source may end in a slash, and the missing parent "dst" is made on the way.
  EXPECT_EQ(moveDirectory(src.string() + "/", dir / "dst/new", 0), 1);
  EXPECT_EQ(readFile(dir / "dst/new/A.FIL"), "a");
  EXPECT_EQ(readFile(dir / "dst/new/b.cat"), "b");
  EXPECT_EQ(readFile(dir / "dst/new/S/D.BKS"), "d");
  EXPECT_FALSE(fs::exists(dir.path() / "dst/new/C.TXT"));
  EXPECT_TRUE(fs::exists(src / "C.TXT"));
  EXPECT_FALSE(fs::exists(src / "A.FIL"));
  EXPECT_FALSE(fs::exists(src / "S")) << "the emptied sub-directory is removed";

  // A target that cannot be made: 0 and nothing copied.
  writeFile(dir / "plain", "");
  EXPECT_EQ(copyDirectory(dir / "dst/new", dir / "plain/sub", 0), 0);
}

TEST(FileHelpers, MoveDirectoryThatCannotTakeEveryFileTouchesNothing)
{
  TempDir dir;
  const fs::path src = dir.path() / "src";
  const fs::path dst = dir.path() / "dst";
  fs::create_directories(src / "S");
  fs::create_directories(dst);
  writeFile((src / "A.FIL").string(), "a");
  // The two files named b.cat differ in content, which shows whether the target was overwritten
  // before the move gave up.
  writeFile((src / "b.cat").string(), "new b");
  writeFile((src / "S/D.BKS").string(), "d");
  writeFile((dst / "b.cat").string(), "old b");
  writeFile((dst / "S").string(), "a file where the folder must go");

  std::vector<std::string> notMoved;
  // The result is 1 although nothing was moved, so a caller has to look at the list as well. The
  // single blocked file S/D.BKS also holds back A.FIL and b.cat, which could have gone.
  EXPECT_EQ(copyOrMoveDirectory(src.string(), dst.string(), 0, 0, &notMoved), 1);
  EXPECT_EQ(notMoved, std::vector<std::string>{"S/D.BKS"});
  // The source is whole, the target as it was.
  EXPECT_EQ(readFile(src / "A.FIL"), "a");
  EXPECT_EQ(readFile(src / "b.cat"), "new b");
  EXPECT_EQ(readFile(src / "S/D.BKS"), "d");
  EXPECT_FALSE(fs::exists(dst / "A.FIL"));
  EXPECT_EQ(readFile(dst / "b.cat"), "old b");
  // The two entries are b.cat and the file S that the test put there.
  EXPECT_EQ(std::distance(fs::directory_iterator(dst), fs::directory_iterator()), 2) << "no temporaries left";

  // Once the way is free, everything moves.
  fs::remove(dst / "S");
  // The same list is passed again with one name still in it, so the call has to empty it first.
  EXPECT_EQ(copyOrMoveDirectory(src.string(), dst.string(), 0, 0, &notMoved), 1);
  EXPECT_TRUE(notMoved.empty());
  EXPECT_EQ(readFile(dst / "b.cat"), "new b");
  EXPECT_EQ(readFile(dst / "S/D.BKS"), "d");
  EXPECT_FALSE(fs::exists(src / "A.FIL"));
  EXPECT_FALSE(fs::exists(src / "S"));
}

// A copy tries every file and names each that it could not write, with the
// reason; the others arrive.
TEST(FileHelpers, CopyDirectoryNamesEveryFileItCouldNotCopy)
{
  TempDir dir;
  const fs::path src = dir.path() / "src";
  const fs::path dst = dir.path() / "dst";
  fs::create_directories(src / "S");
  // The first of two obstacles: a directory stands where the file b.cat must be written. The
  // second is the file S, which stands where a folder must go.
  fs::create_directories(dst / "b.cat");
  writeFile((src / "A.FIL").string(), "a");
  writeFile((src / "b.cat").string(), "b");
  writeFile((src / "S/D.BKS").string(), "d");
  writeFile((dst / "S").string(), "a file where the folder must go");

  std::vector<std::string> failed;
  EXPECT_EQ(copyDirectory(src.string(), dst.string(), 0, &failed), 0);
  // The order in which a directory is read is not fixed. After sorting, "S/" comes before "b.cat",
  // since capitals come first in byte order.
  std::sort(failed.begin(), failed.end());
  ASSERT_EQ(failed.size(), 2u);
  // A folder that cannot be made is named once, with a slash at its end, and the file S/D.BKS
  // inside it is not listed.
  EXPECT_EQ(failed[0], "S/ (" + std::string(std::strerror(EEXIST)) + ")");
  // The reason given for b.cat is left open: the text in the brackets must only not be empty.
  EXPECT_EQ(failed[1].rfind("b.cat (", 0), 0u) << failed[1];
  EXPECT_GT(failed[1].size(), std::string("b.cat ()").size()) << failed[1];
  EXPECT_EQ(readFile(dst / "A.FIL"), "a");
  EXPECT_TRUE(fs::is_directory(dst / "b.cat"));

  fs::remove(dst / "b.cat");
  fs::remove(dst / "S");
  EXPECT_EQ(copyDirectory(src.string(), dst.string(), 0, &failed), 1);
  EXPECT_TRUE(failed.empty());
  EXPECT_EQ(readFile(dst / "S/D.BKS"), "d");
}

TEST(FileHelpers, CopyDirectoryIntoItsOwnSubDirectoryEnds)
{
  TempDir dir;
  fs::create_directories(dir.path() / "w");
  writeFile(dir / "w/R.FIL", "r");
  // The target lies inside the source. If the copy went into its own output, it would find
  // "shared" again at each level and go on making "shared/shared".
  EXPECT_EQ(copyDirectory(dir / "w", dir / "w/shared", 0), 1);
  EXPECT_EQ(readFile(dir / "w/shared/R.FIL"), "r");
  EXPECT_FALSE(fs::exists(dir.path() / "w/shared/shared"));
}

TEST(FileHelpers, RemoveDirectory)
{
  TempDir dir;
  EXPECT_EQ(removeDirectory(dir / "none", 0), 1) << "nothing to remove";

  fs::create_directories(dir.path() / "t/sub");
  writeFile(dir / "t/a", "");
  writeFile(dir / "t/sub/b", "");
  // Without the flag a directory that has contents is refused, and nothing in it is deleted.
  EXPECT_EQ(removeDirectory(dir / "t", 0), 0);
  EXPECT_TRUE(fs::exists(dir.path() / "t/a"));

  writeFile(dir / "t/ro", "");
  makeReadOnly(dir / "t/ro");
  // One file that cannot go does not stop the rest: "a" and "sub" are removed, "ro" stays, and the
  // result and the last error report the failure.
  EXPECT_EQ(removeDirectory(dir / "t", 1), 0);
  EXPECT_EQ(twdGetLastError(), static_cast<unsigned long>(EACCES));
  EXPECT_TRUE(fs::exists(dir.path() / "t/ro"));
  EXPECT_FALSE(fs::exists(dir.path() / "t/a"));
  EXPECT_FALSE(fs::exists(dir.path() / "t/sub"));

  ::chmod((dir / "t/ro").c_str(), 0644);
  // A link to a directory outside is removed, what it points to is not.
  fs::create_directories(dir.path() / "outside");
  writeFile(dir / "outside/keep", "k");
  fs::create_directory_symlink(dir.path() / "outside", dir.path() / "t/link");
  EXPECT_EQ(removeDirectory(dir / "t/", 1), 1);
  EXPECT_EQ(twdGetLastError(), 0u);
  EXPECT_FALSE(fs::exists(dir.path() / "t"));
  EXPECT_EQ(readFile(dir / "outside/keep"), "k");

  // The empty text and the root are refused even with the flag that takes the contents along.
  EXPECT_EQ(removeDirectory("", 1), 0);
  EXPECT_EQ(removeDirectory("/", 1), 0);
}

TEST(FileHelpers, SizesAndDates)
{
  TempDir dir;
  writeFile(dir / "f", std::string(1234, 'x'));

  // 1970-01-01 00:00:10 UTC in 100-ns units since 1601.
  setMtime(dir / "f", 10);
  FILETIME t;
  EXPECT_EQ(getFileDate(dir / "f", &t), 0u);
  // Ten seconds are 100000000 units, so the sum is 116444736100000000. FILETIME holds it as two
  // halves of 32 bits, which are compared one by one.
  const std::uint64_t expected = 116444736000000000ull + 10ull * 10000000ull;
  EXPECT_EQ(t.dwLowDateTime, static_cast<std::uint32_t>(expected));
  EXPECT_EQ(t.dwHighDateTime, static_cast<std::uint32_t>(expected >> 32));

  struct Case {
    std::uint64_t stored;
    int result;
  };
  // The result has the sign of the stored date minus the file's date: a stored date one unit
  // earlier gives -1, one unit later gives 1. Even a difference of 100 ns counts.
  const Case cases[] = {{expected - 1, -1}, {expected, 0}, {expected + 1, 1}};
  for (const auto &c : cases) {
    const FILETIME stored{static_cast<std::uint32_t>(c.stored), static_cast<std::uint32_t>(c.stored >> 32)};
    EXPECT_EQ(compareFileDates(dir / "f", &stored), c.result);
    EXPECT_EQ(twdGetLastError(), 0u);
  }
  EXPECT_EQ(getFileDate(dir / "none", &t), KVT_ERROR_FILE_NOT_FOUND);
  // A failed call sets the date to zero, so the value read before is not taken for this file's.
  EXPECT_EQ(t.dwLowDateTime | t.dwHighDateTime, 0u);
  // 2 lies outside the range of -1 to 1 and means that there was no date to compare.
  EXPECT_EQ(compareFileDates(dir / "none", &t), 2);
  EXPECT_EQ(twdGetLastError(), KVT_ERROR_FILE_NOT_FOUND);
}

TEST(FileHelpers, LockFiles)
{
  TempDir dir;
  const std::string path = dir / "Repository.lok";
  // The lock belongs to the object and not to the process, so two objects in one test can compete
  // like two programs.
  kvt::os::LockFile first, second;
  EXPECT_EQ(fileLock(path, first), 1);
  EXPECT_EQ(fileLock(path, second), 0);
  // Giving up a lock that is not held leaves the holder's file alone.
  EXPECT_NE(fileUnLock(path, second), 0u);
  EXPECT_TRUE(fs::exists(path));
  EXPECT_EQ(fileUnLock(path, first), 0u);
  EXPECT_FALSE(fs::exists(path));
  EXPECT_EQ(fileLock(path, second), 1);
  EXPECT_EQ(fileUnLock(path, second), 0u);

  // A lock file that nobody holds is a leftover and is taken over.
  writeFile(path, "");
  kvt::os::LockFile third;
  EXPECT_EQ(fileLock(path, third), 1);
  EXPECT_EQ(fileUnLock(path, third), 0u);
}

// A refused lock says why: who holds it and since when, or why it could
// not be made, and for a user outside the directory's group, the group.
TEST(FileHelpers, ALockRefusalNamesTheHolderOrTheDirectorysGroup)
{
  TempDir dir;
  const std::string path = dir / "Repository.lok";
  kvt::os::LockFile held, other;
  ASSERT_EQ(fileLock(path, held), 1);
  EXPECT_EQ(fileLock(path, other), 0);
  EXPECT_TRUE(lastLockRefusal().held);
  // The text goes on with a time, which the test cannot know, so only the part up to "since " is
  // compared; rfind with position 0 tests for a prefix.
  const std::string holder =
      path + " is held by " + kvt::os::userName(::geteuid()) + " on " + kvt::os::thisProcess().host + " since ";
  EXPECT_EQ(lastLockRefusal().text.str().rfind(holder, 0), 0u) << lastLockRefusal().text;
  // Gives the same words from the lock file alone, without trying to take the lock.
  EXPECT_EQ(lockHolderText(path).str().rfind(holder, 0), 0u);
  EXPECT_EQ(fileUnLock(path, held), 0u);

  // The team's directory: root's, of a group the plain user is not in.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as a plain user";
  const fs::path team = dir / "team";
  fs::create_directory(team);
  kvt::test::openForPlainUser(dir.path());
  ASSERT_EQ(::chown(team.c_str(), ::geteuid(), kvt::test::kTeamGroup), 0);
  // The group may write here but others may only read and enter, so a user outside the group
  // cannot create the lock file. The leading 2 makes new files take the directory's group.
  ASSERT_EQ(::chmod(team.c_str(), 02775), 0);
  kvt::test::AsPlainUser plain(dir.path());
  if (!plain.active()) GTEST_SKIP() << plain.whyNot();
  kvt::os::LockFile refused;
  EXPECT_EQ(fileLock((team / "Repository.lok").string(), refused), 0);
  // Only the attempt to lock is made as the plain user; the checks come after it has ended.
  plain.end();
  // Nobody holds this lock: the refusal is about creating the file, so the text gives the
  // directory and its group and no holder.
  EXPECT_FALSE(lastLockRefusal().held);
  EXPECT_NE(lastLockRefusal().text.str().find("could not be created in " + team.string() + ": "), std::string::npos)
      << lastLockRefusal().text;
  EXPECT_NE(lastLockRefusal().text.str().find("The directory belongs to group " + kvt::test::teamGroupName() +
                                              ", which you are not a member of."),
            std::string::npos)
      << lastLockRefusal().text;
}

// The holder named in a lock's refusal: a machine of this host name is
// told apart by its machine id (a cloned image shares even that, and is
// named so); a lock directory whose holder is still being written is
// being taken, named by what it names so far, never by its owner.
TEST(FileHelpers, ALockHolderOfThisHostNameIsToldApartAndOneBeingTakenIsNamedSo)
{
  const kvt::os::ProcessStamp self = kvt::os::thisProcess();
  if (self.machine.empty()) GTEST_SKIP() << "this machine has no machine id";
  kvt::os::ProcessStamp other = self;
  other.user = "user2";
  // Takes the second id if this machine happens to have the first, so that the stamp always
  // differs from its own.
  other.machine = self.machine == "0123456789abcdef0123456789abcdef" ? "fedcba9876543210fedcba9876543210"
                                                                     : "0123456789abcdef0123456789abcdef";
  // Host name and machine id are the same and only the boot differs, which is enough to be
  // reported as another machine.
  kvt::os::ProcessStamp clone = self;
  clone.user = "user2";
  clone.boot = "another-boot";
  // The holder text is either the content of the lock file itself or, with asDirectory, that of a
  // file named "holder" inside a lock directory.
  struct Row {
    const char *name;
    bool asDirectory;
    std::string holder, expected;
  };
  // The texts show only the first eight characters of a machine id. In the half written holder the
  // last line "ui" is cut off and ignored, while the complete lines for host and user are used.
  const Row rows[] = {
      {"another machine of this host name", false, kvt::os::stampText(other),
       " is held by user2 on " + self.host + " (machine id " + other.machine.substr(0, 8) + ") since "},
      {"a clone of this machine", false, kvt::os::stampText(clone),
       " is held by user2 on " + self.host + " (another machine with this machine's id " +
           self.machine.substr(0, 8) + ") since "},
      {"a lock directory whose holder is half written", true, "host=machine-b\nuser=user2\nui",
       " is being taken by another process of user2 on machine-b; try again in a moment."},
      {"a lock directory without a holder yet", true, "", " is being taken by another process; try again in a moment."},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    // Each row needs a fresh directory, because the same lock name is a file in some rows and a
    // directory in others.
    TempDir dir;
    const fs::path path = dir / "Team 1.lok";
    if (row.asDirectory) {
      fs::create_directory(path);
      // With no text there is no holder file at all, which is the state just after the lock
      // directory is made.
      if (!row.holder.empty()) writeFile(path / "holder", row.holder);
    } else {
      writeFile(path, row.holder);
    }
    const std::string text = lockHolderText(path.string()).str();
    EXPECT_EQ(text.rfind(path.string() + row.expected, 0), 0u) << text;
  }
}

TEST(FileHelpers, LastErrorIsPerThread)
{
  twdSetLastError(42);
  // Starts at 1, so that the 0 expected below can only come from the new thread, which does not
  // inherit the 42.
  unsigned long seen = 1;
  std::thread([&] {
    seen = twdGetLastError();
    // Sets an error in the worker, which must not replace the 42 of this thread.
    doesFileExist("/no/such/file");
  }).join();
  EXPECT_EQ(seen, 0u);
  EXPECT_EQ(twdGetLastError(), 42u);
}

}  // namespace
