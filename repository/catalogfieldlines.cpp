/*
 * Matches, walks and builds the catalogue's text lines. Reading steps a cursor through text held
 * elsewhere and tests each line's key, first against the exact written form and then by the
 * general split. The views handed out point into that text, so they last no longer than it does.
 * Writing appends to the caller's string.
 */
#include "repository/catalogfieldlines.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "platform/os/textfile.h"
#include "repository/acatalogreadobject.h"

namespace kvt::catalog {

namespace {

// The key as written: "[" tag " " index " " code "]". With any index the
// index is taken when it is digits; no such key holds a blank or "]", so
// the split would give the same words.
bool writtenKey(std::string_view line, std::string_view tag, std::string_view index, std::string_view code,
                std::string_view &value)
{
  // The 4 stands for "[", two blanks and "]"; the index is not counted yet, so the length is
  // tested again once its end is known.
  if (line.size() < tag.size() + code.size() + 4 || line[0] != '[' || line.compare(1, tag.size(), tag) != 0 ||
      line[tag.size() + 1] != ' ')
    return false;
  std::size_t at = tag.size() + 2;
  if (index == "0") {
    const std::size_t from = at;
    while (at < line.size() && line[at] >= '0' && line[at] <= '9') ++at;
    if (at == from) return false;
  } else {
    if (line.compare(at, index.size(), index) != 0) return false;
    at += index.size();
  }
  // For "[F 12 ab]x" with tag F and index "0", at is 5 here and the value starts at 5 + 2 + 2 = 9.
  // The blank also stops index "1" from matching "12".
  if (line.size() < at + code.size() + 2 || line[at] != ' ' || line.compare(at + 1, code.size(), code) != 0 ||
      line[at + 1 + code.size()] != ']')
    return false;
  value = line.substr(at + code.size() + 2);
  return true;
}

} // namespace

bool fieldValue(std::string_view line, std::string_view tag, std::string_view index, std::string_view code,
                std::string_view &value)
{
  if (writtenKey(line, tag, index, code, value)) return true;
  const ACatalogReadObject::Parts parts = ACatalogReadObject::split(line);
  if (parts.tag != tag || parts.code != code) return false;
  if (index != "0" && parts.index != index) return false;
  value = parts.value;
  return true;
}

bool isDigits(std::string_view text)
{
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

unsigned long digitsValue(std::string_view digits)
{
  unsigned long value = 0;
  for (char c : digits) {
    const unsigned d = static_cast<unsigned>(c - '0');
    // Tested before multiplying, as unsigned overflow would wrap unnoticed. With a limit of
    // 4294967295, 429496729 may take a 5 but not a 6.
    if (value > (ULONG_MAX - d) / 10) return ULONG_MAX;
    value = value * 10 + d;
  }
  return value;
}

std::string_view LineCursor::next()
{
  ++count_;
  const std::size_t end = text_.find('\n', position_);
  // The position stays put, so an unfinished last line is never consumed.
  if (end == std::string_view::npos) return {};
  std::size_t stop = end;
  // Without the first test, an empty line at position 0 would index before the text.
  if (stop > position_ && text_[stop - 1] == '\r') --stop;
  const std::string_view line = text_.substr(position_, stop - position_);
  position_ = end + 1;
  return line;
}

bool LineCursor::skip(std::size_t n)
{
  // Whole blocks of fewer line ends than are left to pass are counted, not
  // searched line by line; then the last lines are.
  constexpr std::size_t kBlock = 4096;
  while (n > 0 && text_.size() - position_ >= kBlock) {
    const char *block = text_.data() + position_;
    const std::size_t ends = kvt::os::countLineEnds(block, block + kBlock);
    // Also stops when ends equals n: the position must land just after the nth LF, not at the
    // block's end, which may be inside a later line.
    if (ends >= n) break;
    position_ += kBlock;
    n -= ends;
  }
  for (; n > 0; --n) {
    const std::size_t end = text_.find('\n', position_);
    if (end == std::string_view::npos) return false;
    position_ = end + 1;
  }
  return true;
}

void appendField(std::string &out, std::string_view prefix, const char *code, std::string_view value)
{
  out.append(prefix);
  // Exactly two characters are read, so code must have at least that many.
  out.append(code, 2);
  out.push_back(']');
  const std::size_t start = out.size();
  out.append(value);
  if (!value.empty() &&
      (std::memchr(value.data(), '\r', value.size()) || std::memchr(value.data(), '\n', value.size())))
    for (std::size_t i = start; i < out.size(); ++i)
      if (out[i] == '\r' || out[i] == '\n') out[i] = ' ';
  out.append("\r\n", 2);
}

} // namespace kvt::catalog
