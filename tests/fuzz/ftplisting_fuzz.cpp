// The FTP listing parser over fuzzed listings (UNIX and DOS lines mixed as
// the mutations make them). The first two bytes give the current year and
// month against which dates without a year are placed.
#include <string_view>

#include "fuzz/fuzztarget.h"
#include "platform/inet/ftplistparser.h"

KVT_FUZZ_TARGET(ftp_listing)
{
  if (size < 2) return 0;
  const int year = 1970 + data[0] % 100;
  const int month = 1 + data[1] % 12;
  const std::string_view listing(reinterpret_cast<const char *>(data + 2), size - 2);
  kvt::FtpListParser::parseListing(listing, year, month);
  // A line alone, without its line end.
  kvt::FtpListParser::parseLine(listing.substr(0, listing.find('\n')), year, month);
  return 0;
}
