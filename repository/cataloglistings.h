#pragma once

// Pure readers of what a catalogue build finds in a repository: the lines of
// a repository's directory lists, a data-set host's listing of one
// qualifier, a UNIX long listing of one HFS directory, and the name of one
// file of a PC directory. Each turns what it reads into the texts of a
// catalogue record; the build makes and links the records.

#include <optional>
#include <string_view>
#include <vector>

#include "platform/base/idate.h"
#include "platform/base/istring.h"

namespace kvt::catalog {

// One file that a listing names, with the values of its catalogue record.
struct ListedFile {
  IString fileName;
  IString pcFileType;
  IString hostFileType;
  IString nameInRepository;
  IString key;                   // upper case, of the kind the build keys by
  IDate installDate{0ul};        // day 0: none
  bool isShelf = false;          // the build makes a shelf record for it
};

// How a repository's lists of directories (or qualifiers) are split.
enum class DirectoryLineKind { Path, Qualifier };

// The lines to scan, in order: the softcopy lines, then the shelves lines,
// each split at LF with white space (a CR of a CR LF end included) stripped
// at both ends; qualifiers are upper-cased. Empty lines and lines already
// taken are left out.
std::vector<IString> scanLines(const IString &softcopyDirectories, const IString &shelvesDirectories,
                               DirectoryLineKind kind);

// A date word of a listing: eight digits, year, month and day, after "/",
// "-" and "." are removed ("2024/05/01", "20240501"). Day 0 for anything
// that is not a valid date in that form.
IDate listingDate(std::string_view word);

// The data-set listing ("LIST *.*") of one qualifier line. The first line is
// a heading; whether names are fully qualified in apostrophes is told by the
// first data line. Only lines ended by LF are read. Keys are the upper-case
// nameInRepository; a ten-word line gives an install date from its third
// word.
std::vector<ListedFile> parseDataSetListing(std::string_view listing, const IString &qualifierLine);

// The UNIX long listing of one HFS directory. Only lines ended by a line end
// and beginning with "-" (plain files) are read; the name runs from the
// ninth word to the end of the line. Keys are the upper-case name and PC
// type ("ABC.BOO").
std::vector<ListedFile> parseHfsListing(std::string_view listing, const IString &directoryLine);

// True for the name of a PC softcopy file: longer than two characters, with
// the type BKS, BKI, BOO or PDF (any case) after its last ".".
bool isPcSoftcopyName(std::string_view name);
// True for the name of a PC shelf file: a softcopy name of the type BKS.
bool isPcShelfName(std::string_view name);

// One name found in a PC directory, when it is a softcopy file (type BKS,
// BKI, BOO or PDF in any case). The name is taken whole; name and type split
// at the last ".". nameInRepository joins the directory text and the name
// with "/".
std::optional<ListedFile> pcListedFile(std::string_view name, const IString &directoryText);

// directory + "/" + name, without doubling a "/" that ends directory.
IString joinRepositoryPath(const IString &directory, std::string_view name);

}  // namespace kvt::catalog
