/*
 * Brings text typed on the set-up pages into fixed forms, and maps a stored block size to a list
 * item. The functions share no state: the list functions split their text with splitLines, pass
 * each remaining line through a single-value form and join the results with CR LF.
 */
#include "librarian/setupnormalforms.h"

#include <string>

namespace kvt::librarian {

std::vector<IString> splitLines(const IString &text)
{
  const std::string &s = text.str();
  std::vector<IString> lines;
  size_t start = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\r' && s[i] != '\n') continue;
    lines.emplace_back(s.substr(start, i - start));
    // Skips the LF of a CR LF pair, so that "a\r\nb" gives "a" and "b" without an empty line
    // between them.
    if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < s.size()) lines.emplace_back(s.substr(start));
  return lines;
}

IString hfsDirectory(const IString &text)
{
  const std::string &s = text.str();
  const size_t first = s.find_first_not_of('/');
  // Empty text ends here too, as the root. Otherwise "//a/b//" has first 2 and last 4, which gives
  // "/a/b".
  if (first == std::string::npos) return "/";
  const size_t last = s.find_last_not_of('/');
  return IString("/" + s.substr(first, last - first + 1));
}

IString localDirectory(const IString &text)
{
  const std::string &s = text.str();
  // Must come before the search, which finds nothing in empty text either and would turn it into
  // "/".
  if (s.empty()) return text;
  const size_t last = s.find_last_not_of("/\\");
  if (last == std::string::npos) return "/";
  return IString(s.substr(0, last + 1));
}

IString directoryList(const IString &text, IString (*form)(const IString &))
{
  std::string list;
  for (const IString &line : splitLines(text)) {
    if (line.isEmpty()) continue;
    list += form(line).str();
    list += "\r\n";
  }
  return IString(list);
}

IString quoteQualifier(const IString &qualifier)
{
  std::string s = qualifier.str();
  size_t begin = 0;
  while (begin < s.size() && s[begin] == '\'') ++begin;
  // Only apostrophes go from the front, while the loop below takes dots as well: "'USER.A.'"
  // becomes "USER.A" before it is quoted again.
  s.erase(0, begin);
  while (!s.empty() && (s.back() == '\'' || s.back() == '.')) s.pop_back();
  if (s.empty()) return IString();
  return IString("'" + s + "'");
}

IString quoteQualifiers(const IString &text)
{
  std::string list;
  for (const IString &line : splitLines(text)) {
    if (line.isEmpty()) continue;
    list += quoteQualifier(line).str();
    list += "\r\n";
  }
  return IString(list);
}

// Blanks go first, since an outer blank would stop quoteQualifier from reaching the apostrophes.
IString quoteQualifierField(const IString &text) { return quoteQualifier(IString::stripBlanks(text)); }

IString commandList(const IString &text)
{
  std::string list;
  for (const IString &line : splitLines(text)) {
    const IString command = IString::stripBlanks(line);
    // Tested after stripping, so a line of blanks is dropped here, unlike in directoryList.
    if (command.isEmpty()) continue;
    list += command.str();
    list += "\r\n";
  }
  return IString(list);
}

IString bklShelfName(const IString &text)
{
  std::string name = IString::stripBlanks(text).str();
  if (name.empty()) return IString();
  const size_t dot = name.find('.');
  // "my.list" becomes "my.BKLSHELF"; this path returns before the upper-casing.
  if (dot != std::string::npos) return IString(name.substr(0, dot) + ".BKLSHELF");
  for (char &c : name)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return IString(name == "BKLSHELF" ? name : name + ".BKLSHELF");
}

std::vector<IString> blockSizeItems(int fileType)
{
  if (fileType == 2) return {"8000 (Any disk)", "8200 (Any disk)"};
  return {"24576 (Half-track disk)", "20480 (Third-track disk)", "16384 (Quarter-track disk)",
          "12288 (Fifth-track disk)", "8192 (Sixth-track disk)", "4096 (Other)"};
}

// An index into blockSizeItems, so it must follow any change in the order there.
unsigned long blockSizeDefault(int fileType) { return fileType == 2 ? 1 : 0; }

unsigned long blockSizeItemFor(int fileType, const IString &stored)
{
  // An empty string is found in every item, so without this test file type 2 would get item 0
  // instead of its default 1.
  if (IString::stripBlanks(stored).isEmpty()) return blockSizeDefault(fileType);
  const std::vector<IString> items = blockSizeItems(fileType);
  for (unsigned long i = 0; i < items.size(); ++i)
    if (items[i].str().find(stored.str()) != std::string::npos) return i;
  return blockSizeDefault(fileType);
}

} // namespace kvt::librarian
