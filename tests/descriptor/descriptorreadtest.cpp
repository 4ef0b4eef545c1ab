// Reading descriptor files into the package tree: the format's rules and
// edge cases over small fixture descriptors on a medium in a temporary
// directory, read through processDF.

#include <functional>
#include <string>

#include "descriptortestkit.h"
#include "support/descriptortree.h"

namespace {

using namespace descriptortest;

// One shelf with its index and two books, as the creation writes it.
const std::string example = R"(PACKAGE
PKG_NAME="Sample Package"
PKG_NUM="SK2T-0001"
PKG_TIMESTAMP="January 2005"
PKG_NUM_FILES=4
PKG_NUM_PRODUCTS=1
PKG_NUM_GROUPS=1
PKG_NUM_OF_VOLS=1
PKG_VOLID01=XXX
PKG_VOL01_NUM_OF_ELMS=1
PKG_TRV_DESC_VERSION=1
ELEMENT
ELM_TYPE=BKINDEX
ELM_NUM=N/A
ELM_NAME="Shelf One Bookindex"
ELM_LANG=ENU
ELM_TIMESTAMP=20050116
ELM_LOCKED=N
ELM_ZELOSDOS_NAME="SHELF1.BKI"
ELM_DIRECT_NAME="\SHELVES\SHELF1.BKI"
ELM_SIZE=0.01
ELM_FILENUM=1
ELM_CHG_STAT=U
ELM_DISPLACED_FILE=NA
ELM_UPL_FM=F
ELM_UPL_LRECL=4096
ELM_UPL_TYPE=B
ELEMENT
ELM_TYPE=BOOK
ELM_NUM=BK-1001
ELM_NAME="Book One"
ELM_LANG=ENU
ELM_TIMESTAMP=20050220
ELM_LOCKED=N
ELM_ZELOSDOS_NAME="BOOK1.BOO"
ELM_DIRECT_NAME="\BOOKS\BOOK1.BOO"
ELM_SIZE=1.23
ELM_FILENUM=2
ELM_CHG_STAT=C
ELM_DISPLACED_FILE=NA
ELM_UPL_FM=F
ELM_UPL_LRECL=4096
ELM_UPL_TYPE=B
ELEMENT
ELM_TYPE=BOOK
ELM_NUM=BK-1002
ELM_NAME="Book Two"
ELM_LANG=DEU
ELM_TIMESTAMP=20050221
ELM_LOCKED=N
ELM_ZELOSDOS_NAME="BOOK2.BOO"
ELM_DIRECT_NAME="\BOOKS\BOOK2.BOO"
ELM_SIZE=0.50
ELM_FILENUM=3
ELM_CHG_STAT=U
ELM_DISPLACED_FILE=NA
ELM_UPL_FM=F
ELM_UPL_LRECL=4096
ELM_UPL_TYPE=B
ELEMENT
ELM_TYPE=BKSHELF
ELM_NUM=N/A
ELM_NAME="Shelf One"
ELM_LANG=ENU
ELM_TIMESTAMP=20050115
ELM_LOCKED=N
ELM_ZELOSDOS_NAME="SHELF1.BKS"
ELM_DIRECT_NAME="\SHELVES\SHELF1.BKS"
ELM_SIZE=0.01
ELM_FILENUM=4
ELM_CHG_STAT=U
ELM_DISPLACED_FILE=NA
ELM_BKS_NUM_ASSOC=1,2,3
ELM_BKS_LOCKED=N
ELM_BKS_CHG_STAT=U
ELM_BKS_SIZE=1.75
ELM_BKS_FILES=4
ELM_UPL_FM=V
ELM_UPL_LRECL=255
ELM_UPL_TYPE=A
PRODUCT
PRD_NUM=NONPROD
PRD_NAME="Not associated with any products"
PRD_VERRELMOD=NA
PRD_CHG_STAT=U
PRD_LOCKED=N
PRD_SIZE=1.75
PRD_SHELVES=1
PRD_NUM_ASSOC=4
)";

// A fixture written on one line, "|" standing for each line end.
std::string lines(std::string text)
{
  for (char &c : text)
    if (c == '|') c = '\n';
  return text + "\n";
}

std::string replaced(std::string text, const std::string &from, const std::string &to)
{
  const auto at = text.find(from);
  if (at == std::string::npos) throw std::logic_error("fixture lacks " + from);
  return text.replace(at, from.size(), to);
}

class DescriptorRead : public DescriptorTest {
protected:
  void SetUp() override
  {
    DescriptorTest::SetUp();
    // The medium shows lower-case names, as media mounted here often do.
    for (const char *f : {"shelves/shelf1.bki", "shelves/shelf1.bks", "books/book1.boo", "books/BOOK2.boo"})
      writeFile(cd / f, "x");
  }

  int readText(const std::string &text, ADescriptor &d, pkgObject &pkg)
  {
    writeFile(cd / "kvtvask.des", text);
    return d.processDF(&pkg);
  }
};

TEST_F(DescriptorRead, ExampleBuildsTheTree)
{
  auto d = makeDescriptor();
  auto pkg = makePackage();
  // CR LF line ends as the creation writes them.
  std::string crlf;
  for (char c : example) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  ASSERT_EQ(readText(crlf, *d, *pkg), 0) << (messages().empty() ? "" : messages().back());
  EXPECT_TRUE(messages().empty());
  EXPECT_TRUE(questions.empty());

  EXPECT_EQ(pkg->packageName().str(), "Sample Package");
  EXPECT_EQ(pkg->packageNumber().str(), "\"SK2T-0001\"");  // kept with its quotes
  EXPECT_EQ(pkg->fileCount().str(), "4");
  EXPECT_EQ(pkg->volNum().str(), "1");
  ASSERT_EQ(pkg->langSet.numberOfElements(), 2u);

  EXPECT_EQ(d->ElmCnt, 4);
  EXPECT_EQ(d->GrpCnt, 1);
  EXPECT_EQ(d->PrdCnt, 1);
  ASSERT_TRUE(d->elmTable[2] && d->elmTable[3]);
  const fileObject *book = d->elmTable[2];
  EXPECT_EQ(book->fileType().str(), "BOOK");
  EXPECT_EQ(book->title().str(), "Book One");
  EXPECT_EQ(book->orderNumber().str(), "BK-1001");
  EXPECT_EQ(book->fileName().str(), "BOOK1.BOO");
  EXPECT_EQ(book->filePath().str(), "\\BOOKS\\BOOK1.BOO");
  EXPECT_EQ(book->chgStat().str(), "*");
  EXPECT_EQ(d->elmTable[3]->chgStat().str(), " ");
  EXPECT_DOUBLE_EQ(book->size(), 1.23);
  EXPECT_EQ(book->lrecl(), 4096u);
  EXPECT_EQ(book->fileMode().str(), "B");

  groupObject *shelf = d->grpTable[4];
  ASSERT_TRUE(shelf);
  EXPECT_EQ(shelf->fileObjectPtr(), d->elmTable[4]);
  EXPECT_EQ(d->elmTable[4]->groupObjectPtr(), shelf);
  EXPECT_EQ(shelf->groupName().str(), "SHELF1");
  EXPECT_EQ(shelf->title().str(), "Shelf One");
  EXPECT_EQ(shelf->files(), 4);
  ASSERT_EQ(shelf->fileList.numberOfElements(), 4u);  // itself, then the listed files
  EXPECT_EQ(shelf->fileList.elementAtPosition(1).fileptr(), d->elmTable[4]);
  EXPECT_EQ(shelf->fileList.elementAtPosition(2).fileptr(), d->elmTable[1]);
  EXPECT_EQ(shelf->fileList.elementAtPosition(4).fileptr(), d->elmTable[3]);

  ASSERT_TRUE(d->prdTable[1]);
  EXPECT_EQ(d->prdTable[1]->productNumber().str(), "NONPROD");
  ASSERT_EQ(d->prdTable[1]->shelfList.numberOfElements(), 1u);
  EXPECT_EQ(d->prdTable[1]->shelfList.elementAtPosition(1).bksptr(), shelf);
  EXPECT_EQ(d->desFileCreated, 0);
}

struct ReadCase {
  const char *name;
  std::function<std::string()> text;
  int result;
  const char *message;  // shown after the reading, "" for none
  std::function<void(ADescriptor &, pkgObject &)> check;
};

TEST_F(DescriptorRead, FormatRulesAndErrors)
{
  const std::string lastProduct = "PRD_NUM_ASSOC=4\n";
  const ReadCase cases[] = {
      {"quoted title across lines", [] { return replaced(example, "\"Book One\"", "\"Book\nOne\""); }, 0, "",
       [](ADescriptor &d, pkgObject &) { EXPECT_EQ(d.elmTable[2]->title().str(), "Book One"); }},
      {"last line without line end is read",
       [&] { return replaced(example, lastProduct, "PRD_NUM_ASSOC=4"); }, 0, "",
       [](ADescriptor &d, pkgObject &) { EXPECT_TRUE(d.prdTable[1]); }},
      {"PKG_VOLID07", [] { return replaced(example, "PKG_VOLID01=XXX", "PKG_VOLID07=anything"); }, 0, "",
       [](ADescriptor &, pkgObject &p) { EXPECT_EQ(p.volNum().str(), "7"); }},
      {"PKG_VOLID00", [] { return replaced(example, "PKG_VOLID01=XXX", "PKG_VOLID00=XXX"); }, 0, "",
       [](ADescriptor &, pkgObject &p) { EXPECT_EQ(p.volNum().str(), ""); }},
      {"PKG_VOLID without digits", [] { return replaced(example, "PKG_VOLID01=XXX", "PKG_VOLIDA1=XXX"); }, 1,
       "Error reading line 9 : Unknown keyWord: \"PKG_VOLIDA1\", Value: \"XXX\"", nullptr},
      // The limit of 2999 files, the same for every reader and writer.
      {"ELM_FILENUM 2999", [] { return replaced(replaced(example, "ELM_FILENUM=3", "ELM_FILENUM=2999"),
                                                "ELM_BKS_NUM_ASSOC=1,2,3", "ELM_BKS_NUM_ASSOC=1,2,2999"); },
       0, "",
       [](ADescriptor &d, pkgObject &) {
         ASSERT_TRUE(d.elmTable[2999]);
         EXPECT_EQ(d.grpTable[4]->fileList.elementAtPosition(d.grpTable[4]->fileList.numberOfElements()).fileptr(), d.elmTable[2999]);
       }},
      {"ELM_FILENUM 3000", [] { return replaced(example, "ELM_FILENUM=3", "ELM_FILENUM=3000"); }, 1,
       "Error reading line 54 : ELM_FILENUM \"3000\" is refused: a file number beyond the limit: this medium lists "
       "3000 files; the suite reads at most 2999 files of a medium.", nullptr},
      {"key in lower case", [] { return replaced(example, "ELM_LANG=DEU", "elm_lang=DEU"); }, 1,
       "Error reading line 48 : Unknown keyWord: \"elm_lang\", Value: \"DEU\"", nullptr},
      {"count that is not a number", [] { return replaced(example, "PKG_NUM_FILES=4", "PKG_NUM_FILES=4a"); }, 1,
       "Error reading line 5 : Unknown keyWord: \"PKG_NUM_FILES\", Value: \"4a\"", nullptr},
      {"more elements announced than there are",
       [] { return replaced(example, "PKG_NUM_FILES=4", "PKG_NUM_FILES=5"); }, 1,
       "Error reading line 81 : Unknown keyWord: \"PRODUCT\", Value: \"\"", nullptr},
      {"file count at the table's size", [] { return replaced(example, "PKG_NUM_FILES=4", "PKG_NUM_FILES=2999"); },
       1, "Error reading line 81 : Unknown keyWord: \"PRODUCT\", Value: \"\"", nullptr},
      {"file count beyond the limit", [] { return replaced(example, "PKG_NUM_FILES=4", "PKG_NUM_FILES=3000"); }, 1,
       "Error reading line 5 : PKG_NUM_FILES \"3000\" is refused: this medium lists 3000 files; the suite reads at "
       "most 2999 files of a medium.", nullptr},
      {"file count beyond any int",
       [] { return replaced(example, "PKG_NUM_FILES=4", "PKG_NUM_FILES=99999999999999999999"); }, 1,
       "Error reading line 5 : PKG_NUM_FILES \"99999999999999999999\" is refused: this medium lists "
       "99999999999999999999 files; the suite reads at most 2999 files of a medium.", nullptr},
      {"count with leading zeros", [] { return replaced(example, "PKG_NUM_FILES=4", "PKG_NUM_FILES=0004"); }, 0, "",
       [](ADescriptor &d, pkgObject &) { EXPECT_EQ(d.ElmCnt, 4); }},
      {"product count beyond the table",
       [] { return replaced(example, "PKG_NUM_PRODUCTS=1", "PKG_NUM_PRODUCTS=999"); }, 1,
       "Error reading line 6 : Unknown keyWord: \"PKG_NUM_PRODUCTS\", Value: \"999\"", nullptr},
      {"shelf's file count beyond the table",
       [] { return replaced(example, "ELM_BKS_FILES=4", "ELM_BKS_FILES=4294967297"); }, 1,
       "Error reading line 77 : Unknown keyWord: \"ELM_BKS_FILES\", Value: \"4294967297\"", nullptr},
      {"fewer products announced than there are",
       [] { return replaced(example, "PKG_NUM_PRODUCTS=1", "PKG_NUM_PRODUCTS=0"); }, 0, "",
       [](ADescriptor &d, pkgObject &) { EXPECT_EQ(d.PrdCnt, 0); }},
      {"list items that name no element are skipped",
       [] { return replaced(example, "ELM_BKS_NUM_ASSOC=1,2,3", "ELM_BKS_NUM_ASSOC=1,5000,2,7,3"); }, 0, "",
       [](ADescriptor &d, pkgObject &) { EXPECT_EQ(d.grpTable[4]->fileList.numberOfElements(), 4u); }},
      {"list item that is not a number",
       [] { return replaced(example, "ELM_BKS_NUM_ASSOC=1,2,3", "ELM_BKS_NUM_ASSOC=1,x"); }, 1,
       "Error reading line 73 : Unknown keyWord: \"ELM_BKS_NUM_ASSOC\", Value: \"1,x\"", nullptr},
      {"file name with a directory",
       [] { return replaced(example, "\"BOOK1.BOO\"", "\"../BOOK1.BOO\""); }, 1,
       "Error reading line 35 : ELM_ZELOSDOS_NAME \"../BOOK1.BOO\" is refused: a file name must be one name, "
       "without a directory or a control character.",
       nullptr},
      {"medium path that leaves the medium",
       [] { return replaced(example, "\"\\BOOKS\\BOOK1.BOO\"", "\"\\BOOKS\\..\\..\\etc\\passwd\""); }, 1,
       "Error reading line 36 : ELM_DIRECT_NAME \"\\BOOKS\\..\\..\\etc\\passwd\" is refused: the path leads out "
       "of the medium.",
       nullptr},
      {"medium path with a drive", [] { return replaced(example, "\"\\BOOKS\\BOOK1.BOO\"", "\"E:\\BOOKS\\BOOK1.BOO\""); },
       0, "", [](ADescriptor &d, pkgObject &) { EXPECT_EQ(d.elmTable[2]->filePath().str(), "\\BOOKS\\BOOK1.BOO"); }},
      {"file without a package block",
       [] { return example.substr(example.find("ELEMENT")); }, 0, "",
       [](ADescriptor &d, pkgObject &) { EXPECT_EQ(d.ElmCnt, 0); }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    clearMessages();
    auto d = makeDescriptor();
    auto pkg = makePackage();
    EXPECT_EQ(readText(c.text(), *d, *pkg), c.result);
    if (*c.message) {
      ASSERT_EQ(messages().size(), 1u);
      EXPECT_EQ(messages()[0], c.message);
    } else {
      EXPECT_TRUE(messages().empty()) << messages().front();
    }
    if (c.check) c.check(*d, *pkg);
  }
}

TEST_F(DescriptorRead, EmptyTokenIsErrorTwoAndANewDescriptorIsMade)
{
  const std::string spoilt = replaced(example, "ELEMENT\nELM_TYPE=BOOK", "ELEMENT \nELM_TYPE=BOOK");
  const std::string emptyToken = "Error reading line 29 : Unknown keyWord: \"\", Value: \"\"";
  {
    // The CD's one shelf file (of no books) makes the new descriptor.
    auto d = makeDescriptor();
    auto pkg = makePackage();
    EXPECT_EQ(readText(spoilt, *d, *pkg), 0);
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0], emptyToken);
    EXPECT_EQ(d->desFileCreated, 1);
    EXPECT_EQ(d->ElmCnt, 1);
    ASSERT_TRUE(d->grpTable[1]);
    EXPECT_EQ(d->grpTable[1]->groupName().str(), "SHELF1");
    EXPECT_TRUE(fs::exists(temp / "kvtvask.des"));
  }
  EXPECT_FALSE(fs::exists(temp / "kvtvask.des"));  // the destructor removed it
  {
    // Without a shelf on the CD no descriptor can be made: result 2.
    clearMessages();
    fs::remove(cd / "shelves/shelf1.bks");
    auto d = makeDescriptor();
    auto pkg = makePackage();
    EXPECT_EQ(readText(spoilt, *d, *pkg), 2);
    ASSERT_EQ(messages().size(), 2u);
    EXPECT_EQ(messages()[0], emptyToken);
    // The message names the directory searched.
    EXPECT_EQ(messages()[1], "Softcopy files not found in any of the filepaths: " + cd.string() + "/");
    EXPECT_EQ(d->desFileCreated, 0);
  }
}

TEST_F(DescriptorRead, TwoBlanksInAnUnquotedValueAreReportedAndReadingGoesOn)
{
  auto d = makeDescriptor();
  auto pkg = makePackage();
  EXPECT_EQ(readText(replaced(example, "ELM_NAME=\"Book Two\"", "ELM_NAME=Book  Two"), *d, *pkg), 0);
  ASSERT_EQ(messages().size(), 1u);
  EXPECT_EQ(messages()[0], "Error reading line 47 : Unknown keyWord: \"ELM_NAME\", Value: \"Book  Two\"");
  EXPECT_EQ(d->elmTable[3]->title().str(), "Book  Two");
}

TEST_F(DescriptorRead, NineHundredNinetyEightProductsFillTheTable)
{
  std::string text = replaced(example, "PKG_NUM_PRODUCTS=1", "PKG_NUM_PRODUCTS=998");
  text = text.substr(0, text.find("PRODUCT\n"));
  for (int i = 0; i < 998; ++i) text += "PRODUCT\nPRD_NUM=P" + std::to_string(i) + "\nPRD_NUM_ASSOC=4\n";
  auto d = makeDescriptor();
  auto pkg = makePackage();
  EXPECT_EQ(readText(text, *d, *pkg), 0);
  EXPECT_EQ(d->PrdCnt, 998);
  ASSERT_TRUE(d->prdTable[998]);
  EXPECT_EQ(d->prdTable[998]->productNumber().str(), "P997");
  EXPECT_TRUE(messages().empty());
}

// Objects that a file number taken twice, an element that inherits the
// element before it, or keys out of order leave outside the tables while
// other objects still point at them. Each fixture is read, the tree is
// walked from the tables (under the address sanitizer a freed object shows
// there), and the descriptor is deleted with everything it made.
TEST_F(DescriptorRead, ObjectsOutsideTheTablesStayValidWhileTheReadingLasts)
{
  struct Case {
    const char *name;
    std::string text;
    int result;
    std::function<void(ADescriptor &)> check;
  };
  const std::string book = "ELEMENT|ELM_TYPE=BOOK|ELM_NAME=";
  const Case cases[] = {
      {"a number taken over after a shelf listed it",
       lines("PACKAGE|PKG_NUM_FILES=3|" + book + "Old|ELM_FILENUM=2|ELM_UPL_TYPE=B|"
             "ELEMENT|ELM_TYPE=BKSHELF|ELM_FILENUM=4|ELM_BKS_NUM_ASSOC=2|ELM_UPL_TYPE=A|" +
             book + "New|ELM_FILENUM=2|ELM_UPL_TYPE=B"),
       0,
       [](ADescriptor &d) {
         ASSERT_TRUE(d.elmTable[2] && d.grpTable[4]);
         EXPECT_EQ(d.elmTable[2]->title().str(), "New");
         const auto &list = d.grpTable[4]->fileList;
         ASSERT_EQ(list.numberOfElements(), 2u);
         EXPECT_EQ(list.elementAtPosition(2).fileptr()->title().str(), "Old");  // the file it listed
       }},
      {"a number taken over before anything listed it",
       lines("PACKAGE|PKG_NUM_FILES=3|" + book + "Old|ELM_FILENUM=2|ELM_UPL_TYPE=B|" + book +
             "New|ELM_FILENUM=2|ELM_UPL_TYPE=B|ELEMENT|ELM_TYPE=BKSHELF|ELM_FILENUM=4|ELM_BKS_NUM_ASSOC=2|"
             "ELM_UPL_TYPE=A"),
       0,
       [](ADescriptor &d) {
         EXPECT_EQ(d.ElmCnt, 3);
         EXPECT_EQ(d.grpTable[4]->fileList.elementAtPosition(2).fileptr(), d.elmTable[2]);
       }},
      {"a product listing a shelf whose file number a book took over",
       lines("PACKAGE|PKG_NUM_FILES=2|PKG_NUM_PRODUCTS=1|ELEMENT|ELM_TYPE=BKSHELF|ELM_NAME=Shelf|ELM_FILENUM=4|"
             "ELM_UPL_TYPE=A|" + book + "Book|ELM_FILENUM=4|ELM_UPL_TYPE=B|PRODUCT|PRD_NUM_ASSOC=4"),
       0,
       [](ADescriptor &d) {
         ASSERT_TRUE(d.prdTable[1] && d.grpTable[4]);
         EXPECT_EQ(d.elmTable[4]->title().str(), "Book");
         EXPECT_EQ(d.prdTable[1]->shelfList.elementAtPosition(1).bksptr(), d.grpTable[4]);
         EXPECT_EQ(d.grpTable[4]->fileObjectPtr()->title().str(), "Shelf");
       }},
      {"a shelf taken over by a later shelf of the same number",
       lines("PACKAGE|PKG_NUM_FILES=3|" + book + "Book|ELM_FILENUM=1|ELM_UPL_TYPE=B|"
             "ELEMENT|ELM_TYPE=BKSHELF|ELM_NAME=First|ELM_FILENUM=4|ELM_BKS_NUM_ASSOC=1|ELM_UPL_TYPE=A|"
             "ELEMENT|ELM_TYPE=BKSHELF|ELM_NAME=Second|ELM_FILENUM=4|ELM_UPL_TYPE=A"),
       0, [](ADescriptor &d) { EXPECT_EQ(d.grpTable[4]->title().str(), "Second"); }},
      // The element without ELM_TYPE keeps the shelf type, the shelf and the
      // file number of the one before it.
      {"an element inheriting the shelf and its number",
       lines("PACKAGE|PKG_NUM_FILES=2|ELEMENT|ELM_TYPE=BKSHELF|ELM_FILENUM=11|ELEMENT|ELM_UPL_TYPE=A"), 0,
       [](ADescriptor &d) {
         ASSERT_TRUE(d.grpTable[11] && d.elmTable[11]);
         EXPECT_EQ(d.GrpCnt, 1);
         EXPECT_NE(d.grpTable[11]->fileObjectPtr(), d.elmTable[11]);
         EXPECT_EQ(d.grpTable[11]->fileList.numberOfElements(), 1u);
       }},
      {"an element inheriting the shelf without a number",
       lines("PACKAGE|PKG_NUM_FILES=2|ELEMENT|ELM_TYPE=BKSHELF|ELEMENT|ELM_UPL_TYPE=A"), 0,
       [](ADescriptor &d) { EXPECT_TRUE(d.grpTable[0] && d.elmTable[0]); }},
      {"a shelf made after its element was registered",
       lines("PACKAGE|PKG_NUM_FILES=1|ELEMENT|ELM_UPL_TYPE=A|ELM_TYPE=BKSHELF"), 0,
       [](ADescriptor &d) {
         ASSERT_TRUE(d.elmTable[0]);
         EXPECT_FALSE(d.grpTable[0]);
         EXPECT_EQ(d.GrpCnt, 1);
         ASSERT_TRUE(d.elmTable[0]->groupObjectPtr());
         EXPECT_EQ(d.elmTable[0]->groupObjectPtr()->fileObjectPtr(), d.elmTable[0]);
       }},
      {"counts whose sum is beyond any int", lines("PACKAGE|PKG_NUM_FILES=2147483647|PKG_NUM_PRODUCTS=1"), 1,
       [](ADescriptor &d) { EXPECT_EQ(d.ElmCnt, 0); }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    clearMessages();
    auto d = makeDescriptor();
    auto pkg = makePackage();
    EXPECT_EQ(readText(c.text, *d, *pkg), c.result);
    kvt::test::walkReadTree(*d);
    c.check(*d);
  }
}

TEST_F(DescriptorRead, ASecondReadingReplacesTheFirstOnesObjects)
{
  auto d = makeDescriptor();
  auto pkg = makePackage();
  ASSERT_EQ(readText(example, *d, *pkg), 0);
  ASSERT_EQ(readText(lines("PACKAGE|PKG_NUM_FILES=1|ELEMENT|ELM_TYPE=BOOK|ELM_FILENUM=7|ELM_UPL_TYPE=B"), *d, *pkg), 0);
  EXPECT_EQ(d->ElmCnt, 1);
  EXPECT_FALSE(d->elmTable[2]);
  EXPECT_FALSE(d->prdTable[1]);
  EXPECT_EQ(kvt::test::walkReadTree(*d), 1u);
}

TEST_F(DescriptorRead, MissingFileOnTheMediumAsksYesNoCancel)
{
  fs::remove(cd / "books/book1.boo");
  fs::remove(cd / "books/BOOK2.boo");
  {
    // No: reading goes on, no further question, every path is kept.
    answers = {MessageAnswer::No};
    auto d = makeDescriptor();
    auto pkg = makePackage();
    EXPECT_EQ(readText(example, *d, *pkg), 0);
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questionButtons[0], MessageButtons::YesNoCancel);
    EXPECT_EQ(questions[0], (cd / "BOOKS/BOOK1.BOO").string() +
                                " does not exist.\r\nThe descriptor file contains errors\r\n\r\n"
                                "Click on Yes to create a new descriptor file.\r\n"
                                "Click on No to continue reading the descriptor file.\r\n"
                                "Click on Cancel to stop the reading process.");
    EXPECT_EQ(d->elmTable[3]->filePath().str(), "\\BOOKS\\BOOK2.BOO");
  }
  {
    // Cancel: result 3 without a message.
    questions.clear();
    clearMessages();
    answers = {MessageAnswer::Cancel};
    auto d = makeDescriptor();
    auto pkg = makePackage();
    EXPECT_EQ(readText(example, *d, *pkg), 3);
    EXPECT_EQ(questions.size(), 1u);
    EXPECT_TRUE(messages().empty());
  }
}

TEST_F(DescriptorRead, TenItemsShowTheProgressWindowNineDoNot)
{
  auto books = [](int n) {
    std::string text = "PACKAGE\nPKG_NUM_FILES=" + std::to_string(n) + "\nPKG_NUM_PRODUCTS=0\n";
    for (int i = 1; i <= n; ++i)
      text += "ELEMENT\nELM_TYPE=BOOK\nELM_DIRECT_NAME=\"\\BOOKS\\BOOK1.BOO\"\nELM_FILENUM=" + std::to_string(i) +
              "\nELM_UPL_TYPE=B\n";
    return text;
  };
  {
    auto d = makeDescriptor();
    auto pkg = makePackage();
    EXPECT_EQ(readText(books(9), *d, *pkg), 0);
    EXPECT_TRUE(progress.windows.empty());
    EXPECT_EQ(d->stepText().str(), "");
  }
  {
    auto d = makeDescriptor();
    auto pkg = makePackage();
    EXPECT_EQ(readText(books(61), *d, *pkg), 0);
    ASSERT_EQ(progress.windows.size(), 1u);
    const auto &w = progress.windows[0];
    EXPECT_EQ(w.maximum, 61);
    ASSERT_EQ(w.texts.size(), 3u);  // at the start, then every 30th element
    EXPECT_EQ(w.texts[0], "Step 1 of 2  Reading Descriptor File ...");
    EXPECT_TRUE(w.closed);
    EXPECT_EQ(d->stepText().str(), "2 of 2");
    EXPECT_EQ(d->ElmCnt, 61);
  }
}

}  // namespace
