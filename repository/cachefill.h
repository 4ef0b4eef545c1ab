#pragma once

// CacheFill: the copies of a PC build's shelves for the cache, made after
// the build, once its catalogue is on disk, so that nobody waits for them.
// The build keeps, for each shelf it read from its own file that the cache
// is to get, the shelf's path and the stamp of the file it read. A thread of
// low priority then opens each shelf again by the same path and rule,
// copies it into the build's staging directory only where the file still
// has that stamp (so the copy holds what the catalogue was built from) and,
// once all are made, commits the cache as the build would have
// (ShelfCache::commit): the old record of stamps goes before any copy moves
// and the new one is written after. A shelf changed meanwhile gets no copy
// and no stamp; it is read from its own file next time. Stopped, or killed,
// before the commit, the fill leaves the cache as it was and its staging
// directory goes (or is swept by the next writer beside the cache).
//
// One fill runs at a time for each cache directory, process-wide. The next
// build of that cache waits for it (waitForCacheFill); the program's end
// stops every fill (stopCacheFills).

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/istring.h"
#include "repository/shelfstamps.h"

namespace kvt::catalog {

class ShelfCache;

class CacheFill {
public:
  struct Copy {
    std::size_t index;  // the shelf's, in the build's stamps table
    std::string leaf;
    // Its local path, as text: a build keeps one for each shelf it read,
    // and a path object costs some hundred bytes more (its parts).
    std::string source;
    ShelfStamps::Entry stamp;
  };
  CacheFill(std::unique_ptr<ShelfCache> cache, std::vector<Copy> copies);
  ~CacheFill();
  CacheFill(const CacheFill &) = delete;
  CacheFill &operator=(const CacheFill &) = delete;

  const std::filesystem::path &directory() const;
  // Makes the copies and commits the cache, unless stop is set first (the
  // staging directory then goes). committed, when the cache was committed:
  // the failure (empty when every copy moved) and the digest of the record
  // of stamps left beside the cache (empty where none stands for it, or a
  // shelf got no copy). Several threads may run it at once: they share the
  // copies, and the last one out commits (or discards) once.
  void run(const std::atomic<bool> &stop,
           const std::function<void(const IString &failure, const std::string &stampsDigest)> &committed);

private:
  bool copy(const Copy &copy) const;

  std::unique_ptr<ShelfCache> cache_;
  std::vector<Copy> copies_;
  const std::size_t count_;
  const bool staged_;  // a staging directory to copy into
  std::atomic<std::size_t> next_{0};  // the next copy to take
  std::atomic<std::size_t> made_{0};  // copies tried to the end
  std::atomic<int> active_{0};        // threads in run
  std::atomic<bool> ended_{false};    // committed or discarded
  std::atomic<bool> whole_{true};     // every copy made
  std::mutex copiedMutex_;
};

// Runs fill on a thread of low priority; then calls committed as run does.
// A fill of the same cache directory that still runs is waited for first.
void startCacheFill(std::unique_ptr<CacheFill> fill,
                    std::function<void(const IString &failure, const std::string &stampsDigest)> committed);
// Waits for the fill of the cache directory, if one runs (none runs for an
// empty path); true when there was one.
bool waitForCacheFill(const std::filesystem::path &cacheDirectory);
// Stops the fill of the cache directory, if one runs, as stopCacheFills
// does: for a job that changes or removes that cache.
void stopCacheFill(const std::filesystem::path &cacheDirectory);
// Waits for every fill that runs.
void waitForCacheFills();
// Stops every fill between two copies and waits for them: a fill that has
// begun its commit ends it.
void stopCacheFills();

}  // namespace kvt::catalog
