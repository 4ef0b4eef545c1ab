#pragma once

// BuildRecord: what a PC catalogue build went from when the catalogue it
// wrote was the one it had read, and it linked every shelf from that
// catalogue's records (none read), or when it went from no catalogue and a
// build from its own would write it again: a digest of its inputs (the
// program's code, the repository's settings, its directories and the names
// listed in them), the digest of the shelf stamps it went by or recorded
// (shelfstamps.h; each taken before its shelf was read), and the digest the
// catalogue's check line names. Such a build's text follows from
// those alone; a later build that finds the same inputs and stamps, every
// shelf still unchanged since its stamp, and that catalogue in the file
// would write the same catalogue again, so it need not build it. One that
// finds a few shelves changed since their stamps reads those again; where
// each gives the links recorded with its stamp, it keeps the file too and
// records the new stamps here.
//
// Kept beside the cache directory, named as it is with ".build" added.
// Derived data: a record that is missing, cut or not in its form is none,
// and one that no longer matches only means a full build.

#include <filesystem>
#include <optional>
#include <string>

namespace kvt::catalog {

struct BuildRecord {
  std::string inputs;
  std::string stamps;
  std::string catalogue;
  bool operator==(const BuildRecord &) const = default;

  static std::filesystem::path pathFor(const std::filesystem::path &cacheDirectory);
  static std::optional<BuildRecord> load(const std::filesystem::path &record);
  // Replaces the record (saveCacheRecord); false when it could not be
  // written (the layer's last error says why).
  bool save(const std::filesystem::path &record) const;
};

}  // namespace kvt::catalog
