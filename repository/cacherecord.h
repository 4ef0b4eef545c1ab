#pragma once

// The records kept beside a cache directory (the shelves' stamps, the
// build record): derived data that only saves a build work.

#include <filesystem>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/workfiles.h"

namespace kvt::catalog {

// Each record is named by its cache directory and a suffix of its kind
// (foundation/workfiles.h: stampsRecordSuffix, buildRecordSuffix).
std::filesystem::path cacheRecordPath(const std::filesystem::path &cacheDirectory, std::string_view suffix);
// Every record of the cache directory, there or not: they go where the
// cache directory goes (renamed with it, removed with it or with its
// copies).
std::vector<std::filesystem::path> cacheRecordsOf(const std::filesystem::path &cacheDirectory);
// Renames every record of the cache directory `from` to the same record of
// `to`, over any record of that name left there before; one that cannot
// follow is removed (the next build then reads every shelf once). For a
// cache directory that was renamed.
void moveCacheRecords(const std::filesystem::path &from, const std::filesystem::path &to);
// Removes every record of the cache directory (removeFile of
// foundation/filehelpers.h); each that is there and stays, with its errno.
std::vector<std::pair<std::filesystem::path, int>> removeCacheRecords(const std::filesystem::path &cacheDirectory);

// Replaces the record with text through the layer's atomic file in
// transfer mode (a link planted at its name is replaced, never followed),
// not synced: a record lost in a crash means a slower build, never a wrong
// one. False when it could not be written (the layer's last error says why).
bool saveCacheRecord(const std::filesystem::path &record, std::string_view text);

}  // namespace kvt::catalog
