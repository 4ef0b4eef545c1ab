#pragma once

// The field lines of the catalogue file: "[", the tag, a blank, the index,
// a blank, the code, "]", then the value to the end of the line. A line in
// the form this suite writes is taken as it stands; any other line is split
// at blanks as ACatalogReadObject::split does, so both give the same result.
// Writing appends whole lines to one buffer.

#include <charconv>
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

// Appends prefix ("[F 12 "), code, "]", value and CR LF; a line end in the
// value would split the record, so each CR or LF becomes a blank.
void appendField(std::string &out, std::string_view prefix, const char *code, std::string_view value);

} // namespace kvt::catalog
