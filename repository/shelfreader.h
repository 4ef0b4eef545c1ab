#pragma once

// ShelfReader: how a PC build reads one shelf file. A shelf unchanged since
// the stamp the last build recorded for it is read from its cached copy (or
// not read at all, for the previous catalogue's records to stand for it);
// any other from its own file, a copy of which is staged for the cache where
// asked. The stamps are looked up through descriptors of the directories,
// each made once a build. Any number of threads may read at once.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "repository/shelfstamps.h"

class ALeafmarkShelf;

namespace kvt::catalog {

class ShelfCache;

// A PC shelf read: where its text came from and what it says.
struct ReadShelf {
  ReadShelf();
  ~ReadShelf();
  ReadShelf(ReadShelf &&) noexcept;
  ReadShelf &operator=(ReadShelf &&) noexcept;

  std::filesystem::path copy;
  std::unique_ptr<ALeafmarkShelf> shelf;
  bool staged = false;
  std::string failure;  // why the shelf could not be read; empty when it was
  // The stamp of the shelf file the text stands for: the one recorded,
  // when its cached copy was read, else that of the file as it was read.
  std::optional<ShelfStamps::Entry> stamp;
  // The stamp the last build recorded for the shelf's name, if any.
  const ShelfStamps::Entry *recorded = nullptr;
  bool fromCache = false;
  // Unchanged since the last build: not read, for the previous catalogue's
  // records to stand for it (shelf is then null).
  bool carried = false;
  // Its copy for the cache was left for after the build.
  bool copyOwed = false;
};

class ShelfReader {
public:
  // The cache's directory and staging directory, as they are at each read.
  explicit ShelfReader(const ShelfCache &cache);
  ~ShelfReader();
  ShelfReader(const ShelfReader &) = delete;
  ShelfReader &operator=(const ShelfReader &) = delete;

  // Reads the shelf named leaf from source (its own file, if any): from the
  // cached copy where `cache` and it is unchanged since recorded, carried
  // where mayCarry and the copy carries; a copy staged where stage.
  void read(const std::string &leaf, const std::optional<std::filesystem::path> &source, bool cache, bool stage,
            const ShelfStamps::Entry *recorded, bool mayCarry, ReadShelf &out) const;
  // The shelf file at source is the one recorded, unchanged since that
  // reading, on a file system whose stamps can show a change.
  bool unchangedSinceRecorded(const std::optional<std::filesystem::path> &source,
                              const ShelfStamps::Entry *recorded) const;
  // The cached copy of the shelf named leaf may stand for the shelf in the
  // carry: the reading recorded what the shelf gave, and the copy has the
  // size recorded.
  bool copyCarries(const std::string &leaf, const ShelfStamps::Entry &recorded) const;
  // The cache directory's look is made again after the staged copies move
  // into it (an empty one is replaced).
  void forgetCacheLook();

private:
  // A directory the build stamps files in: its stamps looked up through a
  // descriptor of it, and, once asked, the offset of the clock of its file
  // system from the system's (kvt::os::stampClockOffsetNs), none where a
  // stamp there cannot show a change.
  struct DirectoryLook;
  const DirectoryLook &lookAt(const std::filesystem::path &dir, bool clockOffset) const;

  const ShelfCache &cache_;
  mutable std::mutex looksMutex_;
  mutable std::unordered_map<std::string, std::unique_ptr<DirectoryLook>> looks_;
};

}  // namespace kvt::catalog
