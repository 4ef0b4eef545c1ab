/*
 * Reduces a shelf's title, date and links to one 64-bit number. The digest of a shelf object
 * gathers a link for its index and for each included book, then passes them to the general
 * function, which sorts them and feeds every field through a running hash. Zero is kept free to
 * mean that no usable digest exists.
 */
#include "repository/shelflinks.h"

#include <algorithm>
#include <tuple>

#include "foundation/aleafmarkshelf.h"

namespace kvt::catalog {

namespace {

// FNV-1a, 64 bits: stable from one build of the program to the next.
class Digest {
public:
  void add(std::string_view text)
  {
    // The length goes in first, so that "ab" then "c" hashes differently from "a" then "bc".
    number(text.size());
    for (const char c : text) byte(static_cast<unsigned char>(c));
  }
  void number(std::uint64_t value)
  {
    // Low byte first by shifting, so the machine's byte order does not alter the result.
    for (int i = 0; i < 8; ++i) byte(static_cast<unsigned char>(value >> (8 * i)));
  }
  std::uint64_t value() const { return value_ == 0 ? 1 : value_; }

private:
  void byte(unsigned char c)
  {
    value_ ^= c;
    value_ *= 0x100000001b3ull;
  }
  std::uint64_t value_ = 0xcbf29ce484222325ull;
};

}  // namespace

std::uint64_t shelfLinksDigest(std::string_view title, const IDate &date, std::vector<ShelfLink> &links)
{
  // In an order of their own: the catalogue keeps a shelf's real files and
  // its placeholders apart.
  std::sort(links.begin(), links.end(), [](const ShelfLink &a, const ShelfLink &b) {
    return std::tuple(a.key, a.title, a.date.julianDate()) < std::tuple(b.key, b.title, b.date.julianDate());
  });
  Digest digest;
  digest.add(title);
  digest.number(date.julianDate());
  digest.number(links.size());
  for (const ShelfLink &link : links) {
    digest.add(link.key);
    digest.add(link.title);
    digest.number(link.date.julianDate());
  }
  return digest.value();
}

std::uint64_t pcShelfLinksDigest(const ALeafmarkShelf &shelf, const IDate &readOn)
{
  // The day is taken again because the reading may have crossed midnight: a date matching either
  // day makes the digest 0.
  const IDate after = IDate::today();
  const auto today = [&](const IDate &date) {
    return date.julianDate() == readOn.julianDate() || date.julianDate() == after.julianDate();
  };
  if (today(shelf.shelfDate())) return 0;
  // The texts the links' views name.
  std::vector<IString> texts;
  // The links hold views into these strings, so the vector must not reallocate while it fills. Ten
  // books and an index need 22 places, and 23 are reserved.
  texts.reserve(2 * shelf.leafmarkBookSet.size() + 3);
  std::vector<ShelfLink> links;
  links.reserve(shelf.leafmarkBookSet.size() + 1);
  const IString shelfTitle = shelf.shelfTitle();
  const auto add = [&](IString key, IString title, const IDate &date) {
    texts.push_back(std::move(key));
    texts.push_back(std::move(title));
    links.push_back({texts[texts.size() - 2].str(), texts.back().str(), date});
  };
  if (!shelf.indexFileName().isEmpty()) {
    if (today(shelf.indexDate())) return 0;
    add(IString::upperCase(shelf.indexFileName() + ".bki"), shelfTitle + " (index)", shelf.indexDate());
  }
  for (const auto &book : shelf.leafmarkBookSet) {
    if (!book->included()) continue;
    if (today(book->date())) return 0;
    add(IString::upperCase(book->fileName() + ".boo"), book->title(), book->date());
  }
  return shelfLinksDigest(shelfTitle.str(), shelf.shelfDate(), links);
}

}  // namespace kvt::catalog
