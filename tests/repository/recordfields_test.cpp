// A record's compact fields: texts in place and on the heap, through copies,
// moves and assignments from their own bytes; record names split and joined;
// day numbers in and past 32 bits; the fields few records set; a record's
// shelf fields as read, until the shelves are linked.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <utility>
#include <vector>

#include "repository/acatalogfileobject.h"
#include "repository/acataloggroupobject.h"
#include "repository/catalogfieldlines.h"
#include "repository/catalogrecordlines.h"
#include "repository/recordname.h"

namespace {

using kvt::catalog::CompactText;
using kvt::catalog::RecordName;

// Lengths on both sides of the in-place limit, NUL and high bytes included.
const std::vector<std::string> &texts()
{
  static const std::vector<std::string> all = {
      "",
      "A",
      "B000123.BOO",
      std::string("fourteen\0bytes", 14),
      "fifteen bytes!!",
      "sixteen bytes!!!",
      "Shelf S00012.bks",
      std::string("\xff\x01\0z", 4) + std::string(20, '\xfe'),
      std::string(300, 'p'),
  };
  return all;
}

TEST(CompactText, KeepsEveryTextThroughCopiesMovesAndAssignments)
{
  for (const std::string &text : texts()) {
    SCOPED_TRACE(text.size());
    CompactText made(text);
    EXPECT_EQ(made.view(), text);
    EXPECT_EQ(made.text().str(), text);
    EXPECT_EQ(made.isEmpty(), text.empty());

    CompactText copy(made);
    EXPECT_EQ(copy.view(), text);
    EXPECT_EQ(made.view(), text);
    CompactText moved(std::move(copy));
    EXPECT_EQ(moved.view(), text);
    EXPECT_TRUE(copy.isEmpty());

    // Over every other text: each size over each other.
    for (const std::string &before : texts()) {
      CompactText target(before);
      target = made;
      EXPECT_EQ(target.view(), text);
      CompactText other(before);
      target = std::move(other);
      EXPECT_EQ(target.view(), before);
      target.assign(text);
      EXPECT_EQ(target.view(), text);
    }

    // From its own bytes: the whole text, and the tail of it.
    CompactText self(text);
    self = static_cast<const CompactText &>(self);
    EXPECT_EQ(self.view(), text);
    self.assign(self.view());
    EXPECT_EQ(self.view(), text);
    if (!text.empty()) {
      self.assign(self.view().substr(1));
      EXPECT_EQ(self.view(), text.substr(1));
    }
  }
}

TEST(RecordName, SplitsAndJoinsBackByteForByte)
{
  const std::string cases[] = {
      "", "LEAF.BOO", "/", "/d00/", "/d00/B000123.boo", "/d00/a rather long book file name.boo",
      "KVT.BIG.B0001.BOOK", std::string(300, 'p') + "/ODD.BOO",
  };
  for (const std::string &text : cases) {
    SCOPED_TRACE(text);
    const RecordName name(text);
    EXPECT_EQ(name.text().str(), text);
    std::string joined = "x";
    name.appendTo(joined);
    EXPECT_EQ(joined, "x" + text);
    const std::size_t slash = text.rfind('/');
    EXPECT_EQ(name.directory(), slash == std::string::npos ? "" : text.substr(0, slash + 1));
    EXPECT_EQ(name.leaf(), slash == std::string::npos ? text : text.substr(slash + 1));
    EXPECT_EQ(name.isEmpty(), text.empty());
    RecordName copy(name);
    EXPECT_EQ(copy.text().str(), text);
  }
}

// A record's copy keeps its texts, long or short, apart from the original's.
TEST(CompactText, RecordCopiesKeepTheirOwnTexts)
{
  const IString longTitle = "A title well past the fifteen bytes held in place";
  ACatalogFileObject original("b000123", "boo", "boo", "/d00/B000123.boo", longTitle, IDate(0ul), IDate(0ul),
                              nullptr, nullptr);
  ACatalogFileObject copy(&original);
  original.setTitle("Short");
  original.setFileName("other name past sixteen");
  EXPECT_EQ(copy.title(), longTitle);
  EXPECT_EQ(copy.fileName(), "B000123");
  EXPECT_EQ(copy.fileNameType(), "B000123.BOO");
  EXPECT_EQ(original.fileName(), "OTHER NAME PAST SIXTEEN");
  EXPECT_EQ(original.title(), "Short");
  EXPECT_EQ(copy.nameInRepository(), "/d00/B000123.boo");
}

// The two types as one pair: each set alone leaves the other, empty or not.
TEST(RecordTypes, EachTypeSetAloneKeepsTheOther)
{
  for (const char *pc : {"", "boo", "BOOK", "a type past sixteen bytes"})
    for (const char *host : {"", "boo", "BOOK", "x"}) {
      SCOPED_TRACE(std::string(pc) + "/" + host);
      ACatalogFileObject record(pc, pc, pc, "/d/a", "", IDate(1UL), IDate(1UL), nullptr, nullptr);
      EXPECT_EQ(record.hostFileType(), IString::upperCase(pc));
      record.setHostFileType(host);
      EXPECT_EQ(record.pcFileType(), IString::upperCase(pc));
      EXPECT_EQ(record.hostFileType(), IString::upperCase(host));
      record.setPcFileType(host);
      EXPECT_EQ(record.pcFileType(), IString::upperCase(host));
      EXPECT_EQ(record.hostFileType(), IString::upperCase(host));
      ACatalogFileObject copy(&record);
      record.setPcFileType("");
      EXPECT_EQ(record.pcFileType(), "");
      EXPECT_EQ(record.hostFileType(), IString::upperCase(host));
      EXPECT_EQ(copy.pcFileType(), IString::upperCase(host));
      EXPECT_EQ(copy.fileNameType(), IString::upperCase(pc) + "." + IString::upperCase(host));
    }
}

// Day numbers in 32 bits and past them: each kept whole through the setters,
// a copy, and the date that falls back to the install date.
TEST(RecordDays, KeepEveryDayNumber)
{
  const unsigned long days[] = {0, 1, 2460000, 4294967294UL, 4294967295UL, 4294967296UL, ULONG_MAX};
  for (const unsigned long date : days)
    for (const unsigned long installDate : days) {
      SCOPED_TRACE(std::to_string(date) + " " + std::to_string(installDate));
      ACatalogFileObject record(IDate(2460000UL));
      record.setDate(date);
      record.setInstallDate(IDate(installDate));
      EXPECT_EQ(record.date().julianDate(), date);
      EXPECT_EQ(record.installDate().julianDate(), installDate);
      EXPECT_EQ(record.date(1).julianDate(), date == 0 ? installDate : date);
      ACatalogFileObject copy(&record);
      record.setDate(5UL);
      record.setInstallDate(6UL);
      EXPECT_EQ(copy.date().julianDate(), date);
      EXPECT_EQ(copy.installDate().julianDate(), installDate);
      EXPECT_EQ(record.date().julianDate(), 5UL);
      EXPECT_EQ(record.installDate().julianDate(), 6UL);
    }
}

// The fields few records set, each alone and all together, long texts and
// short: each reads back as set, the others stay empty, and a copy takes
// the replaced file's name and the dates only.
TEST(RecordRareFields, EachReadsBackAloneAndTogether)
{
  ACatalogGroupObject shelf("SHELF NAME PAST SIXTEEN", "bks", "bks", "/d/s.bks", "A shelf title past sixteen",
                            IDate(1UL), IDate(1UL));
  enum Field { replacesName, shelfTexts, line, wideDay, fieldCount };
  const auto check = [&](const ACatalogFileObject &record, unsigned set, bool copy) {
    const auto has = [&](Field f) { return (set & (1u << f)) != 0 && (!copy || f == replacesName || f == wideDay); };
    EXPECT_EQ(record.replacesFileName(), has(replacesName) ? "REPLACES A NAME PAST SIXTEEN" : "");
    EXPECT_EQ(record.shelfFileName(), has(shelfTexts) ? "SHELF NAME PAST SIXTEEN" : "");
    EXPECT_EQ(record.shelfTitle(), has(shelfTexts) ? "A shelf title past sixteen" : "");
    EXPECT_EQ(record.lineValue(), has(line) ? "value" : "");
    EXPECT_EQ(record.date().julianDate(), has(wideDay) ? ULONG_MAX : 7UL);
  };
  for (unsigned set = 0; set < (1u << fieldCount); ++set) {
    SCOPED_TRACE(set);
    ACatalogFileObject record(IDate(7UL));
    // Emptied before set: an empty value makes no block and clears one.
    record.setReplacesFileName("");
    record.setShelfTitle(nullptr);
    if (set & (1u << replacesName)) record.setReplacesFileName("REPLACES A NAME PAST SIXTEEN");
    if (set & (1u << shelfTexts)) {
      record.setShelfFileName(&shelf);
      record.setShelfTitle(&shelf);
    }
    if (set & (1u << line)) {
      EXPECT_EQ(record.parseLine(IString("[F 7 09]value"), "F ", "7", "09"), 0);
    }
    if (set & (1u << wideDay)) record.setDate(ULONG_MAX);
    check(record, set, false);
    ACatalogFileObject copy(&record);
    check(copy, set, true);
    // Cleared one by one, the record reads back empty.
    record.setReplacesFileName("");
    record.setShelfFileName(nullptr);
    record.setShelfTitle(nullptr);
    record.setDate(7UL);
    check(record, set & (1u << line), false);
  }
}

// Fields 10 and 11 as read are the shelves' indexes, pending: no shelf
// link shows until one is set, and setting it ends the pending index.
TEST(RecordShelfLinks, PendingIndexesUntilLinked)
{
  struct Case {
    const char *group, *missingFrom;
    int pendingGroup, pendingMissing;
  } cases[] = {
      {"0", "0", 0, 0},
      {"1", "0", 1, 0},
      {"0", "7", 0, 7},
      {"2147483647", "1", 2147483647, 1},
      // Ten digits past an int: the index as an int gives it, as before.
      {"4294967295", "2147483648", -1, static_cast<int>(-2147483647 - 1)},
  };
  ACatalogGroupObject shelf(IDate(1UL));
  shelf.setIndex(9);
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.group) + " " + c.missingFrom);
    std::string text;
    const std::string values[] = {"5", "A", "boo", "A title", "boo", "/d/a.boo", "2460000", "0", "1"};
    for (int code = 1; code <= 9; ++code)
      text += "[F 5 0" + std::to_string(code) + "]" + values[code - 1] + "\r\n";
    text += std::string("[F 5 10]") + c.group + "\r\n[F 5 11]" + c.missingFrom + "\r\n";
    kvt::catalog::LineCursor lines(text);
    lines.quiet = true;
    ACatalogFileObject record(IDate(1UL));
    ASSERT_EQ(record.read(lines), 0);
    EXPECT_EQ(record.pendingGroupIndex(), c.pendingGroup);
    EXPECT_EQ(record.pendingMissingIndex(), c.pendingMissing);
    EXPECT_EQ(record.groupObjectPtr(), nullptr);
    EXPECT_EQ(record.missingFromGroup(), nullptr);
    EXPECT_EQ(record.referenceCount(), 1);
    std::string written;
    kvt::catalog::appendRecordLines(written, record);
    EXPECT_NE(written.find("[F 5 10]0\r\n[F 5 11]0\r\n"), std::string::npos) << written;
    // A copy takes links, not pending indexes.
    ACatalogFileObject copy(&record);
    EXPECT_EQ(copy.pendingGroupIndex(), 0);
    EXPECT_EQ(copy.pendingMissingIndex(), 0);

    record.setGroupObjectPtr(&shelf);
    record.setMissingFromGroup(&shelf);
    EXPECT_EQ(record.groupObjectPtr(), &shelf);
    EXPECT_EQ(record.missingFromGroup(), &shelf);
    EXPECT_EQ(record.pendingGroupIndex(), 0);
    EXPECT_EQ(record.pendingMissingIndex(), 0);
    written.clear();
    kvt::catalog::appendRecordLines(written, record);
    EXPECT_NE(written.find("[F 5 10]9\r\n[F 5 11]9\r\n"), std::string::npos) << written;
    record.setGroupObjectPtr(nullptr);
    EXPECT_EQ(record.groupObjectPtr(), nullptr);
    EXPECT_EQ(record.missingFromGroup(), &shelf);
  }
}

}  // namespace
