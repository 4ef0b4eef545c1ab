#pragma once

// The field lines of the catalogue file: "[", the tag, a blank, the index,
// a blank, the code, "]", then the value to the end of the line. A line in
// the form this suite writes is taken as it stands; any other line is split
// at blanks as ACatalogReadObject::split does, so both give the same result.
// Writing appends whole lines to one buffer.

#include <charconv>
#include <cstddef>
#include <string>
#include <string_view>

namespace kvt::catalog {

// True when line has the key tag (given without blanks), index and code;
// the index "0" takes any index. value is then what follows the key.
bool fieldValue(std::string_view line, std::string_view tag, std::string_view index, std::string_view code,
                std::string_view &value);

// One or more of 0-9 and nothing else.
bool isDigits(std::string_view text);
// The number that a text of digits gives, saturated as IString::asUnsigned.
unsigned long digitsValue(std::string_view digits);

// The decimal text of n in buffer, which must hold 24 characters.
template <class N> std::string_view decimal(char *buffer, N n)
{
  const auto end = std::to_chars(buffer, buffer + 24, n).ptr;
  return std::string_view(buffer, static_cast<std::size_t>(end - buffer));
}

// The lines of a catalogue's text, one after another, each without its end
// (LF or CR LF); a last line without LF is no line. Records read through a
// cursor act as its two settings say.
class LineCursor {
public:
  LineCursor() = default;
  explicit LineCursor(std::string_view text, std::size_t position = 0, int count = 0)
      : text_(text), position_(position), count_(count)
  {
  }

  // The next line, "" when no whole line is left; counted either way.
  std::string_view next();
  // Moves past n lines without counting them; false when fewer are left.
  bool skip(std::size_t n);
  std::size_t position() const { return position_; }
  std::string_view text() const { return text_; }
  // The lines asked of next so far.
  int count() const { return count_; }

  // A record read raises the records' index counter to its index.
  bool raisesIndexCounter = false;
  // A record read on a thread of a reading in parallel: it reports no
  // fault and counts its lines nowhere else, as the reading reads again,
  // in order, the first record that fails.
  bool quiet = false;

private:
  std::string_view text_;
  std::size_t position_ = 0;
  int count_ = 0;
};

// Appends prefix ("[F 12 "), code, "]", value and CR LF; a line end in the
// value would split the record, so each CR or LF becomes a blank.
void appendField(std::string &out, std::string_view prefix, const char *code, std::string_view value);

} // namespace kvt::catalog
