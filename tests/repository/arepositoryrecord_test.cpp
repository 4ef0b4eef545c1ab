// The record of a definition in the repository list file: round trips, the
// field encoding, invalid values and the rules of older versions.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "repository/acatalogbaseobject.h"
#include "repository/acatalogreadobject.h"
#include "repository/arepository.h"
#include "foundation/savedpasswords.h"
#include "repositorytestsupport.h"

namespace {

// Drives a repository definition through its text form and back: setters fill an ARepository,
// written() turns it into lines, and readInto() parses those lines into a fresh object whose
// getters are compared. Where the input has to be wrong or of an older layout, record() assembles
// the lines by hand instead. The tests share the global repositoryFileVersion, which decides the
// fields a record has, so a test that needs another layout sets it before reading or writing.
// Result codes carry the verdict: 0 for a record taken, 3 for text that ran out, 4 for a key or
// value refused.
class RecordTest : public ::testing::Test {
protected:
  // Tests set the global to 2 or 4 and leave it so; without this reset the next test in the same
  // process would read and write under that layout.
  void TearDown() override { repositoryFileVersion = 3; }

  // The written record of r.
  static std::string written(ARepository &r)
  {
    std::ostringstream out;
    // EXPECT rather than ASSERT, because a fatal googletest assertion needs a function returning
    // void.
    EXPECT_EQ(r.write(out), 0);
    return out.str();
  }
  // Reads text into a new definition; the result code.
  static int readInto(ARepository &r, const std::string &text)
  {
    std::istringstream in(text);
    return r.read(in);
  }
  // A record of index 5 with fields 01-12 (plus 13, 14 when asked), each
  // value overridable by its code.
  static std::string record(std::map<std::string, std::string> values, bool oldFields = false)
  {
    ARepository encoder;
    // The map sorts by code, so the lines come out in the order 01, 02 and so on, even after
    // overrides. Text values are encoded; numbers and the directory list in 11 stand plain.
    std::map<std::string, std::string> fields = {
        {"01", "5"},
        {"02", encoder.encodeText("Old").str()},
        {"03", "0"},
        {"04", "1"},
        {"05", encoder.encodeText("host.example").str()},
        {"06", encoder.encodeText("kvtuser").str()},
        {"07", ""},
        {"08", "0"},
        {"09", ""},
        {"10", ""},
        {"11", "A.B~#C.D"},
        {"12", ""},
    };
    if (oldFields) {
      fields["13"] = "KVT.MGMT";
      fields["14"] = "ignored";
    }
    for (auto &[code, value] : values) fields[code] = value;
    std::string text;
    for (auto &[code, value] : fields) {
      std::string index = code == "02" && values.count("02index") ? values["02index"] : "5";
      if (code == "02index") continue;
      text += "[R " + index + " " + code + "]" + value + "\r\n";
    }
    return text;
  }

  kvt::test::RepositoryProfile profile_;
};

TEST_F(RecordTest, FullDefinitionRoundTrips)
{
  ARepository r;
  r.setIndex(12);
  r.setTitle("Bücher 書");
  r.setHostType(ARepository::DPX);
  r.setFtpHost("host.example");
  r.setFtpUserid("kvtuser");
  r.setFtpAccount("acct");
  r.setFtpPort("2121");
  // Each entry ends in the length reached so far (/srv/books/0, then /srv/books/14), so a lost or
  // swapped entry shows in the comparison. The list passes 20000 characters to prove that long
  // lines survive.
  std::string longList;
  while (longList.size() < 20000) longList += "/srv/books/" + std::to_string(longList.size()) + "\r\n";
  longList += "/last";
  r.setSoftcopyDirectories(longList);
  r.setShelvesDirectories("A.B\r\nC.D");
  auto *book = r.getARepositorySettingsObjectByType(ARepository::Book);
  book->setDataClass("DCBOOK");
  book->setSiteCommands("SITE ONE\r\nSITE TWO");
  book->setHLQS("'KVT.B1'\r\n'KVT.B2'");
  book->setBLKSize("24576 (3390)");
  r.getARepositorySettingsObjectByType(ARepository::BKLShelf)->setBklShelfName("KVTMGMT.BKLSHELF");

  const std::string text = written(r);
  // A line end inside a list is written as ~#, which keeps the whole list on one record line.
  EXPECT_NE(text.find("[R 12 12]A.B~#C.D\r\n"), std::string::npos);
  // The shelf list's block size was not set above; 8000 is a default that reaches the file and
  // comes back on reading.
  EXPECT_NE(text.find("[R 12 25]8000\r\n"), std::string::npos);
  // One line end per field: the long directory list would push the count far above 56 if its own
  // line ends were written raw.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 56);

  ARepository back;
  ASSERT_EQ(readInto(back, text), 0);
  EXPECT_EQ(back.index(), 12);
  EXPECT_EQ(back.title(), r.title());
  EXPECT_EQ(back.ftpHost(), "host.example");
  EXPECT_EQ(back.ftpUserid(), "kvtuser");
  EXPECT_EQ(back.ftpAccount(), "acct");
  EXPECT_EQ(back.ftpPort(), "2121");
  EXPECT_EQ(back.softcopyDirectories(), r.softcopyDirectories());
  EXPECT_EQ(back.shelvesDirectories(), "A.B\r\nC.D");
  auto *bookBack = back.getARepositorySettingsObjectByType(ARepository::Book);
  EXPECT_EQ(bookBack->dataClass(), "DCBOOK");
  EXPECT_EQ(bookBack->siteCommands(), "SITE ONE\r\nSITE TWO");
  EXPECT_EQ(bookBack->HLQS(), "'KVT.B1'\r\n'KVT.B2'");
  EXPECT_EQ(bookBack->blkSize(), "24576 (3390)");
  EXPECT_EQ(back.getARepositorySettingsObjectByType(ARepository::BKLShelf)->blkSize(), "8000");
  // Writing the copy again must give identical text, which also covers fields no getter above
  // compares.
  EXPECT_EQ(written(back), text);
}

TEST_F(RecordTest, FieldEncodingIsFourHexDigitsPerPair)
{
  ARepository r;
  // Three characters make two pairs, the odd one being filled up, hence 8 digits. The fill must
  // not show after reading, as the title check below proves.
  EXPECT_EQ(r.encodeText("abc").str().size(), 8u);
  EXPECT_EQ(r.encodeText("ab"), "6263");  // 0x6162 + 0x0101
  EXPECT_EQ(r.decodeText("6263"), "ab");
  EXPECT_EQ(r.decodeText("7A7B"), r.decodeText("7a7b"));
  // With LOCAL access a record may lack host and user id; under FTP the read would return 4.
  r.setAccessMethod(ARepository::LOCAL);
  r.setTitle("abc");
  ARepository back;
  ASSERT_EQ(readInto(back, written(r)), 0);
  EXPECT_EQ(back.title(), "abc");
  // In turn: three digits are no full group of four, G is no hexadecimal digit, and 0x00FF is less
  // than the 0x0101 that decoding subtracts.
  for (const char *bad : {"626", "62G4", "00FF"}) {
    IString out;
    EXPECT_FALSE(ARepository::decodeField(bad, out)) << bad;
  }
}

TEST_F(RecordTest, LoneLineEndsInADirectoryListStayOnTheRecordLine)
{
  ARepository r;
  r.setHostType(ARepository::PC);
  r.setAccessMethod(ARepository::LOCAL);
  // A lone CR and a lone LF each count as a line end. Both become ~# and return as CR LF, so the
  // list read back is normalized, not byte for byte the one set.
  r.setSoftcopyDirectories("/a\r/b\n/c");
  const std::string text = written(r);
  EXPECT_NE(text.find("11]/a~#/b~#/c\r\n"), std::string::npos) << text;
  ARepository back;
  ASSERT_EQ(readInto(back, text), 0);
  EXPECT_EQ(back.softcopyDirectories(), "/a\r\n/b\r\n/c");
}

TEST_F(RecordTest, InvalidValuesAndKeysGiveTheirCodes)
{
  ARepository e;
  // Each case overrides the valid record in just the fields it names, so a code of 4 can be traced
  // to them.
  struct Case {
    const char *name;
    std::map<std::string, std::string> values;
    int rc;
  } cases[] = {
      {"valid", {}, 0},
      {"FTP without host", {{"05", ""}}, 4},
      {"FTP without user id", {{"06", ""}}, 4},
      {"LOCAL without host and user id", {{"03", "1"}, {"05", ""}, {"06", ""}}, 0},
      {"save flag 2", {{"08", "2"}}, 4},
      {"save flag yes", {{"08", "yes"}}, 4},
      {"save flag empty", {{"08", ""}}, 4},
      {"port 21", {{"10", e.encodeText("21").str()}}, 0},
      {"port ftp", {{"10", e.encodeText("ftp").str()}}, 4},
      {"host type 6", {{"04", "6"}}, 4},
      {"host type 0", {{"04", "0"}}, 0},
      {"access method 2", {{"03", "2"}}, 4},
      {"index not digits", {{"01", "x"}}, 4},
      {"second line of another index", {{"02index", "6"}}, 4},
      {"title not hexadecimal", {{"02", "zz12"}}, 4},
  };
  repositoryFileVersion = 4;  // fields 01 to 12 only
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ARepository r;
    EXPECT_EQ(readInto(r, record(c.values)), c.rc);
  }
  ARepository r;
  EXPECT_EQ(readInto(r, ""), 3);
  // Dropping the last two characters removes the CR LF after field 12. All twelve keys are still
  // there, yet a line counts as complete only with its line end.
  const std::string cut = record({});
  EXPECT_EQ(readInto(r, cut.substr(0, cut.size() - 2)), 3) << "last line without line end";
}

TEST_F(RecordTest, OlderVersionsGetDefaultsForDataSetHostsOnly)
{
  repositoryFileVersion = 2;
  ARepository dpx;
  ASSERT_EQ(readInto(dpx, record({}, true)), 0);
  auto *book = dpx.getARepositorySettingsObjectByType(ARepository::Book);
  // The list comes from field 11, where ~# turns back into a line end.
  EXPECT_EQ(book->HLQS(), "A.B\r\nC.D");
  // Only the first word is compared, as a block size may carry more text after the number, like
  // "24576 (3390)".
  EXPECT_EQ(book->blkSize().word(1), "24576");
  EXPECT_EQ(dpx.getARepositorySettingsObjectByType(ARepository::BKShelf)->blkSize().word(1), "8200");
  auto *list = dpx.getARepositorySettingsObjectByType(ARepository::BKLShelf);
  EXPECT_EQ(list->HLQ(), "KVT.MGMT");
  // This name occurs nowhere in the record, so it is a default, while the HLQ above comes from
  // field 13.
  EXPECT_EQ(list->bklShelfName(), "KVTMGMT.BKLSHELF");
  // Writing under version 3 converts the definition: the settings go out under the newer codes and
  // field 13 disappears.
  repositoryFileVersion = 3;
  const std::string rewritten = written(dpx);
  EXPECT_NE(rewritten.find("[R 5 25]8000\r\n"), std::string::npos);
  EXPECT_EQ(rewritten.find(" 13]"), std::string::npos);

  repositoryFileVersion = 2;
  ARepository quellix;
  // Host type 3 gets the same fields 11 and 13 as before, yet its settings stay empty.
  ASSERT_EQ(readInto(quellix, record({{"04", "3"}}, true)), 0);
  EXPECT_TRUE(quellix.getARepositorySettingsObjectByType(ARepository::Book)->HLQS().isEmpty());
  EXPECT_TRUE(quellix.getARepositorySettingsObjectByType(ARepository::BKLShelf)->bklShelfName().isEmpty());

  // Version 4 and later: fields 01-12 only, also for a data-set host.
  repositoryFileVersion = 4;
  std::string text = record({});
  // The first read must stop after its twelve lines and leave this one in the stream for the
  // second.
  text += "[R 6 01]6\r\n";
  std::istringstream in(text);
  ARepository first, second;
  ASSERT_EQ(first.read(in), 0);
  EXPECT_EQ(second.read(in), 3);  // ran out after the next record's first line
}

TEST_F(RecordTest, PasswordGoesToTheUsersStoreNeverIntoTheFile)
{
  ARepository r;
  r.setFtpHost("host.example");
  r.setFtpUserid("kvtuser");
  r.setFtpPassword("secret");
  r.setFtpSavePassword(1);
  std::string text = written(r);
  EXPECT_NE(text.find(" 07]\r\n"), std::string::npos);
  // The search is for the encoded form, since text fields are written encoded and the plain word
  // would be missing in any case.
  EXPECT_EQ(text.find(r.encodeText("secret").str()), std::string::npos);
  // The list's writer saves it once the list is written, not the record.
  EXPECT_FALSE(savedFtpPassword("host.example", "", "kvtuser").has_value());
  // Has to precede the read below, which takes the password from the store because field 07 is
  // empty.
  ASSERT_TRUE(saveFtpPassword("host.example", "", "kvtuser", "secret"));

  ARepository back;
  ASSERT_EQ(readInto(back, text), 0);
  EXPECT_EQ(back.ftpPassword(), "secret");
  EXPECT_EQ(back.ftpSavePassword(), 1);

  // Not saved: a definition read back has none. Whether the store forgets
  // it is for the whole list to say (another definition may save it).
  r.setFtpSavePassword(0);
  text = written(r);
  // Writing with the flag at 0 leaves the store's entry alone, so the empty password below results
  // from the flag and not from an empty store.
  EXPECT_EQ(savedFtpPassword("host.example", "", "kvtuser").value_or(""), "secret");
  ARepository unsaved;
  ASSERT_EQ(readInto(unsaved, text), 0);
  EXPECT_TRUE(unsaved.ftpPassword().isEmpty());

  // An older file's password in field 07 is still read.
  forgetFtpPassword("host.example", "", "kvtuser");
  ARepository e;
  ARepository old;
  ASSERT_EQ(readInto(old, record({{"04", "5"}, {"07", e.encodeText("oldpw").str()}, {"08", "1"}})), 0);
  EXPECT_EQ(old.ftpPassword(), "oldpw");
}

TEST_F(RecordTest, LineReaderTakesAnyIndexOnlyWhenAskedForZero)
{
  struct Case {
    const char *line;
    const char *index;
    int rc;
  } cases[] = {
      {"[F 9 01]x\r\n", "0", 0},
      {"[F 9 01]x\r\n", "9", 0},
      {"[F 9 01]x\r\n", "8", 4},
      {"[G 9 01]x\r\n", "0", 4},
      {"[F 9 01]x", "0", 3},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    std::istringstream in(c.line);
    ACatalogReadObject reader("F ", c.index, "01");
    EXPECT_EQ(reader.read(in), c.rc);
    if (c.rc == 0) {
      EXPECT_EQ(reader.value(), "x");
    }
  }
}

} // namespace

namespace {

// A field line's key words and value, blanks of any kind between the words;
// a record's parse takes the line as the reader's split gives it.
TEST(CatalogFieldLine, SplitsKeyWordsAndValueAsTheRecordParseTakesThem)
{
  // Keys are compared as text: index 07 is not 7. Anything after the second word belongs to the
  // code, so "02 extra" fails. Text before the first bracket is skipped, the value starts after
  // the first closing bracket, and a missing closing bracket leaves the value empty without
  // failing the parse.
  struct Case {
    const char *line;
    const char *tag, *index, *code, *value;
    int parsed;  // parseLine against tag "F ", index 7, code "02"
  } cases[] = {
      {"[F 7 02]Title", "F", "7", "02", "Title", 0},
      {"[F 7 02]]x[", "F", "7", "02", "]x[", 0},
      {"[F 07 02]x", "F", "07", "02", "x", 4},
      {"[F 71 02]x", "F", "71", "02", "x", 4},
      {"[F 7 020]x", "F", "7", "020", "x", 4},
      {"[F 7 0]x", "F", "7", "0", "x", 4},
      {"[F 7 02 ]x", "F", "7", "02", "x", 0},
      {"x[F 7 02]y", "F", "7", "02", "y", 0},
      {"[FF 7 02]x", "FF", "7", "02", "x", 4},
      {"[F x7 02]x", "F", "x7", "02", "x", 4},
      {"[ F\t7  02 ]a]b [c]", "F", "7", "02", "a]b [c]", 0},
      {"[F 7 02 extra]x", "F", "7", "02 extra", "x", 4},
      {"[F 7 02]", "F", "7", "02", "", 0},
      {"[F 7]x", "F", "7", "", "x", 4},
      {"[F 8 02]x", "F", "8", "02", "x", 4},
      {"[G 7 02]x", "G", "7", "02", "x", 4},
      {"[F 7 02", "F", "7", "02", "", 0},
      {"no key", "", "", "", "", 4},
      {"", "", "", "", "", 4},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    IString tag, index, code, value;
    ACatalogReadObject::split(c.line, tag, index, code, value);
    EXPECT_EQ(tag, c.tag);
    EXPECT_EQ(index, c.index);
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(value, c.value);
    ACatalogBaseObject record;
    EXPECT_EQ(record.parseLine(std::string_view(c.line), "F ", "7", "02"), c.parsed);
    if (c.parsed == 0) {
      EXPECT_EQ(record.lineValue(), c.value);
    }
    // Index "0" lifts the index check, leaving tag and code to decide: "[F 07 02]x" gives 4
    // against index 7 but 0 here, and even "x7" passes.
    EXPECT_EQ(record.parseLine(std::string_view(c.line), "F ", "0", "02"),
              std::string(c.tag) == "F" && std::string(c.code) == "02" ? 0 : 4);
  }
}

} // namespace
