#pragma once

// The forms into which the set-up pages bring what the user typed: lists of
// directories one per line, each line ended by CR LF, and single
// directories. Blanks inside and around a value are kept; a line of blanks
// is not an empty line.

#include <vector>

#include "platform/base/istring.h"

namespace kvt::librarian {

// The lines of a text: CR LF, a lone CR and a lone LF each end a line. A
// last line without a line end counts; a text ending in a line end has no
// empty line after it.
std::vector<IString> splitLines(const IString &text);

// An HFS directory of a host: "/" and the text without its leading and
// trailing slashes.
IString hfsDirectory(const IString &text);
// A local directory: trailing "/" and "\" removed (a name made only of them
// is the root "/"); nothing else changes, so a network name "\\server\x"
// keeps its backslashes.
IString localDirectory(const IString &text);

// Each non-empty line in the form, followed by CR LF; empty when no line is
// left.
IString directoryList(const IString &text, IString (*form)(const IString &));

// A high-level qualifier of a data-set host: apostrophes and trailing dots
// removed from its ends until neither is left, then one apostrophe on each
// side. An empty qualifier stays empty.
IString quoteQualifier(const IString &qualifier);
// quoteQualifier for each non-empty line (blanks kept), each followed by
// CR LF.
IString quoteQualifiers(const IString &text);
// quoteQualifier of the text without its leading and trailing blanks.
IString quoteQualifierField(const IString &text);

// Commands one per line: each line without its leading and trailing blanks,
// empty lines dropped, each followed by CR LF.
IString commandList(const IString &text);

// The data-set name of a managed bookshelf list, ending in ".BKLSHELF":
// blanks stripped; a name with a dot keeps what is before its first dot,
// as typed; one without is upper-cased and gets the ending unless it is
// "BKLSHELF" already. Empty stays empty.
IString bklShelfName(const IString &text);

// The block-size items of a file type's list (Book: six, largest first;
// BKShelf: two), and the item a stored block size selects: the first item
// that contains it, else the type's default item (Book the first, BKShelf
// the second); an empty stored value selects the default too.
std::vector<IString> blockSizeItems(int fileType);
unsigned long blockSizeDefault(int fileType);
unsigned long blockSizeItemFor(int fileType, const IString &stored);

} // namespace kvt::librarian
