/*
 * Reads shelves in list order on one background thread and later hands the results to batches. The
 * thread alone fills the readings until it is joined, so matching and dropping join it first.
 * Matching then pairs readings with the build's shelves, and batches take them in ascending index
 * order.
 */
#include "repository/shelfreadahead.h"

#include <optional>
#include <system_error>
#include <unordered_map>

#include "platform/os/resolver.h"
#include "repository/shelfcache.h"

namespace fs = std::filesystem;

namespace kvt::catalog {

ShelfReadAhead::ShelfReadAhead(std::vector<Shelf> shelves) : shelves_(std::move(shelves)) {}

ShelfReadAhead::~ShelfReadAhead() { join(); }

void ShelfReadAhead::join()
{
  // The flag is looked at between shelves, so joining waits for a shelf already being read.
  stop_ = true;
  if (reader_.joinable())
    reader_.join();
}

bool ShelfReadAhead::start(const ShelfReader &reader, bool makeCopies)
{
  try {
    // The reader is captured by reference and must outlive the thread.
    reader_ = std::thread([this, &reader, makeCopies] {
      const kvt::os::KeptDirectories kept;
      for (const Shelf &shelf : shelves_) {
        if (stop_)
          return;
        try {
          const auto source = shelf.source.empty() ? std::nullopt : std::optional<fs::path>(shelf.source);
          // The slot is added before the reading, so a read that throws leaves an entry beyond
          // read_; its staged copy, if marked, can still be removed.
          reader.read(shelf.leaf, source, false, shelf.stage && makeCopies, nullptr, false, readings_.emplace_back());
        } catch (...) {
          // Left to its batch, which meets the failure again.
          return;
        }
        ++read_;
      }
    });
  } catch (const std::system_error &) {
    return false;
  }
  return true;
}

void ShelfReadAhead::dropReading(std::size_t k, const ShelfCache &cache)
{
  if (readings_[k].staged)
    cache.removeStaged(shelves_[k].leaf);
  readings_[k] = ReadShelf();
}

void ShelfReadAhead::drop(const ShelfCache &cache)
{
  join();
  for (std::size_t k = 0; k < readings_.size(); ++k)
    dropReading(k, cache);
}

void ShelfReadAhead::match(std::size_t count, const std::function<std::string_view(std::size_t)> &nameOf,
                           const std::function<bool(std::size_t, const Shelf &)> &stands, const ShelfCache &cache)
{
  join();
  std::unordered_map<std::string_view, std::size_t> byName;
  // Only completed readings are offered. For a repeated name emplace keeps the first, and the
  // later ones are dropped below.
  for (std::size_t k = 0; k < read_; ++k)
    byName.emplace(shelves_[k].nameInRepository, k);
  std::vector<bool> taken(readings_.size(), false);
  for (std::size_t i = 0; i < count && matched_.size() < byName.size(); ++i) {
    const auto at = byName.find(nameOf(i));
    if (at == byName.end() || taken[at->second] || !stands(i, shelves_[at->second]))
      continue;
    taken[at->second] = true;
    matched_.emplace_back(i, at->second);
  }
  for (std::size_t k = 0; k < readings_.size(); ++k)
    if (!taken[k])
      dropReading(k, cache);
  next_ = 0;
}

bool ShelfReadAhead::takeFor(std::size_t first, std::size_t end,
                             const std::function<void(std::size_t, ReadShelf &&)> &take)
{
  // The position only moves forward, so batches must come in ascending order. With matches for
  // shelves 0, 2 and 5, the range 0 to 3 takes two and returns false; 3 to 6 takes the last and
  // returns true.
  for (; next_ < matched_.size() && matched_[next_].first >= first && matched_[next_].first < end; ++next_) {
    const auto [index, k] = matched_[next_];
    take(index, std::move(readings_[k]));
  }
  return next_ == matched_.size();
}

}  // namespace kvt::catalog
