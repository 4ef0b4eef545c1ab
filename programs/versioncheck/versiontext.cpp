/*
 * Reads a downloaded version text and ranks two level strings. parseVersionText takes the level
 * from the opening word, then walks the lines until digestOf accepts one. compareLevels cuts both
 * levels into runs with nextRun and stops at the first pair that differs. The functions keep no
 * state, and the views they pass around point into the caller's text.
 */
#include "programs/versioncheck/versiontext.h"

#include <algorithm>
#include <cctype>

namespace kvt::programs {
namespace {

bool isSpace(char c)
{
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

bool isDigit(char c)
{
  return c >= '0' && c <= '9';
}

bool isLevelChar(char c)
{
  return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == '-';
}

bool startsWithNoCase(std::string_view text, std::string_view tag)
{
  if (text.size() < tag.size())
    return false;
  // The tag must be given in upper case, since only the text's side is converted.
  for (std::size_t i = 0; i < tag.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(text[i])) != tag[i])
      return false;
  return true;
}

std::string_view trimmed(std::string_view line)
{
  while (!line.empty() && isSpace(line.front()))
    line.remove_prefix(1);
  while (!line.empty() && isSpace(line.back()))
    line.remove_suffix(1);
  return line;
}

// The digest of a line "SHA256=<64 hex digits>"; empty for any other line.
std::string digestOf(std::string_view line)
{
  constexpr std::string_view tag = "SHA256=";
  line = trimmed(line);
  if (!startsWithNoCase(line, tag))
    return {};
  std::string_view hex = line.substr(tag.size());
  // A digest of the wrong length or with a stray character counts as none, so parseVersionText
  // goes on to the next line.
  if (hex.size() != 64 || !std::all_of(hex.begin(), hex.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }))
    return {};
  std::string digest(hex);
  for (char &c : digest)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return digest;
}

// The next run of digits or of other characters.
std::string_view nextRun(std::string_view &text)
{
  // The text must not be empty, which the loop in compareLevels ensures.
  const bool digits = isDigit(text.front());
  std::size_t n = 1;
  while (n < text.size() && isDigit(text[n]) == digits)
    ++n;
  std::string_view run = text.substr(0, n);
  text.remove_prefix(n);
  return run;
}

int compareNumbers(std::string_view a, std::string_view b)
{
  // Without leading zeros the longer number is the larger, and equal lengths compare as text, so
  // no value can overflow: "010" becomes "10" and beats "9".
  while (a.size() > 1 && a.front() == '0')
    a.remove_prefix(1);
  while (b.size() > 1 && b.front() == '0')
    b.remove_prefix(1);
  if (a.size() != b.size())
    return a.size() < b.size() ? -1 : 1;
  return a.compare(b);
}

} // namespace

std::optional<PublishedVersion> parseVersionText(std::string_view text)
{
  constexpr std::string_view tag = "VERSION=";
  if (text.size() > maxVersionTextBytes || !startsWithNoCase(text, tag))
    return std::nullopt;
  PublishedVersion version;
  std::string_view word = text;
  word = word.substr(0, std::find_if(word.begin(), word.end(), isSpace) - word.begin());
  word.remove_prefix(tag.size());
  if (word.size() > maxLevelLength || !std::all_of(word.begin(), word.end(), isLevelChar))
    return std::nullopt;
  version.level = std::string(word);
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos)
      end = text.size();
    if (std::string digest = digestOf(text.substr(start, end - start)); !digest.empty()) {
      version.sha256 = std::move(digest);
      break;
    }
    // On a last line without a newline, start passes the text's size and the loop ends.
    start = end + 1;
  }
  return version;
}

int compareLevels(std::string_view a, std::string_view b)
{
  while (!a.empty() && !b.empty()) {
    const std::string_view runA = nextRun(a);
    const std::string_view runB = nextRun(b);
    // "4.10" is above "4.9", because the third runs compare as 10 and 9; as text, "10" would be
    // the smaller.
    const int order = isDigit(runA.front()) && isDigit(runB.front()) ? compareNumbers(runA, runB) : runA.compare(runB);
    if (order != 0)
      return order < 0 ? -1 : 1;
  }
  if (a.empty() && b.empty())
    return 0;
  return a.empty() ? -1 : 1;
}

} // namespace kvt::programs
