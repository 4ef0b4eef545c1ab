// The descriptor's text rules: tokens, sizes, quoted values and the names a
// descriptor gives for files on the medium.

#include <gtest/gtest.h>

#include <clocale>
#include <optional>
#include <string>
#include <vector>

#include "descriptor/descriptorformat.h"

namespace {

using namespace kvt::descriptor;

// Gathers what nextToken cuts until it returns false. The cursor carries the position from one
// call to the next, so it starts at 0 and lives outside the loop. Empty tokens are kept because
// some rows below expect them.
std::vector<std::string> tokens(const std::string &text)
{
  std::vector<std::string> out;
  std::size_t cursor = 0;
  std::string token;
  while (nextToken(text, cursor, token)) {
    out.push_back(token);
    // The limit is far above what a row expects, so such a tokenizer fails the comparison instead
    // of hanging the run.
    if (out.size() > 100) break;  // a tokenizer that stops moving
  }
  return out;
}

struct TokenCase {
  const char *name;
  std::string text;
  std::vector<std::string> expected;
};

TEST(DescriptorTokenizer, CutsTokensAsTheFormatSays)
{
  // Outside quotes a single blank or a line end closes a token; inside quotes a line end turns
  // into a blank. "ELEMENT \nX=1\n" therefore gives "ELEMENT", then an empty token between the
  // blank and the line end, then "X=1".
  const TokenCase cases[] = {
      {"lines", "PACKAGE\nPKG_NUM_FILES=4\n", {"PACKAGE", "PKG_NUM_FILES=4"}},
      {"quoted value with blanks", "ELM_NAME=\"A B\"\nELM_LANG=ENU\n", {"ELM_NAME=\"A B\"", "ELM_LANG=ENU"}},
      {"quoted value across lines", "ELM_NAME=\"First\nSecond\"\nX=1\n", {"ELM_NAME=\"First Second\"", "X=1"}},
      {"last line without line end", "A=1\nPRD_NUM_ASSOC=4", {"A=1", "PRD_NUM_ASSOC=4"}},
      {"quoted last value without line end", "A=1\nB=\"x y\"", {"A=1", "B=\"x y\""}},
      {"unclosed quote ends at the end", "A=1\nB=\"never closed\nC=2", {"A=1", "B=\"never closed C=2"}},
      {"quote as the last character", "A=\"", {"A=\""}},
      {"empty line is an empty token", "A=1\n\nB=2\n", {"A=1", "", "B=2"}},
      {"two blanks join the next word", "ELM_NAME=one  two\nX=1\n", {"ELM_NAME=one  two", "X=1"}},
      {"trailing blank before the line end", "ELEMENT \nX=1\n", {"ELEMENT", "", "X=1"}},
      {"blanks up to the end of the text", "A=b  ", {"A=b  "}},
      {"empty text", "", {}},
  };
  for (const auto &c : cases) EXPECT_EQ(tokens(c.text), c.expected) << c.name;
}

TEST(DescriptorTokenizer, TextDropsCrBeforeLfAndEndsAtNul)
{
  EXPECT_EQ(descriptorText("A=1\r\nB=2\r\n"), "A=1\nB=2\n");
  EXPECT_EQ(descriptorText("A=1\rB\n"), "A=1\rB\n");  // a lone CR stays
  // The explicit length of 10 keeps the bytes behind the NUL in the input; without it the string
  // itself would end there and the check would prove nothing.
  EXPECT_EQ(descriptorText(std::string("A=1\nB\0C=3\n", 10)), "A=1\nB");
}

TEST(DescriptorFormat, BoundedNumbersAreDigitsUpToTheLimit)
{
  const struct {
    const char *text;
    std::optional<int> expected;
  } cases[] = {
      {"2999", 2999}, {"0002999", 2999}, {"0", 0}, {"3000", std::nullopt}, {"2147483648", std::nullopt},
      {"99999999999999999999999", std::nullopt}, {"", std::nullopt}, {"-1", std::nullopt}, {"+1", std::nullopt},
      {"12a", std::nullopt}, {" 12", std::nullopt},
  };
  // The limit is inclusive and leading zeros do not count against it. 2147483648 is one more than
  // a 32-bit int holds, so it has to be refused and not wrap.
  for (const auto &c : cases) EXPECT_EQ(boundedNumber(c.text, 2999), c.expected) << '"' << c.text << '"';
}

TEST(DescriptorFormat, SizeTextIsMegabytesWithAPoint)
{
  const struct {
    double bytes;
    const char *text;
  } cases[] = {{0, "0.01"}, {9999, "0.01"}, {10000, "0.01"}, {1234567, "1.23"}, {5000000000.0, "5000.00"}};
  // 1234567 bytes divided by a million is 1.234567, written as 1.23. Zero bytes still give 0.01,
  // so the text never shows an empty file as 0.00.
  for (const auto &c : cases) EXPECT_EQ(sizeText(c.bytes).str(), c.text) << c.bytes;

  // A locale with a decimal comma changes nothing in the file.
  const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
  // setlocale returns null where this locale is not installed, and the check is then skipped. The
  // old name was copied to a string because a later setlocale call may overwrite the returned
  // text.
  if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) {
    EXPECT_EQ(sizeText(1234567).str(), "1.23");
    std::setlocale(LC_NUMERIC, saved.c_str());
  }
}

TEST(DescriptorFormat, QuotedValueCannotEndEarlyOrSpanLines)
{
  EXPECT_EQ(quotedValue("The \"best\" book").str(), "\"The 'best' book\"");
  // CR and LF are dropped with nothing in their place, so the two words run together.
  EXPECT_EQ(quotedValue("two\r\nlines\n").str(), "\"twolines\"");
  EXPECT_EQ(unquotedName("\"'A.BOO'\"").str(), "'A.BOO'");
  EXPECT_EQ(unquotedName("'\"A.BOO\"'").str(), "A.BOO");
}

TEST(DescriptorFormat, FileNamesFromADescriptorAreSingleNames)
{
  for (const char *good : {"BOOK0001.BOO", "a b.boo", "X"}) EXPECT_TRUE(isSafeFileName(good)) << good;
  for (const char *bad : {"", ".", "..", "A/B.BOO", "A\\B.BOO", "A\tB.BOO", "\x01"})
    EXPECT_FALSE(isSafeFileName(bad)) << bad;
}

TEST(DescriptorFormat, MediumPathsStayUnderTheRoot)
{
  const std::filesystem::path root = "/media/cd";
  EXPECT_EQ(mediumFile(root, "\\BOOKS\\A.BOO"), std::filesystem::path("/media/cd/BOOKS/A.BOO"));
  EXPECT_EQ(mediumFile(root, "/SHELVES/S.BKS"), std::filesystem::path("/media/cd/SHELVES/S.BKS"));
  EXPECT_EQ(mediumFile(root, "BOOKS/A.BOO"), std::filesystem::path("/media/cd/BOOKS/A.BOO"));
  // The last entry would end at the root itself, yet it is refused as well: a ".." part is enough.
  for (const char *bad : {"\\BOOKS\\..\\..\\etc\\passwd", "..\\X", "\\", "", "\\A\\.."})
    EXPECT_FALSE(mediumFile(root, bad).has_value()) << bad;

  EXPECT_EQ(mediumPath("/media/cd/books/a.boo", "/media/cd").str(), "\\BOOKS\\A.BOO");
  EXPECT_EQ(mediumPath("/media/cd/books/a.boo", "/media/cd/").str(), "\\BOOKS\\A.BOO");
  // A path outside the root is kept whole instead of being cut.
  EXPECT_EQ(mediumPath("/other/a.boo", "/media/cd").str(), "\\OTHER\\A.BOO");
}

TEST(DescriptorFormat, SoftcopyTypeIsAllAfterTheFirstDot)
{
  // "BOOK1.BOO.BAK" has "BOO.BAK" after its first dot, which is no known type, so the result is
  // empty.
  const std::pair<const char *, const char *> cases[] = {
      {"SHELF1.BKS", "BKS"}, {"shelf1.bki", "BKI"}, {"Book1.Boo", "BOO"},
      {"BOOK1.BOO.BAK", ""}, {"ARCHIVE.OLD.BOO", ""}, {"README", ""}, {"NOTES.TXT", ""}, {"", ""},
  };
  for (const auto &[name, type] : cases) EXPECT_EQ(softcopyType(name).str(), type) << name;
}

}  // namespace
