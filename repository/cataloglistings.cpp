/*
 * Splits directory lists into distinct lines and turns host listings or single file names into
 * ListedFile values. The two listing parsers walk LF-ended lines, pick the name out by its word
 * position, and drop entries whose upper-cased type is not in the table for that kind of
 * repository. HFS and PC names get their full path from joinRepositoryPath, while data set names
 * are put in apostrophes. Nothing is kept between calls, so the functions don't depend on any
 * order.
 */
#include "repository/cataloglistings.h"

#include <algorithm>
#include <array>
#include <string>
#include <unordered_set>

namespace kvt::catalog {

namespace {

constexpr std::string_view kWhite = " \t\r\n";

// The result is a view into text, so the caller's buffer must outlive it. Text made only of chars
// gives an empty view.
std::string_view stripped(std::string_view text, std::string_view chars = kWhite)
{
  const auto first = text.find_first_not_of(chars);
  if (first == std::string_view::npos)
    return {};
  const auto last = text.find_last_not_of(chars);
  return text.substr(first, last - first + 1);
}

// As IString::upperCase, whatever the locale: the keys made here meet
// keys made there.
std::string upper(std::string_view text)
{
  std::string result(text);
  std::transform(result.begin(), result.end(), result.begin(), IString::upperCaseOf);
  return result;
}

// Words separated by white space.
std::vector<std::string_view> wordsOf(std::string_view line)
{
  std::vector<std::string_view> words;
  std::size_t pos = 0;
  for (;;) {
    pos = line.find_first_not_of(kWhite, pos);
    if (pos == std::string_view::npos)
      return words;
    const auto end = line.find_first_of(kWhite, pos);
    words.push_back(line.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos));
    if (end == std::string_view::npos)
      return words;
    pos = end;
  }
}

// Calls take(line) for each line that an LF ends, without the LF; a text
// after the last LF is not a whole line.
template <typename Take>
void forEachEndedLine(std::string_view text, Take take)
{
  std::size_t pos = 0;
  for (;;) {
    const auto lf = text.find('\n', pos);
    if (lf == std::string_view::npos)
      return;
    take(text.substr(pos, lf - pos));
    pos = lf + 1;
  }
}

// Compares exactly, so callers must upper-case the text first.
template <std::size_t N>
bool isOneOf(std::string_view upperText, const std::array<std::string_view, N> &set)
{
  return std::find(set.begin(), set.end(), upperText) != set.end();
}

constexpr std::array<std::string_view, 7> kDataSetTypes{"BKSHELF", "BKINDEX", "BOOK", "PDF",
                                                       "BKS",     "BKI",     "BOO"};
constexpr std::array<std::string_view, 6> kHfsTypes{"BOO", "BKS", "BKI", "BOOK", "BKSHELF", "BKINDEX"};
constexpr std::array<std::string_view, 4> kPcTypes{"BKS", "BKI", "BOO", "PDF"};
constexpr std::string_view kPcShelfType = "BKS";

}  // namespace

std::vector<IString> scanLines(const IString &softcopyDirectories, const IString &shelvesDirectories,
                               DirectoryLineKind kind)
{
  std::vector<IString> lines;
  // Shared by both lists, so a shelves line that repeats a softcopy line is dropped. Paths are
  // compared with case, qualifiers after upper-casing.
  std::unordered_set<std::string> seen;
  for (const IString *list : {&softcopyDirectories, &shelvesDirectories}) {
    std::string_view text = list->str();
    std::size_t pos = 0;
    // The <= is safe because at the end of the text find gives npos, the piece is empty, and pos
    // then moves past the size and ends the loop.
    while (pos <= text.size()) {
      auto lf = text.find('\n', pos);
      if (lf == std::string_view::npos)
        lf = text.size();
      const std::string_view piece = stripped(text.substr(pos, lf - pos));
      pos = lf + 1;
      if (piece.empty())
        continue;
      std::string line = kind == DirectoryLineKind::Qualifier ? upper(piece) : std::string(piece);
      if (seen.insert(line).second)
        lines.emplace_back(std::move(line));
    }
  }
  return lines;
}

IDate listingDate(std::string_view word)
{
  std::string digits;
  for (char c : word) {
    if (c == '/' || c == '-' || c == '.')
      continue;
    // A ninth digit is refused here, which also keeps the stoi calls below within range.
    if (c < '0' || c > '9' || digits.size() == 8)
      return IDate(0ul);
    digits += c;
  }
  if (digits.size() != 8)
    return IDate(0ul);
  const int year = std::stoi(digits.substr(0, 4));
  const int month = std::stoi(digits.substr(4, 2));
  const int day = std::stoi(digits.substr(6, 2));
  // The month is checked before it is cast to the enum. "2024/05/01" arrives here as year 2024,
  // month 5, day 1.
  if (month < 1 || month > 12 || !IDate::isValid(static_cast<IDate::Month>(month), day, year))
    return IDate(0ul);
  return IDate(static_cast<IDate::Month>(month), day, year);
}

std::vector<ListedFile> parseDataSetListing(std::string_view listing, const IString &qualifierLine)
{
  std::vector<ListedFile> files;
  const auto headingEnd = listing.find('\n');
  if (headingEnd == std::string_view::npos)
    return files;
  std::string_view rest = listing.substr(headingEnd + 1);

  const auto firstEnd = rest.find('\n');
  const std::string_view firstLine = stripped(rest.substr(0, firstEnd));
  const bool fullyQualified = !firstLine.empty() && firstLine.back() == '\'';
  // Apostrophes around the qualifier are removed first, so both ABC.DEF and 'ABC.DEF' give the
  // prefix 'ABC.DEF. with an open apostrophe, which is closed once the name is appended.
  const std::string prefix = "'" + std::string(stripped(qualifierLine.str(), "'")) + ".";

  forEachEndedLine(rest, [&](std::string_view line) {
    const auto words = wordsOf(line);
    if (words.empty())
      return;
    const std::string name = upper(stripped(words.back(), "'"));
    const auto lastDot = name.rfind('.');
    // A name without a dot counts as a type by itself and leaves the file name empty.
    const std::string type = lastDot == std::string::npos ? name : name.substr(lastDot + 1);
    if (!isOneOf(type, kDataSetTypes))
      return;
    // The file name is the last-but-one qualifier.
    std::string fileName;
    // With the dot at position 0, lastDot - 1 would wrap round to npos and search the whole name.
    // For "A.B.BOOK", lastDot is 3 and before is 1, so the file name is "B".
    if (lastDot != std::string::npos && lastDot > 0) {
      const auto before = name.rfind('.', lastDot - 1);
      const auto start = before == std::string::npos ? 0 : before + 1;
      fileName = name.substr(start, lastDot - start);
    }
    ListedFile file;
    file.fileName = fileName;
    // Three letters map the long host types to PC ones: BKSHELF gives BKS, BKINDEX gives BKI and
    // BOOK gives BOO.
    file.pcFileType = type.substr(0, 3);
    file.hostFileType = type;
    file.nameInRepository = fullyQualified ? "'" + name + "'" : prefix + name + "'";
    file.key = file.nameInRepository;  // already upper case
    if (words.size() == 10)
      file.installDate = listingDate(words[2]);
    file.isShelf = type == "BKSHELF";
    files.push_back(std::move(file));
  });
  return files;
}

std::vector<ListedFile> parseHfsListing(std::string_view listing, const IString &directoryLine)
{
  std::vector<ListedFile> files;
  forEachEndedLine(listing, [&](std::string_view line) {
    // A CR left by a CR LF end would otherwise become part of the file name.
    if (!line.empty() && line.back() == '\r')
      line.remove_suffix(1);
    if (line.empty() || line.front() != '-')
      return;
    // The name starts at the ninth word; blanks inside it are kept.
    std::size_t pos = 0;
    // Each pass skips blanks and then one word, leaving pos just after the eighth. In "-rw-r--r--
    // 1 USER GRP 120 May 1 10:00 my book.boo" the name found is "my book.boo". A line with fewer
    // words is skipped.
    for (int word = 1; word <= 8; ++word) {
      pos = line.find_first_not_of(kWhite, pos);
      if (pos == std::string_view::npos)
        return;
      pos = line.find_first_of(kWhite, pos);
      if (pos == std::string_view::npos)
        return;
    }
    pos = line.find_first_not_of(kWhite, pos);
    if (pos == std::string_view::npos)
      return;
    const std::string_view name = line.substr(pos);
    const auto dot = name.rfind('.');
    const std::string_view stem = dot == std::string_view::npos ? name : name.substr(0, dot);
    const std::string_view extension =
        dot == std::string_view::npos ? std::string_view{} : stripped(name.substr(dot + 1), " ");
    const std::string type = upper(extension);
    if (!isOneOf(type, kHfsTypes))
      return;
    ListedFile file;
    file.fileName = std::string(stem);
    file.pcFileType = std::string(extension.substr(0, 3));
    file.hostFileType = std::string(extension);
    file.nameInRepository = joinRepositoryPath(directoryLine, name);
    // The key uses the shortened type, so "guide.bkshelf" is keyed as "GUIDE.BKS", while
    // nameInRepository keeps the name as listed.
    file.key = upper(std::string(stem) + "." + std::string(extension.substr(0, 3)));
    file.isShelf = type == "BKS";
    files.push_back(std::move(file));
  });
  return files;
}

bool isPcSoftcopyName(std::string_view name)
{
  const auto dot = name.rfind('.');
  return name.size() > 2 && dot != std::string_view::npos && isOneOf(upper(name.substr(dot + 1)), kPcTypes);
}

bool isPcShelfName(std::string_view name)
{
  const auto dot = name.rfind('.');
  return name.size() > 2 && dot != std::string_view::npos && upper(name.substr(dot + 1)) == kPcShelfType;
}

std::optional<ListedFile> pcListedFile(std::string_view name, const IString &directoryText)
{
  if (!isPcSoftcopyName(name))
    return std::nullopt;
  // The check above guarantees a dot, so rfind can't give npos here.
  const auto dot = name.rfind('.');
  const std::string_view extension = name.substr(dot + 1);
  const std::string type = upper(extension);
  ListedFile file;
  file.fileName = std::string(name.substr(0, dot));
  file.pcFileType = std::string(extension);
  file.hostFileType = std::string(extension);
  file.nameInRepository = joinRepositoryPath(directoryText, name);
  // The PC types accepted are three letters long, so the whole name already has the name-and-type
  // form of the HFS keys.
  file.key = upper(name);
  file.isShelf = type == kPcShelfType;
  return file;
}

IString joinRepositoryPath(const IString &directory, std::string_view name)
{
  std::string path;
  path.reserve(directory.size() + 1 + name.size());
  path += directory.str();
  // Both "/books" and "/books/" give "/books/a.boo"; an empty directory gives "/a.boo".
  if (path.empty() || path.back() != '/')
    path += '/';
  path += name;
  return IString(std::move(path));
}

}  // namespace kvt::catalog
