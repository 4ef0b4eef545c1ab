#pragma once

#include <cstddef>

namespace kvt {

// Number of the text that holds the running program's version.
inline constexpr unsigned long versionTextId = 10000;

struct ResourceText {
  unsigned long id;
  const char *text;
};

// A program's string table: entries sorted by id, each id once, plus the
// program's own version text (text 10000).
struct ResourceTextTable {
  const ResourceText *entries;
  std::size_t count;
  const char *version;
};

// The text with number id from the running program's string table, or
// nullptr when the program carries no such text (or no table at all).
const char *resourceText(unsigned long id);

// Makes table the running program's string table. The generated source of
// each program calls it during static initialisation; table and its texts
// must stay valid until the process ends. A later call replaces the table.
void registerStringTable(const ResourceTextTable &table);

} // namespace kvt
