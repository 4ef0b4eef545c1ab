#pragma once

// ShelfReadAhead: in a first build of the cache, the first shelves of the
// names listed are read (and copied for the cache) on a thread of their own
// while the catalogue makes its records; the build's batches then take what
// was read instead of reading it again. With no stamp recorded, a batch
// would read each from its own file in the same way.

#include <atomic>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "repository/shelfreader.h"

namespace kvt::catalog {

class ShelfCache;

class ShelfReadAhead {
public:
  // A shelf that may be read; most are not (the reading stops once the
  // records are made), so each holds only its texts.
  struct Shelf {
    std::string nameInRepository;
    std::string leaf;
    std::string source;  // its local path; empty where it has none
    bool stage = false;
  };

  explicit ShelfReadAhead(std::vector<Shelf> shelves);
  // Stops the reading.
  ~ShelfReadAhead();
  ShelfReadAhead(const ShelfReadAhead &) = delete;
  ShelfReadAhead &operator=(const ShelfReadAhead &) = delete;

  // Starts reading the shelves in order, with reader, staging the copies
  // of those to stage where makeCopies; false when no thread could be had.
  bool start(const ShelfReader &reader, bool makeCopies = true);
  // Stops the reading and matches what it read to the shelves the build
  // took (count of them, shelf i named nameOf(i)): a reading stands for the
  // first shelf of its name that `stands` accepts; the others go, with the
  // copies they staged in cache.
  void match(std::size_t count, const std::function<std::string_view(std::size_t)> &nameOf,
             const std::function<bool(std::size_t, const Shelf &)> &stands, const ShelfCache &cache);
  // Stops the reading and removes every copy it staged.
  void drop(const ShelfCache &cache);
  // After match: hands the readings matched to shelves first to end-1 to
  // take(index, reading), in order; true when none is left.
  bool takeFor(std::size_t first, std::size_t end, const std::function<void(std::size_t, ReadShelf &&)> &take);

private:
  void join();
  // A reading no batch takes: its staged copy goes.
  void dropReading(std::size_t k, const ShelfCache &cache);

  std::vector<Shelf> shelves_;
  // The readings of shelves_[0], [1], ..., made by the thread.
  std::vector<ReadShelf> readings_;
  std::atomic<bool> stop_{false};
  std::size_t read_ = 0;  // shelves read whole, once the thread is joined
  // After match: the shelf taken (its index) each reading is for, in that
  // order, and the next of them for a batch.
  std::vector<std::pair<std::size_t, std::size_t>> matched_;
  std::size_t next_ = 0;
  // Last: it reads the members above until it is joined.
  std::thread reader_;
};

}  // namespace kvt::catalog
