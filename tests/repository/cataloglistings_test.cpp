// The readers of directory lists and listings that the catalogue build uses.

#include <gtest/gtest.h>

#include "repository/cataloglistings.h"

using kvt::catalog::DirectoryLineKind;
using kvt::catalog::ListedFile;

namespace {

// A record in one line: name|pc|host|nameInRepository|key|install date|S for a shelf.
std::string describe(const ListedFile &f)
{
  // A record without a date gives an empty date field, so its line ends in "||", or "||S" for a
  // shelf. The separators are written regardless, which keeps the fields in place when a row is
  // compared.
  return std::string(f.fileName) + "|" + std::string(f.pcFileType) + "|" + std::string(f.hostFileType) + "|" +
         std::string(f.nameInRepository) + "|" + std::string(f.key) + "|" +
         std::string(f.installDate.asString("%Y%m%d")) + "|" + (f.isShelf ? "S" : "");
}

// Keeps the order of the reader's result, so the comparisons below check the order of records as
// well.
std::vector<std::string> describeAll(const std::vector<ListedFile> &files)
{
  std::vector<std::string> rows;
  for (const auto &f : files)
    rows.push_back(describe(f));
  return rows;
}

// The data set reader drops the first line unread, so a listing needs a line like this before its
// first record.
const std::string kHeading = "Volume Unit    Referred Ext Used Recfm Lrecl BlkSz Dsorg Dsname\r\n";

}  // namespace

TEST(ScanLines, SplitsStripsAndTakesEachLineOnce)
{
  struct Case {
    const char *name;
    IString softcopy, shelves;
    DirectoryLineKind kind;
    std::vector<IString> expected;
  };
  // The softcopy list comes first, then the shelves list, and a line already seen is dropped. For
  // example "hlq.books" becomes HLQ.BOOKS, and " HLQ.BOOKS " without its blanks is the same line,
  // so one remains. Paths are compared as written, which is why /srv/Books and /srv/books both
  // stay.
  const Case cases[] = {
      {"CR LF lists lose the CR before the line is used", "HLQ.BOOKS\r\nHLQ.MORE\r\n", "HLQ.SHELVES",
       DirectoryLineKind::Qualifier, {"HLQ.BOOKS", "HLQ.MORE", "HLQ.SHELVES"}},
      {"qualifiers are upper-cased, then compared", "hlq.books", " HLQ.BOOKS \r\n", DirectoryLineKind::Qualifier,
       {"HLQ.BOOKS"}},
      {"the same directory in both lists is scanned once", "/srv/books\r\n/srv/shelves", "/srv/shelves\r\n",
       DirectoryLineKind::Path, {"/srv/books", "/srv/shelves"}},
      {"paths keep their case", "/srv/Books", "/srv/books", DirectoryLineKind::Path, {"/srv/Books", "/srv/books"}},
      {"empty and blank lines are left out", "\r\n  \r\n\t/a\r\n\r\n", "", DirectoryLineKind::Path, {"/a"}},
      {"a path with inner blanks keeps them", "/srv/my books\r\n", "", DirectoryLineKind::Path, {"/srv/my books"}},
      {"nothing configured", "", "", DirectoryLineKind::Path, {}},
  };
  for (const auto &c : cases)
    EXPECT_EQ(kvt::catalog::scanLines(c.softcopy, c.shelves, c.kind), c.expected) << c.name;
}

TEST(ListingDate, ReadsEightDigitsWithOrWithoutSeparators)
{
  // The word must hold four, two and two digits and name a real day. 2024/5/1 has too few digits
  // and 202405011 one too many; 2024/02/30 has the right form, but February has no such day.
  struct Case {
    const char *word;
    const char *expected;  // %Y%m%d, "" for none
  } const cases[] = {
      {"2024/05/01", "20240501"}, {"20240501", "20240501"}, {"2024-03-15", "20240315"},
      {"2024.12.31", "20241231"}, {"2024/02/30", ""},       {"2024/13/01", ""},
      {"24/05/01", ""},           {"202405011", ""},         {"**NONE**", ""},
      {"", ""},                   {"2024/5/1", ""},          {"0000/01/01", ""},
  };
  // A date that was not accepted formats as an empty string, which is what the table uses for
  // "none".
  for (const auto &c : cases)
    EXPECT_EQ(std::string(kvt::catalog::listingDate(c.word).asString("%Y%m%d")), c.expected) << c.word;
}

TEST(DataSetListing, ReadsRecordsFromEachForm)
{
  struct Case {
    const char *name;
    std::string listing;
    std::vector<std::string> expected;
  };
  // Nine words with the date as the third; the data set name put after them is the tenth. Only a
  // line of this length gives an install date.
  const std::string ten = "VOL001 3390   2024/05/01  1   15  FB    4096  24576  PS  ";
  // The last word is the data set name, and the part after its last dot is the type: BOOK gives
  // BOO, BKSHELF gives BKS, BKINDEX gives BKI. ABC123.BOOK under HLQ.BOOKS becomes
  // 'HLQ.BOOKS.ABC123.BOOK', which is also the key. Only the host type BKSHELF sets the shelf
  // mark, so B.BKS is catalogued as BKS without it. Names in lower case are raised, as c.bkshelf
  // shows, and a type such as JCL is passed over.
  const Case cases[] = {
      {"relative names get the qualifier line, ten words give the install date",
       kHeading + ten + "ABC123.BOOK\r\n" + ten + "SHELF1.BKSHELF\r\n" + ten + "ABC123.BKINDEX\r\n",
       {"ABC123|BOO|BOOK|'HLQ.BOOKS.ABC123.BOOK'|'HLQ.BOOKS.ABC123.BOOK'|20240501|",
        "SHELF1|BKS|BKSHELF|'HLQ.BOOKS.SHELF1.BKSHELF'|'HLQ.BOOKS.SHELF1.BKSHELF'|20240501|S",
        "ABC123|BKI|BKINDEX|'HLQ.BOOKS.ABC123.BKINDEX'|'HLQ.BOOKS.ABC123.BKINDEX'|20240501|"}},
      {"quoted names are taken as they are",
       kHeading + ten + "'OTHER.HLQ.ABC123.BOOK'\r\n" + ten + "'OTHER.HLQ.X.PDF'\r\n",
       {"ABC123|BOO|BOOK|'OTHER.HLQ.ABC123.BOOK'|'OTHER.HLQ.ABC123.BOOK'|20240501|",
        "X|PDF|PDF|'OTHER.HLQ.X.PDF'|'OTHER.HLQ.X.PDF'|20240501|"}},
      {"the first line is a heading whatever it holds",
       ten + "FIRST.BOOK\n" + ten + "SECOND.BOOK\n",
       {"SECOND|BOO|BOOK|'HLQ.BOOKS.SECOND.BOOK'|'HLQ.BOOKS.SECOND.BOOK'|20240501|"}},
      {"nine words give no install date, two words still give a record",
       kHeading + "VOL001 3390 1 15 FB 4096 24576 PS NINE.BOOK\n" + "Migrated TWO.BOO\n",
       {"NINE|BOO|BOOK|'HLQ.BOOKS.NINE.BOOK'|'HLQ.BOOKS.NINE.BOOK'||",
        "TWO|BOO|BOO|'HLQ.BOOKS.TWO.BOO'|'HLQ.BOOKS.TWO.BOO'||"}},
      {"an eight-digit date word and an invalid one",
       kHeading + "VOL001 3390   20230115  1   15  FB    4096  24576  PS  D1.BOOK\n" +
           "VOL001 3390   2023/02/29  1   15  FB    4096  24576  PS  D2.BOOK\n",
       {"D1|BOO|BOOK|'HLQ.BOOKS.D1.BOOK'|'HLQ.BOOKS.D1.BOOK'|20230115|",
        "D2|BOO|BOOK|'HLQ.BOOKS.D2.BOOK'|'HLQ.BOOKS.D2.BOOK'||"}},
      {"a last line without line end is not read", kHeading + ten + "KEEP.BOOK\r\n" + ten + "CUT.BOOK",
       {"KEEP|BOO|BOOK|'HLQ.BOOKS.KEEP.BOOK'|'HLQ.BOOKS.KEEP.BOOK'|20240501|"}},
      {"only a heading, or nothing", kHeading, {}},
      {"other types, a short BKS type and lower case",
       kHeading + ten + "A.JCL\n" + ten + "B.BKS\n" + ten + "c.bkshelf\n" + ten + "\n",
       {"B|BKS|BKS|'HLQ.BOOKS.B.BKS'|'HLQ.BOOKS.B.BKS'|20240501|",
        "C|BKS|BKSHELF|'HLQ.BOOKS.C.BKSHELF'|'HLQ.BOOKS.C.BKSHELF'|20240501|S"}},
  };
  for (const auto &c : cases)
    EXPECT_EQ(describeAll(kvt::catalog::parseDataSetListing(c.listing, "HLQ.BOOKS")), c.expected) << c.name;
}

TEST(DataSetListing, QualifierLineInApostrophesIsUsedWithoutThem)
{
  // The reader puts apostrophes around the joined name itself. Those of the qualifier line have to
  // go first, or they would end up inside the name.
  const auto files = kvt::catalog::parseDataSetListing(
      kHeading + "VOL001 3390 2024/05/01 1 15 FB 4096 24576 PS X.BOOK\n", "'HLQ.BOOKS'");
  // Must stop the test when it fails, because the next line reads the first element.
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].nameInRepository, "'HLQ.BOOKS.X.BOOK'");
}

TEST(HfsListing, ReadsPlainFilesFromTheNinthWord)
{
  struct Case {
    const char *name;
    std::string listing;
    std::vector<std::string> expected;
  };
  // Eight words, so the file name starts at the ninth. It runs to the end of the line, and blanks
  // inside it belong to the name.
  const std::string file = "-rw-r--r--   1 user  group   4096 May  1 10:00 ";
  // Unlike a data set, a file gets a key made of its name and catalogued type in upper case:
  // dup.BOOK and dup.boo both give DUP.BOO. The shelf rule is the other way round too, since bks
  // sets the mark and bkshelf does not. Only lines that begin with "-" count as files, so sub.boo
  // and l.boo are skipped despite their type. A last line without a line end is left out, as its
  // name may be cut short.
  const Case cases[] = {
      {"books, shelves and indexes", file + "abc123.boo\r\n" + file + "shelf1.bks\r\n" + file + "idx.BKI\r\n",
       {"abc123|boo|boo|/u/books/abc123.boo|ABC123.BOO||", "shelf1|bks|bks|/u/books/shelf1.bks|SHELF1.BKS||S",
        "idx|BKI|BKI|/u/books/idx.BKI|IDX.BKI||"}},
      {"a name with blanks, split at its last dot", file + "my book.v2.boo\r\n",
       {"my book.v2|boo|boo|/u/books/my book.v2.boo|MY BOOK.V2.BOO||"}},
      {"bkshelf is catalogued as bks but makes no shelf record", file + "long.bkshelf\r\n" + file + "LONG2.BOOK\r\n",
       {"long|bks|bkshelf|/u/books/long.bkshelf|LONG.BKS||", "LONG2|BOO|BOOK|/u/books/LONG2.BOOK|LONG2.BOO||"}},
      {"directories, links, totals and other types are skipped",
       "total 12\r\ndrwxr-xr-x 2 u g 4096 May  1 10:00 sub.boo\r\nlrwxrwxrwx 1 u g 4 May  1 10:00 l.boo -> x\r\n" +
           file + "notes.txt\r\n" + file + "noextension\r\n" + file + "trailing.\r\n",
       {}},
      {"a line of fewer than nine words is skipped", "-rw-r--r-- 1 user group 4096 May 1 x.boo\r\n", {}},
      {"a last line without line end is not read", file + "keep.boo\r\n" + file + "cut.boo", {"keep|boo|boo|/u/books/keep.boo|KEEP.BOO||"}},
      {"LF line ends are read too", file + "lf.boo\n", {"lf|boo|boo|/u/books/lf.boo|LF.BOO||"}},
      {"duplicate keys are all listed; the catalogue keeps the first", file + "dup.BOOK\r\n" + file + "dup.boo\r\n",
       {"dup|BOO|BOOK|/u/books/dup.BOOK|DUP.BOO||", "dup|boo|boo|/u/books/dup.boo|DUP.BOO||"}},
  };
  for (const auto &c : cases)
    EXPECT_EQ(describeAll(kvt::catalog::parseHfsListing(c.listing, "/u/books")), c.expected) << c.name;
}

TEST(PcListedFile, TakesSoftcopyNamesWhole)
{
  struct Case {
    const char *name;
    // Only the types boo, bks, bki and pdf are taken, in upper or lower case. The longer host
    // types are not: book.book is refused here, though the HFS reader takes LONG2.BOOK. The name
    // is split at its last dot, so v1.2.boo has the name v1.2.
    const char *expected;  // "" when the name is not taken
  } const cases[] = {
      {"abc123.boo", "abc123|boo|boo|/srv/books/abc123.boo|ABC123.BOO||"},
      {"Shelf.BKS", "Shelf|BKS|BKS|/srv/books/Shelf.BKS|SHELF.BKS||S"},
      {"Idx.bKi", "Idx|bKi|bKi|/srv/books/Idx.bKi|IDX.BKI||"},
      {"guide.pdf", "guide|pdf|pdf|/srv/books/guide.pdf|GUIDE.PDF||"},
      {"my book 2.boo", "my book 2|boo|boo|/srv/books/my book 2.boo|MY BOOK 2.BOO||"},
      {"v1.2.boo", "v1.2|boo|boo|/srv/books/v1.2.boo|V1.2.BOO||"},
      {"x.boo", "x|boo|boo|/srv/books/x.boo|X.BOO||"},
      {"a.", ""},
      {"ab", ""},
      {"readme.txt", ""},
      {"book.boox", ""},
      {"book.book", ""},
      {"noextension", ""},
  };
  for (const auto &c : cases) {
    const auto file = kvt::catalog::pcListedFile(c.name, "/srv/books");
    // A name that is not taken gives no record, and the empty string stands for that in the table.
    EXPECT_EQ(file ? describe(*file) : std::string(), c.expected) << c.name;
  }
}

TEST(JoinRepositoryPath, JoinsWithOneSlash)
{
  // A slash is added only when the directory does not end in one, so the root gives /a.boo and not
  // //a.boo. The backslashes of a share's name stay as they are, and the file name still follows a
  // forward slash.
  EXPECT_EQ(kvt::catalog::joinRepositoryPath("/srv/books", "a.boo"), "/srv/books/a.boo");
  EXPECT_EQ(kvt::catalog::joinRepositoryPath("/", "a.boo"), "/a.boo");
  EXPECT_EQ(kvt::catalog::joinRepositoryPath("\\\\server\\share", "a.boo"), "\\\\server\\share/a.boo");
}
