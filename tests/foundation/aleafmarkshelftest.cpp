#include <sys/stat.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <string>

#include "foundation/aleafmarkshelf.h"
#include "messagecapture.h"
#include "support/plainuser.h"
#include "tempdir.h"

namespace {

IDate ymd(int y, int m, int d) { return IDate(static_cast<IDate::Month>(m), d, y); }

// Every rule of the reader in one shelf: CR LF and LF ends, blanks around
// values, book lines before the first book, "SH=" and "SH" forms, a book
// without a name, "SH..." lines, a title with "=" early, a lower-case flag,
// shelf keys after the books, an unknown key and a last line without end.
const char *const kMixedShelf =
    "BKSHELF=myshelf.bks\r\n"
    "BKSMDSN='hlq.shelf'\r\n"
    "BKSTITLE=  Two  Words  \r\n"
    "BKSDATETIME=12/31/99 23:59:59\r\n"
    "BKIDATETIME=01/15/05 08:00:00\n"
    "BKSINDEX=myindex.bki\r\n"
    "BKSIMDSN=hlq.index\r\n"
    "BKSLEXIS=lexis  text\r\n"
    "BKIBOOKS=3 books\r\n"
    "BKNAME=before.boo\r\n"
    "SH=12\r\n"
    "ST First Book\r\n"
    "BKNAME=first.boo\r\n"
    "BKMDSN=hlq.first\r\n"
    "BKDATETIME=02/29/04 10:00:00\r\n"
    "BKFLAG=i\r\n"
    "SH13\r\n"
    "SHELF LIST\r\n"
    "ST a=b title\r\n"
    "ST Second\r\n"
    "BKNAME=second.boo\r\n"
    "BKFLAG=I\r\n"
    "BKSHELF=renamed.bks\r\n"
    "UNKNOWN=x\r\n"
    "SH77\r\n"
    "ST Last\r\n"
    "BKNAME=last.boo";

TEST(ALeafmarkShelf, ReadsEveryLineRule)
{
  TempDir dir;
  writeFile(dir / "mixed.bks", kMixedShelf);
  ALeafmarkShelf shelf(dir / "mixed.bks");
  ASSERT_EQ(shelf.read(), 0);

  EXPECT_EQ(shelf.shelfFileName().str(), "RENAMED.BKS");
  EXPECT_EQ(shelf.shelfDsn().str(), "'HLQ.SHELF'");
  EXPECT_EQ(shelf.shelfTitle().str(), "Two  Words");
  EXPECT_EQ(shelf.shelfDate(), ymd(1999, 12, 31));
  EXPECT_EQ(shelf.shelfTime().str(), "23:59:59");
  EXPECT_EQ(shelf.indexDate(), ymd(2005, 1, 15));
  EXPECT_EQ(shelf.indexTime().str(), "08:00:00");
  EXPECT_EQ(shelf.indexFileName().str(), "MYINDEX.BKI");
  EXPECT_EQ(shelf.indexDsn().str(), "'HLQ.INDEX'");
  EXPECT_EQ(shelf.lexis().str(), "lexis  text");
  EXPECT_EQ(shelf.bkibooks().str(), "3 books");

  struct Book {
    const char *order, *title, *name, *dsn;
    int included;
  };
  const Book expected[] = {
      {"12", "First Book", "FIRST.BOO", "'HLQ.FIRST'", 0},
      {"ELF LIST", "Second", "SECOND.BOO", "''", 1},
      {"77", "Last", "LAST.BOO", "''", 1},  // the last line has no line end
  };
  ASSERT_EQ(shelf.leafmarkBookSet.size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    const ALeafmarkBook &b = *shelf.leafmarkBookSet[i];
    EXPECT_EQ(b.orderNumber().str(), expected[i].order) << i;
    EXPECT_EQ(b.title().str(), expected[i].title) << i;
    EXPECT_EQ(b.fileName().str(), expected[i].name) << i;
    EXPECT_EQ(b.dsn().str(), expected[i].dsn) << i;
    EXPECT_EQ(b.included(), expected[i].included) << i;
  }
  EXPECT_EQ(shelf.leafmarkBookSet[0]->date(), ymd(2004, 2, 29));
  EXPECT_EQ(shelf.leafmarkBookSet[0]->time().str(), "10:00:00");
  EXPECT_EQ(shelf.currentBook(), shelf.leafmarkBookSet[2].get());

  // A second read adds the books again; a missing file changes nothing.
  ASSERT_EQ(shelf.read(), 0);
  EXPECT_EQ(shelf.leafmarkBookSet.size(), 6u);
  ALeafmarkShelf missing(dir / "none.bks");
  EXPECT_EQ(missing.read(), 1);
  EXPECT_TRUE(missing.leafmarkBookSet.empty());
}

TEST(ALeafmarkShelf, ReadsNamesInAnotherCaseOnMedia)
{
  TempDir dir;
  std::filesystem::create_directories(dir.path() / "shelves");
  writeFile(dir / "shelves/lower.bks", "BKSHELF=lower.bks\n");
  ALeafmarkShelf shelf(dir / "SHELVES/LOWER.BKS");
  ASSERT_EQ(shelf.read(), 0);
  EXPECT_EQ(shelf.shelfFileName().str(), "LOWER.BKS");
}

TEST(ALeafmarkShelf, NamedPipeIsNoShelf)
{
  TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "pipe.bks").c_str(), 0600), 0);
  ALeafmarkShelf shelf(dir / "pipe.bks");
  EXPECT_EQ(shelf.read(), 1);  // at once: nobody writes to it
  EXPECT_TRUE(shelf.leafmarkBookSet.empty());
}

TEST(ALeafmarkShelf, EmptyDatesAndDataSetNames)
{
  TempDir dir;
  writeFile(dir / "e.bks", "BKSDATETIME=\r\nBKIDATETIME=\r\nBKSMDSN=''\r\n");
  ALeafmarkShelf shelf(dir / "e.bks");
  ASSERT_EQ(shelf.read(), 0);
  EXPECT_EQ(shelf.shelfDate().julianDate(), 0u);
  EXPECT_EQ(shelf.shelfTime().str(), "");
  EXPECT_EQ(shelf.indexDate().julianDate(), 0u);
  EXPECT_EQ(shelf.shelfDsn().str(), "''");
}

// The exact bytes the writer gives for a shelf with and without data set
// names and dates.
TEST(ALeafmarkShelf, WritesByteForByteWithCrLf)
{
  MessageCapture boxes;
  boxes.expect(2);
  TempDir dir;
  ALeafmarkShelf shelf(dir / "out.bks");
  shelf.setShelfFileName("out.bks");
  shelf.setShelfDsn("'hlq.out'");
  shelf.setShelfTitle("A Shelf");
  shelf.setShelfDate("07/04/01");
  shelf.setShelfTime("12:00:00");
  shelf.setIndexFileName("out.bki");
  shelf.setLexis("lx");
  shelf.setBkibooks("bb");
  shelf.setIndexDate("");
  auto book = std::make_unique<ALeafmarkBook>();
  book->setOrderNumber("SC-1");
  book->setTitle("Book One");
  book->setFileName("one.boo");
  book->setDsn("hlq.one");
  book->setDate("11/30/98");
  book->setTime("01:02:03");
  shelf.leafmarkBookSet.push_back(std::move(book));
  book = std::make_unique<ALeafmarkBook>();
  book->setOrderNumber("SC-2");
  book->setTitle("Book Two");
  book->setFileName("two.boo");
  book->setDate("01/02/03");
  book->setIncluded(0);
  shelf.leafmarkBookSet.push_back(std::move(book));

  ASSERT_EQ(shelf.write(""), 0);
  const std::string expected =
      "BKSHELF=OUT.BKS\r\n"
      "BKSMDSN=HLQ.OUT\r\n"
      "BKSTITLE=A Shelf\r\n"
      "BKSDATETIME=07/04/01 12:00:00\r\n"
      "BKIDATETIME=\r\n"
      "BKSINDEX=OUT.BKI\r\n"
      "BKSLEXIS=lx\r\n"
      "BKIBOOKS=bb\r\n"
      "SHSC-1\r\n"
      "ST Book One\r\n"
      "BKNAME=ONE.BOO\r\n"
      "BKMDSN=HLQ.ONE\r\n"
      "BKDATETIME=11/30/98 01:02:03\r\n"
      "BKFLAG=I\r\n"
      "SHSC-2\r\n"
      "ST Book Two\r\n"
      "BKNAME=TWO.BOO\r\n"
      "BKDATETIME=01/02/03 \r\n"
      "BKFLAG=X\r\n";
  EXPECT_EQ(readFile(dir / "out.bks"), expected);
  ASSERT_EQ(boxes.shown().size(), 1u);
  EXPECT_EQ(boxes.shown()[0].title.str(), "TWD/VASK Message");
  EXPECT_EQ(boxes.lastText(), "Warning - ALeafmarkShelf::write() is Depricated!");

  // Read back and written elsewhere, the bytes are the same.
  ALeafmarkShelf again(dir / "out.bks");
  ASSERT_EQ(again.read(), 0);
  ASSERT_EQ(again.write(dir / "copy.bks"), 0);
  EXPECT_EQ(readFile(dir / "copy.bks"), expected);
}

TEST(ALeafmarkShelf, FailedWriteKeepsTheOldFile)
{
  MessageCapture boxes;
  boxes.expect(2);
  TempDir dir;
  const std::string target = dir / "keep.bks";
  const std::string old = "BKSHELF=OLD.BKS\r\n";
  writeFile(target, old);

  ALeafmarkShelf shelf(target);
  shelf.setShelfFileName("new.bks");
  for (int i = 0; i < 2000; ++i) {
    auto book = std::make_unique<ALeafmarkBook>();
    book->setOrderNumber(IString(i));
    book->setTitle("A title long enough to make the shelf larger than the limit");
    book->setFileName(IString("B") + IString(i) + ".BOO");
    shelf.leafmarkBookSet.push_back(std::move(book));
  }

  // No directory to write into: 1.
  EXPECT_EQ(shelf.write(dir / "missing/keep.bks"), 1);

  // The file system refuses the bytes past a limit: 2, and nothing changes.
  struct sigaction ignore {}, previous {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &previous);
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  rlimit small = saved;
  small.rlim_cur = 8192;
  setrlimit(RLIMIT_FSIZE, &small);
  const int result = shelf.write("");
  setrlimit(RLIMIT_FSIZE, &saved);
  sigaction(SIGXFSZ, &previous, nullptr);

  EXPECT_EQ(result, 2);
  EXPECT_EQ(readFile(target), old);
  int files = 0;
  for ([[maybe_unused]] const auto &e : std::filesystem::directory_iterator(dir.path())) ++files;
  EXPECT_EQ(files, 1) << "no temporary file is left behind";
}

TEST(ALeafmarkShelf, ReadOnlyShelfIsNotReplaced)
{
  MessageCapture boxes;
  boxes.expect(1);
  TempDir dir;
  const std::string target = dir / "keep.bks";
  const std::string old = "BKSHELF=OLD.BKS\r\n";
  writeFile(target, old);
  std::filesystem::permissions(target, std::filesystem::perms::owner_read | std::filesystem::perms::group_read |
                                           std::filesystem::perms::others_read);
  kvt::test::giveToPlainUser(dir.path());
  kvt::test::giveToPlainUser(target);

  ALeafmarkShelf shelf(target);
  shelf.setShelfFileName("new.bks");
  kvt::test::AsPlainUser plain(dir.path());
  if (!plain.active()) GTEST_SKIP() << plain.whyNot();
  const int result = shelf.write("");
  plain.end();

  EXPECT_EQ(result, 1);
  EXPECT_EQ(readFile(target), old);
  int files = 0;
  for ([[maybe_unused]] const auto &e : std::filesystem::directory_iterator(dir.path())) ++files;
  EXPECT_EQ(files, 1);
}

TEST(ALeafmarkShelf, ExcludeBookAndIndex)
{
  TempDir dir;
  writeFile(dir / "x.bks", kMixedShelf);
  ALeafmarkShelf shelf(dir / "x.bks");
  ASSERT_EQ(shelf.read(), 0);
  shelf.leafmarkBookSet[0]->setIncluded(1);

  EXPECT_EQ(shelf.excludeBook("first.boo"), 0) << "names are compared exactly";
  EXPECT_EQ(shelf.excludeBook("FIRST.BOO"), 1);
  EXPECT_EQ(shelf.leafmarkBookSet[0]->included(), 0);
  EXPECT_EQ(shelf.leafmarkBookSet[0]->dsn().str(), "''");

  EXPECT_EQ(shelf.excludeIndex(), 1);
  EXPECT_EQ(shelf.indexFileName().str(), "");
  EXPECT_EQ(shelf.indexDsn().str(), "''");
  EXPECT_EQ(shelf.bkibooks().str(), "");
  EXPECT_EQ(shelf.indexTime().str(), "");
  EXPECT_EQ(shelf.indexDate().julianDate(), 0u);
}

}  // namespace

TEST(ALeafmarkBook, DatesReadAsTwoCharacterNumbersInFixedColumns)
{
  struct Case {
    const char *text;
    int month, day, year;  // 0: no date
  };
  const Case cases[] = {
      {"04/01/24", 4, 1, 2024},  {" 4/ 1/24", 4, 1, 2024}, {"12/31/99 10:00", 12, 31, 1999},
      {"+1/+2/03", 1, 2, 2003},  {"01/02/79", 1, 2, 2079}, {"01/02/80", 1, 2, 1980},
      {"4/1/24", 0, 0, 0},       {"02/30/24", 0, 0, 0},    {"-1/01/24", 0, 0, 0},
      {"13/01/24", 0, 0, 0},     {"", 0, 0, 0},            {"ab/cd/ef", 0, 0, 0},
      {"1x/2y/3z", 1, 2, 2003},
  };
  for (const Case &c : cases) {
    const unsigned long expected =
        c.month ? IDate(static_cast<IDate::Month>(c.month), c.day, c.year).julianDate() : 0ul;
    EXPECT_EQ(leafmarkDate(c.text).julianDate(), expected) << c.text;
  }
}
