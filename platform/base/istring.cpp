/*
 * Implements a text class over one std::string, with searching, word handling, editing, padding
 * and conversion. Positions are 1-based and 0 means not found; from, backFrom and toPos translate
 * to and from the 0-based indexes of std::string, and the word methods share findWord and
 * findWords. Editing methods change the text in place and return the object so calls chain, while
 * the static forms work on a copy. The operators at the end compare and join through str().
 */
#include "platform/base/istring.h"

#include "platform/base/hexdigit.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstring>
#include <istream>
#include <limits>
#include <ostream>

namespace {

// Spelled out rather than taken from the C library, so the result does not depend on the locale
// and negative char values are no problem.
bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isAlpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
// Bytes outside A to Z pass unchanged, so multi-byte UTF-8 characters survive.
char toLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

template <typename N> std::string decimal(N n) {
  // Room enough: the longest 64-bit number, -9223372036854775808, takes 20 characters. to_chars
  // writes no terminating zero, hence the use of r.ptr.
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, n);
  return std::string(buf, r.ptr);
}

// 0-based index where a search from the 1-based start begins.
std::size_t from(std::size_t start) { return start == 0 ? 0 : start - 1; }
// Index 0 becomes position 1, and npos becomes 0.
std::size_t toPos(std::size_t index) { return index == std::string::npos ? 0 : index + 1; }
// 0-based last index a backward search from the 1-based start may report.
std::size_t backFrom(std::size_t start) { return start == 0 ? std::string::npos : start - 1; }

// Word n (1-based) as [begin, end) of text; false when absent.
bool findWord(const std::string &text, std::size_t n, std::size_t &begin, std::size_t &end) {
  if (n == 0) return false;
  std::size_t i = 0;
  const std::size_t len = text.size();
  // Needs no bound on w: a missing word ends the loop when i reaches len. In "  ab cd", word 1 is
  // [2, 4) and word 2 is [5, 7). begin and end are written only on success.
  for (std::size_t w = 1;; ++w) {
    while (i < len && isSpace(text[i])) ++i;
    if (i == len) return false;
    std::size_t j = i;
    while (j < len && !isSpace(text[j])) ++j;
    if (w == n) {
      begin = i;
      end = j;
      return true;
    }
    i = j;
  }
}

// Words first .. first+count-1 as [begin, end) of text, in one pass; false
// when word first is absent. Fewer words than count end at the last one.
bool findWords(const std::string &text, std::size_t first, std::size_t count, std::size_t &begin,
               std::size_t &end) {
  if (count == 0 || !findWord(text, first, begin, end)) return false;
  const std::size_t len = text.size();
  std::size_t i = end;
  for (std::size_t k = 1; k < count; ++k) {
    while (i < len && isSpace(text[i])) ++i;
    // end still marks the last word found, so trailing space stays out: from word 2 on, "a b  c "
    // gives [2, 6) even when five words are asked for.
    if (i == len) break;
    while (i < len && !isSpace(text[i])) ++i;
    end = i;
  }
  return true;
}

// Converts digits of a decimal text to hexadecimal by long division in base
// 16 so that numbers of any size work; empty when the text is not digits.
std::string decimalToHex(const std::string &digits) {
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), isDigit)) return {};
  std::string number = digits;
  std::string hex;
  // Each pass divides the number by 16 and yields one hex digit, the lowest first. "255" leaves
  // quotient "015" and rest 15, an F; "15" then leaves "00" and another F.
  while (number.find_first_not_of('0') != std::string::npos) {
    std::string quotient;
    int rest = 0;
    for (char c : number) {
      rest = rest * 10 + (c - '0');
      // rest is at most 15 before a digit is taken in, so it reaches at most 159 and the quotient
      // digit is at most 9.
      quotient += static_cast<char>('0' + rest / 16);
      rest %= 16;
    }
    hex += "0123456789ABCDEF"[rest];
    // An all-zero quotient makes the search return npos; min turns that into the size, so substr
    // gives an empty text instead of throwing, and the loop ends.
    number = quotient.substr(std::min(quotient.size(), quotient.find_first_not_of('0')));
  }
  // Zero in any length, such as "000", never enters the loop.
  if (hex.empty()) hex = "0";
  std::reverse(hex.begin(), hex.end());
  return hex;
}

// Multiplies the decimal result by 16 and adds the next digit: "FF" goes from "0" to "15" to
// "255". One character that is not a hex digit makes the whole result empty.
std::string hexToDecimal(const std::string &hex) {
  if (hex.empty()) return {};
  std::string result = "0";  // decimal digits, most significant first
  for (char c : hex) {
    int v = kvt::hexDigitValue(c);
    if (v < 0) return {};
    int carry = v;
    for (auto it = result.rbegin(); it != result.rend(); ++it) {
      int d = (*it - '0') * 16 + carry;
      *it = static_cast<char>('0' + d % 10);
      carry = d / 10;
    }
    // The carry can have two digits, as 9 * 16 + 15 = 159 leaves 15, so this has to be a loop.
    while (carry != 0) {
      result.insert(result.begin(), static_cast<char>('0' + carry % 10));
      carry /= 10;
    }
  }
  std::size_t nz = result.find_first_not_of('0');
  return nz == std::string::npos ? "0" : result.substr(nz);
}

bool matchLike(const char *t, const char *tEnd, const char *p, const char *pEnd, char star, char any) {
  // Iterative wildcard match with single backtrack point: linear in practice.
  const char *starP = nullptr;
  const char *starT = nullptr;
  while (t != tEnd) {
    if (p != pEnd && *p == star) {
      // Notes where to resume and first lets the star match nothing.
      starP = ++p;
      starT = t;
    } else if (p != pEnd && (*p == any || *p == *t)) {
      ++p;
      ++t;
    } else if (starP != nullptr) {
      // On a mismatch the latest star takes one more character and the rest of the pattern is
      // tried again. With "*b" against "abcb", the star first takes "a", then "ab" and at last
      // "abc". Earlier stars need no retry, since their shortest match leaves the most text for
      // the later ones.
      p = starP;
      t = ++starT;
    } else {
      return false;
    }
  }
  while (p != pEnd && *p == star) ++p;
  // The text is used up, so the pattern must be too, apart from stars at its end, which can match
  // nothing.
  return p == pEnd;
}

}  // namespace

// A null pointer reads as empty text; std::string itself must not be given one.
IString::IString(const char *text) : text_(text ? text : "") {}
// The length is explicit, so zero bytes inside the data are kept.
IString::IString(const char *bytes, std::size_t length) : text_(bytes ? std::string(bytes, length) : std::string()) {}
IString::IString(const std::string &text) : text_(text) {}
IString::IString(std::string &&text) noexcept : text_(std::move(text)) {}
// A char becomes that character and not its code: 'A' gives "A", while the int 65 gives "65".
IString::IString(char c) : text_(1, c) {}
IString::IString(int n) : text_(decimal(n)) {}
IString::IString(unsigned n) : text_(decimal(n)) {}
IString::IString(long n) : text_(decimal(n)) {}
IString::IString(unsigned long n) : text_(decimal(n)) {}
IString::IString(long long n) : text_(decimal(n)) {}
IString::IString(unsigned long long n) : text_(decimal(n)) {}
// Fifteen significant digits: every decimal text of that many digits comes
// back as written, and the last bits of a sum (eleven times 0.01 =
// 0.10999999999999999) do not show.
IString::IString(double d) {
  char buf[32];
  // Formats as printf's %.15g does in the C locale: trailing zeros go, and large values get an
  // exponent, such as 1e+20.
  auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::general, 15);
  text_.assign(buf, r.ptr);
}

IString IString::subString(std::size_t start) const {
  std::size_t i = from(start);
  // std::string::substr throws for an index past the end; here that yields an empty text. A start
  // of 0 counts as 1.
  if (i >= text_.size()) return IString();
  return IString(text_.substr(i));
}

// The result has exactly length characters: "abc" from 3 with length 4 and pad '*' gives "c***".
IString IString::subString(std::size_t start, std::size_t length, char pad) const {
  std::size_t i = from(start);
  std::string result;
  if (i < text_.size()) result = text_.substr(i, length);
  if (result.size() < length) result.append(length - result.size(), pad);
  return IString(std::move(result));
}

std::size_t IString::indexOf(const IString &search, std::size_t start) const {
  // std::string finds an empty text at any valid index; here it counts as not found.
  if (search.text_.empty()) return 0;
  return toPos(text_.find(search.text_, from(start)));
}

std::size_t IString::indexOf(char search, std::size_t start) const {
  return toPos(text_.find(search, from(start)));
}

// start is the last position where a match may begin: in "abcabc", searching "bc" from 4 passes
// over the match at 5 and returns 2.
std::size_t IString::lastIndexOf(const IString &search, std::size_t start) const {
  if (search.text_.empty() || start == 0) return 0;
  return toPos(text_.rfind(search.text_, backFrom(start)));
}

std::size_t IString::lastIndexOf(char search, std::size_t start) const {
  if (start == 0) return 0;
  return toPos(text_.rfind(search, backFrom(start)));
}

std::size_t IString::indexOfAnyOf(const IString &chars, std::size_t start) const {
  return toPos(text_.find_first_of(chars.text_, from(start)));
}

std::size_t IString::indexOfAnyBut(const IString &chars, std::size_t start) const {
  return toPos(text_.find_first_not_of(chars.text_, from(start)));
}

std::size_t IString::lastIndexOfAnyOf(const IString &chars, std::size_t start) const {
  if (start == 0) return 0;
  return toPos(text_.find_last_of(chars.text_, backFrom(start)));
}

std::size_t IString::lastIndexOfAnyBut(const IString &chars, std::size_t start) const {
  if (start == 0) return 0;
  return toPos(text_.find_last_not_of(chars.text_, backFrom(start)));
}

// Matches do not overlap, because the search resumes after the whole match: "aa" occurs twice in
// "aaaa".
std::size_t IString::occurrencesOf(const IString &search, std::size_t start) const {
  if (search.text_.empty()) return 0;
  std::size_t count = 0;
  for (std::size_t i = text_.find(search.text_, from(start)); i != std::string::npos;
       i = text_.find(search.text_, i + search.text_.size()))
    ++count;
  return count;
}

std::size_t IString::occurrencesOf(char search, std::size_t start) const {
  std::size_t i = from(start);
  // Also keeps the iterator sum below within the text.
  if (i >= text_.size()) return 0;
  return static_cast<std::size_t>(std::count(text_.begin() + static_cast<std::ptrdiff_t>(i), text_.end(), search));
}

std::size_t IString::numWords() const {
  std::size_t count = 0;
  bool inWord = false;
  for (char c : text_) {
    if (isSpace(c)) {
      inWord = false;
    } else if (!inWord) {
      inWord = true;
      // Counts the steps from space into a word, so runs of spaces add nothing.
      ++count;
    }
  }
  return count;
}

IString IString::word(std::size_t n) const {
  std::size_t b, e;
  if (!findWord(text_, n, b, e)) return IString();
  return IString(text_.substr(b, e - b));
}

IString IString::words(std::size_t first, std::size_t count) const {
  std::size_t b, e;
  // first 0 is read as word 1, whereas removeWords does nothing for it. The space between the
  // words is returned as it stands.
  if (!findWords(text_, first == 0 ? 1 : first, count, b, e)) return IString();
  return IString(text_.substr(b, e - b));
}

std::size_t IString::indexOfWord(std::size_t n) const {
  std::size_t b, e;
  // b is a 0-based index, hence the 1 added; 0 stays free to mean no such word.
  return findWord(text_, n, b, e) ? b + 1 : 0;
}

std::size_t IString::lengthOfWord(std::size_t n) const {
  std::size_t b, e;
  return findWord(text_, n, b, e) ? e - b : 0;
}

IString &IString::removeWords(std::size_t first, std::size_t count) {
  std::size_t b, end;
  if (first == 0 || !findWords(text_, first, count, b, end)) return *this;
  // Take the white space after the last removed word with it, so the words
  // that follow close up; when nothing follows, drop the space before.
  std::size_t after = end;
  while (after < text_.size() && isSpace(text_[after])) ++after;
  if (after == text_.size()) {
    while (b > 0 && isSpace(text_[b - 1])) --b;
  }
  // Removing word 2 of "a b  c" erases "b" and both spaces after it and leaves "a c"; with "a b "
  // it erases from the space before "b" and leaves "a".
  text_.erase(b, after - b);
  return *this;
}

IString &IString::space(std::size_t count, char c) {
  std::string result;
  std::size_t i = 0;
  const std::size_t len = text_.size();
  while (true) {
    while (i < len && isSpace(text_[i])) ++i;
    if (i == len) break;
    std::size_t j = i;
    while (j < len && !isSpace(text_[j])) ++j;
    // The separator goes before every word but the first, so space at either end disappears. A
    // count of 0 joins the words directly.
    if (!result.empty()) result.append(count, c);
    result.append(text_, i, j - i);
    i = j;
  }
  text_ = std::move(result);
  return *this;
}

IString &IString::strip() { return stripLeading().stripTrailing(); }
IString &IString::strip(char c) { return stripLeading(c).stripTrailing(c); }
IString &IString::strip(const IString &chars) { return stripLeading(chars).stripTrailing(chars); }

IString &IString::stripLeading() {
  auto it = std::find_if_not(text_.begin(), text_.end(), isSpace);
  text_.erase(text_.begin(), it);
  return *this;
}

IString &IString::stripLeading(char c) {
  // When nothing else remains the search returns npos, and erase then empties the text.
  text_.erase(0, text_.find_first_not_of(c));
  return *this;
}

IString &IString::stripLeading(const IString &chars) {
  text_.erase(0, text_.find_first_not_of(chars.text_));
  return *this;
}

IString &IString::stripTrailing() {
  while (!text_.empty() && isSpace(text_.back())) text_.pop_back();
  return *this;
}

IString &IString::stripTrailing(char c) {
  while (!text_.empty() && text_.back() == c) text_.pop_back();
  return *this;
}

IString &IString::stripTrailing(const IString &chars) {
  std::size_t last = text_.find_last_not_of(chars.text_);
  // last is the final character to keep: "ab.." stripped of "." has last 1 and is cut from index
  // 2. With none to keep, everything goes.
  text_.erase(last == std::string::npos ? 0 : last + 1);
  return *this;
}

IString IString::stripBlanks(const IString &text) {
  IString copy(text);
  return copy.strip();
}

IString &IString::upperCase() {
  std::transform(text_.begin(), text_.end(), text_.begin(), upperCaseOf);
  return *this;
}

IString &IString::lowerCase() {
  std::transform(text_.begin(), text_.end(), text_.begin(), toLower);
  return *this;
}

IString IString::upperCase(const IString &text) {
  IString copy(text);
  return copy.upperCase();
}

IString IString::lowerCase(const IString &text) {
  IString copy(text);
  return copy.lowerCase();
}

// The empty check is needed because all_of is true for an empty range.
bool IString::isDigits() const { return !text_.empty() && std::all_of(text_.begin(), text_.end(), isDigit); }

bool IString::isAlphanumeric() const {
  return !text_.empty() && std::all_of(text_.begin(), text_.end(), [](char c) { return isAlpha(c) || isDigit(c); });
}

bool IString::isAlphabetic() const { return !text_.empty() && std::all_of(text_.begin(), text_.end(), isAlpha); }

// Reads optional white space, a sign and digits, and stops at the first other character: "12abc"
// gives 12, and a text without leading digits gives 0. A value out of range becomes the nearest
// limit.
long IString::asInt() const {
  const char *p = text_.c_str();
  const char *end = p + text_.size();
  while (p != end && isSpace(*p)) ++p;
  bool negative = false;
  if (p != end && (*p == '+' || *p == '-')) negative = *p++ == '-';
  // Accumulate as a negative number so that LONG_MIN fits.
  long value = 0;
  bool overflow = false;
  for (; p != end && isDigit(*p); ++p) {
    int d = *p - '0';
    // Tests before multiplying, since signed overflow is undefined. Division rounds toward zero,
    // which makes the bound exact: with a 64-bit long and value -922337203685477580, digit 8 still
    // fits and digit 9 does not.
    if (value < (LONG_MIN + d) / 10) {
      overflow = true;
    } else {
      value = value * 10 - d;
    }
  }
  if (overflow) return negative ? LONG_MIN : LONG_MAX;
  if (negative) return value;
  // LONG_MIN has no positive counterpart, so a text one above LONG_MAX is caught here, not by the
  // overflow flag.
  return value == LONG_MIN ? LONG_MAX : -value;
}

unsigned long IString::asUnsigned() const {
  const char *p = text_.c_str();
  const char *end = p + text_.size();
  while (p != end && isSpace(*p)) ++p;
  bool negative = false;
  if (p != end && (*p == '+' || *p == '-')) negative = *p++ == '-';
  unsigned long value = 0;
  bool overflow = false;
  for (; p != end && isDigit(*p); ++p) {
    unsigned d = static_cast<unsigned>(*p - '0');
    if (value > (ULONG_MAX - d) / 10) {
      overflow = true;
    } else {
      value = value * 10 + d;
    }
  }
  // Comes before the overflow result, so a text with a minus sign gives 0 whatever its size.
  if (negative) return 0;
  return overflow ? ULONG_MAX : value;
}

double IString::asDouble() const {
  const char *p = text_.c_str();
  const char *end = p + text_.size();
  while (p != end && isSpace(*p)) ++p;
  // from_chars does not accept a leading plus sign.
  if (p != end && *p == '+') ++p;
  double value = 0.0;
  // from_chars is locale-independent and accepts neither inf nor hex here.
  auto r = std::from_chars(p, end, value, std::chars_format::general);
  // from_chars reports too large and too small with the same code, so the exponent's sign tells
  // them apart: "1e999" gives the largest double and "1e-999" gives 0.
  if (r.ec == std::errc::result_out_of_range) {
    // Keep the sign of an overflow; an underflow reads as zero.
    bool negative = p != end && *p == '-';
    std::size_t e = text_.find_first_of("eE", static_cast<std::size_t>(p - text_.c_str()));
    bool bigExponent = e != std::string::npos && e + 1 < text_.size() && text_[e + 1] != '-';
    if (!bigExponent) return 0.0;
    return negative ? -std::numeric_limits<double>::max() : std::numeric_limits<double>::max();
  }
  if (r.ec != std::errc()) return 0.0;
  return value;
}

IString &IString::change(const IString &fromText, const IString &to, std::size_t start, std::size_t maxChanges) {
  if (fromText.text_.empty()) return *this;
  std::size_t changes = 0;
  std::size_t i = text_.find(fromText.text_, from(start));
  while (i != std::string::npos && changes < maxChanges) {
    text_.replace(i, fromText.text_.size(), to.text_);
    ++changes;
    // Resumes after the inserted text, so a replacement that contains the searched text is not
    // changed again: "a" to "aa" ends.
    i = text_.find(fromText.text_, i + to.text_.size());
  }
  return *this;
}

IString &IString::translate(const IString &inputChars, const IString &outputChars, char pad, std::size_t start,
                            std::size_t length) {
  std::size_t i = from(start);
  // The first test also covers a length so large that i + length would wrap.
  std::size_t stop = length >= text_.size() ? text_.size() : std::min(text_.size(), i + length);
  for (; i < stop; ++i) {
    std::size_t k = inputChars.text_.find(text_[i]);
    if (k == std::string::npos) continue;
    // Characters pair up by index and pad stands in where outputChars is shorter: from "abc" to
    // "xy" with pad '-', an "a" becomes "x" and a "c" becomes "-".
    text_[i] = k < outputChars.text_.size() ? outputChars.text_[k] : pad;
  }
  return *this;
}

IString &IString::insert(const IString &text, std::size_t after, char pad) {
  // after counts the characters before the new text, so 0 inserts at the front. A larger value
  // fills the gap first: "c" after 4 in "ab" gives "ab", two pads and "c".
  if (after > text_.size()) text_.append(after - text_.size(), pad);
  text_.insert(after, text.text_);
  return *this;
}

IString &IString::remove(std::size_t start, std::size_t count) {
  std::size_t i = from(start);
  // erase throws for an index past the end, so that case is left out; a count that is too large
  // stops at the end.
  if (i < text_.size()) text_.erase(i, count);
  return *this;
}

IString &IString::leftJustify(std::size_t length, char pad) {
  // Works both ways: a short text is padded on the right, a long one loses its end.
  text_.resize(length, pad);
  return *this;
}

IString &IString::rightJustify(std::size_t length, char pad) {
  if (text_.size() > length) {
    // Keeps the end of a long text: "12345" to length 3 gives "345".
    text_.erase(0, text_.size() - length);
  } else {
    text_.insert(0, length - text_.size(), pad);
  }
  return *this;
}

// An odd pad goes to the right: "ab" to 5 gets one before and two after. A long text keeps its
// middle: "abcdef" to 3 starts at index (6 - 3) / 2 = 1 and gives "bcd".
IString &IString::center(std::size_t length, char pad) {
  if (text_.size() > length) {
    text_ = text_.substr((text_.size() - length) / 2, length);
  } else {
    std::size_t total = length - text_.size();
    std::size_t left = total / 2;
    text_ = std::string(left, pad) + text_ + std::string(total - left, pad);
  }
  return *this;
}

// True when this text is a prefix of fullText with at least minLength characters; case matters,
// and an empty text never qualifies.
bool IString::isAbbreviationFor(const IString &fullText, std::size_t minLength) const {
  if (text_.empty() || text_.size() < minLength || text_.size() > fullText.text_.size()) return false;
  return fullText.text_.compare(0, text_.size(), text_) == 0;
}

// The pattern must cover the whole text, not a part of it.
bool IString::isLike(const IString &pattern, char zeroOrMore, char anyChar) const {
  const char *t = text_.data();
  const char *p = pattern.text_.data();
  return matchLike(t, t + text_.size(), p, p + pattern.text_.size(), zeroOrMore, anyChar);
}

// "255" becomes "FF". A text with anything but digits, a minus sign included, becomes empty.
IString &IString::d2x() {
  text_ = decimalToHex(text_);
  return *this;
}

IString &IString::x2d() {
  text_ = hexToDecimal(text_);
  return *this;
}

IString &IString::c2x() {
  std::string hex;
  hex.reserve(text_.size() * 2);
  for (char c : text_) {
    // Where char is signed, a byte above 127 would be negative and so would the table index from
    // the shift.
    auto b = static_cast<unsigned char>(c);
    hex += "0123456789ABCDEF"[b >> 4];
    hex += "0123456789ABCDEF"[b & 0xF];
  }
  text_ = std::move(hex);
  return *this;
}

IString &IString::x2c() {
  std::string hex = text_;
  // A leading zero completes the first pair, so "F" is read as "0F" and gives one byte of value
  // 15.
  if (hex.size() % 2 != 0) hex.insert(hex.begin(), '0');
  std::string bytes;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    int hi = kvt::hexDigitValue(hex[i]);
    int lo = kvt::hexDigitValue(hex[i + 1]);
    if (hi < 0 || lo < 0) {
      // One bad digit discards the whole text, including pairs already converted.
      text_.clear();
      return *this;
    }
    bytes += static_cast<char>(hi * 16 + lo);
  }
  text_ = std::move(bytes);
  return *this;
}

IString IString::d2x(const IString &text) {
  IString copy(text);
  return copy.d2x();
}

IString IString::x2d(const IString &text) {
  IString copy(text);
  return copy.x2d();
}

IString IString::c2x(const IString &text) {
  IString copy(text);
  return copy.c2x();
}

IString IString::x2c(const IString &text) {
  IString copy(text);
  return copy.x2c();
}

IString &IString::operator+=(const IString &other) {
  text_ += other.text_;
  return *this;
}

IString &IString::operator+=(const char *other) {
  if (other) text_ += other;
  return *this;
}

IString &IString::operator+=(char c) {
  text_ += c;
  return *this;
}

// The delimiter is read and dropped. An empty line and the end of input both give an empty text;
// the state of the stream tells them apart.
IString IString::lineFrom(std::istream &in, char delimiter) {
  std::string line;
  std::getline(in, line, delimiter);
  return IString(std::move(line));
}

IString operator+(const IString &a, const IString &b) { return IString(a.str() + b.str()); }
// A null pointer joins as an empty text, as it does in the constructor.
IString operator+(const IString &a, const char *b) { return IString(a.str() + (b ? b : "")); }
IString operator+(const char *a, const IString &b) { return IString((a ? a : "") + b.str()); }
IString operator+(const IString &a, char b) { return IString(a.str() + b); }
IString operator+(char a, const IString &b) { return IString(a + b.str()); }
IString operator+(const IString &a, const std::string &b) { return IString(a.str() + b); }
IString operator+(const std::string &a, const IString &b) { return IString(a + b.str()); }

namespace {
// Negative, zero or positive as a sorts before, equal to or after b; a null b compares as an empty
// text.
int compare(const IString &a, const char *b) { return a.str().compare(b ? b : ""); }
}  // namespace

bool operator==(const IString &a, const IString &b) { return a.str() == b.str(); }
bool operator==(const IString &a, const char *b) { return compare(a, b) == 0; }
bool operator==(const char *a, const IString &b) { return compare(b, a) == 0; }
bool operator!=(const IString &a, const IString &b) { return !(a == b); }
bool operator!=(const IString &a, const char *b) { return !(a == b); }
bool operator!=(const char *a, const IString &b) { return !(a == b); }
bool operator<(const IString &a, const IString &b) { return a.str() < b.str(); }
bool operator<(const IString &a, const char *b) { return compare(a, b) < 0; }
// The operands are swapped for compare, so the sign test is turned round too: a < b holds when b
// sorts after a.
bool operator<(const char *a, const IString &b) { return compare(b, a) > 0; }
bool operator>(const IString &a, const IString &b) { return b < a; }
bool operator>(const IString &a, const char *b) { return compare(a, b) > 0; }
bool operator>(const char *a, const IString &b) { return compare(b, a) < 0; }
bool operator<=(const IString &a, const IString &b) { return !(b < a); }
bool operator<=(const IString &a, const char *b) { return compare(a, b) <= 0; }
bool operator<=(const char *a, const IString &b) { return compare(b, a) >= 0; }
bool operator>=(const IString &a, const IString &b) { return !(a < b); }
bool operator>=(const IString &a, const char *b) { return compare(a, b) >= 0; }
bool operator>=(const char *a, const IString &b) { return compare(b, a) <= 0; }

// write puts out every byte, zero bytes included, and ignores a field width set on the stream.
std::ostream &operator<<(std::ostream &out, const IString &s) { return out.write(s.str().data(), static_cast<std::streamsize>(s.length())); }
