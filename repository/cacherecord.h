#pragma once

// The records kept beside a cache directory (the shelves' stamps, the
// build record): derived data that only saves a build work.

#include <filesystem>
#include <string_view>

namespace kvt::catalog {

// Replaces the record with text through the layer's atomic file in
// transfer mode (a link planted at its name is replaced, never followed),
// not synced: a record lost in a crash means a slower build, never a wrong
// one. False when it could not be written (the layer's last error says why).
bool saveCacheRecord(const std::filesystem::path &record, std::string_view text);

}  // namespace kvt::catalog
