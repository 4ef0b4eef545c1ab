// kvtmkmedium: writes a sample softcopy medium.
//
//   kvtmkmedium <dir> [--shelves M] [--books N] [--shared S]
//               [--book-size BYTES] [--index-size BYTES]
//               [--case upper|lower|mixed] [--no-vask] [--descriptor PRODUCTS]
//   kvtmkmedium <dir> --sample
//
// --descriptor also writes the medium's descriptor file kvtvask.des with
// that many products. --sample writes the sample medium of tools/run.sh
// with its descriptor (kvt::testtools::sampleMediumOptions).

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "tools/kvtmedium.h"

namespace {

// Turns a command line into MediumOptions, has makeMedium write the medium and, when a product
// count above 0 is given, has writeDescriptor add the descriptor. main reads the options as pairs
// of name and value, number() checks the numeric values, and usage() is the way out for a refused
// argument, before anything is written. The exit code is 2 for a refused command line, 1 for an
// exception while writing and 0 otherwise.
int usage()
{
  std::fprintf(stderr,
               "usage: kvtmkmedium <dir> [--shelves M] [--books N] [--shared S] [--book-size BYTES]\n"
               "                   [--index-size BYTES] [--case upper|lower|mixed] [--no-vask]\n"
               "                   [--descriptor PRODUCTS]\n"
               "       kvtmkmedium <dir> --sample\n");
  return 2;
}

// Accepts text that is a number to its last character: "12x" stops end at the x, "" leaves end at
// text, and "-1" fails the range test, so all three are refused. out is written even then.
bool number(const char *text, long long &out)
{
  char *end = nullptr;
  out = std::strtoll(text, &end, 10);
  return end != text && *end == '\0' && out >= 0;
}

}  // namespace

int main(int argc, char **argv)
{
  if (argc < 2 || argv[1][0] == '-') return usage();
  kvt::testtools::MediumOptions options;
  int products = 0;
  auto shared = kvt::testtools::SharedShelf::Yes;
  if (argc == 3 && std::strcmp(argv[2], "--sample") == 0) {
    options = kvt::testtools::sampleMediumOptions();
    products = kvt::testtools::sampleProducts;
    shared = kvt::testtools::SharedShelf::No;
    // Hides --sample from the loop below, which would take it for an option whose value is
    // missing.
    argc = 2;
  }
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--no-vask") {
      options.vaskDirectory = false;
      continue;
    }
    // Any other option takes a value, so a name at the end of the line is refused before argv is
    // read past it.
    if (i + 1 >= argc) return usage();
    const char *value = argv[++i];
    long long n = 0;
    // Tested before number(), because this value is a word. The branches after number() can rely
    // on n being parsed and not negative.
    if (arg == "--case") {
      if (std::strcmp(value, "upper") == 0) options.nameCase = kvt::testtools::NameCase::Upper;
      else if (std::strcmp(value, "lower") == 0) options.nameCase = kvt::testtools::NameCase::Lower;
      else if (std::strcmp(value, "mixed") == 0) options.nameCase = kvt::testtools::NameCase::Mixed;
      else return usage();
    } else if (!number(value, n)) {
      return usage();
    } else if (arg == "--shelves") {
      options.shelves = static_cast<int>(n);
    } else if (arg == "--books") {
      options.books = static_cast<int>(n);
    } else if (arg == "--shared") {
      options.sharedBooks = static_cast<int>(n);
    } else if (arg == "--book-size") {
      options.bookSize = static_cast<std::uint64_t>(n);
    } else if (arg == "--descriptor") {
      products = static_cast<int>(n);
    } else if (arg == "--index-size") {
      options.indexSize = static_cast<std::uint64_t>(n);
    } else {
      return usage();
    }
  }
  try {
    const auto medium = kvt::testtools::makeMedium(argv[1], options);
    if (products > 0) kvt::testtools::writeDescriptor(medium, products, shared);
    std::printf("%s: %zu shelves, %zu books, %d files\n", argv[1], medium.shelves.size(), medium.books.size(),
                medium.fileCount());
  } catch (const std::exception &e) {
    std::fprintf(stderr, "kvtmkmedium: %s\n", e.what());
    return 1;
  }
  return 0;
}
