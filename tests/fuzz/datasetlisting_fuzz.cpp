// The data-set listing reader of the catalogue build over fuzzed listings:
// the input's first line is the qualifier line that was listed (as a
// repository's list gives it), the rest the host's reply to "LIST *.*".
// The records are made of what the reader returns, as the build makes them.
#include <string_view>

#include "fuzz/fuzztarget.h"
#include "repository/acatalogfileobject.h"
#include "repository/cataloglistings.h"

KVT_FUZZ_TARGET(dataset_listing)
{
  const std::string_view input(reinterpret_cast<const char *>(data), size);
  const std::size_t end = input.find('\n');
  const IString qualifier(std::string(input.substr(0, end)));
  const std::string_view listing = end == std::string_view::npos ? std::string_view{} : input.substr(end + 1);
  for (const kvt::catalog::ListedFile &listed : kvt::catalog::parseDataSetListing(listing, qualifier)) {
    ACatalogFileObject record(listed.fileName, listed.pcFileType, listed.hostFileType, listed.nameInRepository,
                              "*Unknown*", IDate(0UL), listed.installDate, nullptr, nullptr);
    record.setKeyField(listed.key);
    (void)listed.installDate.asString("%Y%m%d");
  }
  return 0;
}
