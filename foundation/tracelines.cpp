/*
 * Text helpers for the trace window that work on strings alone: none opens a file or keeps state
 * between calls. They name the previous trace, join new output to the field's text while cutting
 * old text from the front, and star out password arguments line by line. Masking overwrites
 * characters in place, so line ends and offsets stay valid.
 */
#include "foundation/tracelines.h"

#include <string>
#include <string_view>

namespace kvt::foundation {

IString olderTracePath(const IString &path)
{
  const std::string &text = path.str();
  const std::size_t slash = text.rfind('/');
  const std::size_t dot = text.rfind('.');
  // A dot before the last slash belongs to a directory: "/run.d/trace" gives "/run.d/trace.old".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return IString(text + ".old");
  return IString(text.substr(0, dot) + ".old" + text.substr(dot));
}

IString traceFieldText(const IString &field, const IString &added, const IString &marker)
{
  std::string text = field.str() + added.str();
  if (text.size() <= traceFieldLimit) return IString(std::move(text));
  // The tail starts at 1-based position (length - limit): limit + 1 characters.
  const std::size_t keep = traceFieldLimit + 1;
  // A 10 character marker makes 10 + 2 + 40001 characters, above the limit, so the next call cuts
  // again and drops at least the first 12, the old marker line.
  return IString(marker.str() + "\r\n" + text.substr(text.size() - keep));
}

namespace {

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

// Masks the argument of one line (without its line end) in place.
void maskLine(std::string &text, std::size_t begin, std::size_t end)
{
  std::size_t word = begin;
  while (word < end && (text[word] == ' ' || text[word] == '\t')) ++word;
  std::size_t wordEnd = word;
  while (wordEnd < end && text[wordEnd] != ' ' && text[wordEnd] != '\t') ++wordEnd;
  const std::string_view verb(text.data() + word, wordEnd - word);
  if (!equalsIgnoringCase(verb, "PASS") && !equalsIgnoringCase(verb, "ACCT")) return;
  // One separating blank, then the argument up to the line end.
  std::size_t argument = wordEnd < end ? wordEnd + 1 : end;
  // Further blanks count as argument: "PASS" with two blanks and "ab" ends in three stars.
  for (std::size_t i = argument; i < end; ++i) text[i] = '*';
}

}  // namespace

IString maskTraceSecrets(const IString &text)
{
  std::string out = text.str();
  std::size_t begin = 0;
  while (begin <= out.size()) {
    std::size_t newline = out.find('\n', begin);
    std::size_t end = newline == std::string::npos ? out.size() : newline;
    std::size_t contentEnd = end;
    // The CR stays outside the masked range, or it would become a star.
    if (contentEnd > begin && out[contentEnd - 1] == '\r') --contentEnd;
    maskLine(out, begin, contentEnd);
    if (newline == std::string::npos) break;
    begin = newline + 1;
  }
  return IString(std::move(out));
}

}  // namespace kvt::foundation
