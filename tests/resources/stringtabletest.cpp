// The string table compiled into this test program, as every program of the
// suite carries it, looked up through kvt_resources.
#include "resources/stringtable.h"

#include "resources/generator/stringtablefile.h"
#include "support/sourcedir.h"

#include <gtest/gtest.h>

#include <climits>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Every text number that the suite's code refers to.
constexpr unsigned long citedTextIds[] = {
    3000, 3001, 3002, 3004, 3005, 3015, 3017, 3018, 3020, 3021, 3022, 3023, 3024, 3025,
    3026, 3027, 3028, 3029, 3031, 3032, 3033, 3036, 3037, 3038, 3039, 3040, 3042, 3043,
    3044, 3045, 3046, 3047, 3048, 3049, 3050, 3051, 3052, 3053, 3054, 3055, 3056, 10000,
    10001, 10002, 10003, 10004, 10005, 10006, 10007, 10009, 10010, 10011, 10012, 10014,
    10015, 10016, 10017, 10018, 10019, 10020, 10021, 10022, 10023, 10024, 10025, 10026,
    10027, 10028, 10029, 10030, 10031, 10032, 10033, 10034, 10035, 10036, 10037, 10038,
    10039, 10040, 10041, 10042, 10043, 10044, 10045, 10046, 10047, 10048, 10049, 10050,
    10051, 10052, 10053, 10054, 10055, 10056, 10057, 10058, 10059, 10060, 10061, 10062,
    10063, 10064, 10065, 10066, 10067, 10068, 10069, 10070, 10071, 10072, 10073, 10074,
    10075, 10076, 10077, 10078, 10079, 10080, 10081, 10082, 10083, 10084, 10085, 10086,
    10087, 10088, 10101, 10102, 10104, 10105, 10108, 10109, 10201, 10210, 10211, 10212,
    10213, 10214, 10215, 10225, 10231, 10232, 10233, 10234, 10235, 10236, 10301, 10302,
    10303, 10304, 10305, 10306, 10307, 10308, 10312, 10313, 10314, 10315, 10316, 10318,
    10319, 10320, 10321, 10322, 10323, 10324, 10325, 10327, 10328, 10329, 10330, 10331, 10332, 10401,
    10402, 10403, 10404, 10405, 10406, 10407, 10408, 10409, 10410, 10411, 10412, 10413,
    10414, 10415, 10416, 10417, 10418, 10419, 10420, 10421, 10422, 10502, 10503, 10504,
    10505, 10506, 10507, 10508, 10509, 10510, 10601, 10602, 10603, 10701, 10702, 10704,
    10705, 10706, 10707, 10708, 10709, 10711, 10712, 10713, 10714, 10715, 10716, 10717,
    10721, 10722, 10723, 10724, 10725, 10726, 10727, 10728, 10801, 10802, 10803, 10804,
    10805, 10806, 10807, 10808, 10809, 10810, 10811, 10812, 10813, 10814, 10815, 10816,
    10817, 10818, 10819, 10822, 10823, 10824, 10825, 10829, 10830, 11501, 11502, 11601, 11603, 11701,
    11702, 11704, 11705, 11706, 11707, 11708, 11710, 11808, 11809, 11810, 11811, 11816,
    12001, 12002, 12003, 12004, 12005, 12006, 12007, 12008, 12009, 12010, 12202, 12205,
    12210, 12211, 12212, 12213, 12214, 12401, 12402, 12404, 12405, 12414, 12419, 12420,
    12422, 12423, 12426, 12427, 12508, 12601, 12602, 12603, 12604, 12800, 12805, 12806,
    12807, 12808, 12809, 12810, 12811, 12812, 12813, 12815, 28996, 28997, 28999,
};

// Looks up each listed number and requires a non-null result. The texts themselves are compared in
// the tests below. EXPECT_NE lets the loop go on after a miss, so one run reports all the missing
// numbers.
TEST(StringTable, CarriesEveryCitedText)
{
  for (unsigned long id : citedTextIds)
    EXPECT_NE(kvt::resourceText(id), nullptr) << "text " << id;
}

struct ExpectedText {
  unsigned long id;
  // Being a std::string, it makes EXPECT_EQ compare characters; two char pointers would be
  // compared by address. It also lets text 3032 be built with exactly 21 blanks after its CR CR
  // LF.
  std::string text;
};

TEST(StringTable, TextsKeepTheirExactBytes)
{
  // Double blanks, mnemonics, placeholders, quotes and control characters
  // must reach the program unchanged.
  const ExpectedText cases[] = {
      {10722, "*** Text above this line has been deleted ***"},
      {10808, "command is not supported within the VASK"},
      {12426, "Internal Windows error %d."},
      {12419, "VASK error %d."},
      {3028, "Window contents have been saved to \"%s\""},
      {10804, "Unable to obtain a control socket.  Possible network failure."},
      {11601, "VASK - Transfer Progress:  Canceling"},
      {10701, "VASK - Process FTP: Confirm Destination System"},
      {28997, "C&opy Here"},
      {3032, "Click on Yes to delete the shelf file & all the file objects in the shelf\r\r\n" +
                 std::string(21, ' ') + "Click on No to delete just the shelf file."},
      {10064, "Find &first...\tCtrl+F"},
      {10815, "Incompatible %s.\nExpected functions not found."},
      {11702, "The directory must be an absolute path, beginning with /"},
  };
  for (const ExpectedText &expected : cases) {
    const char *text = kvt::resourceText(expected.id);
    // Must come before the comparison, because comparing a std::string with a null pointer is
    // undefined.
    ASSERT_NE(text, nullptr) << "text " << expected.id;
    EXPECT_EQ(text, expected.text) << "text " << expected.id;
  }
}

// Tries both ends of the number range as well as gaps: 2999 is just below the lowest cited number,
// 10008 falls between 10007 and 10009, and 12816 follows 12815. The lookup must answer null for
// these, not a neighbouring text.
TEST(StringTable, AbsentNumbersGiveNull)
{
  // 3003 and 28998 lie between carried texts; 12011 is an internet error
  // code, not a text.
  for (unsigned long id : {0UL, 2999UL, 3003UL, 10008UL, 12011UL, 12816UL, 28998UL, ULONG_MAX})
    EXPECT_EQ(kvt::resourceText(id), nullptr) << "text " << id;
}

// The reader refuses number 10000 in a data file, so this text can't come from there and the data
// file comparison below never reaches it. The expected value belongs to this test program;
// changing the version it is built with means changing it here.
TEST(StringTable, Text10000IsTheProgramsOwnVersion)
{
  ASSERT_NE(kvt::resourceText(kvt::versionTextId), nullptr);
  EXPECT_STREQ(kvt::resourceText(kvt::versionTextId), "Test 1.0");
}

// Reads the data file at run time with the generator's own reader and looks up each entry in the
// compiled table, so a program built from an older data file fails here. The check runs from file
// to table: numbers that only the table holds are not visited.
TEST(StringTable, CompiledTextsEqualTheDataFile)
{
  // Binary mode hands the reader the file's bytes untouched. Text mode on Windows would turn CR LF
  // into LF and hide line ends that the reader refuses.
  std::ifstream in(std::string(kvt::test::sourceDir) + "/resources/strings.txt", std::ios::binary);
  ASSERT_TRUE(in);
  std::vector<kvt::strgen::Entry> entries;
  std::string error;
  ASSERT_TRUE(kvt::strgen::readStringTable(in, entries, error)) << error;
  // Without this, a file with no entries would pass, since the loop would compare nothing.
  ASSERT_FALSE(entries.empty());
  for (const kvt::strgen::Entry &entry : entries) {
    const char *text = kvt::resourceText(entry.id);
    // A null result ends the test at the first entry missing from the table, whereas a differing
    // text is only recorded and the loop continues.
    ASSERT_NE(text, nullptr) << "text " << entry.id;
    EXPECT_EQ(text, entry.text) << "text " << entry.id;
  }
}

} // namespace
