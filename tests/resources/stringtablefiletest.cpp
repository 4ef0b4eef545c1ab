// Reading the string table data file and spelling texts as C++ literals.
#include "resources/generator/stringtablefile.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

using kvt::strgen::Entry;

// A failed read is recorded with the reader's message, but EXPECT_TRUE doesn't stop the test, so
// the caller still gets whatever was read and must check the size before indexing.
std::vector<Entry> readOk(const std::string &data)
{
  std::istringstream in(data);
  std::vector<Entry> entries;
  std::string error;
  EXPECT_TRUE(kvt::strgen::readStringTable(in, entries, error)) << error;
  return entries;
}

TEST(StringTableFile, ReadsEntriesWithEscapesInNumberOrder)
{
  // "\t" puts the real TAB between number and text, while "\\t" puts a backslash and a t in the
  // file for the reader to decode. Number 12 comes first here so that file order and number order
  // differ.
  const std::vector<Entry> entries = readOk("# a comment\n"
                                            "\n"
                                            "12\tplain & simple\n"
                                            "3\tone\\ttab\n"
                                            "5\tback\\\\slash and \"quotes\"\n"
                                            "7\tcr\\r\\nlf\n"
                                            "9\t  blanks  kept  \n"
                                            "11\t\n"
                                            "13\tlast line without line end");
  const std::vector<std::pair<unsigned long, std::string>> expected = {
      {3, "one\ttab"},
      {5, "back\\slash and \"quotes\""},
      {7, "cr\r\nlf"},
      {9, "  blanks  kept  "},
      {11, ""},
      {12, "plain & simple"},
      {13, "last line without line end"},
  };
  // Stops on a size mismatch, since the loop indexes entries by the expected count.
  ASSERT_EQ(entries.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(entries[i].id, expected[i].first);
    EXPECT_EQ(entries[i].text, expected[i].second) << "text " << expected[i].first;
  }
}

struct BadFile {
  const char *name;
  std::string data;
  const char *errorStart;
};

TEST(StringTableFile, RejectsMalformedFilesNamingTheLine)
{
  const BadFile cases[] = {
      {"no TAB", "3000 Filename\n", "line 1:"},
      {"letters in the number", "# x\n30a0\tFilename\n", "line 2:"},
      {"no number", "\tFilename\n", "line 1:"},
      {"number too large", "99999999999999999999999\tx\n", "line 1:"},
      {"unknown escape", "1\ta\\qb\n", "line 1:"},
      {"backslash at the end", "1\tok\n2\tab\\\n", "line 2:"},
      {"raw tab in the text", "1\ta\tb\n", "line 1:"},
      {"CR LF line ends", "1\ta\r\n2\tb\r\n", "line 1:"},
      {"the version text", "10000\t1.0\n", "line 1:"},
      {"a number given twice", "1\ta\n# x\n1\tb\n", "line 3:"},
  };
  for (const BadFile &bad : cases) {
    std::istringstream in(bad.data);
    std::vector<Entry> entries;
    std::string error;
    EXPECT_FALSE(kvt::strgen::readStringTable(in, entries, error)) << bad.name;
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test.
    EXPECT_EQ(error.rfind(bad.errorStart, 0), 0u) << bad.name << ": " << error;
  }
}

TEST(StringTableFile, RepeatedNumberNamesTheFirstLine)
{
  std::istringstream in("1\ta\n# x\n1\tb\n");
  std::vector<Entry> entries;
  std::string error;
  ASSERT_FALSE(kvt::strgen::readStringTable(in, entries, error));
  EXPECT_NE(error.find("line 1"), std::string::npos) << error;
}

TEST(StringTableFile, LiteralEscapesCannotRunOn)
{
  // A byte escape followed by a digit must not absorb the digit, and "??"
  // must not form a trigraph.
  EXPECT_EQ(kvt::strgen::cppLiteral("\xe9" "1"), "\"\\3511\"");
  // An octal escape ends after three digits, so \0117 reads back as TAB followed by 7.
  EXPECT_EQ(kvt::strgen::cppLiteral("\t7"), "\"\\0117\"");
  // The input is split between its question marks to keep a trigraph out of this source too.
  EXPECT_EQ(kvt::strgen::cppLiteral("?" "?=\"\\"), "\"\\?\\?=\\\"\\\\\"");
}

} // namespace
