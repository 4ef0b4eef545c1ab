#pragma once
// The rewrites of a cached shelf file that the notebook's shelf edits
// make: the title line, and the entry of a book (or the index) excluded
// from the shelf. Lines come back stripped of blanks at both ends, empty
// ones dropped, each ended by CR LF.

#include <string>

namespace kvt::maintenance {

// The title as a shelf file line can hold it: no CR, LF or other control
// characters.
std::string cleanTitle(const std::string &title);
// Every "BKSTITLE=" line carries the title.
std::string rewriteTitle(const std::string &text, const std::string &title);
// The entry whose "BKNAME=" value equals fileName (letter case ignored)
// gets an empty "BKMDSN=" and "BKFLAG=X"; an index (isIndex) empties
// "BKSINDEX=" and "BKIDATETIME=".
std::string rewriteExclusion(const std::string &text, const std::string &fileName, bool isIndex);

}  // namespace kvt::maintenance
