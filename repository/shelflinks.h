#pragma once

// The links a PC shelf gives the catalogue, as one number: the shelf's title
// and date and, for its index and each book it includes, the key, title and
// date of the record it links. A rebuild links an unchanged shelf from the
// previous catalogue's records instead of its file only when those records
// give the number the last reading of the shelf gave: a catalogue that the
// shelf did not make (an older one, or one changed since) is never taken
// for it.

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/base/idate.h"

class ALeafmarkShelf;

namespace kvt::catalog {

struct ShelfLink {
  std::string_view key;
  std::string_view title;
  IDate date;
};

// Never 0, which stands for none; links is put in order.
std::uint64_t shelfLinksDigest(std::string_view title, const IDate &date, std::vector<ShelfLink> &links);

// The digest of a shelf read on readOn, with the keys a PC catalogue links
// by (name and type). 0 when any of its dates is the day of the reading:
// a date the shelf left out is that day's, and a build on a later day
// would give another.
std::uint64_t pcShelfLinksDigest(const ALeafmarkShelf &shelf, const IDate &readOn);

}  // namespace kvt::catalog
