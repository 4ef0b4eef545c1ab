#pragma once

// A generator of sample media: the BOOKS, SHELVES and VASK/VASKW directories
// of a softcopy CD, with shelf files (BKS), their indexes (BKI) and books
// (BOO) of chosen sizes. Standard library only, so any test, benchmark or
// tool can use it.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace kvt::testtools {

// How the names of the files are spelt on the medium; the shelves always
// name their files in upper case.
enum class NameCase {
  Upper,  // BOOKS/BOOK0001.BOO
  Lower,  // books/book0001.boo
  Mixed,  // directories upper case, every second file's name lower case
};

struct MediumOptions {
  int shelves = 2;
  // Books in all; they are dealt to the shelves in turn.
  int books = 4;
  // Books that a second shelf (the next one) lists as well.
  int sharedBooks = 1;
  std::uint64_t bookSize = 4096;
  std::uint64_t indexSize = 2048;
  NameCase nameCase = NameCase::Mixed;
  // Shelf names are this and a four-digit number ("SHLF" keeps them to the
  // eight characters of a data-set qualifier).
  std::string shelfPrefix = "SHELF";
  // Also creates the VASK/VASKW directory (empty).
  bool vaskDirectory = true;
  // Names as a real medium gives them: each book and shelf a stub of its
  // own and the level "A" as the last character ("BOOK001A"), so that no
  // name reads as a newer level of another. Otherwise the names are
  // numbered ("BOOK0001"), and the last digit counts as a level.
  bool levelledNames = false;
  // With levelledNames: the last books are the next level ("B") of the
  // first ones (the last book of 12 with 1: "BOOK001B" replaces "BOOK001A").
  int newerLevels = 0;
};

// The sample medium that tools/run.sh makes and the guide describes: four
// shelves, twelve books (book 12 the newer level of book 1; books 1 and 2
// in two shelves each), names in upper case; its descriptor gives
// sampleProducts products that share no shelf.
MediumOptions sampleMediumOptions();
constexpr int sampleProducts = 3;

struct MediumBook {
  std::string name;         // file name as the shelf gives it, without ".BOO"
  std::string orderNumber;
  std::string title;
  std::filesystem::path file;
  std::uint64_t size = 0;
};

struct MediumShelf {
  std::string name;         // without ".BKS"
  std::string title;
  std::filesystem::path file;
  std::filesystem::path indexFile;
  std::uint64_t size = 0;
  std::uint64_t indexSize = 0;
  std::vector<int> books;   // indexes into Medium::books, in the shelf's order
};

struct Medium {
  std::filesystem::path root;
  std::vector<MediumShelf> shelves;
  std::vector<MediumBook> books;
  // Shelves, indexes and books: the elements a descriptor lists.
  int fileCount() const { return static_cast<int>(shelves.size() * 2 + books.size()); }
};

// Writes the medium under root (created when missing). Throws
// std::runtime_error when a file cannot be written.
Medium makeMedium(const std::filesystem::path &root, const MediumOptions &options);

// The text of a shelf file for a shelf of the medium (CR LF line ends).
std::string shelfText(const Medium &medium, const MediumShelf &shelf);
// The medium's own descriptor file "kvtvask.des" (CR LF line ends) with
// products: the shelves are dealt to the products in turn, and with two
// products or more and SharedShelf::Yes the last shelf belongs to a second
// product as well (the first, or the second when the first owns it). Every
// second book is marked new ("C").
enum class SharedShelf { No, Yes };
std::string descriptorText(const Medium &medium, int products, SharedShelf shared = SharedShelf::Yes);
// Writes descriptorText into the medium's root.
void writeDescriptor(const Medium &medium, int products, SharedShelf shared = SharedShelf::Yes);

}  // namespace kvt::testtools
