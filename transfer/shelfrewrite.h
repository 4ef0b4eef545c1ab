#pragma once

// The line rules of the host shelf rewrite (processObject::updateBookshelf2):
// data-set name lines of an earlier installation are dropped, an edited
// shelf title is put in, and with data-set names on, each shelf, index and
// book line is followed by the name of the data set that holds it. Output
// lines end with CR LF.

#include <functional>
#include <istream>
#include <string>

#include "platform/base/istring.h"

namespace kvt::transfer {

// A high-level qualifier as the rewrite uses it: apostrophes at both ends
// removed, upper-cased.
IString unquotedQualifier(const IString &qualifier);

struct ShelfRewriteRules {
  bool addDataSetNames = false;
  IString shelfQualifier;  // unquoted, upper case
  IString prefix;          // unquoted, upper case; the shelf qualifier when empty
  bool titleUpdated = false;
  IString title;
  // The data-set name a catalogue holds for an upper-cased key such as
  // "MYINDEX.BKINDEX"; empty when none (or no catalogue).
  std::function<IString(const IString &key)> catalogName;
};

// The rules with the qualifiers normalised as the rewrite takes them.
ShelfRewriteRules shelfRewriteRules(bool addDataSetNames, const IString &shelfDataSetName, const IString &prefix);

// Appends the output lines of one input line (without its line end).
// traceLine, when set, sees each line written.
void rewriteShelfLine(const ShelfRewriteRules &rules, const std::string &line, std::string &out);

// Reads a shelf to its end: lines of any length, ended by LF, CR LF or a
// lone CR. Calls sink with output as it grows (at least every 64 KiB and at
// the end); false when the sink refused. inputFailed is set when the input stopped with an error.
bool rewriteShelf(const ShelfRewriteRules &rules, std::istream &in,
                  const std::function<bool(const std::string &chunk)> &sink, bool &inputFailed,
                  const std::function<void(const char *what, const std::string &line)> &trace = {});

}  // namespace kvt::transfer
