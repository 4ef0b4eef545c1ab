/*
 * Takes one line from a stream, splits it into key words and value, and compares the key with the
 * one expected. The words and value are stored before the comparison, so after a mismatch the
 * caller can still see which line came. When the stream ends or fails they keep what the line
 * before left. The line counter is shared by all readers.
 */
#include "repository/acatalogreadobject.h"

#include <string>

std::atomic<int> ACatalogReadObject::lineCounter_{0};

ACatalogReadObject::ACatalogReadObject(const IString &tag, const IString &index, const IString &code)
    : tag_(IString::stripBlanks(tag)), index_(index), code_(code)
{
}

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// Word boundaries as IString's words: runs of anything but white space.
std::size_t skipBlanks(std::string_view text, std::size_t i)
{
  while (i < text.size() && isBlank(text[i])) ++i;
  return i;
}
std::size_t skipWord(std::string_view text, std::size_t i)
{
  while (i < text.size() && !isBlank(text[i])) ++i;
  return i;
}

} // namespace

// "[R 3 01]3" gives tag "R", index "3", code "01" and value "3". Without "[" every part is empty;
// without "]" the rest of the line is the key and the value is empty.
ACatalogReadObject::Parts ACatalogReadObject::split(std::string_view text)
{
  Parts parts;
  const std::size_t open = text.find('[');
  if (open == std::string_view::npos) return parts;
  const std::size_t close = text.find(']', open + 1);
  const std::string_view key =
      text.substr(open + 1, close == std::string_view::npos ? std::string_view::npos : close - open - 1);
  if (close != std::string_view::npos) parts.value = text.substr(close + 1);
  std::string_view *words[] = {&parts.tag, &parts.index};
  std::size_t i = 0;
  for (std::string_view *word : words) {
    i = skipBlanks(key, i);
    const std::size_t end = skipWord(key, i);
    *word = key.substr(i, end - i);
    i = end;
  }
  // The code: the third word to the end of the last one.
  i = skipBlanks(key, i);
  // Only the end is trimmed, so a code may hold blanks: "[R 3 a b ]x" has the code "a b".
  std::size_t end = key.size();
  while (end > i && isBlank(key[end - 1])) --end;
  parts.code = key.substr(i, end - i);
  return parts;
}

void ACatalogReadObject::split(const IString &line, IString &tag, IString &index, IString &code, IString &value)
{
  const Parts parts = split(std::string_view(line.str()));
  tag = IString(parts.tag.data(), parts.tag.size());
  index = IString(parts.index.data(), parts.index.size());
  code = IString(parts.code.data(), parts.code.size());
  value = IString(parts.value.data(), parts.value.size());
}

bool ACatalogReadObject::matches(const IString &tag, const IString &index, const IString &code,
                                 const IString &expectedTag, const IString &expectedIndex,
                                 const IString &expectedCode)
{
  // The wildcard is the exact text "0"; an expected "00" matches only "00".
  return tag == IString::stripBlanks(expectedTag) && code == expectedCode &&
         (expectedIndex == "0" || index == expectedIndex);
}

int ACatalogReadObject::read(std::istream &in)
{
  ++lineCounter_;
  std::string line;
  if (!std::getline(in, line) || in.eof()) return 3;
  // getline takes off the LF only, so the CR of a CR LF would otherwise end up in the value.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  split(line, tagWord_, indexWord_, codeWord_, value_);
  return matches(tagWord_, indexWord_, codeWord_, tag_, index_, code_) ? 0 : 4;
}
