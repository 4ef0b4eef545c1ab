/*
 * Rewrites the text of a shelf file in memory, with no file access of its own. Both rewrites pass
 * a small edit function to one shared line walker, so an edit returns a single line without its
 * line end. Keys match only at the start of a line and in exact letter case.
 */
#include "maintenance/shelfrewrite.h"

#include <algorithm>
#include <cctype>
#include <functional>

namespace kvt::maintenance {

namespace {

std::string upper(std::string text)
{
  // The unsigned char parameter matters: std::toupper is undefined for most negative values, which
  // a plain char above 0x7F can have.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
  return text;
}

bool startsWith(const std::string &line, const char *key) { return line.rfind(key, 0) == 0; }

// Calls edit on each stripped, non-empty line; joins the results.
std::string eachLine(const std::string &text, const std::function<std::string(const std::string &)> &edit)
{
  std::string out;
  std::size_t start = 0;
  // With <=, the last line is handled even when no line feed follows it; end is then text.size(),
  // and start = end + 1 ends the loop.
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    const std::size_t first = line.find_first_not_of(" \r");
    if (first != std::string::npos) {
      line = line.substr(first, line.find_last_not_of(" \r") - first + 1);
      out += edit(line);
      out += "\r\n";
    }
    start = end + 1;
  }
  return out;
}

}  // namespace

std::string cleanTitle(const std::string &title)
{
  std::string out;
  for (unsigned char c : title)
    if (c >= 0x20 && c != 0x7F) out += static_cast<char>(c);
  return out;
}

std::string rewriteTitle(const std::string &text, const std::string &title)
{
  const std::string line = "BKSTITLE=" + cleanTitle(title);
  return eachLine(text, [&](const std::string &l) { return startsWith(l, "BKSTITLE=") ? line : l; });
}

std::string rewriteExclusion(const std::string &text, const std::string &fileName, bool isIndex)
{
  const std::string wanted = upper(fileName);
  // Kept between lines: true from the matching BKNAME= line until the next BKNAME= line, so the
  // fields of other books keep their values.
  bool book = false;
  return eachLine(text, [&](const std::string &l) -> std::string {
    if (startsWith(l, "BKNAME=")) {
      book = upper(l.substr(7)) == wanted;
      return l;
    }
    if (book && startsWith(l, "BKMDSN=")) return "BKMDSN=";
    if (book && startsWith(l, "BKFLAG=")) return "BKFLAG=X";
    if (isIndex && startsWith(l, "BKSINDEX=")) return "BKSINDEX=";
    if (isIndex && startsWith(l, "BKIDATETIME=")) return "BKIDATETIME=";
    return l;
  });
}

}  // namespace kvt::maintenance
