/*
 * Turns the text of a directory listing into InternetDirEntry values, line by line. parseListing
 * cuts the text at line feeds and hands each piece to parseLine, which splits it at blanks and
 * lets the first character choose the DOS reader (a digit) or the UNIX reader. Both readers locate
 * fields by token but cut the name from the line itself, and give nothing when a field they need
 * does not parse.
 */
#include "platform/inet/ftplistparser.h"

#include <array>
#include <cctype>
#include <charconv>

namespace kvt {

namespace {

struct Token {
  std::size_t begin;
  std::size_t end;
};

bool isBlank(char c)
{
  return c == ' ' || c == '\t';
}

std::vector<Token> tokenize(std::string_view line)
{
  std::vector<Token> tokens;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && isBlank(line[i]))
      ++i;
    std::size_t start = i;
    while (i < line.size() && !isBlank(line[i]))
      ++i;
    if (i > start)
      tokens.push_back({start, i});
  }
  return tokens;
}

// The whole text must be a number that fits T: empty text, 12a, 1,234 and an overflowing value all
// give nothing.
template <typename T> std::optional<T> number(std::string_view text)
{
  T value{};
  if (text.empty())
    return std::nullopt;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size())
    return std::nullopt;
  return value;
}

int monthNumber(std::string_view word)
{
  static constexpr std::array<std::string_view, 12> names = {"jan", "feb", "mar", "apr", "may", "jun",
                                                             "jul", "aug", "sep", "oct", "nov", "dec"};
  if (word.size() != 3)
    return 0;
  for (std::size_t m = 0; m < names.size(); ++m) {
    bool same = true;
    for (std::size_t i = 0; i < 3; ++i)
      same = same && std::tolower(static_cast<unsigned char>(word[i])) == names[m][i];
    if (same)
      return static_cast<int>(m) + 1;
  }
  return 0;
}

// "HH:MM" into hour and minute.
bool readClock(std::string_view text, int &hour, int &minute)
{
  auto colon = text.find(':');
  if (colon == std::string_view::npos)
    return false;
  auto h = number<int>(text.substr(0, colon));
  auto m = number<int>(text.substr(colon + 1));
  if (!h || !m || *h > 23 || *m > 59)
    return false;
  hour = *h;
  minute = *m;
  return true;
}

// Skips the blanks before the name but keeps those inside it, so a name with two spaces in a row
// survives; joining tokens would lose them.
std::string_view restFrom(std::string_view line, std::size_t pos)
{
  while (pos < line.size() && isBlank(line[pos]))
    ++pos;
  return line.substr(pos);
}

// -rw-r--r--   1 owner group   1234 Jan 31 12:00 name
std::optional<InternetDirEntry> parseUnix(std::string_view line, const std::vector<Token> &tokens, int currentYear,
                                          int currentMonth)
{
  auto word = [&](std::size_t i) { return line.substr(tokens[i].begin, tokens[i].end - tokens[i].begin); };
  std::string_view mode = word(0);
  if (mode.size() < 10 || std::string_view("-dlbcpsD").find(mode[0]) == std::string_view::npos)
    return std::nullopt;
  // The size is the number before the month; owner and group may be missing.
  for (std::size_t m = 2; m + 3 < tokens.size(); ++m) {
    // A month counts only with a number before it and a day after it, so an owner called may is
    // passed over. The scan starts at 2 because the mode and the size must come first, and ends
    // where no token would be left for the name.
    int month = monthNumber(word(m));
    auto size = number<std::uint64_t>(word(m - 1));
    auto day = number<int>(word(m + 1));
    if (!month || !size || !day || *day < 1 || *day > 31)
      continue;
    InternetDirEntry entry;
    entry.month = month;
    entry.day = *day;
    std::string_view yearOrClock = word(m + 2);
    // A clock stands in for the year: if the current month is January 2024, Feb is taken as 2024
    // and Mar as 2023. readClock writes nothing when it fails, so an entry that shows a year keeps
    // 00:00.
    if (readClock(yearOrClock, entry.hour, entry.minute)) {
      entry.year = month > currentMonth + 1 ? currentYear - 1 : currentYear;
    } else if (auto year = number<int>(yearOrClock); year && yearOrClock.size() == 4) {
      entry.year = *year;
    } else {
      continue;
    }
    std::string_view name = restFrom(line, tokens[m + 2].end);
    if (mode[0] == 'l') {
      auto arrow = name.find(" -> ");
      if (arrow != std::string_view::npos)
        name = name.substr(0, arrow);
    }
    if (name.empty())
      return std::nullopt;
    entry.name = std::string(name);
    entry.isDirectory = mode[0] == 'd';
    entry.size = *size;
    return entry;
  }
  return std::nullopt;
}

// 01-31-24  03:45PM       <DIR>          name
// 01-31-2024  15:45             12345 name
std::optional<InternetDirEntry> parseDos(std::string_view line, const std::vector<Token> &tokens)
{
  auto word = [&](std::size_t i) { return line.substr(tokens[i].begin, tokens[i].end - tokens[i].begin); };
  std::string_view date = word(0);
  if (date.size() < 8 || date[2] != '-' || date[5] != '-')
    return std::nullopt;
  auto month = number<int>(date.substr(0, 2));
  auto day = number<int>(date.substr(3, 2));
  auto year = number<int>(date.substr(6));
  if (!month || !day || !year || *month < 1 || *month > 12 || *day < 1 || *day > 31)
    return std::nullopt;
  InternetDirEntry entry;
  entry.month = *month;
  entry.day = *day;
  // Two digits turn at 70: 69 is 2069 and 70 is 1970. A four-digit year is taken as written.
  entry.year = date.size() == 8 ? (*year < 70 ? 2000 + *year : 1900 + *year) : *year;

  std::string_view clock = word(1);
  std::size_t next = 2;
  std::string_view half;
  // The half of the day may be stuck to the clock (03:45PM) or be a token of its own, which moves
  // the size from token 2 to token 3.
  if (clock.size() > 2 && std::isalpha(static_cast<unsigned char>(clock.back()))) {
    half = clock.substr(clock.size() - 2);
    clock = clock.substr(0, clock.size() - 2);
  } else if (tokens.size() > 3 && (word(2) == "AM" || word(2) == "PM")) {
    half = word(2);
    next = 3;
  }
  if (!readClock(clock, entry.hour, entry.minute))
    return std::nullopt;
  // 12:10AM becomes 0:10, 03:45PM becomes 15:45 and 12:30PM stays as it is. Any other suffix,
  // lower case pm included, rejects the line.
  if (half == "PM" && entry.hour < 12)
    entry.hour += 12;
  else if (half == "AM" && entry.hour == 12)
    entry.hour = 0;
  else if (!half.empty() && half != "AM" && half != "PM")
    return std::nullopt;

  // Both a size and a name must follow: 01-31-24 03:45 PM 12345 has four tokens and next is 3, so
  // it gives nothing.
  if (next + 1 >= tokens.size())
    return std::nullopt;
  std::string_view sizeOrDir = word(next);
  if (sizeOrDir == "<DIR>") {
    entry.isDirectory = true;
  } else {
    // Commas between digits are dropped first, since number would refuse them: 12,345 reads as
    // 12345.
    std::string digits;
    for (char c : sizeOrDir)
      if (c != ',')
        digits += c;
    auto size = number<std::uint64_t>(digits);
    if (!size)
      return std::nullopt;
    entry.size = *size;
  }
  entry.name = std::string(restFrom(line, tokens[next].end));
  return entry;
}

} // namespace

std::optional<InternetDirEntry> FtpListParser::parseLine(std::string_view line, int currentYear, int currentMonth)
{
  // tokenize does not count a carriage return as a blank, so one left here would end up in the
  // name.
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
    line.remove_suffix(1);
  auto tokens = tokenize(line);
  if (tokens.size() < 4)
    return std::nullopt;
  if (std::isdigit(static_cast<unsigned char>(line[tokens[0].begin])))
    return parseDos(line, tokens);
  return parseUnix(line, tokens, currentYear, currentMonth);
}

std::vector<InternetDirEntry> FtpListParser::parseListing(std::string_view text, int currentYear, int currentMonth)
{
  std::vector<InternetDirEntry> entries;
  while (!text.empty()) {
    auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    auto entry = parseLine(line, currentYear, currentMonth);
    if (entry && entry->name != "." && entry->name != "..")
      entries.push_back(std::move(*entry));
  }
  return entries;
}

} // namespace kvt
