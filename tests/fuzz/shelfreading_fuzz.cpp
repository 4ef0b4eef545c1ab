// The shelf reader over fuzzed shelf files: each input is read as a shelf,
// changed as the installation changes shelves (a book and the index
// excluded) and written out again.
#include <filesystem>
#include <fstream>

#include "foundation/aleafmarkshelf.h"
#include "fuzz/fuzztarget.h"
#include "support/tempdir.h"

KVT_FUZZ_TARGET(shelf_reading)
{
  static const kvt::test::TempDir directory;
  const std::filesystem::path input = directory.path() / "FUZZ.BKS";
  std::ofstream(input, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char *>(data), static_cast<std::streamsize>(size));

  ALeafmarkShelf shelf(input.string());
  if (shelf.read() != 0) return 0;
  if (!shelf.leafmarkBookSet.empty()) shelf.excludeBook(shelf.leafmarkBookSet.back()->fileName());
  if (size % 2) shelf.excludeIndex();
  shelf.write((directory.path() / "OUT.BKS").string());
  return 0;
}
