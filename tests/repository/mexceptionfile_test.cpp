// Exception lists: the line rules as a table, reading and merging media
// lists, and combining them into the master file in a temporary work
// directory.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/ui/uitest.h"
#include "repository/mexceptionfile.h"
#include "repositorytestsupport.h"
#include "support/plainuser.h"

namespace {

namespace fs = std::filesystem;

void writeText(const fs::path &file, const std::string &text)
{
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

std::string readText(const fs::path &file)
{
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(ListObjectLine, RulesOfOneLine)
{
  struct Row {
    const char *line;
    bool skipped;
    const char *name, *list, *date;
  } rows[] = {
      {"# comment", true, "", "", ""},
      {"// comment", true, "", "", ""},
      {"", true, "", "", ""},
      {"    ", true, "", "", ""},
      {"N W1-W2", true, "", "", ""},
      {"N W\xE9", true, "", "", ""},
      {"N W1.W2 2451545", false, "N", "W1.W2", "2451545"},
      {"N W1 W2 2451545", false, "N", "W1 W2", "2451545"},
      {"N 2451545", false, "N", "2451545", ""},
      {"N", false, "N", "", ""},
      {"N W1 W2", false, "N", "W1 W2", ""},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.line);
    EXPECT_EQ(isSkippedListLine(row.line), row.skipped);
    if (row.skipped) continue;
    ListObject entry(row.line);
    EXPECT_EQ(entry.name(), row.name);
    EXPECT_EQ(entry.list(), row.list);
    EXPECT_EQ(entry.date(), row.date);
  }
}

TEST(ListObjectLine, MergeAddsOnlyWordsNotFoundAnywhere)
{
  struct Row {
    const char *own, *other, *merged;
  } rows[] = {
      {"W1", "W1", "W1"},
      {"W1", "W2", "W1 W2"},
      {"LONGWORD", "WORD", "LONGWORD"},  // a substring counts as present
      {"W1", "W2 123", "W1 W2"},         // a trailing all-digit word is dropped
      {"w1", "W1", "w1 W1"},             // case counts
  };
  for (const Row &row : rows) {
    ListObject entry(IString("N ") + row.own);
    entry.mergeList(entry.list(), row.other);
    EXPECT_EQ(entry.list(), row.merged) << row.own << " + " << row.other;
  }
}

TEST(ListObjectLine, FreeHelpers)
{
  EXPECT_EQ(textBeforeLastBlank("A B C"), "A B");
  EXPECT_EQ(textBeforeLastBlank("ABC"), "");
  EXPECT_EQ(dateWordOf("A B 123"), "123");
  EXPECT_EQ(dateWordOf("A B"), "");
  EXPECT_EQ(dateWordOf("123"), "");
  EXPECT_EQ(respacedListLine("  N   W1\tW2  "), "N W1 W2");
}

class ExceptionLists : public ::testing::Test {
protected:
  ExceptionLists()
  {
    cd = profile.base() / "cd";
    profile.profile().cdromDirectory = AVaskDirectory(cd.string());
    kvt::uitest::enableScripts([](const std::string &) {});
    kvt::uitest::resetScripts();
  }
  ~ExceptionLists() override { kvt::uitest::enableScripts([](const std::string &f) { ADD_FAILURE() << f; }); }

  fs::path master() const { return profile.work() / "mastexcp.fil"; }
  static constexpr unsigned long today = 2461000;  // a day number; today / 365 = 6742

  kvt::test::RepositoryProfile profile;
  fs::path cd;
};

TEST_F(ExceptionLists, MediaListsAreReadAnyCaseAndMerged)
{
  writeText(cd / "vask" / "except" / "a.exc", "  N   W1  \r\n# note\r\nM X1 2460000\r\n");
  writeText(cd / "vask" / "except" / "b.EXC", "N W2\nbad-line here\n");
  writeText(cd / "vask" / "except" / "c.txt", "Z Z1\n");
  MExceptionFile lists;
  EXPECT_EQ(lists.read(), 1);
  ASSERT_EQ(lists.cdFileSet()->numberOfElements(), 2u);
  EXPECT_EQ(lists.cdFileSet()->entryNamed("N")->list(), "W1 W2");
  EXPECT_EQ(lists.cdFileSet()->entryNamed("M")->date(), "2460000");
  EXPECT_EQ(lists.masterRead(), 0);
}

TEST_F(ExceptionLists, FirstCombineWritesTheMediaEntriesDatedToday)
{
  writeText(cd / "VASK" / "EXCEPT" / "a.exc", "N W1\nM X1\n");
  MExceptionFile lists;
  lists.read();
  lists.combine(today);
  EXPECT_EQ(readText(master()), "M X1 2461000\r\nN W1 2461000\r\n");
  EXPECT_EQ(lists.exceptionFileSet()->numberOfElements(), 2u);
  EXPECT_EQ(lists.fileListSet()->numberOfElements(), 2u);
}

TEST_F(ExceptionLists, CombineAgainstTheMasterList)
{
  struct Row {
    const char *name;
    std::string masterText, mediaText, expected;
    int messages;
  } rows[] = {
      // Equal lists, young master entry: kept with its date.
      {"equal and young", "N W1 2460900\r\n", "N W1\n", "N W1 2460900\r\n", 0},
      // Equal lists apart from case, old master entry: dropped.
      {"equal and old", "N W1 2450000\r\n", "N w1\n", "", 0},
      // A differing list replaces the master entry with the media entry.
      {"differing", "N W1 2460900\r\n", "N W2 2460950\n", "N W2 2460950\r\n", 0},
      // A media entry without a date that replaces gets today's.
      {"differing undated", "N W1 2460900\r\n", "N W2\n", "N W2 2461000\r\n", 0},
      // It replaces whatever else the media list names.
      {"differing beside another", "N W1 2460900\r\n", "A Q\nN W2 2460950\n", "A Q 2461000\r\nN W2 2460950\r\n", 0},
      {"differing beside others", "B R 2460000\r\nN W1 2460900\r\n", "A Q\nN W2 2460950\nZ Z\n",
       "A Q 2461000\r\nB R 2460000\r\nN W2 2460950\r\nZ Z 2461000\r\n", 0},
      // A list that ends in an all-digit word keeps it.
      {"digit word ends the list", "N W1 2460900\r\n", "N W 4 30\n", "N W 4 30\r\n", 0},
      {"digit words and a name alone", "N 2\r\n", "N W 4 30 W\n2\n", "2  2461000\r\nN W 4 30 W 2461000\r\n", 1},
      // Master entries other media entries do not name stay.
      {"untouched", "A Q1 2400000\r\nN W1 2460900\r\n", "N W1\n", "A Q1 2400000\r\nN W1 2460900\r\n", 0},
      // A new media entry gets today's date.
      {"new", "A Q1 2400000\r\n", "N W1\n", "A Q1 2400000\r\nN W1 2461000\r\n", 0},
      // An undated master entry that a media entry matches: the message,
      // taken as new and kept with today's date.
      {"undated master", "N W1\r\n", "N W1\n", "N W1 2461000\r\n", 1},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    kvt::uitest::resetScripts();
    writeText(master(), row.masterText);
    fs::remove_all(cd);
    writeText(cd / "VASK" / "EXCEPT" / "a.exc", row.mediaText);
    MExceptionFile lists;
    EXPECT_EQ(lists.masterRead(), 1);
    lists.read();
    lists.combine(today);
    EXPECT_EQ(readText(master()), row.expected);
    EXPECT_EQ(static_cast<int>(kvt::uitest::messageBoxes().size()), row.messages);
    // Every master entry is in the result set, written or not.
    for (ListObject *m : *lists.fileListSet()) EXPECT_NE(lists.exceptionFileSet()->entryNamed(m->name()), nullptr);
    // What was written reads back entry for entry.
    MExceptionFile back;
    for (const ListObject *entry : *back.fileListSet()) {
      const ListObject *was = lists.exceptionFileSet()->entryNamed(entry->name());
      ASSERT_NE(was, nullptr) << entry->name();
      EXPECT_EQ(was->list(), entry->list()) << entry->name();
      EXPECT_EQ(was->date(), entry->date()) << entry->name();
    }
  }
}

// A replaced entry is written with a date, so the next install from the
// same medium finds it dated and young: no message, and it stays.
TEST_F(ExceptionLists, SecondInstallFromTheSameMediumKeepsTheReplacedEntry)
{
  writeText(master(), "N W1 2460900\r\n");
  writeText(cd / "VASK" / "EXCEPT" / "a.exc", "N W2\n");
  for (int install = 0; install < 2; ++install) {
    SCOPED_TRACE(install);
    MExceptionFile lists;
    lists.read();
    lists.combine(today);
    EXPECT_TRUE(lists.masterWritten());
    EXPECT_EQ(readText(master()), "N W2 2461000\r\n");
  }
  EXPECT_TRUE(kvt::uitest::messageBoxes().empty());
}

// A master file that is there but cannot be read is never written over
// from the media lists alone; the result set still gets the media entries.
TEST_F(ExceptionLists, MasterThatCannotBeReadIsLeftAsItIs)
{
  const std::string text = "A Q1 2400000\r\nN " + std::string(100 << 10, 'W') + " 2460900\r\n";
  writeText(master(), text);
  writeText(cd / "VASK" / "EXCEPT" / "a.exc", "N W1\n");
  MExceptionFile lists;
  EXPECT_EQ(lists.masterRead(), 0);
  EXPECT_NE(lists.masterFailure().find("line longer than"), std::string::npos) << lists.masterFailure();
  lists.read();
  lists.combine(today);
  EXPECT_FALSE(lists.masterWritten());
  EXPECT_EQ(readText(master()), text);
  ASSERT_EQ(kvt::uitest::messageBoxes().size(), 1u);
  EXPECT_NE(kvt::uitest::messageBoxes()[0].text.str().find("mastexcp.fil"), std::string::npos);
  EXPECT_NE(lists.exceptionFileSet()->entryNamed("N"), nullptr);
}

// No master file yet: the combine makes one from the media lists.
TEST_F(ExceptionLists, MissingMasterIsMadeFromTheMedia)
{
  writeText(cd / "VASK" / "EXCEPT" / "a.exc", "N W1\n");
  MExceptionFile lists;
  EXPECT_EQ(lists.masterRead(), 0);
  EXPECT_TRUE(lists.masterFailure().empty());
  lists.read();
  lists.combine(today);
  EXPECT_TRUE(lists.masterWritten());
  EXPECT_EQ(readText(master()), "N W1 2461000\r\n");
}

TEST_F(ExceptionLists, EntryWithoutWordsKeepsItsDate)
{
  writeText(cd / "VASK" / "EXCEPT" / "a.exc", "N\nM D1\n");
  {
    MExceptionFile lists;
    lists.read();
    lists.combine(today);
  }
  EXPECT_EQ(readText(master()), "M D1 2461000\r\nN  2461000\r\n");
  // Read back: an empty list and the date, with no message on the next
  // install, and written back the same.
  for (int round = 0; round < 2; ++round) {
    MExceptionFile lists;
    const ListObject *n = lists.fileListSet()->entryNamed("N");
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->list(), "");
    EXPECT_EQ(n->date(), "2461000");
    lists.read();
    lists.combine(today);
    EXPECT_TRUE(kvt::uitest::messageBoxes().empty());
    EXPECT_EQ(readText(master()), "M D1 2461000\r\nN  2461000\r\n");
  }
  // A line gives back the entry it was made from.
  for (const char *text : {"N  2461000", "N W1 2461000", "N 2461000", "N W1", "N"})
    EXPECT_EQ(ListObject(ListObject(text).line()).line(), ListObject(text).line()) << text;
  EXPECT_EQ(ListObject("N  2461000").line(), "N  2461000");
}

TEST_F(ExceptionLists, EmptyMediaKeepsTheMasterFileAndLongLines)
{
  const std::string longList(5000, 'W');
  const std::string text = "N " + longList + " 2460900\r\nM X 2400000\r\n";
  writeText(master(), text);
  MExceptionFile lists;
  ASSERT_EQ(lists.fileListSet()->entryNamed("N")->list(), longList);
  lists.read();
  lists.combine(today);
  EXPECT_EQ(readText(master()), "M X 2400000\r\nN " + longList + " 2460900\r\n");
}

TEST_F(ExceptionLists, UnwritableMasterLeavesTheOldFileAndFillsTheResult)
{
  writeText(master(), "A Q1 2400000\r\n");
  fs::permissions(master(), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  writeText(cd / "VASK" / "EXCEPT" / "a.exc", "N W1\n");
  for (const fs::path &dir : {profile.base(), profile.work(), cd, cd / "VASK", cd / "VASK" / "EXCEPT"})
    kvt::test::openForPlainUser(dir);
  kvt::test::AsPlainUser plain(profile.work());
  if (!plain.active()) GTEST_SKIP() << plain.whyNot();
  MExceptionFile lists;
  lists.read();
  lists.combine(today);
  plain.end();
  EXPECT_FALSE(lists.masterWritten());
  EXPECT_EQ(readText(master()), "A Q1 2400000\r\n");
  EXPECT_NE(lists.exceptionFileSet()->entryNamed("N"), nullptr);
  EXPECT_NE(lists.exceptionFileSet()->entryNamed("A"), nullptr);
  // The failed write is said, with the file and the reason.
  ASSERT_EQ(kvt::uitest::messageBoxes().size(), 1u);
  const std::string shown = kvt::uitest::messageBoxes()[0].text.str();
  EXPECT_NE(shown.find(master().string() + " could not be written (Permission denied)"), std::string::npos) << shown;
}

} // namespace
