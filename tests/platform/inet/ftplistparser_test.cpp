/*
 * Checks how text lines of an FTP directory listing become entries with name, kind, size and date.
 * A table pairs each raw line with the entry it must give, or with none, and a single loop runs
 * the whole table through the line parser. A second test hands over a complete listing to see
 * which lines survive and in what order. Both pass the year 2024 and the month 6 as the present,
 * so the results don't depend on the day the suite runs.
 */
#include "platform/inet/ftplistparser.h"

#include <gtest/gtest.h>

namespace kvt {
namespace {

// A row with isEntry false leaves expected empty, and the loop doesn't compare it.
struct LineCase {
  const char *name;
  const char *line;
  bool isEntry;
  // Filled in the order name, directory flag, size, year, month, day, hour, minute. A line that
  // gives a year in place of a time expects 0:00.
  InternetDirEntry expected;
};

// Listings are read as if today were in June 2024.
const LineCase kLines[] = {
    {"unix file with time", "-rw-r--r--   1 owner group      1234 Jan 31 12:05 book.boo", true,
     {"book.boo", false, 1234, 2024, 1, 31, 12, 5}},
    {"unix file with year", "-rw-r--r--   1 owner group        17 Mar  3  2019 old.bks", true,
     {"old.bks", false, 17, 2019, 3, 3, 0, 0}},
    {"unix time of last year", "-rw-r--r--   1 owner group         1 Dec 24 08:00 x", true,
     {"x", false, 1, 2023, 12, 24, 8, 0}},
    {"unix time a month ahead", "-rw-r--r--   1 owner group         1 Jul  1 00:00 x", true,
     {"x", false, 1, 2024, 7, 1, 0, 0}},
    {"unix directory", "drwxr-xr-x   2 owner group      4096 Feb 29 23:59 shelves", true,
     {"shelves", true, 4096, 2024, 2, 29, 23, 59}},
    {"unix name with blanks", "-rw-r--r--   1 owner group       100 May  5 10:10 my  book.boo", true,
     {"my  book.boo", false, 100, 2024, 5, 5, 10, 10}},
    {"unix size beyond 32 bits", "-rw-r--r--   1 owner group 5000000000 Apr  1  2023 big.iso", true,
     {"big.iso", false, 5000000000ULL, 2023, 4, 1, 0, 0}},
    {"unix without group", "-rw-r--r--   1 owner 42 Jun  1 09:00 nogroup.txt", true,
     {"nogroup.txt", false, 42, 2024, 6, 1, 9, 0}},
    {"unix owner named like a month", "-rw-r--r--   1 jan staff 7 Jan  2 2020 a", true,
     {"a", false, 7, 2020, 1, 2, 0, 0}},
    {"unix link", "lrwxrwxrwx   1 owner group        11 Jun  2 10:00 latest -> books/a.boo", true,
     {"latest", false, 11, 2024, 6, 2, 10, 0}},
    {"unix line end kept", "-rw-r--r--   1 owner group         3 Jun  2 10:00 crlf.txt\r\n", true,
     {"crlf.txt", false, 3, 2024, 6, 2, 10, 0}},
    {"dos file, two-digit year", "01-31-24  03:45PM             12345 book.boo", true,
     {"book.boo", false, 12345, 2024, 1, 31, 15, 45}},
    {"dos directory", "12-01-98  12:00AM       <DIR>          Old Books", true,
     {"Old Books", true, 0, 1998, 12, 1, 0, 0}},
    {"dos four-digit year, 24 hours", "06-15-2023  17:30               1,024 index.bki", true,
     {"index.bki", false, 1024, 2023, 6, 15, 17, 30}},
    {"dos noon", "02-02-24  12:15PM                 1 n", true, {"n", false, 1, 2024, 2, 2, 12, 15}},
    {"total line", "total 24", false, {}},
    {"empty line", "", false, {}},
    {"heading of another host", "Volume Unit    Referred Ext Used Recfm Lrecl BlkSz Dsorg Dsname", false, {}},
    {"unix without name", "-rw-r--r--   1 owner group 12 Jun  2 10:00", false, {}},
    {"unix bad size", "-rw-r--r--   1 owner group 1x2 Jun  2 10:00 a", false, {}},
    {"unix size too large", "-rw-r--r--   1 owner group 99999999999999999999 Jun  2 10:00 a", false, {}},
    {"dos bad month", "13-01-24  10:00AM   5 a", false, {}},
    {"dos without name", "01-01-24  10:00AM   5", false, {}},
};

TEST(FtpListParser, ReadsUnixAndDosLines)
{
  for (const auto &c : kLines) {
    SCOPED_TRACE(c.name);
    // A Unix line with a time names no year, so it has to follow from these two numbers. Dec 24
    // would lie half a year ahead of June 2024 and is read as 2023, while Jul 1, only one month
    // ahead, stays in 2024.
    auto entry = FtpListParser::parseLine(c.line, 2024, 6);
    // A mismatch here ends the test at this row, and the rows after it don't run; a wrong field
    // below is reported and the loop goes on.
    ASSERT_EQ(entry.has_value(), c.isEntry);
    if (entry) {
      EXPECT_EQ(*entry, c.expected);
    }
  }
}

TEST(FtpListParser, ListingKeepsEntriesInOrderWithoutDotEntries)
{
  const char *listing = "total 3\r\n"
                        "drwxr-xr-x   2 o g 4096 Jun  1 10:00 .\r\n"
                        "drwxr-xr-x   2 o g 4096 Jun  1 10:00 ..\r\n"
                        "drwxr-xr-x   2 o g 4096 Jun  1 10:00 sub\r\n"
                        "garbage\r\n"
                        "-rw-r--r--   1 o g    5 Jun  1 10:00 b.bks\r\n"
                        "-rw-r--r--   1 o g    6 Jun  1 10:00 a.boo"; // no final line end
  // Of the seven lines, the total, the two dot directories and the garbage drop out without
  // failing the rest. b.bks stands before a.boo, so a parser that sorted by name would be caught.
  auto entries = FtpListParser::parseListing(listing, 2024, 6);
  // Must hold before the indexing below, which would otherwise read past the end of the entries.
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].name, "sub");
  EXPECT_TRUE(entries[0].isDirectory);
  EXPECT_EQ(entries[1].name, "b.bks");
  EXPECT_EQ(entries[2].name, "a.boo");
  EXPECT_EQ(entries[2].size, 6u);
}

} // namespace
} // namespace kvt
