// The host shelf rewrite: its line rules as tables, and updateBookshelf2 on
// real files: where it reads and writes, and what a failure shows.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/os/stagingdirectory.h"
#include "platform/ui/uitest.h"
#include "repository/acatalog.h"
#include "repository/acatalogfileobject.h"
#include "repository/acatalogobjectssets.h"
#include "repository/arepository.h"
#include "platform/os/paths.h"
#include "support/currentdirectory.h"
#include "support/deadline.h"
#include "support/filecontents.h"
#include "support/spawnself.h"
#include "transfer/mediumfiles.h"
#include "transfer/shelfrewrite.h"
#include "transfertestkit.h"

using namespace kvt::test;
using kvt::transfer::rewriteShelf;
using kvt::transfer::shelfRewriteRules;

namespace {

// Runs the rules on a text in memory and joins the chunks, so the cases depend on the whole output
// and not on how it is cut up.
std::string rewrite(const kvt::transfer::ShelfRewriteRules &rules, const std::string &input)
{
  std::istringstream in(input);
  std::string out;
  // Starts as true so that the check below passes only if rewriteShelf itself sets it to false.
  bool inputFailed = true;
  // The comma expression appends the chunk and then yields true, so this sink reports success for
  // each chunk.
  EXPECT_TRUE(rewriteShelf(rules, in, [&](const std::string &chunk) { return out += chunk, true; }, inputFailed));
  EXPECT_FALSE(inputFailed);
  return out;
}

// Binary mode keeps the CR LF and LF of the test data as written. The unnamed stream closes at the
// end of its statement, so the file is complete when the function returns.
void writeText(const std::filesystem::path &path, const std::string &text)
{
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// The process's own rewrite directory in a temporary place.
std::filesystem::path rewritesIn(const std::filesystem::path &place)
{
  // A missing directory is recorded as a failure, but the place itself is returned so that the
  // caller can go on without reading an empty optional.
  const auto dir = kvt::os::processRewriteDirectory(place);
  EXPECT_TRUE(dir) << place;
  return dir.value_or(place);
}

// Lists one level only. The order of a directory iterator is unspecified, so a comparison with a
// fixed list holds only for up to one entry.
std::vector<std::string> placeEntries(const std::filesystem::path &dir)
{
  std::vector<std::string> names;
  for (const auto &entry : std::filesystem::directory_iterator(dir))
    names.push_back(entry.path().filename().string());
  return names;
}

}  // namespace

TEST(ShelfRewrite, LinesAsTheRulesGiveThem)
{
  // With false no data-set lines are written and old ones are dropped. The title line changes only
  // because titleUpdated is set too; the title alone is not enough.
  auto withTitle = shelfRewriteRules(false, "", "");
  withTitle.titleUpdated = true;
  withTitle.title = "New title";
  // Qualifiers lose their quotes and become upper case: 'hlq.shelves' turns into HLQ.SHELVES. The
  // first one goes into the shelf's own data-set name, the second into those of books and indexes.
  const auto names = shelfRewriteRules(true, "'hlq.shelves'", "HLQ.BOOKS");
  const auto noPrefix = shelfRewriteRules(true, "hlq.shelves", "");
  const auto quotedPrefix = shelfRewriteRules(true, "'a.b'", "'c.d'");
  const std::string longName(1000, 'x');
  // The rules are held by reference, so the objects above must outlive the table. A name from the
  // input keeps its case in the data-set line: BKNAME=b gives HLQ.BOOKS.b.BOOK. The blank before
  // MYINDEX stays in its own line but not in the data-set name.
  struct {
    const char *name;
    const kvt::transfer::ShelfRewriteRules &rules;
    std::string input;
    std::string output;
  } cases[] = {
      {"without data-set names, title edited", withTitle,
       "BKSHELF=MYSHELF\r\nBKSMDSN=OLD.MYSHELF.BKSHELF\r\nBKSTITLE=Old title\r\nBKNAME=BOOK1\r\n",
       "BKSHELF=MYSHELF\r\nBKSTITLE=New title\r\nBKNAME=BOOK1\r\n"},
      {"title kept when not edited", shelfRewriteRules(false, "", ""), "BKSTITLE=Old title\n",
       "BKSTITLE=Old title\r\n"},
      {"with data-set names", names, "BKSHELF=MYSHELF\r\nBKSINDEX= MYINDEX\r\nBKNAME=BOOK1\r\n",
       "BKSHELF=MYSHELF\r\nBKSMDSN=HLQ.SHELVES.MYSHELF.BKSHELF\r\nBKSINDEX= MYINDEX\r\n"
       "BKSIMDSN=HLQ.BOOKS.MYINDEX.BKINDEX\r\nBKNAME=BOOK1\r\nBKMDSN=HLQ.BOOKS.BOOK1.BOOK\r\n"},
      {"old data-set lines replaced, none doubled", names,
       "BKSHELF=S\nBKSMDSN=X.S.BKSHELF\nBKSINDEX=I\nBKSIMDSN=X.I.BKINDEX\nBKNAME=b\nBKMDSN=X.B.BOOK\n",
       "BKSHELF=S\r\nBKSMDSN=HLQ.SHELVES.S.BKSHELF\r\nBKSINDEX=I\r\nBKSIMDSN=HLQ.BOOKS.I.BKINDEX\r\n"
       "BKNAME=b\r\nBKMDSN=HLQ.BOOKS.b.BOOK\r\n"},
      {"data-set keys dropped anywhere in a line", names, "COMMENT=see BKMDSN\nxxBKSIMDSNyy\nBKSMDSN\nKEEP=1\n",
       "KEEP=1\r\n"},
      {"blank index gets no data-set line", names, "BKSINDEX=   \n", "BKSINDEX=   \r\n"},
      {"empty prefix takes the shelf qualifier", noPrefix, "BKNAME=B1\nBKSINDEX=I\n",
       "BKNAME=B1\r\nBKMDSN=HLQ.SHELVES.B1.BOOK\r\nBKSINDEX=I\r\nBKSIMDSN=HLQ.SHELVES.I.BKINDEX\r\n"},
      {"quoted lower-case qualifiers", quotedPrefix, "BKSHELF=s\nBKNAME=b\n",
       "BKSHELF=s\r\nBKSMDSN=A.B.s.BKSHELF\r\nBKNAME=b\r\nBKMDSN=C.D.b.BOOK\r\n"},
      {"a 1,000-character line read whole", names, "BKNAME=" + longName + "\n",
       "BKNAME=" + longName + "\r\nBKMDSN=HLQ.BOOKS." + longName + ".BOOK\r\n"},
      {"last line without line end", names, "BKSHELF=S", "BKSHELF=S\r\nBKSMDSN=HLQ.SHELVES.S.BKSHELF\r\n"},
      {"a lone CR ends a line", names, "BKSHELF=S\rBKNAME=B\r\n",
       "BKSHELF=S\r\nBKSMDSN=HLQ.SHELVES.S.BKSHELF\r\nBKNAME=B\r\nBKMDSN=HLQ.BOOKS.B.BOOK\r\n"},
      {"a CR before CR LF leaves an empty line", withTitle, "A=1\r\r\nBKSTITLE=x\r", "A=1\r\n\r\nBKSTITLE=New title\r\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(rewrite(c.rules, c.input), c.output);
  }
  // CR LF and LF give the same output.
  EXPECT_EQ(rewrite(names, "BKSHELF=S\r\nBKNAME=B\r\n"), rewrite(names, "BKSHELF=S\nBKNAME=B\n"));
}

TEST(ShelfRewrite, ACatalogueNameIsLookedUpByTheUpperCasedKey)
{
  // The empty prefix makes the index fall back to the shelf qualifier, HLQ, once the catalogue has
  // no name for it.
  auto rules = shelfRewriteRules(true, "HLQ", "");
  std::vector<IString> asked;
  // Records each key, then knows only the book. An empty answer means no catalogue name, and the
  // name is then built from the qualifier: ix gives HLQ.ix.BKINDEX.
  rules.catalogName = [&](const IString &key) -> IString {
    asked.push_back(key);
    return key == "BOOK1.BOO" ? IString("'REAL.BOOK1.BOOK'") : IString();
  };
  EXPECT_EQ(rewrite(rules, "BKNAME=book1\nBKSINDEX=ix\n"),
            "BKNAME=book1\r\nBKMDSN=REAL.BOOK1.BOOK\r\nBKSINDEX=ix\r\nBKSIMDSN=HLQ.ix.BKINDEX\r\n");
  // Each name is asked for once, in line order, with .BOO for a book and .BKINDEX for an index.
  // Only the key is upper-cased; the built name keeps "ix".
  EXPECT_EQ(asked, (std::vector<IString>{"BOOK1.BOO", "IX.BKINDEX"}));
}

// Gives each test a shelf on a medium under "cd" and a process object to rewrite it. The process
// object owns the rewritten file, which goes when the object is destroyed, so a test must read the
// copy before that.
class UpdateBookshelfTest : public TransferTest {
protected:
  UpdateBookshelfTest()
  {
    profile_->cdromDirectory = AVaskDirectory(dir_ / "cd");
    shelf_ = makeFile("Shelf", "MYSHELF.BKS", 0.01, " ", "BKS");
    // The path has backslashes and upper case, while the tests mostly write
    // cd/shelves/myshelf.bks. The lookup on the medium has to bridge both differences.
    shelf_->setFilePath("\\SHELVES\\MYSHELF.BKS");
  }
  std::unique_ptr<fileObject> shelf_;
  processObject process_{nullptr, nullptr};
};

TEST_F(UpdateBookshelfTest, FromAMediumIntoTheTemporaryDirectory)
{
  // The medium shows lower-case names.
  writeText(dir_ / "cd/shelves/myshelf.bks", "BKSHELF=MYSHELF\r\nBKSMDSN=OLD\r\nBKSTITLE=Old\r\n");
  // The new title counts only together with the flag set next; without it the shelf's old title
  // line would be kept.
  shelf_->setTitle("New");
  shelf_->setTitleUpdated(1);
  const IString copy = process_.updateBookshelf2(shelf_.get(), 0, "", "");
  // The copy takes its name from the shelf object, MYSHELF.BKS, and not from the lower-case file
  // on the medium.
  EXPECT_EQ(copy, IString(rewritesIn(dir_ / "temp") / "MYSHELF.BKS"));
  EXPECT_EQ(kvt::test::readFile(copy.str()), "BKSHELF=MYSHELF\r\nBKSTITLE=New\r\n");
  EXPECT_TRUE(kvt::uitest::messageBoxes().empty());
}

// The rewrite is a temporary file of the process; with no temporary
// directory in the profile it goes to the process's own, never into the
// current directory.
TEST_F(UpdateBookshelfTest, TheRewriteIsATemporaryFileOfTheProcess)
{
  writeText(dir_ / "cd/shelves/myshelf.bks", "BKSHELF=MYSHELF\r\nBKSTITLE=Old\r\n");
  std::filesystem::create_directories(dir_ / "here");
  // The place expected when the profile names no temporary directory. It is asserted because the
  // loop dereferences it.
  const auto own = kvt::os::processTemporaryDirectory();
  ASSERT_TRUE(own);
  for (const bool profileTemp : {true, false}) {
    SCOPED_TRACE(profileTemp);
    profile_->tempDirectory = profileTemp ? AVaskDirectory(dir_ / "temp") : AVaskDirectory();
    const std::filesystem::path expected =
        rewritesIn(profileTemp ? std::filesystem::path(dir_ / "temp") : *own) / "MYSHELF.BKS";
    // The rewrite runs inside an empty directory, whose contents are compared afterwards, so a
    // file written to a relative path would show up.
    kvt::test::ScopedCurrentDirectory inside(dir_ / "here");
    {
      // The inner scope destroys the process object before the check that its file is gone. The
      // fixture's process_ would live until the end of the test.
      processObject process{nullptr, nullptr};
      EXPECT_EQ(process.updateBookshelf2(shelf_.get(), 0, "", ""), IString(expected.string()));
      EXPECT_EQ(kvt::test::readFile(expected), "BKSHELF=MYSHELF\r\nBKSTITLE=Old\r\n");
    }
    EXPECT_FALSE(std::filesystem::exists(expected)) << "removed with the process";
    EXPECT_EQ(inside.contents(), inside.before());
  }
  EXPECT_TRUE(kvt::uitest::messageBoxes().empty());
}

TEST_F(UpdateBookshelfTest, InternetShelvesAreRewrittenBesideNotOverTheFetchedCopy)
{
  // In this mode the source is the fetched copy in the temporary directory and not the medium, so
  // source and target share a file name. Only the process's own subdirectory keeps them apart.
  profile_->setUsingInternet(1);
  writeText(dir_ / "temp/MYSHELF.BKS", "BKSHELF=MYSHELF\nBKMDSN=OLD\n");
  const IString copy = process_.updateBookshelf2(shelf_.get(), 0, "", "");
  const std::filesystem::path rewrites = rewritesIn(dir_ / "temp");
  EXPECT_EQ(copy, IString(rewrites / "MYSHELF.BKS"));
  EXPECT_EQ(kvt::test::readFile(rewrites / "MYSHELF.BKS"), "BKSHELF=MYSHELF\r\n");
  // The source still has its BKMDSN line and bare LF ends, which shows that it was read and not
  // overwritten.
  EXPECT_EQ(kvt::test::readFile(dir_ / "temp/MYSHELF.BKS"), "BKSHELF=MYSHELF\nBKMDSN=OLD\n");
  // Only the owner may enter the directory. The mask leaves just the read, write and execute bits
  // to compare.
  EXPECT_EQ(std::filesystem::status(rewrites).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);

  // Under library management the copy goes to the repository's cache.
  ARepository repository;
  repository.setTitle("Repo");
  profile_->setRepository(&repository);
  profile_->setUsingLibraryManagement(1);
  // The test creates the cache directory itself before the rewrite is to go there.
  std::filesystem::create_directories(repository.cacheDirectory().text().str());
  const IString cached = process_.updateBookshelf2(shelf_.get(), 0, "", "");
  EXPECT_EQ(cached, repository.cacheDirectory().filePath("MYSHELF.BKS"));
  EXPECT_EQ(kvt::test::readFile(cached.str()), "BKSHELF=MYSHELF\r\n");
  profile_->setUsingLibraryManagement(0);
  // The repository is a local object, so the profile must let go of its pointer before the test
  // returns.
  profile_->setRepository(nullptr);
  profile_->setUsingInternet(0);
}

TEST_F(UpdateBookshelfTest, FailuresAreShownAndGiveNoPath)
{
  // A file of the same name in the temporary directory must not stand in for the missing source,
  // as this is not the internet mode.
  writeText(dir_ / "temp/MYSHELF.BKS", "old copy");
  // The cases run in this order and build on each other's files: the first needs a medium without
  // the shelf, and the third removes the link that the second made.
  struct {
    const char *name;
    std::function<void()> prepare;
    const char *message;
  } cases[] = {
      {"source missing", [] {},
       "Cannot open source file %s.  The command will point to the non-updated bookshelf at the source location."},
      {"source outside the medium through a link",
       [&] {
         writeText(dir_ / "outside.bks", "BKSHELF=X\n");
         std::filesystem::create_directories(dir_ / "cd/shelves");
         std::filesystem::create_symlink(dir_ / "outside.bks", dir_ / "cd/shelves/MYSHELF.BKS");
       },
       "Cannot open source file %s."},
      {"target is a directory",
       [&] {
         // The link has to go first, or the write on the next line would follow it and change
         // outside.bks instead.
         std::filesystem::remove(dir_ / "cd/shelves/MYSHELF.BKS");
         writeText(dir_ / "cd/shelves/MYSHELF.BKS", "BKSHELF=X\n");
         // A directory that already has the target's name makes opening the target for writing
         // fail.
         std::filesystem::create_directories(rewritesIn(dir_ / "temp") / "MYSHELF.BKS");
       },
       "Cannot open target file %s."},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Drops the boxes of the case before; otherwise the count of one below would fail from the
    // second case on.
    kvt::uitest::resetScripts();
    c.prepare();
    process_.mediumFiles().setRoot(dir_ / "cd");
    // The answer must be in place before the call, because the box comes up while updateBookshelf2
    // runs.
    kvt::uitest::answerMessageBox(1);
    EXPECT_EQ(process_.updateBookshelf2(shelf_.get(), 0, "", ""), "");
    const auto boxes = kvt::uitest::messageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    const std::string expected = c.message;
    const std::string shown = boxes[0].text.str();
    // Compares only the part before %s, such as "Cannot open target file ", as the path shown
    // there depends on the test's directory. The closing sentence is checked by itself for each
    // case.
    EXPECT_EQ(shown.substr(0, expected.find("%s")), expected.substr(0, expected.find("%s")));
    EXPECT_NE(shown.find(".  The command will point"), std::string::npos) << shown;
    EXPECT_EQ(boxes[0].title, "TWD/VASK Message");
  }
}

// An install killed while its shelf's rewrite lies in the temporary place
// the user set leaves it there; the next run takes it as it reads its
// profile, and rewrites into a directory of its own.
TEST_F(UpdateBookshelfTest, AKilledInstallsRewriteGoesWithTheNextRun)
{
  writeText(dir_ / "cd/shelves/myshelf.bks", "BKSHELF=MYSHELF\r\n");
  std::filesystem::permissions(dir_ / "temp", std::filesystem::perms::owner_all);
  // The child's own temporaries lie here, where the test removes them.
  const std::filesystem::path childTemp = dir_ / "child";
  std::filesystem::create_directories(childTemp);
  std::filesystem::permissions(childTemp, std::filesystem::perms::owner_all);
  // Starts this test program again for the child test alone. The base variable tells the child
  // where to work and also keeps it from being skipped.
  const pid_t child = kvt::test::spawnSelf("UpdateBookshelfTest.KilledInstallChild",
                                           {"KVT_KILLED_INSTALL_BASE=" + dir_.path().string(),
                                            "TMPDIR=" + childTemp.string(), "XDG_RUNTIME_DIR=" + childTemp.string()});
  ASSERT_GT(child, 0);
  const std::filesystem::path written = dir_ / "written";
  // The result is kept and asserted only after the kill and the wait, so that a child that never
  // reports is still ended and collected.
  const bool wrote =
      kvt::uitest::waitUntil([&] { return std::filesystem::exists(written); }, kvt::test::eventDeadlineMs);
  ::kill(child, SIGKILL);
  // SIGKILL cannot be caught, so no destructor removes the child's rewrite. Until waitpid collects
  // it, the dead child keeps its process id, and it could still look like a running owner of the
  // directory.
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(wrote) << "the child did not rewrite its shelf";
  // The marker file holds nothing but the path of the rewrite, without a line end, so its text is
  // the path.
  const std::filesystem::path left = kvt::test::readFile(written);
  ASSERT_TRUE(std::filesystem::exists(left)) << left;
  // The rewrite lies at temp/<directory of the process>/MYSHELF.BKS, so two steps up is the place
  // the user set.
  ASSERT_EQ(left.parent_path().parent_path(), dir_ / "temp");

  // Setting the place through this method is what removes the dead child's directory. The
  // assignment to tempDirectory in other tests is not the step under test here.
  profile_->setTemporaryPlace(AVaskDirectory(dir_ / "temp"));
  EXPECT_EQ(std::filesystem::path(profile_->tempDirectory.text().str()), std::filesystem::path(dir_ / "temp"));
  EXPECT_FALSE(std::filesystem::exists(left.parent_path()));
  processObject next{nullptr, nullptr};
  next.mediumFiles().setRoot(dir_ / "cd");
  const IString copy = next.updateBookshelf2(shelf_.get(), 0, "", "");
  EXPECT_EQ(kvt::test::readFile(copy.str()), "BKSHELF=MYSHELF\r\n");
  // Exactly one entry is left, the directory of the new rewrite: the old one is gone and nothing
  // else was left beside it.
  EXPECT_EQ(placeEntries(dir_ / "temp"),
            std::vector<std::string>{std::filesystem::path(copy.str()).parent_path().filename().string()});
}

// The child side of the test above: rewrites a shelf into the parent's
// temporary place, tells where, and waits to be killed.
TEST_F(UpdateBookshelfTest, KilledInstallChild)
{
  // In an ordinary run of all tests the variable is not set and the test is skipped; otherwise it
  // would wait forever at its end.
  const char *base = std::getenv("KVT_KILLED_INSTALL_BASE");
  if (!base)
    GTEST_SKIP() << "run by the killed install test only";
  const std::filesystem::path parent(base);
  profile_->tempDirectory = AVaskDirectory((parent / "temp").string());
  profile_->cdromDirectory = AVaskDirectory((parent / "cd").string());
  process_.mediumFiles().setRoot(parent / "cd");
  const IString copy = process_.updateBookshelf2(shelf_.get(), 0, "", "");
  // Ends without writing the marker, so the parent's wait runs out and it reports that the child
  // did not rewrite its shelf.
  if (copy.isEmpty())
    std::_Exit(1);
  // The parent polls for "written" and reads it as soon as it exists. Writing under another name
  // and renaming makes the file appear with its whole path, never half of it.
  writeText(parent / "written.part", copy.str());
  std::filesystem::rename(parent / "written.part", parent / "written");
  // pause returns after a handled signal, hence the loop. Leaving the test would destroy process_
  // and with it the file that the parent expects to find.
  for (;;)
    ::pause();
}
