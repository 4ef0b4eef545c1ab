// The date word reader of the catalogue build's listings over fuzzed words;
// a date it gives is shown as the catalogue shows it.
#include <string_view>

#include "fuzz/fuzztarget.h"
#include "repository/cataloglistings.h"

KVT_FUZZ_TARGET(listing_date)
{
  const IDate date = kvt::catalog::listingDate(std::string_view(reinterpret_cast<const char *>(data), size));
  (void)date.asString("%Y%m%d");
  (void)date.julianDate();
  return 0;
}
