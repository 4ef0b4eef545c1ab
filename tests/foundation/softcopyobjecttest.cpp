#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "foundation/anationallanguageobject.h"
#include "foundation/fileobject.h"
#include "foundation/groupobject.h"
#include "foundation/prodobject.h"

namespace {

// Installs a national-language object for one test.
class NationalLanguage {
public:
  NationalLanguage(const char *dateFormat, const char *point)
      : object_(dateFormat, point, "%H:%M"), previous_(aNationalLanguageObject)
  {
    aNationalLanguageObject = &object_;
  }
  ~NationalLanguage() { aNationalLanguageObject = previous_; }

private:
  ANationalLanguageObject object_;
  ANationalLanguageObject *previous_;
};

fileObject makeFile(const char *name, int fileNum)
{
  fileObject f("*", "A Title", "SC-1", name, "BOOK", 0, 1.25, "", IDate(IDate::March, 4, 2001), "ENU",
               "BOOKS/X.BOO", "disp", "F", 4096, "B");
  f.setFileNum(fileNum);
  return f;
}

TEST(SoftcopyObjects, TitleLines)
{
  struct Case {
    const char *title;
    int width;
    const char *lines;
  };
  const Case cases[] = {
      {"Guide  to the   system", 10, "Guide to#the system"},
      {"abcdefghijklmnopqrst", 10, "abcdefghij#klmnopqrst"},
      {"abcde fgh", 5, "abcde# fgh"},
      {"  short   title ", 40, "short title"},
      {"ab", 0, "a#b"},  // a width below 1 counts as 1
      {"", 40, ""},
  };
  for (const auto &c : cases) {
    baseObject o(" ", c.title, "n", "t", 0, " ", "FILE");
    EXPECT_EQ(o.formatTitleForOutput(c.width, '#').str(), c.lines) << c.title;
  }
}

TEST(SoftcopyObjects, SizeTextUsesTheNationalDecimalPointAndReadsBackAnywhere)
{
  struct Case {
    const char *point;
    double megabytes;
    const char *text;
    double back;
  };
  const Case cases[] = {
      {".", 1.5, "1.50", 1.5}, {".", 0.004, "0.00", 0.0}, {".", 1234.567, "1234.57", 1234.57},
      {",", 1.5, "1,50", 1.5}, {",", 12.345, "12,35", 12.35}, {"", 2.0, "2.00", 2.0},
  };
  for (const auto &c : cases) {
    NationalLanguage nl("%m/%d/%Y", c.point);
    baseObject o(" ", "t", "n", "t", c.megabytes, " ", "FILE");
    EXPECT_EQ(o.sizeText().str(), c.text) << c.megabytes;
    EXPECT_DOUBLE_EQ(o.size(), c.back) << c.text;
  }
}

TEST(SoftcopyObjects, DatesFromEightDigits)
{
  NationalLanguage nl("%d.%m.%Y", ".");
  struct Case {
    const char *digits;
    unsigned long julian;
    const char *text;
  };
  const Case cases[] = {
      {"19991231", IDate(IDate::December, 31, 1999).julianDate(), "31.12.1999"},
      {"20040229", IDate(IDate::February, 29, 2004).julianDate(), "29.02.2004"},
      {"19991331", 0, ""},  // no such month
      {"1999", 0, ""},      // too short
  };
  for (const auto &c : cases) {
    fileObject f = makeFile("X.BOO", 1);
    f.setFileDate(IString(c.digits));
    EXPECT_EQ(f.fileDateDate().julianDate(), c.julian) << c.digits;
    EXPECT_EQ(f.fileDateString().str(), c.text) << c.digits;
    groupObject g(" ", "t", "G", 0, 0, 0, "", IDate(), {});
    g.setGroupDate(IString(c.digits));
    EXPECT_EQ(g.groupDateDate().julianDate(), c.julian) << c.digits;
    EXPECT_EQ(g.groupDateString().str(), c.text) << c.digits;
  }
}

TEST(SoftcopyObjects, ConstructorsFillTheCommonPart)
{
  const fileObject f = makeFile("X.BOO", 7);
  EXPECT_EQ(f.objectType().str(), "FILE");
  EXPECT_EQ(f.groupAffiliation().str(), " ");
  EXPECT_EQ(f.fileName().str(), "X.BOO");
  EXPECT_EQ(f.orderNumber().str(), "SC-1");
  EXPECT_EQ(f.lrecl(), 4096u);
  EXPECT_EQ(f.titleUpdated(), 0);

  groupObject g("*", "Shelf Title", "MYSHELF", 3, 9, 2.0, "", IDate(), {});
  EXPECT_EQ(g.fileName().str(), "MYSHELF");
  EXPECT_EQ(g.fileType().str(), "N/A");
  EXPECT_EQ(g.objectType().str(), "SHELF");
  EXPECT_EQ(g.files(), 3);
  EXPECT_EQ(g.filesText().str(), "3");
  EXPECT_EQ(g.fileNum(), 9);

  prodObject p(" ", "5697-X", "V1R2", "Product", 3.0, 2, {});
  EXPECT_EQ(p.fileName().str(), "N/A");
  EXPECT_EQ(p.objectType().str(), "PRODUCT");
  EXPECT_EQ(p.shelves(), 2);
  EXPECT_EQ(p.productNumber().str(), "5697-X");
}

TEST(SoftcopyObjects, CopiesKeepAttributesNotPositions)
{
  groupObject shelf(" ", "S", "SHELF1", 1, 1, 0, "", IDate(), {});
  fileObject f = makeFile("X.BOO", 7);
  f.setGroupObjectPtr(&shelf);
  f.setTitleUpdated(1);
  f.setSequenceNumber(5);
  f.setExplodeSequenceNumber(6);
  f.setTreeSequenceNumber(8);
  f.setAcquired(1);
  EXPECT_EQ(f.acquired(), 1);

  std::unique_ptr<baseObject> copy(f.objectCopy());
  auto *fc = dynamic_cast<fileObject *>(copy.get());
  ASSERT_NE(fc, nullptr);
  EXPECT_EQ(fc->title().str(), "A Title");
  EXPECT_EQ(fc->sizeText().str(), f.sizeText().str());
  EXPECT_EQ(fc->fileDateDate(), f.fileDateDate());
  EXPECT_EQ(fc->filePath().str(), "BOOKS/X.BOO");
  EXPECT_EQ(fc->fileMode().str(), "B");
  EXPECT_EQ(fc->groupObjectPtr(), &shelf);
  EXPECT_EQ(fc->titleUpdated(), 1);
  EXPECT_EQ(fc->fileNum(), 7);
  EXPECT_EQ(fc->sequenceNumber(), 0);
  EXPECT_EQ(fc->explodeSequenceNumber(), 0);
  EXPECT_EQ(fc->treeSequenceNumber(), 0);
  EXPECT_EQ(fc->acquired(), 0);

  // A shelf's copy shares the files of its list.
  shelf.addItem(&f);
  shelf.setFileObjectPtr(&f);
  std::unique_ptr<baseObject> shelfCopy(shelf.objectCopy());
  auto *gc = dynamic_cast<groupObject *>(shelfCopy.get());
  ASSERT_NE(gc, nullptr);
  ASSERT_EQ(gc->fileList.numberOfElements(), 1u);
  EXPECT_EQ(gc->fileList.firstElement().fileptr(), &f);
  EXPECT_EQ(gc->fileObjectPtr(), &f);
  EXPECT_EQ(gc->groupName().str(), "SHELF1");

  // A product's copy is a plain object with the common attributes.
  ISequenceAsList<associatedBks> shelves;
  shelves.add(associatedBks(&shelf));
  prodObject p(" ", "N", "V", "Prod", 0, 1, shelves);
  EXPECT_EQ(p.shelfList.firstElement().bksptr(), &shelf);
  std::unique_ptr<baseObject> prodCopy(p.objectCopy());
  EXPECT_EQ(dynamic_cast<prodObject *>(prodCopy.get()), nullptr);
  EXPECT_EQ(prodCopy->objectType().str(), "PRODUCT");
  EXPECT_EQ(prodCopy->title().str(), "Prod");
}

TEST(SoftcopyObjects, FilesCompareByFileNumber)
{
  const fileObject a = makeFile("A.BOO", 3);
  fileObject b = makeFile("B.BOO", 3);
  b.setTitle("Other");
  const fileObject c = makeFile("C.BOO", -1);
  EXPECT_TRUE(a == b);
  EXPECT_TRUE(c < a);
  EXPECT_FALSE(a < b);
}

TEST(SoftcopyObjects, InitializePartEnablesNotification)
{
  fileObject f = makeFile("X.BOO", 1);
  EXPECT_FALSE(f.isEnabledForNotification());
  f.initializePart();
  EXPECT_TRUE(f.isEnabledForNotification());
}

}  // namespace
