#pragma once
// The text of the list windows' save-as reports and position field, apart
// from any window: fixed-column lines, the pieces long titles are broken
// into, and the report file itself.
#include <string>
#include <vector>

#include "platform/base/istring.h"

class baseObject;
class fileObject;
class groupObject;
class prodObject;

namespace kvt::receiver {

// Padded with blanks on the right (left) to width; a longer text is cut.
IString fitLeft(const IString &text, std::size_t width);
IString fitRight(const IString &text, std::size_t width);
// Megabytes with two decimals and "." whatever the locale.
IString sizeDigits(double megabytes);
// The title in pieces of at most width characters, broken at the last
// blank where there is one; any character of the title, "#" included, stays.
std::vector<IString> titlePieces(const IString &title, int width);

// First lines of one object, by view; piece is the title's first piece.
IString baseLine(const IString &piece);
IString productLine(const prodObject &product, const IString &piece, int titleWidth);
IString shelfLine(const baseObject &shelf, const IString &piece, int titleWidth);
IString fileLine(const fileObject &file, const IString &piece, int titleWidth);
IString treeLine(const baseObject &object, const IString &piece, int titleWidth);
IString processListLine(const baseObject &object, const IString &piece, int titleWidth);
// A continuation line: three blanks and the piece.
IString continuationLine(const IString &piece);

// The position field: "<number> of <count>" right-justified to 15, "0 of 0"
// when count is 0; of is text 10002.
IString positionText(int number, int count, const IString &of);

// Text 12419 "VASK error %d." with the number.
IString vaskErrorText(int number);

// Writes the lines, each ended by CR LF, to path: a file is created or
// replaced whole through a temporary (a failure leaves the one there as it
// was), a device or pipe is written as it is. On failure cause, when
// given, takes the system's reason (an errno).
enum class ReportResult { written, openFailed, writeFailed };
[[nodiscard]] ReportResult writeReport(const std::string &path, const std::vector<IString> &lines,
                                       int *cause = nullptr);

} // namespace kvt::receiver
