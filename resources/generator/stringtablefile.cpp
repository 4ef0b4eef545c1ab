#include "resources/generator/stringtablefile.h"

#include "resources/stringtable.h"

#include <algorithm>
#include <charconv>
#include <istream>
#include <map>
#include <ostream>

namespace kvt::strgen {

namespace {

bool isControl(unsigned char c)
{
  return c < 0x20 || c == 0x7f;
}

// Turns the escaped text of one entry into its bytes.
bool unescape(std::string_view escaped, std::string &text, std::string &reason)
{
  text.clear();
  for (std::size_t i = 0; i < escaped.size(); ++i) {
    const char c = escaped[i];
    if (isControl(static_cast<unsigned char>(c))) {
      reason = "raw control character " + std::to_string(static_cast<unsigned char>(c)) +
               " in the text; write it as an escape";
      return false;
    }
    if (c != '\\') {
      text += c;
      continue;
    }
    if (++i == escaped.size()) {
      reason = "backslash at the end of the text; write \\\\ for a backslash";
      return false;
    }
    switch (escaped[i]) {
    case 'n': text += '\n'; break;
    case 'r': text += '\r'; break;
    case 't': text += '\t'; break;
    case '\\': text += '\\'; break;
    default:
      reason = std::string("unknown escape \\") + escaped[i];
      return false;
    }
  }
  return true;
}

// Parses "<number><TAB><text>".
bool parseEntry(std::string_view line, Entry &entry, std::string &reason)
{
  const std::size_t tab = line.find('\t');
  if (tab == std::string_view::npos) {
    reason = "no TAB between number and text";
    return false;
  }
  const std::string_view number = line.substr(0, tab);
  if (number.empty() || !std::all_of(number.begin(), number.end(),
                                     [](char c) { return c >= '0' && c <= '9'; })) {
    reason = "the number before the TAB is not a decimal number";
    return false;
  }
  const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), entry.id);
  if (ec != std::errc() || end != number.data() + number.size()) {
    reason = "the number is too large";
    return false;
  }
  if (entry.id == versionTextId) {
    reason = "text 10000 is the program's version and comes from its VERSION";
    return false;
  }
  return unescape(line.substr(tab + 1), entry.text, reason);
}

} // namespace

bool readStringTable(std::istream &in, std::vector<Entry> &entries, std::string &error)
{
  std::map<unsigned long, std::pair<std::size_t, std::string>> byId; // id -> line, text
  std::string line;
  std::size_t lineNumber = 0;
  while (std::getline(in, line)) {
    ++lineNumber;
    if (line.empty() || line.front() == '#')
      continue;
    Entry entry;
    std::string reason;
    if (!parseEntry(line, entry, reason)) {
      error = "line " + std::to_string(lineNumber) + ": " + reason;
      return false;
    }
    const auto [it, added] = byId.try_emplace(entry.id, lineNumber, std::move(entry.text));
    if (!added) {
      error = "line " + std::to_string(lineNumber) + ": text " + std::to_string(entry.id) +
              " already given on line " + std::to_string(it->second.first);
      return false;
    }
  }
  if (in.bad()) {
    error = "line " + std::to_string(lineNumber + 1) + ": read error";
    return false;
  }
  entries.clear();
  entries.reserve(byId.size());
  for (auto &[id, lineAndText] : byId)
    entries.push_back({id, std::move(lineAndText.second)});
  return true;
}

std::string cppLiteral(std::string_view text)
{
  static const char octal[] = "01234567";
  std::string literal = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\' || c == '?') {
      // '?' too, so that no pair of characters can be read as a trigraph.
      literal += '\\';
      literal += c;
    } else if (byte >= 0x20 && byte < 0x7f) {
      literal += c;
    } else {
      // Always three octal digits: a following digit cannot extend the escape.
      literal += '\\';
      literal += octal[(byte >> 6) & 7];
      literal += octal[(byte >> 3) & 7];
      literal += octal[byte & 7];
    }
  }
  literal += '"';
  return literal;
}

void writeStringTableSource(std::ostream &out, const std::vector<Entry> &entries,
                            std::string_view version)
{
  out << "// Generated from resources/strings.txt by kvt_stringtablegen; do not edit.\n"
         "#include \"resources/stringtable.h\"\n"
         "\n"
         "namespace {\n"
         "\n";
  if (entries.empty()) {
    out << "constexpr kvt::ResourceTextTable table{nullptr, 0, " << cppLiteral(version)
        << "};\n";
  } else {
    out << "constexpr kvt::ResourceText entries[] = {\n";
    for (const Entry &entry : entries)
      out << "  {" << entry.id << "UL, " << cppLiteral(entry.text) << "},\n";
    out << "};\n"
           "\n"
           "constexpr kvt::ResourceTextTable table{entries, sizeof entries / sizeof entries[0], "
        << cppLiteral(version) << "};\n";
  }
  out << "\n"
         "struct Registration {\n"
         "  Registration() { kvt::registerStringTable(table); }\n"
         "};\n"
         "\n"
         "const Registration registration;\n"
         "\n"
         "} // namespace\n";
}

} // namespace kvt::strgen
