#pragma once

// The text rules of the descriptor file "kvtvask.des" that the reader and the
// writer share: the tokenizer, the size form, quoted values, and the names a
// descriptor gives for files on the medium.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/istring.h"

namespace kvt::descriptor {

// The one name the descriptor file is written under; an existing file is
// found whatever the case of its name.
inline constexpr const char *descriptorFileName = "kvtvask.des";

// Cuts the next token from text at cursor and moves the cursor past it.
// False at the end of the text (the reader's "EOF"). A token is one line; a
// double quote starts a value that runs through the closing quote, across
// line ends (each becomes a blank); a line end or blank followed by blanks
// joins the next word to the token. The end of the text ends a token and an
// unclosed quote, so nothing past the text is ever read.
bool nextToken(std::string_view text, std::size_t &cursor, std::string &token);

// The file's bytes as the reader tokenizes them: a CR before an LF is
// dropped (CR LF and LF both end a line), and a NUL byte ends the text.
std::string descriptorText(std::string_view bytes);

// Decimal digits only; the empty text is not a number.
bool isDecimalDigits(const IString &text);

// The value of a text of decimal digits that is at most `most`; nothing for
// any other text, however many digits it has.
std::optional<int> boundedNumber(const IString &text, int most);

// Megabytes with two decimals and "." whatever the locale: "0.01" below
// 10000 bytes.
IString sizeText(double bytes);

// A text as a quoted descriptor value: double quotes inside become
// apostrophes and CR and LF are dropped, so the value cannot end early or
// span lines.
IString quotedValue(const IString &text);

// Apostrophes, then double quotes, removed at both ends of a name value.
IString unquotedName(const IString &value);

// A file name from a descriptor (ELM_ZELOSDOS_NAME): one name, without
// separators, NUL or control characters, and not "." or "..".
bool isSafeFileName(const IString &name);

// The local file that a descriptor's path on the medium (ELM_DIRECT_NAME,
// "\" or "/" separated, rooted at the medium) stands for under root. Empty
// when the path is absolute elsewhere, holds "..", or names nothing.
std::optional<std::filesystem::path> mediumFile(const std::filesystem::path &root, const IString &mediumPath);
// The names of mediumPath below the medium's root that mediumFile joins
// (views into mediumPath), appended to names; false where it refuses.
bool mediumPathNames(const IString &mediumPath, std::vector<std::string_view> &names);

// The medium path written for a file under root: "\" followed by the path
// below root with "\" separators, upper-cased. A file outside root gives its
// whole path in that form.
IString mediumPath(const std::filesystem::path &file, const std::filesystem::path &root);

// The softcopy type of a file name, upper-cased: "BKS" (shelf), "BKI" (index)
// or "BOO" (book), being all that follows the first dot. Empty for any other
// name.
IString softcopyType(const IString &fileName);

// The ASCII byte of an EBCDIC byte of a shelf kept on a DPX host: code page
// 037 for the printable characters and tab, CR and NUL, with 0x15 as the line
// feed and the brackets, braces, vertical line and circumflex at the codes
// such hosts use. "?" for a code outside that table.
char ebcdicToAscii(unsigned char code);

}  // namespace kvt::descriptor
