#pragma once

// IString: a byte string with the text operations the suite calls.
//
// Positions are 1-based: the first character is at 1, and 0 means "not
// found". Members that change the text (strip, change, translate, upperCase,
// ...) change the object itself and return it, so calls can be chained;
// the static forms of the same names return a changed copy. Character classes
// and case are ASCII only, and number conversions never depend on the locale
// ('.' is the decimal point).

#include <concepts>
#include <cstddef>
#include <functional>
#include <iosfwd>
#include <string>
#include <type_traits>

class IString {
public:
  IString() = default;
  IString(const char *text);                       // nullptr gives ""
  IString(const char *bytes, std::size_t length);  // may hold NUL bytes
  IString(const std::string &text);
  IString(std::string &&text) noexcept;
  IString(char c);
  // Numbers in decimal; a double in its shortest form that reads back equal.
  IString(int n);
  IString(unsigned n);
  IString(long n);
  IString(unsigned long n);
  IString(long long n);
  IString(unsigned long long n);
  IString(double d);

  const std::string &str() const { return text_; }
  operator const char *() const { return text_.c_str(); }

  std::size_t length() const { return text_.size(); }
  std::size_t size() const { return text_.size(); }
  bool isEmpty() const { return text_.empty(); }

  // 0-based character access, as with a char array; out of range is undefined.
  template <std::integral T> char &operator[](T index) { return text_[static_cast<std::size_t>(index)]; }
  template <std::integral T> char operator[](T index) const { return text_[static_cast<std::size_t>(index)]; }

  // Sub-strings. start < 1 counts as 1. With a length the result has exactly
  // that many characters: the part past the end is filled with pad.
  IString subString(std::size_t start) const;
  IString subString(std::size_t start, std::size_t length, char pad = ' ') const;

  // Searching; results are 1-based, 0 when absent. An empty search text is
  // never found. lastIndexOf finds the last match that begins at or before
  // start (default: anywhere).
  std::size_t indexOf(const IString &search, std::size_t start = 1) const;
  std::size_t indexOf(char search, std::size_t start = 1) const;
  std::size_t lastIndexOf(const IString &search, std::size_t start = npos) const;
  std::size_t lastIndexOf(char search, std::size_t start = npos) const;
  std::size_t indexOfAnyOf(const IString &chars, std::size_t start = 1) const;
  std::size_t indexOfAnyBut(const IString &chars, std::size_t start = 1) const;
  std::size_t lastIndexOfAnyOf(const IString &chars, std::size_t start = npos) const;
  std::size_t lastIndexOfAnyBut(const IString &chars, std::size_t start = npos) const;
  // Non-overlapping occurrences from start on.
  std::size_t occurrencesOf(const IString &search, std::size_t start = 1) const;
  std::size_t occurrencesOf(char search, std::size_t start = 1) const;
  bool includes(const IString &search) const { return indexOf(search) != 0; }

  // Words are runs of characters other than white space (blank, tab, CR, LF,
  // VT, FF); they are counted from 1.
  std::size_t numWords() const;
  IString word(std::size_t n) const;  // "" when there is no word n
  // Words first .. first+count-1 with the white space between them as it
  // stands; count npos means up to the last word.
  IString words(std::size_t first, std::size_t count = npos) const;
  std::size_t indexOfWord(std::size_t n) const;  // position of word n, or 0
  std::size_t lengthOfWord(std::size_t n) const;
  IString &removeWords(std::size_t first, std::size_t count = npos);
  // Drops white space at both ends and puts count copies of c between words.
  IString &space(std::size_t count = 1, char c = ' ');

  // Strip family: without an argument white space goes; with a char, that
  // character; with a text, every character of that text.
  IString &strip();
  IString &strip(char c);
  IString &strip(const IString &chars);
  IString &stripLeading();
  IString &stripLeading(char c);
  IString &stripLeading(const IString &chars);
  IString &stripTrailing();
  IString &stripTrailing(char c);
  IString &stripTrailing(const IString &chars);
  static IString stripBlanks(const IString &text);  // copy without white space at both ends

  // ASCII case.
  IString &upperCase();
  IString &lowerCase();
  static IString upperCase(const IString &text);
  static IString lowerCase(const IString &text);
  static constexpr char upperCaseOf(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

  // Character tests; false for the empty string.
  bool isDigits() const;        // 0-9 only
  bool isAlphanumeric() const;  // A-Z, a-z, 0-9 only
  bool isAlphabetic() const;    // A-Z, a-z only

  // Number conversions: leading white space, an optional sign and the digits
  // up to the first other character; no digits give 0. Results out of range
  // are clamped; asUnsigned gives 0 for a negative number.
  long asInt() const;
  unsigned long asUnsigned() const;
  // A decimal number with '.' as decimal point and an optional exponent;
  // 0.0 when the text does not start with one.
  double asDouble() const;

  // Replaces occurrences of from by to, at most maxChanges of them, searching
  // from start on; an empty from changes nothing.
  IString &change(const IString &from, const IString &to, std::size_t start = 1,
                  std::size_t maxChanges = npos);
  // Every character (from start, for length characters) found in inputChars
  // becomes the character at the same place of outputChars, or pad when
  // outputChars is shorter.
  IString &translate(const IString &inputChars, const IString &outputChars, char pad = ' ',
                     std::size_t start = 1, std::size_t length = npos);
  IString &insert(const IString &text, std::size_t after = 0, char pad = ' ');  // after char n; pads past the end
  IString &remove(std::size_t start, std::size_t count = npos);

  // Pads with pad or truncates to exactly length characters.
  IString &leftJustify(std::size_t length, char pad = ' ');
  IString &rightJustify(std::size_t length, char pad = ' ');
  IString &center(std::size_t length, char pad = ' ');

  // True when this text is a leading part of fullText at least minLength
  // characters long (and not longer than fullText). Letter case counts.
  bool isAbbreviationFor(const IString &fullText, std::size_t minLength = 0) const;
  // Whole-text match of a pattern in which zeroOrMore matches any run of
  // characters and anyChar any one character. Letter case counts.
  bool isLike(const IString &pattern, char zeroOrMore = '*', char anyChar = '?') const;

  // Conversions between numbers, hexadecimal and bytes. d2x: decimal text to
  // upper-case hexadecimal; x2d: hexadecimal to decimal text; c2x: each byte
  // as two hexadecimal digits; x2c: the reverse. Invalid input gives "".
  IString &d2x();
  IString &x2d();
  IString &c2x();
  IString &x2c();
  static IString d2x(const IString &text);
  static IString x2d(const IString &text);
  static IString c2x(const IString &text);
  static IString x2c(const IString &text);

  IString &operator+=(const IString &other);
  IString &operator+=(const char *other);
  IString &operator+=(char c);

  // Reads one line (up to delimiter, which is dropped) from a stream.
  static IString lineFrom(std::istream &in, char delimiter = '\n');

  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

private:
  std::string text_;
};

IString operator+(const IString &a, const IString &b);
IString operator+(const IString &a, const char *b);
IString operator+(const char *a, const IString &b);
IString operator+(const IString &a, char b);
IString operator+(char a, const IString &b);
IString operator+(const IString &a, const std::string &b);
IString operator+(const std::string &a, const IString &b);
// A number joined to a text reads as its decimal form, not pointer arithmetic.
template <typename N>
  requires(std::is_arithmetic_v<N> && !std::is_same_v<N, char> && !std::is_same_v<N, bool>)
IString operator+(const IString &a, N n) {
  return a + IString(n);
}
template <typename N>
  requires(std::is_arithmetic_v<N> && !std::is_same_v<N, char> && !std::is_same_v<N, bool>)
IString operator+(N n, const IString &b) {
  return IString(n) + b;
}

// Byte-wise comparisons (letter case counts).
bool operator==(const IString &a, const IString &b);
bool operator==(const IString &a, const char *b);
bool operator==(const char *a, const IString &b);
bool operator!=(const IString &a, const IString &b);
bool operator!=(const IString &a, const char *b);
bool operator!=(const char *a, const IString &b);
bool operator<(const IString &a, const IString &b);
bool operator<(const IString &a, const char *b);
bool operator<(const char *a, const IString &b);
bool operator>(const IString &a, const IString &b);
bool operator>(const IString &a, const char *b);
bool operator>(const char *a, const IString &b);
bool operator<=(const IString &a, const IString &b);
bool operator<=(const IString &a, const char *b);
bool operator<=(const char *a, const IString &b);
bool operator>=(const IString &a, const IString &b);
bool operator>=(const IString &a, const char *b);
bool operator>=(const char *a, const IString &b);

std::ostream &operator<<(std::ostream &out, const IString &s);

template <> struct std::hash<IString> {
  std::size_t operator()(const IString &s) const noexcept { return std::hash<std::string>()(s.str()); }
};
