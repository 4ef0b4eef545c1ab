// The reader of PC directory entries of the catalogue build over fuzzed
// names: the input's first line is the directory line, the rest one name
// found in that directory.
#include <string_view>

#include "fuzz/fuzztarget.h"
#include "repository/acatalogfileobject.h"
#include "repository/cataloglistings.h"

KVT_FUZZ_TARGET(pc_names)
{
  const std::string_view input(reinterpret_cast<const char *>(data), size);
  const std::size_t end = input.find('\n');
  const IString directory(std::string(input.substr(0, end)));
  const std::string_view name = end == std::string_view::npos ? input : input.substr(end + 1);
  const bool softcopy = kvt::catalog::isPcSoftcopyName(name);
  const auto listed = kvt::catalog::pcListedFile(name, directory);
  if (listed.has_value() != softcopy) __builtin_trap();
  if (listed) {
    ACatalogFileObject record(listed->fileName, listed->pcFileType, listed->hostFileType, listed->nameInRepository,
                              "*Unknown*", IDate(0UL), listed->installDate, nullptr, nullptr);
    record.setKeyField(listed->key);
  }
  return 0;
}
