// Title wrapping and the report lines of the save-as report.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "maintenance/mynotebook.h"
#include "maintenancetestsupport.h"
#include "repository/acatalogfileobject.h"
#include "repository/catalogtestsupport.h"

namespace {

// Fixes the text layout of the report: where wrapText puts its break character, and which columns
// formatSaveAsLine gives for each page number. A break takes the place of a blank where there is
// one; 60 characters without a blank are cut after 40 and grow to 61.
TEST(SaveAsReport, WrapText)
{
  const std::string forty(40, 'x');
  const std::string sixty(60, 'y');
  const std::string blankAt20 = std::string(19, 'a') + " " + std::string(21, 'b');  // 41 characters
  struct Case {
    std::string text;
    unsigned width;
    std::string expected;
  };
  const Case cases[] = {
      {forty, 40, forty},
      {blankAt20, 40, std::string(19, 'a') + "#" + std::string(21, 'b')},
      {sixty, 40, std::string(40, 'y') + "#" + std::string(20, 'y')},
      {"", 40, ""},
      {"one two three", 5, "one#two#three"},
      {"short   ", 40, "short"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(MyNoteBook::wrapText(c.text, c.width, '#').str(), c.expected);
  }
}

TEST(SaveAsReport, LinesPerPage)
{
  std::unique_ptr<ACatalogFileObject> f(kvt::test::fileRecord("LONGFILENAME123", "boo"));
  // Nine digits for a column of eight: the line ends in 12345678, without the last digit.
  f->setReferenceCount(123456789);
  const kvt::test::NamedMarks marks({{f.get(), "NEWER"}});
  const std::string files = MyNoteBook::formatSaveAsLine(f.get(), "Title", 2).str();
  ASSERT_EQ(files.size(), 86u);
  // The columns add up to 86: title 42, name 13 (cut from 15), type 3 in capitals, 10 blanks,
  // replacer 10, count 8.
  EXPECT_EQ(files, std::string("Title") + std::string(37, ' ') + "LONGFILENAME1" + "BOO" + std::string(10, ' ') +
                       "NEWER     " + "12345678");
  // 78 is 86 less the eight of the count.
  EXPECT_EQ(MyNoteBook::formatSaveAsLine(f.get(), "Title", 1).size(), 78u);
  EXPECT_EQ(MyNoteBook::formatSaveAsLine(f.get(), "Title", 3).size(), 78u);
  EXPECT_EQ(MyNoteBook::formatSaveAsLine(f.get(), "Title", 0), "");
}

}  // namespace
