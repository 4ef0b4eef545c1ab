/*
 * Pins down a byte string class by its results, from conversions, searching and word handling to
 * number text, patterns and comparison. Many tests run a table of cases through one loop, and the
 * rest compare single calls with literals. Positions given to or returned by the named methods
 * count from 1, with 0 as the answer for not found, while operator[] counts from 0. Member forms
 * change the object and can be chained, so the tests mostly call them on temporaries. The locale
 * test alone changes state of the whole process and puts it back before it ends.
 */
#include "platform/base/istring.h"

#include <gtest/gtest.h>

#include <clocale>
#include <locale>
#include <sstream>

namespace {

TEST(IString, ConvertsToAndFromStandardTexts) {
  std::string text = "abc";
  IString s = text;  // implicit
  EXPECT_EQ(s.str(), "abc");
  const char *p = s;  // implicit
  EXPECT_STREQ(p, "abc");
  EXPECT_EQ(IString(static_cast<const char *>(nullptr)), "");
  // The explicit length keeps the zero byte inside the text; read as a plain C string it would end
  // after "a".
  IString bytes("a\0b", 3);
  EXPECT_EQ(bytes.length(), 3u);
  EXPECT_EQ(IString("x") + 131, "x131");  // a number joins as text
  EXPECT_EQ(7u + IString(" files"), "7 files");
  // A char joins as itself, unlike the integers above, so the two kinds of operand must stay
  // distinct.
  EXPECT_EQ(IString("a") + 'b' + std::string("c") + "d", "abcd");
  EXPECT_EQ(IString("ab")[1], 'b');  // index access is 0-based
}

TEST(IString, SubStringCountsFromOneAndPads) {
  struct Case {
    const char *text;
    std::size_t start, length;
    const char *expected;
  } cases[] = {
      {"abcdef", 1, 3, "abc"},   {"abcdef", 4, 3, "def"},  {"abcdef", 5, 4, "ef  "},
      {"abcdef", 0, 2, "ab"},    {"abc", 9, 2, "  "},      {"abc", 2, 0, ""},
  };
  // "abcdef" from 5 for 4 finds only "ef" and is padded to the length asked for. A start past the
  // end gives pads alone, and start 0 acts like 1.
  for (const auto &c : cases)
    EXPECT_EQ(IString(c.text).subString(c.start, c.length), c.expected) << c.text << " " << c.start;
  EXPECT_EQ(IString("abc").subString(2, 4, '*'), "bc**");
  // Without a length the rest of the text is taken and nothing is padded, so a start past the end
  // gives an empty text.
  EXPECT_EQ(IString("abcdef").subString(3), "cdef");
  EXPECT_EQ(IString("abc").subString(4), "");
}

TEST(IString, SearchesReturnOneBasedPositionsAndZeroWhenAbsent) {
  IString s("C:\\dir\\sub\\file.txt");
  EXPECT_EQ(s.indexOf("\\"), 3u);
  EXPECT_EQ(s.indexOf('\\', 4), 7u);
  EXPECT_EQ(s.indexOf("\\", 3), 3u);  // start itself is searched
  EXPECT_EQ(s.lastIndexOf('\\'), 11u);
  // The search runs backwards from position 10, so it misses the backslash at 11 and finds the one
  // at 7.
  EXPECT_EQ(s.lastIndexOf("\\", 10), 7u);
  EXPECT_EQ(s.indexOf("zip"), 0u);
  // An empty search text counts as absent, not as a match at the start.
  EXPECT_EQ(s.indexOf(""), 0u);
  EXPECT_EQ(s.indexOf('C', 99), 0u);
  EXPECT_EQ(s.lastIndexOf('C', 0), 0u);
  EXPECT_EQ(IString("abcabc").lastIndexOf("bc"), 5u);
  EXPECT_EQ(IString("  x y").indexOfAnyBut(" "), 3u);
  EXPECT_EQ(IString("a.b,c").indexOfAnyOf(",."), 2u);
  EXPECT_EQ(IString("a.b,c").lastIndexOfAnyOf(",."), 4u);
  EXPECT_EQ(IString("ab  ").lastIndexOfAnyBut(" "), 2u);
  EXPECT_EQ(IString("aaaa").occurrencesOf("aa"), 2u);  // not overlapping
  // Counting begins at position 3: the comma at 2 is left out and the one at 4 counts.
  EXPECT_EQ(IString("a,b,c").occurrencesOf(',', 3), 1u);
  EXPECT_TRUE(IString(" BOO BKS ").includes(" BKS "));
}

TEST(IString, SplitsWordsAtWhiteSpace) {
  IString s(" \tone  two\r\nthree ");
  EXPECT_EQ(s.numWords(), 3u);
  EXPECT_EQ(s.word(1), "one");
  EXPECT_EQ(s.word(3), "three");
  EXPECT_EQ(s.word(4), "");
  EXPECT_EQ(s.word(0), "");
  // The blank and the tab put "one" at 3 to 5, two spaces follow, and "two" begins at 8.
  EXPECT_EQ(s.indexOfWord(2), 8u);
  EXPECT_EQ(s.lengthOfWord(3), 5u);
  EXPECT_EQ(s.indexOfWord(9), 0u);
  EXPECT_EQ(s.words(2), "two\r\nthree");  // the spacing between stays
  EXPECT_EQ(s.words(1, 2), "one  two");
  EXPECT_EQ(IString("").numWords(), 0u);
  EXPECT_EQ(IString("   ").numWords(), 0u);
  EXPECT_EQ(IString("  a   b  c ").space(), "a b c");
  EXPECT_EQ(IString("a b c d").removeWords(2, 2), "a d");
  // Removing the last word also takes the space before it, so no trailing blank is left.
  EXPECT_EQ(IString("a b c").removeWords(3), "a b");
}

TEST(IString, StripsWhiteSpaceOrGivenCharacters) {
  struct Case {
    const char *text;
    const char *both, *leading, *trailing;
  } cases[] = {
      {"  a b \r\n", "a b", "a b \r\n", "  a b"},
      {"\t\t", "", "", ""},
      {"", "", "", ""},
      {"x", "x", "x", "x"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(IString(c.text).strip(), c.both);
    EXPECT_EQ(IString(c.text).stripLeading(), c.leading);
    EXPECT_EQ(IString(c.text).stripTrailing(), c.trailing);
  }
  EXPECT_EQ(IString("''DSN''").strip('\''), "DSN");
  // With a given character only that one is stripped: the outer spaces go, and the tabs then stop
  // the strip at both ends.
  EXPECT_EQ(IString(" \tx\t ").strip(' '), "\tx\t");
  // The argument is a set of characters, not a sequence, so "\r\n " also removes an ending of "
  // \n\r".
  EXPECT_EQ(IString("\r\n 1.2 \n\r").stripTrailing("\r\n ").stripLeading(IString("\r\n ")), "1.2");
  IString original("  keep  ");
  EXPECT_EQ(IString::stripBlanks(original), "keep");
  EXPECT_EQ(original, "  keep  ");  // the static form copies
  IString s("  chain ");
  s.strip().upperCase();  // members change the object
  EXPECT_EQ(s, "CHAIN");
}

TEST(IString, ChangesCaseAndTestsCharacterClassesInAscii) {
  EXPECT_EQ(IString("Mixed 1-\xe9").upperCase(), "MIXED 1-\xe9");
  EXPECT_EQ(IString::lowerCase("ABC"), "abc");
  struct Case {
    const char *text;
    bool digits, alnum, alpha;
  } cases[] = {
      {"0123", true, true, false}, {"ab12", false, true, false}, {"abZ", false, true, true},
      {"", false, false, false},   {"1 2", false, false, false}, {"-1", false, false, false},
      {"\xe9", false, false, false},
  };
  // An empty text belongs to no class, and one character outside the class, such as a sign or
  // blank, makes the answer false.
  for (const auto &c : cases) {
    EXPECT_EQ(IString(c.text).isDigits(), c.digits) << c.text;
    EXPECT_EQ(IString(c.text).isAlphanumeric(), c.alnum) << c.text;
    EXPECT_EQ(IString(c.text).isAlphabetic(), c.alpha) << c.text;
  }
}

TEST(IString, ConvertsNumbers) {
  struct Case {
    const char *text;
    long asInt;
    unsigned long asUnsigned;
    double asDouble;
  } cases[] = {
      {"42", 42, 42, 42.0},
      {"  -17xyz", -17, 0, -17.0},
      {"+8", 8, 8, 8.0},
      {"abc", 0, 0, 0.0},
      {"", 0, 0, 0.0},
      {"3.75", 3, 3, 3.75},
      {"1e3", 1, 1, 1000.0},
      {"99999999999999999999999", LONG_MAX, ULONG_MAX, 1e23},
      {"-99999999999999999999999", LONG_MIN, 0, -1e23},
  };
  // Parsing skips leading blanks and stops at the first character that does not fit. Integers
  // therefore stop at '.' and 'e': "1e3" is 1 as an integer but 1000.0 as a double. Values out of
  // range clamp to the limits of the type, and negative ones become 0 when read as unsigned.
  for (const auto &c : cases) {
    EXPECT_EQ(IString(c.text).asInt(), c.asInt) << c.text;
    EXPECT_EQ(IString(c.text).asUnsigned(), c.asUnsigned) << c.text;
    EXPECT_DOUBLE_EQ(IString(c.text).asDouble(), c.asDouble) << c.text;
  }
  // The smallest 32-bit int is formed by subtraction because the literal 2147483648 does not fit
  // that type.
  EXPECT_EQ(IString(-2147483647 - 1), "-2147483648");
  EXPECT_EQ(IString(4294967295UL), "4294967295");
  // Fifteen significant digits: a sum shows as the sizes it was made of.
  const struct {
    double value;
    const char *text;
  } doubles[] = {{0.1, "0.1"},         {0.1 + 0.2, "0.3"},  {1.0 / 3, "0.333333333333333"},
                 {5e9, "5000000000"},  {-2.5, "-2.5"},        {0.0, "0"},
                 {123456789012345.0, "123456789012345"}};
  for (const auto &d : doubles) EXPECT_EQ(IString(d.value), d.text) << d.text;
}

// A numeric punctuation with a comma, as many national locales have.
struct CommaPoint : std::numpunct<char> {
  char do_decimal_point() const override { return ','; }
};

TEST(IString, NumberConversionsIgnoreTheLocale) {
  // The new locale owns the facet and deletes it with its last reference. The old global locale is
  // kept because later tests run in the same process.
  std::locale before = std::locale::global(std::locale(std::locale::classic(), new CommaPoint));
  // Copied into a string because a later setlocale call may overwrite the text behind the returned
  // pointer.
  std::string cBefore = std::setlocale(LC_NUMERIC, nullptr);
  // Where this locale is not installed, setlocale returns null and changes nothing, so the checks
  // that depend on it are skipped below.
  bool cLocaleChanged = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
  std::ostringstream streamed;
  streamed << 1.5;
  EXPECT_EQ(streamed.str(), "1,5");  // the comma locale is in force

  EXPECT_EQ(IString(1.5), "1.5");
  EXPECT_DOUBLE_EQ(IString("1.5").asDouble(), 1.5);
  EXPECT_DOUBLE_EQ(IString("1,5").asDouble(), 1.0);  // ',' is not a decimal point here
  EXPECT_EQ(IString("1,5").asInt(), 1);
  if (cLocaleChanged) {
    EXPECT_EQ(IString(2.25), "2.25");
    EXPECT_DOUBLE_EQ(IString("2.25").asDouble(), 2.25);
  }
  // The checks above are EXPECTs, which carry on after a failure, so a failed one does not skip
  // this restore.
  std::setlocale(LC_NUMERIC, cBefore.c_str());
  std::locale::global(before);
}

TEST(IString, ChangesAndTranslates) {
  EXPECT_EQ(IString("a.b.c").change(".", "\\"), "a\\b\\c");
  EXPECT_EQ(IString("aaa").change("a", "aa"), "aaaaaa");  // no rescanning of the new text
  // The search starts at position 3, so the dot at 2 stays and the one at 4 goes.
  EXPECT_EQ(IString("a.b.c").change(".", "", 3), "a.bc");
  // The last argument limits the number of replacements, here to one.
  EXPECT_EQ(IString("a.b.c").change(".", "-", 1, 1), "a-b.c");
  EXPECT_EQ(IString("abc").change("", "x"), "abc");
  EXPECT_EQ(IString("a b-c").translate(" -", "_"), "a_b c");  // short output pads
  EXPECT_EQ(IString("abcabc").translate("a", "A", ' ', 2), "abcAbc");
  // Only two characters from position 2 are translated: "bc" becomes "yz" and the rest stays.
  EXPECT_EQ(IString("abcabc").translate("abc", "xyz", ' ', 2, 2), "ayzabc");

  // A whole-range table as callers build it: keep letters, digits and '-'.
  IString from, to;
  // The counter is an int because an unsigned char would wrap after 255 and never end the loop.
  // Both tables grow by one character each turn, which keeps every code and its replacement at the
  // same position.
  for (int code = 1; code <= 255; ++code) {
    char c = static_cast<char>(code);
    from += c;
    to += (IString(c).isAlphanumeric() || c == '-') ? c : '_';
  }
  EXPECT_EQ(IString("My Book-2.0!\xe9").translate(from, to), "My_Book-2_0__");
}

TEST(IString, InsertsRemovesAndJustifies) {
  EXPECT_EQ(IString("ac").insert("b", 1), "abc");
  // Text goes in after the given position; "a" is first padded to length 3 as "a..".
  EXPECT_EQ(IString("a").insert("b", 3, '.'), "a..b");
  EXPECT_EQ(IString("abcdef").remove(2, 3), "aef");
  EXPECT_EQ(IString("abc").remove(9), "abc");
  EXPECT_EQ(IString("ab").leftJustify(4), "ab  ");
  EXPECT_EQ(IString("abcdef").leftJustify(3), "abc");
  EXPECT_EQ(IString("7").rightJustify(3, '0'), "007");
  EXPECT_EQ(IString("abcdef").rightJustify(2), "ef");
  // Three pads cannot be split evenly, so the odd one goes to the right.
  EXPECT_EQ(IString("ab").center(5, '*'), "*ab**");
}

TEST(IString, TestsAbbreviations) {
  struct Case {
    const char *text, *full;
    std::size_t min;
    bool expected;
  } cases[] = {
      {"L", "LOCATIONS", 1, true},    {"LOCATIONS", "LOCATIONS", 1, true}, {"LOCATIONSX", "LOCATIONS", 1, false},
      {"P", "PIGNORE", 2, false},     {"PI", "PIGNORE", 2, true},          {"PD", "PDELETE", 3, false},
      {"", "PDELETE", 0, false},      {"loc", "LOCATIONS", 1, false},
  };
  // The text must be a prefix of the full word in the same case and at least min long. An empty
  // text is refused even when min is 0.
  for (const auto &c : cases)
    EXPECT_EQ(IString(c.text).isAbbreviationFor(c.full, c.min), c.expected) << c.text << " " << c.full;
}

TEST(IString, MatchesPatterns) {
  struct Case {
    const char *text, *pattern;
    bool expected;
  } cases[] = {
      {"BOOK.BOO", "*.BOO", true}, {"BOOK.BOO", "*.BKS", false}, {"", "*", true},       {"", "", true},
      {"a", "", false},            {"abc", "a?c", true},         {"ac", "a?c", false},   {"abcbc", "a*bc", true},
      {"abcbd", "a*bc", false},    {"x.y.z", "*.*", true},       {"abc", "A*", false},   {"aaaa", "*a*a*a*a*", true},
  };
  // "abcbc" against "a*bc" needs the star to stretch past the first "bc", since the pattern must
  // cover the whole text.
  for (const auto &c : cases) EXPECT_EQ(IString(c.text).isLike(c.pattern), c.expected) << c.text << " " << c.pattern;
  EXPECT_TRUE(IString("a%c").isLike("a#", '#', '%'));
}

TEST(IString, ConvertsHexadecimal) {
  EXPECT_EQ(IString::d2x("255"), "FF");
  EXPECT_EQ(IString::d2x("0"), "0");
  EXPECT_EQ(IString::d2x("18446744073709551616"), "10000000000000000");  // beyond 64 bits
  EXPECT_EQ(IString::d2x("12a"), "");
  EXPECT_EQ(IString::x2d("ff"), "255");
  EXPECT_EQ(IString::x2d("10000000000000000"), "18446744073709551616");
  EXPECT_EQ(IString::x2d("G"), "");
  EXPECT_EQ(IString::c2x("A\n\xff"), "410AFF");
  EXPECT_EQ(IString::x2c("410aff"), "A\n\xff");
  // An odd number of digits is read as if a zero led it: 01 41. The literal is split because
  // "\x01A" would be a single escape.
  EXPECT_EQ(IString::x2c("141"), "\x01" "A");
  EXPECT_EQ(IString::x2c("4Z"), "");
  IString s("26");
  s.d2x();
  EXPECT_EQ(s, "1A");
}

TEST(IString, ComparesBytewise) {
  EXPECT_TRUE(IString("a") == "a");
  EXPECT_TRUE("a" == IString("a"));
  EXPECT_TRUE(IString("a") != IString("A"));
  EXPECT_TRUE(IString("A") < IString("a"));
  EXPECT_TRUE(IString("abc") < "abd");
  EXPECT_TRUE(IString("\xe9") > "z");  // bytes compare unsigned
  EXPECT_TRUE(IString("b") >= "b");
  EXPECT_TRUE("a" <= IString("b"));
  std::ostringstream out;
  out << IString("x\0y", 3);
  EXPECT_EQ(out.str(), std::string("x\0y", 3));
}

TEST(IString, ReadsLinesFromAStream) {
  std::istringstream in("first\nsecond");
  EXPECT_EQ(IString::lineFrom(in), "first");
  EXPECT_EQ(IString::lineFrom(in), "second");
  // The last line has no newline, so reading it meets the end of the stream, and good() turns
  // false although a line was returned.
  EXPECT_FALSE(in.good());
}

}  // namespace
