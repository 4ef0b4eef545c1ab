// The FTP process's text rules as tables: the PWD reply, host names, the
// allocation commands, the names allowed in command lines, the options
// window's log directory, the results box's cut and the trace label.
#include <gtest/gtest.h>

#include "transfer/ftpprocesstext.h"

using namespace kvt::transfer;

namespace {

// The host type goes in and comes out separately because the shape of the reported path can
// overrule the type known so far: a data-set host, 1, that answers with /u/books leaves as 3.
struct PwdCase {
  const char *name;
  const char *reply;
  unsigned char hostType;
  const char *directory;
  unsigned char hostTypeAfter;
};

// A quoted directory comes back with exactly one separator at its end, whatever the host sent: a
// period for types 1 and 2, a slash for 3, and for 0 the separator the path itself uses. Type 0
// stays 0 when the reply is quoted, but an unquoted slash path turns it into 3. A reply with no
// quote, slash or backslash gives an empty directory and leaves the type alone.
const PwdCase pwdCases[] = {
    {"quoted qualifier in apostrophes", "257 \"'USER.BOOKS'\" is working directory name prefix.", 1, "USER.BOOKS.", 1},
    {"quoted qualifier with trailing periods", "257 \"'USER.BOOKS..'\" is prefix.", 1, "USER.BOOKS.", 1},
    {"quoted qualifier without apostrophes", "257 \"USER.BOOKS\"", 3, "USER.BOOKS.", 1},
    {"quoted path on a data-set host", "257 \"/u/books\" is the HFS working directory.", 1, "/u/books/", 3},
    {"quoted path with trailing slashes", "257 \"/u/books//\"", 3, "/u/books/", 3},
    {"quoted root", "257 \"/\" is the current directory", 3, "/", 3},
    {"quoted Tarn directory", "257 \"VOL.DIR..\"", 2, "VOL.DIR.", 2},
    {"quoted directory of another host", "257 \"C:\\books\\\\\"", 0, "C:\\books\\", 0},
    {"quoted slash path on another host", "257 \"/home/kvt\" is the current directory", 0, "/home/kvt/", 0},
    {"quoted root on another host", "257 \"/\" is the current directory", 0, "/", 0},
    {"quoted slash path with its separator on another host", "257 \"/up/\"", 0, "/up/", 0},
    {"quoted drive without a separator", "257 \"C:\"", 0, "C:\\", 0},
    {"unquoted path with the phrase", "257 /u/my books is the working directory", 1, "/u/my books/", 3},
    {"unquoted path, first word", "257 /u/books/ current", 0, "/u/books/", 3},
    {"unquoted backslash", "257 \\BOOKS\\X now", 0, "\\BOOKS\\X", 1},
    {"neither quote, slash nor backslash", "257 BOOKS is current", 3, "", 3},
    {"quote without its partner", "257 \"/u/books", 3, "/u/books/", 3},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of PwdCase;
// without it a failing row is printed as raw bytes.
void PrintTo(const PwdCase &c, std::ostream *out) { *out << c.name; }

class PwdReply : public ::testing::TestWithParam<PwdCase> {};

TEST_P(PwdReply, GivesTheDirectoryWithItsSeparatorAndTheHostType)
{
  const PwdCase &c = GetParam();
  const WorkingDirectory found = parseWorkingDirectory(c.reply, c.hostType);
  EXPECT_EQ(found.directory, c.directory);
  EXPECT_EQ(found.hostType, c.hostTypeAfter);
}

INSTANTIATE_TEST_SUITE_P(Table, PwdReply, ::testing::ValuesIn(pwdCases),
                         [](const auto &info) {
                           // GoogleTest accepts only letters, digits and underscores here and
                           // needs each name to be unique, so "quoted root" becomes quoted_root.
                           // Two rows that differ only in punctuation would clash.
                           std::string n = info.param.name;
                           // The cast to unsigned char in the loop matters because isalnum is
                           // undefined for negative char values.
                           for (char &ch : n)
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return n;
                         });

TEST(FtpHostFileName, FollowsTheHostType)
{
  // Types 1 and 2 replace the extension with the second argument, or append it when there is none,
  // as for NOEXT. Type 3 lower-cases the whole name and type 0 leaves it as it is; both ignore the
  // second argument.
  EXPECT_EQ(ftpHostFileName("ABCD1234.BOO", "BOOK", 1), "ABCD1234.BOOK");
  EXPECT_EQ(ftpHostFileName("ABCD1234.BKI", "BKINDEX", 2), "ABCD1234.BKINDEX");
  EXPECT_EQ(ftpHostFileName("ABCD1234.BOO", "BOOK", 3), "abcd1234.boo");
  EXPECT_EQ(ftpHostFileName("AbCd.Boo", "BOOK", 0), "AbCd.Boo");
  EXPECT_EQ(ftpHostFileName("NOEXT", "BOOK", 1), "NOEXT.BOOK");
}

TEST(FtpAllocation, DataSetCommandsInBothSyntaxes)
{
  // The rows below hold references to these two objects, so both must outlive the table.
  const SiteForms eq = SiteForms::equalsForms();
  const SiteForms par = SiteForms::parenthesisForms();
  struct Row {
    const SiteForms &forms;
    const char *recfm;
    unsigned long lrecl;
    const char *expected;
  };
  // Format V becomes VB with four added to the length, 255 to 259. F, U and an empty format all
  // become FBS with the length unchanged.
  const Row rows[] = {
      {eq, "F", 4096, "SITE recfm=FBS lrecl=4096"},
      {eq, "V", 255, "SITE recfm=VB lrecl=259"},
      {par, "V", 255, "SITE recfm(VB) lrecl(259)"},
      {par, "U", 80, "SITE recfm(FBS) lrecl(80)"},
      {eq, "", 80, "SITE recfm=FBS lrecl=80"},
  };
  for (const Row &row : rows) EXPECT_EQ(recordFormatCommand(row.forms, row.recfm, row.lrecl), row.expected);

  // 1.5 MB in blocks of 24576: 61.03 + 1 blocks, cut to 62.
  EXPECT_EQ(spaceCommand(eq, false, 1.5, 24576, true), "SITE blksize=24576 block primary=62 secondary=1");
  // A block size of 0 falls back to 24576, and the parenthesis syntax joins both amounts in one
  // space(62,1).
  EXPECT_EQ(spaceCommand(par, false, 1.5, 0, true), "SITE blksize(24576) block space(62,1)");
  // Counted in tracks, 900.0 here and 1.5 below both ask for a primary amount of 1.
  EXPECT_EQ(spaceCommand(eq, true, 900.0, 6144, true), "SITE blksize=6144 track primary=1 secondary=1");
  // Under library management the repository's commands carry the block size.
  EXPECT_EQ(spaceCommand(eq, false, 1.5, 0, false), "SITE block primary=62 secondary=1");
  EXPECT_EQ(spaceCommand(eq, true, 1.5, 0, false), "SITE track primary=1 secondary=1");
}

TEST(FtpAllocation, TarnCommands)
{
  EXPECT_EQ(tarnAllocationCommand("F", 4096), "SITE FIX 4096");
  EXPECT_EQ(tarnAllocationCommand("V", 255), "SITE VAR 255");
  // Format U has no Tarn command, so the result is empty. The lengths above go out unchanged,
  // without the four that VB adds.
  EXPECT_EQ(tarnAllocationCommand("U", 255), "");
}

TEST(FtpNames, OnlySafeNamesStandInCommandLines)
{
  struct Row {
    const char *name;
    bool safe;
  };
  // A line break would end the FTP command and make the rest a command of its own, as "DELE x" in
  // one row. Two periods are refused even inside a name, while a blank is allowed.
  const Row names[] = {
      {"abcd1234.boo", true}, {"ABCD.BOOK", true}, {"my book.boo", true}, {"", false},
      {".", false},           {"..", false},       {"a..b", false},       {"../x", false},
      {"a/b", false},         {"a\\b", false},     {"a\rb", false},       {"a\nDELE x", false},
      {"tab\tname", false},
  };
  for (const Row &row : names) EXPECT_EQ(isSafeHostName(row.name), row.safe) << row.name;

  // Directories may hold slashes, be empty or stand in one pair of apostrophes. Two periods are
  // refused as a whole path part and between qualifiers, but pass inside a part of a slash path,
  // as in /a..b/c.
  const Row directories[] = {
      {"/books", true},       {"/", true},          {"", true},           {"'USER.BOOKS'", true},
      {"USER.BOOKS.", true},  {"/a/../etc", false}, {"/a/..", false},     {"USER..BOOKS", false},
      {"'US'ER.B'", false},   {"/b\r\nDELE", false}, {"/a..b/c", true},
  };
  for (const Row &row : directories) EXPECT_EQ(isSafeHostDirectory(row.name), row.safe) << row.name;
}

TEST(FtpOptions, LogDirectoryIsAnAbsolutePathWithoutTrailingSlash)
{
  struct Row {
    const char *entry;
    const char *stored;  // null: refused
  };
  // Blanks go from both ends first, then trailing slashes, except the one that is the root. What
  // is left must begin with a slash, so a tilde is refused and not expanded.
  const Row rows[] = {
      {"  /var/Logs/  ", "/var/Logs"}, {"/", "/"},     {"///", "/"}, {"/a//", "/a"},
      {"logs", nullptr},               {"", nullptr}, {"   ", nullptr}, {"C:\\LOGS", nullptr},
      {"~/logs", nullptr},
  };
  for (const Row &row : rows) {
    const auto got = normalizedLogDirectory(row.entry);
    if (row.stored) {
      // The assertion must come before the dereference, since reading an empty optional is
      // undefined.
      ASSERT_TRUE(got) << row.entry;
      EXPECT_EQ(*got, row.stored);
    } else {
      EXPECT_FALSE(got) << row.entry;
    }
  }
}

TEST(FtpResults, CutAtTheLimitWithTheDeletionLine)
{
  const IString line = "*** deleted ***";
  // The sums sit around the limit: 39990 and 10 make 40000, 39990 and 11 make 40001.
  const std::string full(39990, 'a');
  // Exactly at the limit nothing is cut.
  EXPECT_EQ(appendResults(full, std::string(10, 'b'), line, 40000).length(), 40000u);
  // One over: the first character goes, the deletion line comes in front.
  const IString cut = appendResults(full, std::string(11, 'b'), line, 40000);
  // The limit counts the kept text only. The deletion line of 15 characters and its line end come
  // on top, so the whole is 40017 long.
  EXPECT_EQ(cut.str(), line.str() + "\r\n" + std::string(39989, 'a') + std::string(11, 'b'));
  // An earlier deletion line falls out with the rest.
  const IString again = appendResults(cut, std::string(40000, 'c'), line, 40000);
  EXPECT_EQ(again.str(), line.str() + "\r\n" + std::string(40000, 'c'));
}

TEST(FtpTraceLabel, LongNamesShowTheirEnds)
{
  const std::string forty = "/home/user/logs/" + std::string(24, 'x');
  ASSERT_EQ(forty.size(), 40u);
  EXPECT_EQ(shortenedTraceName(forty), forty);
  // The prefix has 17 characters, so the name has 41, one more than is shown whole.
  const std::string fortyOne = "/home/user/logs/y" + std::string(24, 'x');
  // The first 11 and the last 27 characters stay, so "log" at positions 11 to 13 gives way to the
  // three dots and the label is again 41 long.
  EXPECT_EQ(shortenedTraceName(fortyOne).str(), "/home/user/..." + fortyOne.substr(41 - 27));
  EXPECT_EQ(shortenedTraceName(fortyOne).length(), 11u + 3u + 27u);
}

}  // namespace
