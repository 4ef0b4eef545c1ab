#pragma once

// Reading the string table data file and writing the C++ source that
// carries it into a program. Used by the build-time generator only.

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace kvt::strgen {

struct Entry {
  unsigned long id;
  std::string text;
};

// Reads the data file format described in resources/README.md. Returns the
// entries sorted by id. On a malformed line, a repeated number or text 10000
// it returns false and error reads "line N: reason".
bool readStringTable(std::istream &in, std::vector<Entry> &entries, std::string &error);

// A C++ string literal, quotes included, that yields exactly the bytes of text.
std::string cppLiteral(std::string_view text);

// The C++ source that holds entries (sorted by id) and version and registers
// them as the program's string table when the program starts.
void writeStringTableSource(std::ostream &out, const std::vector<Entry> &entries,
                            std::string_view version);

} // namespace kvt::strgen
