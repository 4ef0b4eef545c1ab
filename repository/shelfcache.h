#pragma once

// ShelfCache: a build's side of the shelf cache. Copies of the shelves read
// are staged in a directory beside the cache directory and moved into it
// only when the build completes (commit), with the record of the stamps
// they were made from (shelfstamps.h): a build that does not complete
// leaves the cache as it was, and one that was killed leaves a staging
// directory that the next writer into the cache's directory removes. An
// empty cache directory is none: nothing is made or read in the current
// directory.

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/istring.h"
#include "platform/os/stagingdirectory.h"
#include "repository/shelfstamps.h"

namespace kvt::catalog {

class ShelfCache {
public:
  // With fill, copies of shelves not in the cache are added to it.
  ShelfCache(std::optional<std::filesystem::path> directory, bool fill);
  ~ShelfCache();
  ShelfCache(const ShelfCache &) = delete;
  ShelfCache &operator=(const ShelfCache &) = delete;

  const std::optional<std::filesystem::path> &directory() const { return directory_; }
  bool fills() const { return directory_ && fill_; }
  // The staging directory's path, while it is in use.
  const std::optional<std::filesystem::path> &staging() const { return staging_; }
  // Copies are staged for the cache.
  bool stagesCopies() const { return fills() && staging_; }
  // Makes the staging directory (and the cache's parent) on first use.
  bool ensureStaging();
  // The fetched temporary copy moved, staged under leaf.
  bool stageFetched(const std::filesystem::path &temporaryCopy, const std::string &leaf);
  // A copy made in the staging directory under leaf is one to commit.
  void addStaged(const std::string &leaf) { staged_.push_back(leaf); }
  // A copy staged for no shelf goes.
  void removeStaged(const std::string &leaf) const;
  // The cached copy of a shelf: the staged one of this build, else the
  // cache's; none when neither exists.
  std::optional<std::filesystem::path> cachedCopy(const std::string &leaf) const;

  // The record of stamps the last build left beside the cache. load reads
  // it (again); loadOnce only where neither did before.
  bool recordExists() const;
  void loadRecordedStamps();
  void loadRecordedStampsOnce();
  const ShelfStamps &recordedStamps() const { return recorded_; }

  // Where copies are staged: keeps, for count shelves, the stamps of the
  // copies this build leaves in the cache.
  void beginKeepingStamps(std::size_t count);
  // Shelf index (first: the first shelf of its name, whose file gives the
  // cache's one copy of it) was read: its stamp and whether it came from
  // the cache or a copy was staged; recorded is the stamp the last build
  // recorded for its name.
  void took(std::size_t index, bool first, const std::string &leaf, const std::optional<ShelfStamps::Entry> &stamp,
            const ShelfStamps::Entry *recorded, bool fromCache, bool staged);

  // A copy of shelf index made in the staging directory after the build,
  // from the shelf file of that stamp.
  void copied(std::size_t index, const std::string &leaf, const ShelfStamps::Entry &stamp);
  // The shelves' names in the cache, by index, for a commit without leafOf.
  void nameShelves(std::vector<std::string> leaves) { leaves_ = std::move(leaves); }

  // Moves the copies staged into the cache: into a missing or empty cache
  // directory all at once. The staging directory goes, with any copy that
  // could not be moved. Empty when all moved, else (also traced) the first
  // copy not moved with the reason. leafOf gives shelf i's name in the
  // cache, for the record of stamps.
  [[nodiscard]] IString commit(const std::function<const std::string &(std::size_t)> &leafOf);
  // The same with the names given to nameShelves.
  [[nodiscard]] IString commit();
  // As commit, with stamps (the recorded ones changed for the copies
  // staged) as the new record; stampsDigest gets its digest.
  [[nodiscard]] IString commitWith(ShelfStamps stamps, std::string &stampsDigest);
  // The staged copies go, and the staging directory.
  void discard();

  // After commit: whether the record of the stamps was to change, and the
  // digest of the record it left beside the cache (the one written, else
  // the one loaded); empty where none stands for the copies now there.
  bool stampsRewritten() const { return stampsRewritten_; }
  const std::string &committedStampsDigest() const { return committedStamps_; }

private:
  ShelfStamps keptStamps(const std::function<const std::string &(std::size_t)> &leafOf) const;
  // Writes the stamps of the copies now in the cache, for the next build;
  // digest, when given, gets the SHA-256 of the record written. replaced:
  // the status of the record the new one replaces, whose owner, group and
  // mode it keeps.
  void saveStamps(const ShelfStamps &stamps, std::string *digest, const struct stat *replaced);
  // Moves the staged copies in (all at once into a missing or empty
  // cache), the old record of stamps removed first and stamps, when given,
  // recorded after; the staging directory goes.
  IString moveStagedIntoCache(std::optional<ShelfStamps> stamps, std::string *stampsDigest);
  // Renames the staging directory over an empty cache directory.
  [[nodiscard]] bool takeWholeStaging();

  std::optional<std::filesystem::path> directory_;
  bool fill_;
  kvt::os::StagingDirectory stagingDirectory_;
  std::optional<std::filesystem::path> staging_;
  std::vector<std::string> staged_;
  ShelfStamps recorded_;
  bool recordedLoaded_ = false;
  // The stamps of the copies this build leaves in the cache (while it makes
  // copies), by shelf: a rebuild of an unchanged tree makes no second table
  // of them, and changed_ says whether one would differ from the one
  // recorded (a copy staged, a stamp not the one recorded, or a count not
  // its count).
  std::optional<std::vector<std::optional<ShelfStamps::Entry>>> stamps_;
  std::size_t kept_ = 0;
  bool changed_ = false;
  std::vector<std::string> leaves_;
  bool stampsRewritten_ = false;
  std::string committedStamps_;
};

}  // namespace kvt::catalog
