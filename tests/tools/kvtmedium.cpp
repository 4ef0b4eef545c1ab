/*
 * Builds a sample softcopy medium on disk and writes a descriptor that lists what is on it.
 * makeMedium makes the directories and files and returns a Medium that records each name, path and
 * size. shelfText, descriptorText and writeDescriptor work from that record, so makeMedium comes
 * first. Shelves refer to books by position in medium.books, which is why the books are complete
 * before a shelf text is made, and the shelf sizes are known before a descriptor is.
 */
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
  // The lambda takes unsigned char because tolower is undefined for a negative char value.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

std::string numbered(const char *prefix, int n)
{
  char buffer[32];
  // At least four digits, zero-filled: BOOK and 7 give BOOK0007. The result is cut at 31
  // characters, so a long prefix would lose its digits.
  std::snprintf(buffer, sizeof buffer, "%s%04d", prefix, n);
  return buffer;
}

// A stub of its own for n and the level as the last character.
std::string levelled(const char *prefix, int n, char level)
{
  char buffer[32];
  // BOOK, 3 and B give BOOK003B, up to 999 the same length as a name from numbered().
  std::snprintf(buffer, sizeof buffer, "%s%03d%c", prefix, n, level);
  return buffer;
}

// The name of the n-th file on the medium in the chosen spelling.
std::string spelt(const std::string &upperName, NameCase nameCase, int n)
{
  switch (nameCase) {
    case NameCase::Upper: return upperName;
    case NameCase::Lower: return lower(upperName);
    // Odd numbers are lower case and even ones upper, so one directory holds both spellings.
    case NameCase::Mixed: return n % 2 ? lower(upperName) : upperName;
  }
  return upperName;
}

void writeFile(const fs::path &file, const std::string &bytes)
{
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << bytes;
  // Closed before the check, so that an error while the last buffered bytes go out is seen too. A
  // file that could not be opened also ends in the exception.
  out.close();
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

// Bytes of a given size; the first line names the file, so books differ.
std::string content(const std::string &name, std::uint64_t size)
{
  std::string bytes = "softcopy " + name + "\n";
  // This cuts as well as pads: for BOOK0001 the first line has 18 bytes, so a smaller size keeps
  // only its start, and size 0 gives an empty file.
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
    // shelf.books holds zero-based positions in medium.books, not the numbers in the book names.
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
  // Mixed keeps upper-case directories; there only the file names vary.
  const bool lowerDirs = options.nameCase == NameCase::Lower;
  const fs::path booksDir = root / (lowerDirs ? "books" : "BOOKS");
  const fs::path shelvesDir = root / (lowerDirs ? "shelves" : "SHELVES");
  fs::create_directories(booksDir);
  fs::create_directories(shelvesDir);
  if (options.vaskDirectory) fs::create_directories(root / (lowerDirs ? "vask/vaskw" : "VASK/VASKW"));

  // The number of books before the level B ones. At most half may be level B, so each has a level
  // A partner: 12 books with one newer level give 11, and book 12 becomes BOOK001B beside
  // BOOK001A.
  const int firstNewer = options.books - std::clamp(options.newerLevels, 0, options.books / 2);
  for (int i = 1; i <= options.books; ++i) {
    MediumBook book;
    book.name = numbered("BOOK", i);
    book.orderNumber = numbered("BK-", i);
    book.title = "Book " + std::to_string(i) + " of the sample medium";
    if (options.levelledNames && i > firstNewer) {
      const int older = i - firstNewer;
      book.name = levelled("BOOK", older, 'B');
      book.title = "Book " + std::to_string(older) + " of the sample medium, level B";
    } else if (options.levelledNames) {
      book.name = levelled("BOOK", i, 'A');
    }
    // Only the file on disk takes the chosen spelling; book.name stays upper case, and shelf texts
    // use that.
    book.file = booksDir / spelt(book.name + ".BOO", options.nameCase, i);
    book.size = options.bookSize;
    writeFile(book.file, content(book.name, book.size));
    medium.books.push_back(book);
  }

  for (int s = 1; s <= options.shelves; ++s) {
    MediumShelf shelf;
    shelf.name = options.levelledNames ? levelled(options.shelfPrefix.c_str(), s, 'A')
                                       : numbered(options.shelfPrefix.c_str(), s);
    shelf.title = "Shelf " + std::to_string(s);
    shelf.file = shelvesDir / spelt(shelf.name + ".BKS", options.nameCase, s);
    // With s + 1 a Mixed medium spells a shelf and its index in opposite cases: shelf 1 is lower
    // case, its index upper.
    shelf.indexFile = shelvesDir / spelt(shelf.name + ".BKI", options.nameCase, s + 1);
    shelf.indexSize = options.indexSize;
    medium.shelves.push_back(shelf);
  }
  // Without shelves the modulo below would divide by zero; the books are then on no shelf.
  if (!medium.shelves.empty()) {
    const int shelfCount = static_cast<int>(medium.shelves.size());
    // Books are dealt round the shelves in turn: with 12 books and 4 shelves, the first gets
    // positions 0, 4 and 8.
    for (int b = 0; b < options.books; ++b) medium.shelves[static_cast<std::size_t>(b % shelfCount)].books.push_back(b);
    // A shared book is listed again by the next shelf.
    for (int b = 0; b < std::min(options.sharedBooks, options.books); ++b)
      medium.shelves[static_cast<std::size_t>((b + 1) % shelfCount)].books.push_back(b);
  }
  for (MediumShelf &shelf : medium.shelves) {
    const std::string text = shelfText(medium, shelf);
    writeFile(shelf.file, text);
    // The size is known only once the text exists, and it equals the file's size because the file
    // is written in binary mode.
    shelf.size = text.size();
    writeFile(shelf.indexFile, content(shelf.name + " index", shelf.indexSize));
  }
  return medium;
}

namespace {

// Megabytes with two decimals; "0.01" for anything below 10000 bytes.
std::string sizeText(std::uint64_t bytes)
{
  // Without this, sizes under 5243 bytes would round to 0.00.
  if (bytes < 10000) return "0.01";
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.2f", static_cast<double>(bytes) / 1048576.0);
  return buffer;
}

// The path from the medium's root in upper case with backslashes, whatever the spelling on disk:
// books/book0001.boo gives \BOOKS\BOOK0001.BOO.
std::string mediumPath(const Medium &medium, const std::filesystem::path &file)
{
  std::string path;
  for (const auto &part : std::filesystem::relative(file, medium.root)) {
    path += "\\";
    for (char c : part.string()) path += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return path;
}

}  // namespace

// Gives BOOK001A to BOOK011A and BOOK001B. The first book is on shelves 1 and 2, the second on
// shelves 2 and 3.
MediumOptions sampleMediumOptions()
{
  MediumOptions options;
  options.shelves = 4;
  options.books = 12;
  options.sharedBooks = 2;
  // Names as the descriptor gives them, so that a web server serving the
  // directory finds every file by the descriptor's path.
  options.nameCase = NameCase::Upper;
  options.levelledNames = true;
  options.newerLevels = 1;
  return options;
}

std::string descriptorText(const Medium &medium, int products, SharedShelf shared)
{
  // The product loop steps by this number and divides by it, so it must not be zero.
  if (products < 1) products = 1;
  std::string text;
  auto line = [&text](const std::string &l) { text += l + "\r\n"; };
  const int books = static_cast<int>(medium.books.size());
  const int shelves = static_cast<int>(medium.shelves.size());
  // Element numbers: the books first, then each shelf's index and shelf.
  auto indexNumber = [&](int s) { return books + 2 * s + 1; };
  // With 12 books the first shelf's index is element 13 and the shelf itself 14; the fourth has 19
  // and 20.
  auto shelfNumber = [&](int s) { return books + 2 * s + 2; };
  line("PACKAGE");
  line("PKG_NAME=\"Sample softcopy\"");
  line("PKG_NUM=\"SK2T-0001\"");
  line("PKG_TIMESTAMP=\"December 2026\"");
  line("PKG_NUM_FILES=" + std::to_string(medium.fileCount()));
  line("PKG_NUM_PRODUCTS=" + std::to_string(products));
  line("PKG_NUM_GROUPS=" + std::to_string(shelves));
  line("PKG_NUM_OF_VOLS=1");
  line("PKG_VOLID01=SAMPLE");
  line("PKG_VOL01_NUM_OF_ELMS=" + std::to_string(medium.fileCount()));
  line("PKG_TRV_DESC_VERSION=1");
  auto element = [&](const std::string &type, const std::string &number, const std::string &title,
                     const std::filesystem::path &file, std::uint64_t size, int fileNumber, const std::string &status) {
    line("ELEMENT");
    line("ELM_TYPE=" + type);
    line("ELM_NUM=" + number);
    line("ELM_NAME=\"" + title + "\"");
    line("ELM_LANG=ENU");
    line("ELM_TIMESTAMP=20261201");
    line("ELM_LOCKED=N");
    std::string leaf = file.filename().string();
    for (char &c : leaf) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    line("ELM_ZELOSDOS_NAME=\"" + leaf + "\"");
    line("ELM_DIRECT_NAME=\"" + mediumPath(medium, file) + "\"");
    line("ELM_SIZE=" + sizeText(size));
    line("ELM_FILENUM=" + std::to_string(fileNumber));
    line("ELM_CHG_STAT=" + status);
    line("ELM_DISPLACED_FILE=NA");
  };
  // Adds lines to the element written last, so it must directly follow its element() call.
  auto upload = [&](const std::string &fm, const std::string &lrecl, const std::string &type) {
    line("ELM_UPL_FM=" + fm);
    line("ELM_UPL_LRECL=" + lrecl);
    line("ELM_UPL_TYPE=" + type);
  };
  for (int b = 0; b < books; ++b) {
    const MediumBook &book = medium.books[static_cast<std::size_t>(b)];
    element("BOOK", book.orderNumber, book.title, book.file, book.size, b + 1, b % 2 ? "C" : "U");
    upload("F", "4096", "B");
  }
  std::vector<std::uint64_t> shelfSizes;
  for (int s = 0; s < shelves; ++s) {
    const MediumShelf &shelf = medium.shelves[static_cast<std::size_t>(s)];
    element("BKINDEX", "N/A", shelf.title + " Bookindex", shelf.indexFile, shelf.indexSize, indexNumber(s), "U");
    upload("F", "4096", "B");
    std::uint64_t total = shelf.size + shelf.indexSize;
    // The shelf's own index leads the list, then its books by element number: positions 0, 4 and 8
    // after index 13 give 13,1,5,9.
    std::string assoc = std::to_string(indexNumber(s));
    for (int b : shelf.books) {
      assoc += "," + std::to_string(b + 1);
      // A shared book counts in full on each shelf that lists it.
      total += medium.books[static_cast<std::size_t>(b)].size;
    }
    shelfSizes.push_back(total);
    element("BKSHELF", "N/A", shelf.title, shelf.file, shelf.size, shelfNumber(s), "U");
    line("ELM_BKS_NUM_ASSOC=" + assoc);
    line("ELM_BKS_LOCKED=N");
    line("ELM_BKS_CHG_STAT=U");
    line("ELM_BKS_SIZE=" + sizeText(total));
    // The two extra files are the shelf and its index.
    line("ELM_BKS_FILES=" + std::to_string(shelf.books.size() + 2));
    upload("V", "255", "A");
  }
  for (int p = 0; p < products; ++p) {
    std::vector<int> own;
    // Four shelves among three products: the first product owns shelves 1 and 4, the others one
    // each. A product beyond the number of shelves owns none.
    for (int s = p; s < shelves; s += products) own.push_back(s);
    // The last shelf's second product: the first, or the second when the
    // first owns it already.
    const int lastOwner = (shelves - 1) % products;
    // In that example the first product owns the last shelf already, so the second gets it too.
    // With two products the second owns it, and the first gets it as well.
    if (shared == SharedShelf::Yes && products > 1 && shelves > 1 && p == (lastOwner == 0 ? 1 : 0))
      own.push_back(shelves - 1);
    std::string assoc;
    std::uint64_t total = 0;
    for (int s : own) {
      assoc += (assoc.empty() ? "" : ",") + std::to_string(shelfNumber(s));
      total += shelfSizes[static_cast<std::size_t>(s)];
    }
    line("PRODUCT");
    line("PRD_NUM=5697-" + std::to_string(100 + p));
    line("PRD_NAME=\"Sample product " + std::to_string(p + 1) + "\"");
    line("PRD_VERRELMOD=1." + std::to_string(p) + ".0");
    line("PRD_CHG_STAT=U");
    line("PRD_LOCKED=N");
    line("PRD_SIZE=" + sizeText(total));
    line("PRD_SHELVES=" + std::to_string(own.size()));
    // A product without shelves still needs a value here, so it gets 0.
    line("PRD_NUM_ASSOC=" + (assoc.empty() ? std::string("0") : assoc));
  }
  return text;
}

// Replaces any descriptor already in the medium's root, so a test can write it again with other
// products. Its file name is lower case in each spelling of the medium.
void writeDescriptor(const Medium &medium, int products, SharedShelf shared)
{
  std::ofstream out(medium.root / "kvtvask.des", std::ios::binary | std::ios::trunc);
  out << descriptorText(medium, products, shared);
  if (!out) throw std::runtime_error("cannot write " + (medium.root / "kvtvask.des").string());
}

}  // namespace kvt::testtools
