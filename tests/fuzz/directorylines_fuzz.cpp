// The readers of a repository's directory lists over fuzzed lists: the
// input's first byte chooses paths or qualifiers, the rest up to the first
// NUL is the softcopy list, after it the shelves list (both as a definition
// holds them). Each line found is resolved as a PC directory line.
#include <string_view>

#include "fuzz/fuzztarget.h"
#include "repository/cataloglistings.h"
#include "repository/pcdirectory.h"

KVT_FUZZ_TARGET(directory_lines)
{
  if (size < 1) return 0;
  const auto kind = data[0] & 1 ? kvt::catalog::DirectoryLineKind::Qualifier : kvt::catalog::DirectoryLineKind::Path;
  const std::string_view lists(reinterpret_cast<const char *>(data + 1), size - 1);
  const std::size_t nul = lists.find('\0');
  const IString softcopy(std::string(lists.substr(0, nul)));
  const IString shelves(nul == std::string_view::npos ? std::string() : std::string(lists.substr(nul + 1)));
  for (const IString &line : kvt::catalog::scanLines(softcopy, shelves, kind)) pcDirectoryPath(line);
  for (const IString &line : directoryLines(softcopy)) pcDirectoryPath(line);
  return 0;
}
