/*
 * Names, moves, removes and writes the records beside a cache directory. The list from
 * cacheRecordsOf drives both moving and removing, so a new kind of record has to be added there.
 */
#include "repository/cacherecord.h"

#include <cerrno>

#include "foundation/filehelpers.h"
#include "platform/os/atomicfile.h"
#include "platform/os/renames.h"

namespace kvt::catalog {

std::filesystem::path cacheRecordPath(const std::filesystem::path &cacheDirectory, std::string_view suffix)
{
  std::filesystem::path record = cacheDirectory;
  // Appends to the name without a separator: "/c/cache" and ".build" give "/c/cache.build", beside
  // the directory and not in it.
  record += suffix;
  return record;
}

std::vector<std::filesystem::path> cacheRecordsOf(const std::filesystem::path &cacheDirectory)
{
  return {cacheRecordPath(cacheDirectory, kvt::foundation::stampsRecordSuffix),
          cacheRecordPath(cacheDirectory, kvt::foundation::buildRecordSuffix)};
}

void moveCacheRecords(const std::filesystem::path &from, const std::filesystem::path &to)
{
  // Both lists come in the same order of suffixes, so index k pairs a record with its own kind.
  const auto records = cacheRecordsOf(from);
  const auto targets = cacheRecordsOf(to);
  for (std::size_t k = 0; k < records.size(); ++k)
    if (const int err = kvt::os::prim::renameFile(records[k], targets[k]); err != 0 && err != ENOENT)
      (void)kvt::os::prim::removeFile(records[k]);
}

std::vector<std::pair<std::filesystem::path, int>> removeCacheRecords(const std::filesystem::path &cacheDirectory)
{
  // A record that was not there counts as removed; an empty result means none stayed.
  std::vector<std::pair<std::filesystem::path, int>> stayed;
  for (std::filesystem::path &record : cacheRecordsOf(cacheDirectory))
    if (!removeFile(IString(record.string())) && twdGetLastError() != ENOENT)
      stayed.emplace_back(std::move(record), int(twdGetLastError()));
  return stayed;
}

bool saveCacheRecord(const std::filesystem::path &record, std::string_view text)
{
  kvt::os::AtomicFile file(record, kvt::os::AtomicFile::Mode::Transfer);
  // The first step that fails ends the chain, so commit is reached only with the whole text
  // written.
  if (!file.open() || !file.write(text) || !file.commit(kvt::os::IfExists::Replace, kvt::os::AtomicFile::Sync::No)) {
    file.discard();
    return false;
  }
  return true;
}

}  // namespace kvt::catalog
