#include "tools/kvtmedium.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <stdexcept>

namespace kvt::testtools {

namespace {

namespace fs = std::filesystem;

std::string lower(std::string text)
{
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

std::string numbered(const char *prefix, int n)
{
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%s%04d", prefix, n);
  return buffer;
}

// The name of the n-th file on the medium in the chosen spelling.
std::string spelt(const std::string &upperName, NameCase nameCase, int n)
{
  switch (nameCase) {
    case NameCase::Upper: return upperName;
    case NameCase::Lower: return lower(upperName);
    case NameCase::Mixed: return n % 2 ? lower(upperName) : upperName;
  }
  return upperName;
}

void writeFile(const fs::path &file, const std::string &bytes)
{
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << bytes;
  out.close();
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

// Bytes of a given size; the first line names the file, so books differ.
std::string content(const std::string &name, std::uint64_t size)
{
  std::string bytes = "softcopy " + name + "\n";
  bytes.resize(static_cast<std::size_t>(size), '.');
  return bytes;
}

}  // namespace

std::string shelfText(const Medium &medium, const MediumShelf &shelf)
{
  std::string text;
  auto line = [&text](const std::string &l) { text += l + "\r\n"; };
  line("BKSHELF=" + shelf.name);
  line("BKSTITLE=" + shelf.title);
  line("BKSDATETIME=01/15/05 10:30:00");
  line("BKIDATETIME=01/16/05 11:00:00");
  line("BKSINDEX=" + shelf.name);
  line("BKSLEXIS=");
  line("BKIBOOKS=");
  for (int b : shelf.books) {
    const MediumBook &book = medium.books[static_cast<std::size_t>(b)];
    line("SH" + book.orderNumber);
    line("ST " + book.title);
    line("BKNAME=" + book.name);
    line("BKDATETIME=02/20/05 09:15:00");
    line("BKFLAG=I");
  }
  return text;
}

Medium makeMedium(const fs::path &root, const MediumOptions &options)
{
  Medium medium;
  medium.root = root;
  const bool lowerDirs = options.nameCase == NameCase::Lower;
  const fs::path booksDir = root / (lowerDirs ? "books" : "BOOKS");
  const fs::path shelvesDir = root / (lowerDirs ? "shelves" : "SHELVES");
  fs::create_directories(booksDir);
  fs::create_directories(shelvesDir);
  if (options.vaskDirectory) fs::create_directories(root / (lowerDirs ? "vask/vaskw" : "VASK/VASKW"));

  for (int i = 1; i <= options.books; ++i) {
    MediumBook book;
    book.name = numbered("BOOK", i);
    book.orderNumber = numbered("BK-", i);
    book.title = "Book " + std::to_string(i) + " of the sample medium";
    book.file = booksDir / spelt(book.name + ".BOO", options.nameCase, i);
    book.size = options.bookSize;
    writeFile(book.file, content(book.name, book.size));
    medium.books.push_back(book);
  }

  for (int s = 1; s <= options.shelves; ++s) {
    MediumShelf shelf;
    shelf.name = numbered("SHELF", s);
    shelf.title = "Shelf " + std::to_string(s);
    shelf.file = shelvesDir / spelt(shelf.name + ".BKS", options.nameCase, s);
    shelf.indexFile = shelvesDir / spelt(shelf.name + ".BKI", options.nameCase, s + 1);
    shelf.indexSize = options.indexSize;
    medium.shelves.push_back(shelf);
  }
  if (!medium.shelves.empty()) {
    const int shelfCount = static_cast<int>(medium.shelves.size());
    for (int b = 0; b < options.books; ++b) medium.shelves[static_cast<std::size_t>(b % shelfCount)].books.push_back(b);
    // A shared book is listed again by the next shelf.
    for (int b = 0; b < std::min(options.sharedBooks, options.books); ++b)
      medium.shelves[static_cast<std::size_t>((b + 1) % shelfCount)].books.push_back(b);
  }
  for (MediumShelf &shelf : medium.shelves) {
    const std::string text = shelfText(medium, shelf);
    writeFile(shelf.file, text);
    shelf.size = text.size();
    writeFile(shelf.indexFile, content(shelf.name + " index", shelf.indexSize));
  }
  return medium;
}

}  // namespace kvt::testtools
