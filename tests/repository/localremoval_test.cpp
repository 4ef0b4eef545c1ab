// Removal of a LOCAL repository's files: only inside its directories, links
// removed and never followed.

#include <gtest/gtest.h>

#include "repository/localremoval.h"
#include "support/filecontents.h"
#include "support/tempdir.h"

using kvt::catalog::LocalRemoval;
using kvt::catalog::RemovalOutcome;
namespace fs = std::filesystem;

namespace {

// Absolute lines name themselves; anything else names no directory.
std::optional<fs::path> absoluteOnly(const IString &line)
{
  fs::path path(line.str());
  // A relative line such as "relative/books" yields no value rather than being resolved against
  // the process's current directory, so the results don't depend on where the tests are started.
  if (!path.is_absolute())
    return std::nullopt;
  return path;
}

// Turns an outcome into text so that a failed comparison prints words. Any value other than
// Removed and Gone reads as "error".
const char *outcomeName(RemovalOutcome o)
{
  return o == RemovalOutcome::Removed ? "removed" : o == RemovalOutcome::Gone ? "gone" : "error";
}

}  // namespace

// The cases share one directory tree and run in order, each seeing what the earlier ones removed:
// the first takes abc.boo away, so the second, with the same path, expects Gone. A case inserted
// or moved must allow for that.
TEST(LocalRemoval, RemovesRecordFilesOnlyInsideTheRepository)
{
  kvt::test::TempDir t;
  const fs::path books = t / "books", shelves = t / "shelves", outside = t / "outside";
  fs::create_directories(books / "sub");
  fs::create_directories(shelves);
  fs::create_directories(outside);
  for (const char *name : {"abc.boo", "lower.boo", "both.boo"})
    kvt::test::writeFile(books / name, "book");
  kvt::test::writeFile(shelves / "shelf.bks", "shelf");
  // The same name also exists among the books, so the BOTH.BOO case can tell which directory was
  // searched.
  kvt::test::writeFile(shelves / "both.boo", "shelf copy");
  kvt::test::writeFile(outside / "far.boo", "far");
  kvt::test::writeFile(outside / "x.boo", "x");
  fs::create_symlink(outside / "far.boo", books / "link.boo");
  // With this link, books/out/far.boo lies under the books directory by its text but reaches a
  // file outside it, so comparing path prefixes alone would not be enough to refuse it.
  fs::create_directory_symlink(outside, books / "out");

  // The book directories end in a line break here, while the shelf directory has none; both forms
  // must work.
  const LocalRemoval removal(IString(books.string()) + "\r\n", IString(shelves.string()), absoluteOnly);
  const std::string b = books.string(), o = outside.string();
  struct Case {
    const char *name;
    std::string nameInRepository;
    const char *fileNameType;
    bool shelfFile;
    RemovalOutcome outcome;
  } const cases[] = {
      {"a book by its path", b + "/abc.boo", "ABC.BOO", false, RemovalOutcome::Removed},
      {"the same book again", b + "/abc.boo", "ABC.BOO", false, RemovalOutcome::Gone},
      {"a link to a file elsewhere: the link only", b + "/link.boo", "LINK.BOO", false, RemovalOutcome::Removed},
      {"a path elsewhere", o + "/x.boo", "X.BOO", false, RemovalOutcome::Error},
      {"a parent step out of the directory", b + "/../outside/x.boo", "X.BOO", false, RemovalOutcome::Error},
      {"a relative name", "../x.boo", "X.BOO", false, RemovalOutcome::Error},
      {"through a directory link leading out", b + "/out/far.boo", "FAR.BOO", false, RemovalOutcome::Error},
      {"a directory of the repository", b + "/sub", "SUB", false, RemovalOutcome::Error},
      {"a directory that does not exist", (t / "gone").string() + "/a.boo", "A.BOO", false,
       RemovalOutcome::Error},
      {"a name without path, found without regard to case", "LOWER.BOO", "LOWER.BOO", false,
       RemovalOutcome::Removed},
      {"a shelf file without path is looked for among the shelves", "SHELF.BKS", "SHELF.BKS", true,
       RemovalOutcome::Removed},
      {"a book without path is looked for among the books only", "BOTH.BOO", "BOTH.BOO", false,
       RemovalOutcome::Removed},
      {"a name without path that is nowhere", "NONE.BOO", "NONE.BOO", false, RemovalOutcome::Gone},
      {"a name without path that is no leaf name", "..", "..", false, RemovalOutcome::Error},
  };
  for (const auto &c : cases) {
    const auto result = removal.removeRecordFile(c.nameInRepository, c.fileNameType, c.shelfFile);
    EXPECT_STREQ(outcomeName(result.outcome), outcomeName(c.outcome)) << c.name << ": " << result.detail;
  }
  // Two cases could have reached this file, one through link.boo and one through the directory
  // link out. It must survive both.
  EXPECT_TRUE(fs::exists(outside / "far.boo"));
  EXPECT_TRUE(fs::exists(outside / "x.boo"));
  EXPECT_TRUE(fs::is_directory(books / "sub"));
  EXPECT_TRUE(fs::exists(shelves / "both.boo"));
  // Together with the check before it, this shows that a pathless book name removed the copy among
  // the books and left the shelves' copy alone.
  EXPECT_FALSE(fs::exists(books / "both.boo"));
}

TEST(LocalRemoval, NoResolvableDirectoryIsAnErrorNotGone)
{
  // The resolver refuses the relative directory, so there is no place to search and the file's
  // absence can't be established. Gone would claim that it was.
  const LocalRemoval removal("relative/books", "", absoluteOnly);
  EXPECT_EQ(removal.removeRecordFile("A.BOO", "A.BOO", false).outcome, RemovalOutcome::Error);
}

TEST(LocalRemoval, CachedCopiesGoOnlyByLeafName)
{
  kvt::test::TempDir t;
  fs::create_directories(t / "cache");
  kvt::test::writeFile(t / "cache" / "S.BKS", "s");
  // This file sits where "../other.bks" leads from the cache, so the Error expected below can't
  // come from a missing target.
  kvt::test::writeFile(t / "other.bks", "o");
  EXPECT_EQ(LocalRemoval::removeCachedCopy(t / "cache", "S.BKS").outcome, RemovalOutcome::Removed);
  EXPECT_EQ(LocalRemoval::removeCachedCopy(t / "cache", "S.BKS").outcome, RemovalOutcome::Gone);
  EXPECT_EQ(LocalRemoval::removeCachedCopy(t / "cache", "../other.bks").outcome, RemovalOutcome::Error);
  EXPECT_TRUE(fs::exists(t / "other.bks"));
}

TEST(LocalPathOf, ResolvesTheDirectoryPartOfAJoinedName)
{
  EXPECT_EQ(kvt::catalog::localPathOf("/srv/books/a b.bks", absoluteOnly), fs::path("/srv/books/a b.bks"));
  // The directory part here is the root itself, which must not be mistaken for a missing
  // directory.
  EXPECT_EQ(kvt::catalog::localPathOf("/a.bks", absoluteOnly), fs::path("/a.bks"));
  // Without a directory part there is nothing to resolve, so no path results.
  EXPECT_FALSE(kvt::catalog::localPathOf("A.BKS", absoluteOnly));
  // The directory resolves, but ".." is no file name and would lead to the parent.
  EXPECT_FALSE(kvt::catalog::localPathOf("/srv/books/..", absoluteOnly));
  // Here the file name is fine, and it is the resolver that turns down "rel".
  EXPECT_FALSE(kvt::catalog::localPathOf("rel/a.bks", absoluteOnly));
}
