#pragma once

// ShelfStamps: what a PC catalogue build knew of the shelves whose copies it
// left in the cache directory: for each copy (by its leaf name) the stamp of
// the shelf file it was made from and the time that read began. The next
// build reads a shelf again only when its file no longer matches
// (kvt::os::isUnchangedSince); otherwise the cached copy stands for it, and
// the previous catalogue's records of it too where they give the links the
// shelf gave (shelflinks.h).
//
// Kept beside the cache directory, named as it is with ".stamps" added (the
// cache holds nothing but copies). A record whose copy has gone, or whose
// copy no longer has the size recorded, is no reason to trust anything: the
// shelf is read again. Lines "<device> <inode> <size> <write ns> <change ns>
// <read ns> <links> <leaf>" after a heading, closed by "end <count>". A file that is
// missing or does not read whole in that form counts as empty: every shelf
// is read again.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/os/filestamp.h"

namespace kvt::catalog {

class ShelfStamps {
public:
  struct Entry {
    kvt::os::FileStamp stamp;
    std::int64_t readNs = 0;
    // What the shelf gave the catalogue (shelfLinksDigest); 0 none.
    std::uint64_t links = 0;
    bool operator==(const Entry &) const = default;
  };
  // Where the record of the cache directory's copies lies.
  static std::filesystem::path pathFor(const std::filesystem::path &cacheDirectory);

  static ShelfStamps load(const std::filesystem::path &record);
  // Replaces the record (saveCacheRecord); false when it could not be
  // written (the layer's last error says why). digest, when given, gets
  // the SHA-256 of the text written, as load gives it.
  bool save(const std::filesystem::path &record, std::string *digest = nullptr) const;

  const Entry *find(const std::string &leaf) const;
  void set(const std::string &leaf, const Entry &entry) { entries_[leaf] = entry; }
  void erase(const std::string &leaf) { entries_.erase(leaf); }
  std::size_t size() const { return entries_.size(); }
  // The SHA-256 of the text load read them from; empty for stamps not
  // loaded.
  const std::string &loadedDigest() const { return loadedDigest_; }
  bool operator==(const ShelfStamps &other) const { return entries_ == other.entries_; }

private:
  // Looked up once a shelf on the build's linking thread: hashed.
  std::unordered_map<std::string, Entry> entries_;
  std::string loadedDigest_;
};

}  // namespace kvt::catalog
