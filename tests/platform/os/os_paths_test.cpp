/*
 * Checks how names are joined to a base, how a path is found whatever its case, and where the
 * configuration, data, download and temporary directories are placed. Most tests run a table
 * through one loop, and a refused join or failed lookup has to give an empty result along with the
 * matching lastError(). The directory tests change the environment through ScopedEnv and build the
 * folders they need in a TempDir, so the outcome depends on what each test set up. Both temporary
 * directory functions are called twice, because a repeated call has to give the same path.
 */
#include "platform/os/oserror.h"
#include "platform/os/paths.h"

#include <gtest/gtest.h>

#include "ostestsupport.h"

#include <sys/stat.h>
#include <unistd.h>

using namespace kvt::os;
using kvt::ostest::ScopedEnv;
using kvt::ostest::TempDir;
using kvt::ostest::writeFile;

TEST(SafeJoin, LeafNames)
{
  const struct {
    // A std::string with an explicit length keeps the zero byte inside "a\0b". As a C string that
    // row would shrink to "a", a name that is accepted.
    std::string name;
    bool safe;
  } cases[] = {
      {"BOOK.BOO", true},
      {"name with blanks.bks", true},
      {"...", true},
      {"ümlaut.boo", true},
      {"", false},
      {".", false},
      {"..", false},
      {"a/b", false},
      {"a\\b", false},
      {"/etc", false},
      {std::string("a\0b", 3), false},
      {"tab\there", false},
      {"line\nfeed", false},
      {"del\x7f", false},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(isSafeLeafName(c.name), c.safe) << c.name;
    // The same text as base / name, whatever the base ends with.
    for (const char *base : {"/base", "/base/", "/", "", "relative/dir"}) {
      const auto joined = joinLeafName(base, c.name);
      EXPECT_EQ(joined.has_value(), c.safe) << c.name;
      // The native text is compared because path equality works element by element and would take
      // "/base//x" for "/base/x". Both "/base" and "/base/" have to give "/base/BOOK.BOO", and an
      // empty base gives the bare name.
      if (joined)
        EXPECT_EQ(joined->native(), (std::filesystem::path(base) / c.name).native()) << base << " " << c.name;
      else
        EXPECT_EQ(lastError(), KVT_ERROR_INVALID_NAME);
    }
  }
}

TEST(SafeJoin, RelativePaths)
{
  // Both separators split the path, and empty or "." parts drop out, so "./a//b\.\c" becomes
  // a/b/c. A ".." part is refused even where the result would stay below the base, as in "a\..\b".
  // "..." is an ordinary name. Nothing may be left empty: "./" is refused like "".
  const struct {
    const char *relative;
    const char *expected;   // nullptr: refused
  } cases[] = {
      {"BOOKS\\A.BOO", "/repo/BOOKS/A.BOO"},
      {"books/sub/a.boo", "/repo/books/sub/a.boo"},
      {"./a//b\\.\\c", "/repo/a/b/c"},
      {"a.boo", "/repo/a.boo"},
      {"...\\x", "/repo/.../x"},
      {"", nullptr},
      {".", nullptr},
      {"./", nullptr},
      {"..", nullptr},
      {"a/../../etc/passwd", nullptr},
      {"a\\..\\b", nullptr},
      {"/etc/passwd", nullptr},
      {"\\\\server\\share", nullptr},
      {"C:\\WINDOWS", nullptr},
      {"c:relative", nullptr},
      {"a/b\x01/c", nullptr},
  };
  for (const auto &c : cases) {
    const auto joined = joinRelativePath("/repo", c.relative);
    if (c.expected) {
      ASSERT_TRUE(joined.has_value()) << c.relative;
      EXPECT_EQ(*joined, std::filesystem::path(c.expected)) << c.relative;
      // The first element is compared as a whole, not as a prefix: "/repo/.../x" is ".../x"
      // relative to the base, and its first element "..." differs from "..".
      EXPECT_NE(*joined->lexically_relative("/repo").begin(), "..") << c.relative;
    } else {
      EXPECT_FALSE(joined.has_value()) << c.relative;
      EXPECT_EQ(lastError(), KVT_ERROR_INVALID_NAME);
    }
  }
}

TEST(ResolveCase, FindsNamesThatDifferInCase)
{
  TempDir dir;
  std::filesystem::create_directories(dir / "books" / "Sub");
  writeFile(dir / "books" / "Sub" / "ReadMe.Boo", "x");
  writeFile(dir / "books" / "exact.bks", "x");
  // This needs a file system that tells case apart, since exact.bks and EXACT.BKS must exist side
  // by side for the tie in the table.
  writeFile(dir / "books" / "EXACT.BKS", "x");

  const struct {
    std::string path;
    std::string expected;   // empty: not found
    // Compared only in rows where nothing is found. A missing last part gives the file error, a
    // missing directory before it the path error.
    unsigned long error;
  } cases[] = {
      {"BOOKS/SUB/README.BOO", "books/Sub/ReadMe.Boo", 0},
      {"books/Sub/ReadMe.Boo", "books/Sub/ReadMe.Boo", 0},
      {"Books/sub/", "books/Sub", 0},
      {"books/EXACT.BKS", "books/EXACT.BKS", 0},   // the exact name wins
      {"books/Exact.bks", "books/EXACT.BKS", 0},   // else the first in name order
      {"books/sub/missing.boo", "", KVT_ERROR_FILE_NOT_FOUND},
      {"nothere/readme.boo", "", KVT_ERROR_PATH_NOT_FOUND},
  };
  for (const auto &c : cases) {
    // For "books/Exact.bks" both files match when case is ignored and neither matches exactly. 'E'
    // sorts before 'e' in byte order, so EXACT.BKS is the one expected.
    const auto resolved = resolveCaseInsensitive(dir.path() / c.path);
    if (c.expected.empty()) {
      EXPECT_FALSE(resolved.has_value()) << c.path;
      EXPECT_EQ(lastError(), c.error) << c.path;
    } else {
      ASSERT_TRUE(resolved.has_value()) << c.path;
      // Normalising keeps a trailing separator, so "Books/sub/" passes only if the resolved path
      // has dropped it.
      EXPECT_EQ(resolved->lexically_normal(), (dir.path() / c.expected).lexically_normal()) << c.path;
    }
  }
}

TEST(UserDirectories, FollowTheXdgVariables)
{
  {
    ScopedEnv config("XDG_CONFIG_HOME", "/cfg");
    ScopedEnv data("XDG_DATA_HOME", "/data");
    EXPECT_EQ(userConfigDirectory(), std::filesystem::path("/cfg/vask"));
    EXPECT_EQ(userDataDirectory(), std::filesystem::path("/data/vask"));
  }
  ScopedEnv home("HOME", "/home/someone");
  // The XDG rules have a relative value ignored, so the result falls back to .config below HOME
  // just as if the variable were not set.
  ScopedEnv config("XDG_CONFIG_HOME", "relative/ignored");
  ScopedEnv data("XDG_DATA_HOME", std::nullopt);
  EXPECT_EQ(userConfigDirectory(), std::filesystem::path("/home/someone/.config/vask"));
  EXPECT_EQ(userDataDirectory(), std::filesystem::path("/home/someone/.local/share/vask"));
}

TEST(UserDirectories, DownloadDirectoryIsOneThatLasts)
{
  struct Case {
    const char *name;
    const char *userDirs;  // null: no user-dirs.dirs
    bool downloads;        // ~/Downloads exists
    const char *expected;  // under the test's directory
  };
  // Pointing an entry at the home directory is the usual way in user-dirs.dirs to switch it off,
  // so that row expects ~/Downloads. A value is also passed over when its directory does not exist
  // or it is relative.
  const Case cases[] = {
      {"set from HOME", "# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n  XDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\n", true,
       "home/Fetched"},
      {"set as a path", "XDG_DOWNLOAD_DIR=\"@/elsewhere\"\n", true, "elsewhere"},
      {"set to HOME itself", "XDG_DOWNLOAD_DIR=\"$HOME/\"\n", true, "home/Downloads"},
      {"set to a directory that is not there", "XDG_DOWNLOAD_DIR=\"$HOME/Gone\"\n", true, "home/Downloads"},
      {"relative", "XDG_DOWNLOAD_DIR=\"Fetched\"\n", true, "home/Downloads"},
      {"no file", nullptr, true, "home/Downloads"},
      {"nothing: the suite's data directory", nullptr, false, "data/vask"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    // Fetched and elsewhere are made so that entries naming them count. Gone is left out on
    // purpose, and so is the data directory.
    for (const char *sub : {"home/Fetched", "elsewhere", "config"})
      std::filesystem::create_directories(dir / sub);
    if (c.downloads)
      std::filesystem::create_directories(dir / "home/Downloads");
    if (c.userDirs) {
      std::string text = c.userDirs;
      // The temporary path is known only at run time, so "@" in a row marks where it goes:
      // "@/elsewhere" turns into an absolute path below this round's directory.
      if (const auto at = text.find('@'); at != std::string::npos)
        text.replace(at, 1, dir.path().string());
      writeFile(dir / "config/user-dirs.dirs", text);
    }
    // Declared after dir, the three variables are restored before dir is destroyed at the end of
    // each round.
    ScopedEnv home("HOME", (dir / "home").string());
    ScopedEnv config("XDG_CONFIG_HOME", (dir / "config").string());
    ScopedEnv data("XDG_DATA_HOME", (dir / "data").string());
    const auto chosen = userDownloadDirectory();
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(*chosen, dir / c.expected);
    // In the last row the setup makes neither data nor data/vask, so the call itself has to create
    // the directory it returns.
    EXPECT_TRUE(std::filesystem::is_directory(*chosen));
  }
}

// user-dirs.dirs read as xdg-user-dirs reads it: shell-quoted values with
// backslash escapes, "$HOME/" or an absolute path, the last assignment wins.
TEST(UserDirectories, UserDirsFileIsReadAsItsFormatDefines)
{
  const struct {
    const char *name;
    const char *text;
    // An empty string stands for no usable assignment. The key has to match in full, so
    // XDG_DOWNLOAD_DIRS is another key, and "$HOMEx" is not HOME followed by text.
    const char *value;
  } cases[] = {
      {"from HOME", "XDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\n", "/home/u/Fetched"},
      {"absolute", "XDG_DOWNLOAD_DIR=\"/srv/in\"\n", "/srv/in"},
      {"HOME alone", "XDG_DOWNLOAD_DIR=\"$HOME\"\n", "/home/u"},
      {"escaped quote", "XDG_DOWNLOAD_DIR=\"$HOME/say \\\"hi\\\"\"\n", "/home/u/say \"hi\""},
      {"escaped backslash and dollar", "XDG_DOWNLOAD_DIR=\"/a\\\\b\\$c\"\n", "/a\\b$c"},
      {"last assignment wins", "XDG_DOWNLOAD_DIR=\"$HOME/One\"\nXDG_DOWNLOAD_DIR=\"$HOME/Two\"\n", "/home/u/Two"},
      {"a later invalid line leaves the valid one",
       "XDG_DOWNLOAD_DIR=\"$HOME/One\"\nXDG_DOWNLOAD_DIR=\"relative\"\n", "/home/u/One"},
      {"blanks and a comment after", "  XDG_DOWNLOAD_DIR = \"$HOME/B\" # mine\r\n", "/home/u/B"},
      {"comment line", "# XDG_DOWNLOAD_DIR=\"/no\"\n", ""},
      {"other keys only", "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOWNLOAD_DIRS=\"/no\"\n", ""},
      {"relative", "XDG_DOWNLOAD_DIR=\"Fetched\"\n", ""},
      {"HOME as a prefix of a name", "XDG_DOWNLOAD_DIR=\"$HOMEx\"\n", ""},
      {"unquoted", "XDG_DOWNLOAD_DIR=$HOME/Fetched\n", ""},
      {"no closing quote", "XDG_DOWNLOAD_DIR=\"$HOME/Fetched\n", ""},
      {"last line without line end", "XDG_DOWNLOAD_DIR=\"/end\"", "/end"},
  };
  // Home itself is a valid value at this level, although the download directory test above expects
  // it to be passed over. Escapes lose one backslash: /a\\b\$c in the file is read as /a\b$c.
  for (const auto &c : cases)
    EXPECT_EQ(userDirsValue(c.text, "XDG_DOWNLOAD_DIR", "/home/u"), c.value) << c.name;
}

TEST(UserDirectories, PrivateTemporaryDirectoryIsTheUsersOwn)
{
  TempDir dir;
  ScopedEnv tmp("TMPDIR", dir.path().string());
  const auto first = privateTemporaryDirectory();
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(*first, dir / ("vask-" + std::to_string(::getuid())));
  struct stat st{};
  // lstat does not follow links, so a symbolic link to a directory would fail the S_ISDIR check.
  ASSERT_EQ(::lstat(first->c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  // The mask drops the file type but keeps the set-id and sticky bits, so those have to be clear
  // as well.
  EXPECT_EQ(st.st_mode & 07777, 0700u);

  // A wider mode is narrowed again.
  ::chmod(first->c_str(), 0755);
  // The same directory has to come back with its mode repaired; choosing another name because of
  // the wider mode would fail here.
  ASSERT_EQ(privateTemporaryDirectory(), first);
  ::stat(first->c_str(), &st);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
}

TEST(UserDirectories, PrivateTemporaryDirectoryAvoidsATakenName)
{
  TempDir dir;
  ScopedEnv tmp("TMPDIR", dir.path().string());
  // Someone put a link where the directory belongs.
  std::filesystem::create_directory(dir / "elsewhere");
  // The target is a real directory of the same user, so only a look at the link itself can tell
  // that the name is taken.
  std::filesystem::create_directory_symlink(dir / "elsewhere", dir / ("vask-" + std::to_string(::getuid())));
  const auto chosen = privateTemporaryDirectory();
  ASSERT_TRUE(chosen.has_value());
  EXPECT_NE(chosen->filename(), "vask-" + std::to_string(::getuid()));
  EXPECT_EQ(chosen->parent_path(), dir.path());
  struct stat st{};
  ASSERT_EQ(::lstat(chosen->c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  EXPECT_EQ(privateTemporaryDirectory(), chosen);   // the same for the whole process
}

TEST(UserDirectories, ProcessTemporaryDirectoryIsPrivateAndLastsForTheProcess)
{
  // An earlier caller in this process may already have settled the directory, so the checks below
  // ask for its properties and not for a particular place.
  const auto first = processTemporaryDirectory();
  ASSERT_TRUE(first.has_value());
  struct stat st{};
  ASSERT_EQ(::lstat(first->c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_uid, ::getuid());
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  EXPECT_NE(first->parent_path(), std::filesystem::current_path());

  // Another base named later does not move the directory of a running process.
  TempDir dir;
  ScopedEnv runtime("XDG_RUNTIME_DIR", dir.path().string());
  EXPECT_EQ(processTemporaryDirectory(), first);
}
