/*
 * Turns objects into fixed-column text lines and writes such lines to a file or device. A title is
 * first broken into pieces; the first goes into the object's line, the others into continuation
 * lines. The line functions pad or cut their values with fitLeft and fitRight, so a column starts
 * at the same place whatever the values are. writeReport joins the finished lines and reports a
 * failure by its result and an errno.
 */
#include "receiver/savelines.h"

#include <sys/stat.h>

#include <cerrno>

#include <cstdio>
#include <fstream>

#include "foundation/fileobject.h"
#include "foundation/groupobject.h"
#include "foundation/prodobject.h"
#include "foundation/texts.h"
#include "platform/os/atomicfile.h"
#include "platform/os/oserror.h"

namespace kvt::receiver {

IString fitLeft(const IString &text, std::size_t width)
{
  std::string s = text.str().substr(0, width);
  s.resize(width, ' ');
  return s;
}

// Cutting first keeps width - s.size() from wrapping below zero. A longer text loses its end, not
// its start.
IString fitRight(const IString &text, std::size_t width)
{
  const std::string s = text.str().substr(0, width);
  return std::string(width - s.size(), ' ') + s;
}

// Rounds to whole hundredths, halves away from zero, then prints two integers: 1.239 becomes 124
// and so "1.24".
IString sizeDigits(double megabytes)
{
  // Formatted by hand so the C locale's decimal point never comes in.
  const long long hundredths = static_cast<long long>(megabytes * 100.0 + (megabytes < 0 ? -0.5 : 0.5));
  const long long whole = hundredths / 100;
  const long long part = (hundredths < 0 ? -hundredths : hundredths) % 100;
  char buffer[48];
  // When whole is 0 the division has lost the sign, so it is put back here: -0.05 gives -5, whole
  // 0, part 5 and "-0.05".
  std::snprintf(buffer, sizeof buffer, "%s%lld.%02lld", hundredths < 0 && whole == 0 ? "-" : "", whole, part);
  return buffer;
}

// With width 10, "Using the books" is cut at the blank in position 10 into "Using the" and
// "books".
std::vector<IString> titlePieces(const IString &title, int width)
{
  const std::size_t w = width < 1 ? 1 : static_cast<std::size_t>(width);
  IString rest = title;
  rest.space();
  std::vector<IString> pieces;
  while (rest.length() > w) {
    std::size_t cut = rest.lastIndexOf(' ', w);  // 1-based, 0 when none
    // A word longer than the width is split. cut is at least 1, so rest gets shorter on each pass
    // and the loop ends.
    if (cut == 0) cut = w;
    IString piece = rest.subString(1, cut);
    piece.strip();
    if (!piece.isEmpty()) pieces.push_back(piece);
    rest = rest.subString(cut + 1);
  }
  // An empty title still gives one empty piece, so the result has a first piece in any case.
  if (!rest.isEmpty() || pieces.empty()) pieces.push_back(rest);
  return pieces;
}

IString baseLine(const IString &piece) { return "  " + piece; }

// The title column is two wider than titleWidth, which keeps a full piece apart from the next
// value. With titleWidth 40 the line has 72 characters.
IString productLine(const prodObject &product, const IString &piece, int titleWidth)
{
  return fitLeft(product.chgStat(), 2) + fitLeft(piece, titleWidth + 2) + fitLeft(product.productNumber(), 9) +
         fitLeft(product.verRelMod(), 12) + fitRight(sizeDigits(product.size()), 7);
}

IString shelfLine(const baseObject &shelf, const IString &piece, int titleWidth)
{
  return fitLeft(shelf.chgStat(), 2) + fitLeft(piece, titleWidth + 2) + fitLeft(shelf.fileName(), 9) +
         fitRight(sizeDigits(shelf.size()), 6);
}

IString fileLine(const fileObject &file, const IString &piece, int titleWidth)
{
  return fitLeft(file.chgStat(), 2) + fitLeft(piece, titleWidth + 2) + fitLeft(file.orderNumber(), 13) +
         fitLeft(file.fileName(), 13) + fitLeft(file.fileDateString(), 11) + fitRight(sizeDigits(file.size()), 6);
}

IString treeLine(const baseObject &object, const IString &piece, int titleWidth)
{
  return fitLeft(object.chgStat(), 2) + fitLeft(object.objectType(), 9) + fitLeft(piece, titleWidth + 2) +
         fitRight(sizeDigits(object.size()), 7);
}

IString processListLine(const baseObject &object, const IString &piece, int titleWidth)
{
  return fitLeft(object.chgStat(), 2) + fitLeft(object.objectType(), 9) + fitLeft(piece, titleWidth + 2) +
         fitLeft(object.fileName(), 13) + fitRight(sizeDigits(object.size()), 7);
}

IString continuationLine(const IString &piece) { return "   " + piece; }

IString positionText(int number, int count, const IString &of)
{
  const IString middle = " " + of + " ";
  IString text = count == 0 ? "0" + middle + "0" : IString(std::to_string(number)) + middle + std::to_string(count);
  // The width grows with the text, so large numbers are not cut to 15 characters.
  return fitRight(text, std::max<std::size_t>(15, text.length()));
}

IString vaskErrorText(int number)
{
  std::string text = getResourceString(12419).str();
  // Replaced as plain text, not used as a format: a resource text without "%d" comes back
  // unchanged.
  if (const auto at = text.find("%d"); at != std::string::npos) text.replace(at, 2, std::to_string(number));
  return text;
}

ReportResult writeReport(const std::string &path, const std::vector<IString> &lines, int *cause)
{
  int ignored = 0;
  int &error = cause ? *cause : ignored;
  error = 0;
  std::string text;
  for (const IString &line : lines) {
    text += line.str();
    text += "\r\n";
  }
  // A device or pipe that the user named takes the lines as they come:
  // there is no file to keep.
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    // Cleared so that an errno left by an earlier call is not reported as the reason for this
    // open.
    errno = 0;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) {
      error = errno;
      return ReportResult::openFailed;
    }
    out << text;
    // The stream buffers its output; without the flush a write error could come up only after the
    // result was returned.
    out.flush();
    if (!out) {
      error = errno;
      return ReportResult::writeFailed;
    }
    return ReportResult::written;
  }
  // A report saved over an earlier one replaces it whole or not at all.
  // The layer's own refusals (a file the user may not write) carry no
  // errno: they are given as the open's would be.
  const auto layerCause = [] {
    if (const int err = kvt::os::lastErrno()) return err;
    return kvt::os::lastError() == KVT_ERROR_ACCESS_DENIED ? EACCES : EIO;
  };
  kvt::os::AtomicFile file(path);
  if (!file.open()) {
    error = layerCause();
    return ReportResult::openFailed;
  }
  if (!file.write(text) || !file.commit()) {
    // The cause is read before discard, whose own system calls could replace it.
    error = layerCause();
    file.discard();
    return ReportResult::writeFailed;
  }
  return ReportResult::written;
}

} // namespace kvt::receiver
