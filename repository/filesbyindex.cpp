#include "repository/filesbyindex.h"

#include <algorithm>
#include <climits>

#include "repository/acatalogfileobject.h"

namespace kvt::catalog {
namespace {

// A direct table is kept while it has at most this many slots a file
// (8 bytes each), plus a little for small catalogues.
constexpr std::size_t kSlotsPerFile = 4;
constexpr std::size_t kSlotsAlways = 1024;

}  // namespace

void FilesByIndex::assign(const ACatalogFileObjectsSet &files)
{
  clear();
  int highest = -1;
  bool negative = false;
  for (const ACatalogFileObject *file : files) {
    highest = std::max(highest, file->index());
    negative = negative || file->index() < 0;
  }
  const std::size_t count = files.numberOfElements();
  if (!negative && highest >= 0 &&
      static_cast<std::size_t>(highest) < kSlotsPerFile * count + kSlotsAlways) {
    direct_.assign(static_cast<std::size_t>(highest) + 1, nullptr);
    for (ACatalogFileObject *file : files) {
      ACatalogFileObject *&slot = direct_[static_cast<std::size_t>(file->index())];
      if (!slot) slot = file;
    }
    return;
  }
  sorted_.reserve(count);
  for (ACatalogFileObject *file : files) sorted_.emplace_back(file->index(), file);
  // Stable: of several files with one index, the first in the bag's order
  // comes first.
  std::stable_sort(sorted_.begin(), sorted_.end(),
                   [](const auto &a, const auto &b) { return a.first < b.first; });
}

ACatalogFileObject *FilesByIndex::find(unsigned long index) const
{
  if (index > static_cast<unsigned long>(INT_MAX)) return nullptr;
  if (!direct_.empty() || sorted_.empty())
    return index < direct_.size() ? direct_[index] : nullptr;
  const int wanted = static_cast<int>(index);
  const auto at = std::lower_bound(sorted_.begin(), sorted_.end(), wanted,
                                   [](const auto &entry, int value) { return entry.first < value; });
  return at != sorted_.end() && at->first == wanted ? at->second : nullptr;
}

void FilesByIndex::clear()
{
  std::vector<ACatalogFileObject *>().swap(direct_);
  std::vector<std::pair<int, ACatalogFileObject *>>().swap(sorted_);
}

}  // namespace kvt::catalog
