// The forms into which the set-up pages bring typed values.
#include <gtest/gtest.h>

#include "librarian/setupnormalforms.h"

using namespace kvt::librarian;

namespace {

// Feeds typed text to the functions that normalise directories, qualifiers, commands, shelf list
// names and block sizes, and compares the results. The cases are tables of a name, an input and
// the expected output, and the name is printed when a row fails. Functions with one text parameter
// share a helper; those that need a further argument are looped over in their own test.
struct Case {
  const char *name;
  const char *in;
  const char *out;
};

// Takes a plain function pointer, so it fits functions from one IString to another. A failing row
// does not stop the rows after it.
void expectForm(IString (*form)(const IString &), std::initializer_list<Case> cases)
{
  for (const Case &c : cases) EXPECT_EQ(form(c.in).str(), c.out) << c.name;
}

} // namespace

TEST(SetupNormalForms, HostDirectoriesHaveOneLeadingSlashAndNoTrailingOne)
{
  // Blanks count as part of the name: " /u " does not begin with a slash, so one is put in front,
  // and its last character is a blank, so nothing is cut there.
  expectForm(hfsDirectory, {
                               {"no leading slash", "u/books", "/u/books"},
                               {"trailing slash", "/u/books/", "/u/books"},
                               {"doubled slashes at both ends", "//u/books//", "/u/books"},
                               {"slashes inside kept", "/u//books", "/u//books"},
                               {"only slashes", "///", "/"},
                               {"blanks kept", " /u ", "/ /u "},
                           });
}

TEST(SetupNormalForms, LocalDirectoriesLoseTrailingSeparatorsOnly)
{
  // Slashes and backslashes are both cut from the end, in any mixture, but a lone "/" is left. The
  // leading backslashes of a network name stay because the start is not touched.
  expectForm(localDirectory, {
                                 {"none", "/srv/books", "/srv/books"},
                                 {"one slash", "/srv/books/", "/srv/books"},
                                 {"two backslashes", "/srv/books\\\\", "/srv/books"},
                                 {"mixed", "/srv/books/\\/", "/srv/books"},
                                 {"root stays", "/", "/"},
                                 {"network name keeps its backslashes", "\\\\server\\share\\", "\\\\server\\share"},
                                 {"empty", "", ""},
                             });
}

TEST(SetupNormalForms, ListsEndEveryLineAndDropEmptyOnes)
{
  // CR LF counts as one line end, and so does a lone CR or LF. A last line without an end gets
  // one, while text made of line ends alone gives an empty result.
  const Case cases[] = {
      {"CR LF, empty lines", "/a/\r\n\r\n/b\r\n", "/a\r\n/b\r\n"},
      {"last line without line end", "/a\r\n/b", "/a\r\n/b\r\n"},
      {"lone LF and lone CR end lines too", "/a\n/b\r/c", "/a\r\n/b\r\n/c\r\n"},
      {"only line ends", "\r\n\n\r", ""},
      {"line of blanks kept", "  \r\n/a", "  \r\n/a\r\n"},
  };
  for (const Case &c : cases) EXPECT_EQ(directoryList(c.in, localDirectory).str(), c.out) << c.name;
  // The second argument is the form applied to each line: "u" becomes "/u" and "//v//" becomes
  // "/v".
  EXPECT_EQ(directoryList("u\r\n//v//", hfsDirectory).str(), "/u\r\n/v\r\n");
}

TEST(SetupNormalForms, QualifiersAreQuotedOnce)
{
  // Dots and quotes at the end are stripped as one run, so "USER1.'.'.." comes down to USER1
  // before the quotes go on. When nothing is left, the result is empty rather than a pair of
  // quotes.
  expectForm(quoteQualifierField, {
                                      {"plain", "USER1", "'USER1'"},
                                      {"quoted with trailing dot inside", "'USER1.BOOKS.'", "'USER1.BOOKS'"},
                                      {"dot after the closing quote", "'USER1.BOOKS'.", "'USER1.BOOKS'"},
                                      {"dots and quotes mixed at the end", "USER1.'.'..", "'USER1'"},
                                      {"already quoted", "'SOFTCOPY.QVX'", "'SOFTCOPY.QVX'"},
                                      {"blanks around", "  USER1  ", "'USER1'"},
                                      {"only blanks", "   ", ""},
                                      {"only quotes and dots", "''..", ""},
                                  });
  EXPECT_EQ(quoteQualifiers("USER1.BOOKS\r\n\r\n''USER2.INDEX''").str(), "'USER1.BOOKS'\r\n'USER2.INDEX'\r\n");
  EXPECT_EQ(quoteQualifiers("SOFTCOPY.BOOKS.\n'A'.").str(), "'SOFTCOPY.BOOKS'\r\n'A'\r\n");
}

TEST(SetupNormalForms, CommandsAndBookshelfListNames)
{
  // Commands lose the blanks around them, so a line of blanks disappears here, whereas a directory
  // list keeps it.
  EXPECT_EQ(commandList("  SITE A  \r\n\r\nSITE B").str(), "SITE A\r\nSITE B\r\n");
  EXPECT_EQ(commandList(" \r\n").str(), "");
  // A name without a dot is put in capitals; with a dot, the part before the first one is kept as
  // typed. For ".X" that part is empty, which leaves ".BKLSHELF".
  expectForm(bklShelfName, {
                               {"plain name", "mylib", "MYLIB.BKLSHELF"},
                               {"dotted name keeps its first part as typed", "Lib.Shelves.Old", "Lib.BKLSHELF"},
                               {"the ending alone", "bklshelf", "BKLSHELF"},
                               {"leading dot", ".X", ".BKLSHELF"},
                               {"blanks", "   ", ""},
                               {"blanks around", " mylib ", "MYLIB.BKLSHELF"},
                           });
}

TEST(SetupNormalForms, StoredBlockSizeChoosesItsItem)
{
  // An unknown or empty value falls back to item 0 for books (type 1) and item 1 for shelves (type
  // 2). The number alone finds its item, as "8192" gives 4, but a number with a foreign label does
  // not.
  const struct {
    const char *name;
    int fileType;
    const char *stored;
    unsigned long item;
  } cases[] = {
      {"book, empty", 1, "", 0},     {"book, blanks", 1, "  ", 0},     {"book, 8192", 1, "8192", 4},
      {"book, unknown", 1, "32760", 0}, {"book, 4096", 1, "4096 (Other)", 5},
      {"book, other label", 1, "8192 (Some disk)", 0},
      {"shelf, empty", 2, "", 1},    {"shelf, 8000", 2, "8000", 0},    {"shelf, unknown", 2, "32760", 1},
  };
  for (const auto &c : cases) EXPECT_EQ(blockSizeItemFor(c.fileType, c.stored), c.item) << c.name;
  EXPECT_EQ(blockSizeItems(1).size(), 6u);
  // An item is a number that may be followed by a label, so the first word is the size. The last
  // of the six book items is number 5, which the stored "4096 (Other)" chose above.
  EXPECT_EQ(blockSizeItems(1).front().word(1).str(), "24576");
  EXPECT_EQ(blockSizeItems(1).back().str(), "4096 (Other)");
  EXPECT_EQ(blockSizeItems(2).size(), 2u);
}
