/*
 * Checks the text helpers of the FTP layer without a host: temporary names, announced sizes,
 * masking, word splitting and command building go through tables or single calls with exact
 * expected strings. The sessions built here never connect; they serve only for the names they hand
 * out. Upload progress is driven with hand-made tick values instead of a clock, so its rates can
 * be compared exactly. The trace file tests alone touch the disk, in a temporary directory that is
 * new for each test.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "ftp/aftpsession.h"
#include "ftp/aftptracefile.h"
#include "ftp/asitecommands.h"
#include "ftp/ftpcommandtext.h"
#include "ftp/ftpuploadprogress.h"
#include "support/filecontents.h"
#include "support/tempdir.h"

using namespace kvt::ftp;

namespace {

// The masking table uses this pair too; there, name holds a whole command and expected its masked
// form.
struct NameCase {
  const char *name;
  const char *expected;
};

TEST(FtpTempNames, HostTemporaryNameReplacesTheLastQualifierBeforeTheType)
{
  // With a slash the last path component is replaced and its extension kept; without one the
  // qualifier before the last is replaced, or the only one. Quotes stay around the result. The
  // last row shows that a dot in a directory name is not taken for the start of a type.
  const NameCase cases[] = {
      {"/u/books/mybook.boo", "/u/books/KVTXTEMP.boo"},
      {"ABC", "KVTXTEMP"},
      {"HLQ.A.B.BOOK", "HLQ.A.KVTXTEMP.BOOK"},
      {"'HLQ.A.B'", "'HLQ.KVTXTEMP.B'"},
      {"'HLQ.BOOK'", "'KVTXTEMP.BOOK'"},
      {"'HLQ.BOOKS.MYBOOK.BOOK'", "'HLQ.BOOKS.KVTXTEMP.BOOK'"},
      {"/u/dir.x/plain", "/u/dir.x/KVTXTEMP"},
  };
  for (const NameCase &c : cases) EXPECT_EQ(hostTempName(c.name, "KVTXTEMP"), c.expected) << c.name;
}

TEST(FtpTempNames, SessionStemsAreValidQualifiersAndDifferPerNumber)
{
  // The number is written in base 36, digits before letters, padded to five places: 35 is Z and 36
  // carries over to 00010. The highest stem, KVTZZZZZ, is number 36^5 - 1 = 60466175, so
  // tempStemCount wraps round to zero.
  EXPECT_EQ(tempStem(0), "KVT00000");
  EXPECT_EQ(tempStem(35), "KVT0000Z");
  EXPECT_EQ(tempStem(36), "KVT00010");
  EXPECT_EQ(tempStem(tempStemCount - 1), "KVTZZZZZ");
  EXPECT_EQ(tempStem(tempStemCount), "KVT00000");
}

// Two sessions, and two files of one session, never share a temporary
// name; a file keeps its own for the whole session.
TEST(FtpTempNames, EverySessionAndFileGetsItsOwnTemporaryName)
{
  // Both sessions get the same arguments, so the difference asserted below cannot come from what
  // the caller passes in.
  AFtpSession first(0, nullptr);
  AFtpSession second(0, nullptr);
  const IString a = first.FTPTempFileName("'HLQ.BOOKS.MYBOOK.BOOK'");
  EXPECT_EQ(first.FTPTempFileName("'HLQ.BOOKS.MYBOOK.BOOK'"), a);
  EXPECT_NE(first.FTPTempFileName("'HLQ.BOOKS.OTHER.BOOK'"), a);
  EXPECT_NE(second.FTPTempFileName("'HLQ.BOOKS.MYBOOK.BOOK'"), a);
  // The digits after KVT are not predicted here, so only the first 14 characters and the total
  // length are compared. The length matches the KVTXTEMP form because a stem has eight characters
  // as well.
  EXPECT_EQ(a.str().substr(0, 14), "'HLQ.BOOKS.KVT");
  EXPECT_EQ(a.length(), std::string("'HLQ.BOOKS.KVTXTEMP.BOOK'").size());
  const IString file = first.FTPTempFileName("/u/books/mybook.boo");
  EXPECT_EQ(file.str().substr(0, 12), "/u/books/KVT");
  EXPECT_NE(file, first.FTPTempFileName("/u/books/other.boo"));
}

TEST(FtpCommandText, AnnouncedSizeIsReadFromTheLastReplyLine)
{
  // A real announcement of 0 bytes must stay distinct from no announcement, hence the -1. The
  // count on the 150- continuation line is ignored, twenty nines exceed a long long and are
  // refused rather than clipped, and of two counts on one line the last one wins.
  const struct {
    const char *reply;
    long long size;  // -1: none announced
  } cases[] = {
      {"150 Opening BINARY mode data connection for /a.boo (1234 bytes).\r\n", 1234},
      {"150 Opening data connection for a.boo (0 bytes)\r\n", 0},
      {"150-first (99 bytes)\r\n150 File status okay.\r\n", -1},
      {"150 File status okay. About to open data connection.\r\n", -1},
      {"150 Opening for a (12x bytes).\r\n", -1},
      {"150 Opening for a () bytes).\r\n", -1},
      {"150 Opening for a (99999999999999999999 bytes).\r\n", -1},
      {"150 (7 bytes) and (8 bytes)\r\n", 8},
  };
  for (const auto &c : cases) {
    const std::optional<long long> size = kvt::ftp::announcedSize(c.reply);
    EXPECT_EQ(size.value_or(-1), c.size) << c.reply;
  }
}

// The answer depends on both names: the directory or leading qualifiers and the type must agree
// with the target, and what differs must be KVT followed by exactly five base 36 digits in upper
// case.
TEST(FtpTempNames, OnlyATargetsOwnTemporaryNamesAreTakenForThem)
{
  const struct {
    const char *target;
    const char *name;
    bool temporary;
  } cases[] = {
      {"/up/mid.boo", "/up/KVT0A9ZZ.boo", true},
      {"'HLQ.BOOKS.MYBOOK.BOOK'", "'HLQ.BOOKS.KVT00001.BOOK'", true},
      {"mid.boo", "KVT00001.boo", true},
      {"/up/mid.boo", "/up/mid.boo", false},            // the target itself
      {"/up/mid.boo", "/other/KVT00001.boo", false},    // another directory
      {"/up/mid.boo", "/up/KVT00001.bks", false},       // another type
      {"/up/mid.boo", "/up/KVTabcde.boo", false},       // not a stem of ours
      {"/up/mid.boo", "/up/KVT0000.boo", false},        // one character short
      {"/up/mid.boo", "/up/XYZ00001.boo", false},
      {"'HLQ.BOOKS.MYBOOK.BOOK'", "'HLQ.OTHER.KVT00001.BOOK'", false},
  };
  for (const auto &c : cases) EXPECT_EQ(isHostTempNameOf(c.target, c.name), c.temporary) << c.target << " " << c.name;
}

TEST(FtpCommandText, SecretsAreMaskedWhateverTheirCase)
{
  // The verb comes out in upper case and each character of the argument becomes one star, blanks
  // included, so "two words" gives nine. The line end stays outside the mask. Only the first word
  // decides, which is why SITE PASS x is left as it is.
  const NameCase cases[] = {
      {"PASS secret\r\n", "PASS ******\r\n"},
      {"pass secret", "PASS ******"},
      {"Acct 12345\r\n", "ACCT *****\r\n"},
      {"PASS\r\n", "PASS \r\n"},
      {"PASS two words\r\n", "PASS *********\r\n"},
      {"USER bob\r\n", "USER bob\r\n"},
      {"SITE PASS x\r\n", "SITE PASS x\r\n"},
  };
  for (const NameCase &c : cases) EXPECT_EQ(maskedCommand(c.name), c.expected) << c.name;
}

TEST(FtpCommandText, LineBreaksAreAllowedOnlyAtTheEnd)
{
  EXPECT_FALSE(holdsLineBreak("NOOP"));
  EXPECT_FALSE(holdsLineBreak("NOOP\n"));
  EXPECT_FALSE(holdsLineBreak("NOOP\r\n"));
  EXPECT_TRUE(holdsLineBreak("DELE a\r\nRMD b"));
  EXPECT_TRUE(holdsLineBreak("DELE a\nRMD b\r\n"));
  // A lone CR at the end counts as a break, unlike a closing LF or CR LF.
  EXPECT_TRUE(holdsLineBreak("DELE a\r"));
  // The explicit length is needed because a plain C string would end at the NUL and the check
  // would never see it.
  EXPECT_TRUE(holdsLineBreak(IString("DELE a\0b", 8)));
}

TEST(FtpCommandText, WordsAreSeparatedByBlanksOnly)
{
  std::vector<IString> words = blankWords("  RETR  a|b\tc  local ");
  // An assertion that stops the test, since the next line indexes the vector.
  ASSERT_EQ(words.size(), 3u);
  EXPECT_EQ(words[1], "a|b\tc");
  // The rest starts at the given word, counted from 1. Blanks inside it survive, those at its end
  // do not, and a word number past the end gives an empty text.
  EXPECT_EQ(blankRest("CWD  /a b  ", 2), "/a b");
  EXPECT_EQ(blankRest("CWD", 2), "");
  // Commands are split at blanks, so a file name holding blanks has to travel as one word with
  // bars in their place. The second call turns the bars back.
  EXPECT_EQ(AFtpSession::ftpTranslateFileName("my old book.boo"), "my|old|book.boo");
  EXPECT_EQ(AFtpSession::FTPUnTranslateFileName("my|old|book.boo"), "my old book.boo");
}

TEST(FtpCommandText, CombineJoinsTwoTextsWithOneLineEnd)
{
  // The line end goes after the first text that is not empty, so an empty first text leaves no
  // blank line in front.
  EXPECT_EQ(AFtpSession::ftpCombineMultiLineEditLines("a", "b"), "a\r\nb");
  EXPECT_EQ(AFtpSession::ftpCombineMultiLineEditLines("", "b"), "b\r\n");
  EXPECT_EQ(AFtpSession::ftpCombineMultiLineEditLines("a", ""), "a\r\n");
}

TEST(FtpCommandText, PortArgumentCarriesAddressAndPortBytes)
{
  // The port goes out as high byte and low byte: 1025 = 4 * 256 + 1, hence the closing 4,1.
  EXPECT_EQ(portArgument({10, 1, 2, 3}, 1025), "10,1,2,3,4,1");
}

TEST(FtpCommandText, DataPortIsAnnouncedByPortOverIpv4AndByEprtOverIpv6)
{
  EXPECT_EQ(dataPortCommand(*kvt::SocketAddress::fromNumeric("10.1.2.3"), 1025), "PORT 10,1,2,3,4,1");
  // In EPRT the 2 names the IPv6 family and the port is plain decimal. The address is sent in its
  // shortened form, as the next case shows by folding the run of zeros.
  EXPECT_EQ(dataPortCommand(*kvt::SocketAddress::fromNumeric("::1"), 1025), "EPRT |2|::1|1025|");
  EXPECT_EQ(dataPortCommand(*kvt::SocketAddress::fromNumeric("2001:db8:0:0:0:0:0:7"), 65535),
            "EPRT |2|2001:db8::7|65535|");
}

TEST(FtpCommandText, SystemTypeFromTheLastSystLine)
{
  // Matching is by case and by position: lower-case unix is not recognised, and ZU. right after
  // DPX does not count as it does at the end of the sentence. Only types 1 and 3 ask for the
  // server type to be reset.
  struct Case {
    const char *line;
    unsigned char hostType;
    bool resetServer;
  } cases[] = {
      {"215 UNIX Type: L8", 3, true},
      {"215 DPX is the operating system of this server. FTP Server is running on ZU.", 3, true},
      {"215 OS/DPX is the operating system of this server. FTP Server is running on ZU.", 3, true},
      {"215 DPX is the operating system of this server. FTP Server is running on DPX.", 1, true},
      {"215 DPX ZU. is first", 1, true},
      {"215 Tarn system", 2, false},
      {"215 KLD system", 2, false},
      {"215 Windows_NT", 0, false},
      {"215 unix lower case", 0, false},
      {"215", 0, false},
  };
  for (const Case &c : cases) {
    SystemKind kind = classifySystem(c.line);
    EXPECT_EQ(kind.hostType, c.hostType) << c.line;
    EXPECT_EQ(kind.resetServerType, c.resetServer) << c.line;
  }
}

TEST(FtpCommandText, TextsByNumberAreFilledWithoutPrintf)
{
  // The inserted text holds printf placeholders and must come out unchanged, so it can never be
  // read as a format.
  EXPECT_EQ(textWith(10801, "%s%n"), "Host %s%n cannot be found");
  EXPECT_EQ(textWith(10806, IString(4u)), "Unexpected return code 4 from the host.");
  EXPECT_EQ(typeKey(" type  i "), "TYPE I");
}

TEST(FtpUploadProgress, ReportsEverySecondBlockAFrameApartAndTheBlockThatCompletesTheFile)
{
  // Every row is compared in full, so bytesSent has to go on counting through blocks that are not
  // due for a report.
  struct Row {
    unsigned long tick;
    bool due;
    double bytesSent;
    unsigned long rate;
  };
  // 100-byte blocks of a file of unknown size, started at 1000 ms.
  UploadProgress unknownSize(1000);
  const Row unknownRows[] = {
      {1010, false, 100, 0},
      {1020, true, 200, 0},    // every second block
      {1030, false, 300, 0},
      {1060, true, 400, 6},    // the fourth renews the rate: 400 bytes in 60 ms
      {1070, false, 500, 6},
      {1075, false, 600, 6},   // second block, but 15 ms after the last report
      {1090, false, 700, 6},
      {1100, true, 800, 10},   // 40 ms after: 400 bytes in 40 ms
  };
  for (const Row &row : unknownRows) {
    const UploadProgress::Report report = unknownSize.blockSent(100, row.tick);
    EXPECT_EQ(report.due, row.due) << row.tick;
    EXPECT_EQ(report.bytesSent, row.bytesSent) << row.tick;
    EXPECT_EQ(report.rate, row.rate) << row.tick;
  }
  // This is the tick of the last row that was due. A following upload can be given such a tick, as
  // 995 is given below, so that the pause between reports holds across files.
  EXPECT_EQ(unknownSize.lastReportTick(), 1100u);

  // A 500-byte file whose session reported 5 ms before it began: nothing
  // until its last block, which is reported though it is an odd one.
  UploadProgress known(1000, 995, 500);
  const Row knownRows[] = {
      {1001, false, 100, 0}, {1002, false, 200, 0}, {1003, false, 300, 0}, {1004, false, 400, 0},
      {1005, true, 500, 0},
      {1006, false, 600, 0},  // the file grew: the size was reached once
  };
  for (const Row &row : knownRows) {
    const UploadProgress::Report report = known.blockSent(100, row.tick);
    EXPECT_EQ(report.due, row.due) << row.tick;
    EXPECT_EQ(report.bytesSent, row.bytesSent) << row.tick;
  }
  EXPECT_EQ(known.lastReportTick(), 1005u);
}

class TraceFileTest : public ::testing::Test {
protected:
  // Declared before dir_, which is initialised from it.
  kvt::test::TempDir tmp_;
  const std::filesystem::path dir_ = tmp_.path();
};

TEST_F(TraceFileTest, ActivationOpensOnceAndReopeningEmptiesTheFile)
{
  AFtpTraceFile trace;
  std::filesystem::path first = dir_ / "KVTVASKW.FTP";
  std::filesystem::path second = dir_ / "OTHER.FTP";
  trace.setName(first.string());
  trace.setActive(1);
  trace.stream() << "one";
  trace.setActive(1);  // already on: the file stays open, nothing is lost
  trace.stream() << "two";
  trace.setName(second.string());  // takes effect at the next activation
  trace.stream() << "three";
  // Switching off closes the file, so the text is on disk before it is read back.
  trace.setActive(0);
  EXPECT_EQ(kvt::test::readFile(first), "onetwothree");
  EXPECT_FALSE(std::filesystem::exists(second));

  // Opening alone creates the file, even if nothing is written to it.
  trace.setActive(1);
  trace.setActive(0);
  EXPECT_TRUE(std::filesystem::exists(second));
  trace.setName(first.string());
  trace.setActive(1);
  trace.setActive(0);
  EXPECT_EQ(kvt::test::readFile(first), "");
}

TEST_F(TraceFileTest, WithoutANameActivationWritesNothing)
{
  AFtpTraceFile trace;
  trace.setActive(1);
  EXPECT_EQ(trace.active(), 1);
  // Without a name the trace still counts as active and its stream still takes output, so a caller
  // need not check for a name before writing.
  trace.stream() << "lost";
  trace.setActive(0);
  EXPECT_TRUE(std::filesystem::is_empty(dir_));
}

TEST(SiteCommands, RecordsLinesEachEndedByALineFeed)
{
  ASiteCommands site;
  EXPECT_EQ(site.saving(), 0);
  // Lines are recorded although saving() is 0: add does not look at that flag.
  site.add("SITE A");
  site.add("SITE B");
  EXPECT_EQ(site.list(), "SITE A\nSITE B\n");
  site.initialize();
  EXPECT_EQ(site.list(), "");
}

}  // namespace
