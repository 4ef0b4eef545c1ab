/*
 * Converts between descriptor text and the values it carries. Raw bytes pass through
 * descriptorText first, and nextToken then cuts the result piece by piece with a cursor that the
 * caller holds. For writing, sizeText and quotedValue give values a form that the tokenizer can
 * take apart again. Medium paths go both ways: mediumPath makes one from a local file, while
 * mediumFile and mediumPathNames drop the leading separators and leave the checks to the path
 * functions of the platform layer.
 */
#include "descriptor/descriptorformat.h"

#include <charconv>

#include "platform/os/paths.h"

namespace kvt::descriptor {

bool nextToken(std::string_view text, std::size_t &cursor, std::string &token)
{
  const std::size_t size = text.size();
  if (cursor >= size) return false;
  // The first quote, blank or line end decides the form of the token; with none of them left, the
  // rest of the text is the token.
  const std::size_t d = text.find_first_of("\" \n", cursor);
  if (d == std::string_view::npos) {
    token.assign(text.substr(cursor));
    cursor = size;
    return true;
  }
  // The token keeps what stands before the quote and both quotes: ELM_NAME="A B" comes out whole.
  if (text[d] == '"') {
    const std::size_t close = text.find('"', d + 1);
    const std::size_t end = close == std::string_view::npos ? size : close + 1;
    token.assign(text.substr(cursor, end - cursor));
    for (char &c : token)
      if (c == '\n') c = ' ';
    // The character after the closing quote is the line end.
    cursor = close == std::string_view::npos ? size : std::min(size, close + 2);
    return true;
  }
  // The blanks stay in the token: "AB  CD EF" gives "AB  CD" and leaves the cursor at "EF".
  if (d + 1 < size && text[d + 1] == ' ') {
    std::size_t p = d + 1;
    while (p < size && text[p] == ' ') ++p;
    std::size_t e = text.find_first_of(" \n", p);
    if (e == std::string_view::npos) e = size;
    token.assign(text.substr(cursor, e - cursor));
    cursor = e == size ? size : e + 1;
    return true;
  }
  // An empty line gives an empty token and still returns true, so an empty token does not mean the
  // end of the text.
  token.assign(text.substr(cursor, d - cursor));
  cursor = d + 1;
  return true;
}

std::string descriptorText(std::string_view bytes)
{
  const std::size_t nul = bytes.find('\0');
  if (nul != std::string_view::npos) bytes = bytes.substr(0, nul);
  std::string text;
  text.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // A CR without an LF after it is kept.
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
    text += bytes[i];
  }
  return text;
}

bool isDecimalDigits(const IString &text) { return text.isDigits(); }

std::optional<int> boundedNumber(const IString &text, int most)
{
  // Checked first because from_chars would accept a leading minus sign.
  if (!isDecimalDigits(text)) return std::nullopt;
  const std::string &digits = text.str();
  int value = 0;
  const char *end = digits.data() + digits.size();
  const auto result = std::from_chars(digits.data(), end, value);
  // A number too large for an int fails in from_chars and gives nothing. With most 99, "007" gives
  // 7 and "100" gives nothing.
  if (result.ec != std::errc() || result.ptr != end || value > most) return std::nullopt;
  return value;
}

IString sizeText(double bytes)
{
  // Keeps small and empty files from being written as "0.00"; above the limit, 1234567 bytes give
  // "1.23".
  if (bytes < 10000) return "0.01";
  // to_chars ignores LC_NUMERIC: the file always has ".".
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, bytes / 1000000.0, std::chars_format::fixed, 2);
  return IString(buffer, static_cast<std::size_t>(result.ptr - buffer));
}

IString quotedValue(const IString &text)
{
  std::string value;
  value.reserve(text.length() + 2);
  value += '"';
  for (char c : text.str()) {
    if (c == '\r' || c == '\n') continue;
    // The exchange is one-way: a reader cannot tell such an apostrophe from one that was in the
    // text.
    value += c == '"' ? '\'' : c;
  }
  value += '"';
  return value;
}

// The order matters: '"A"' becomes A, but "'A'" keeps its apostrophes.
IString unquotedName(const IString &value)
{
  IString name = value;
  name.strip('\'');
  name.strip('"');
  return name;
}

bool isSafeFileName(const IString &name) { return kvt::os::isSafeLeafName(name.str()); }

namespace {

// The medium path is rooted at the medium: its leading separators say so.
std::string_view belowMediumRoot(const IString &mediumPath)
{
  // The view points into the argument, which must outlive it.
  std::string_view relative = mediumPath.str();
  while (!relative.empty() && (relative.front() == '\\' || relative.front() == '/')) relative.remove_prefix(1);
  return relative;
}

}  // namespace

std::optional<std::filesystem::path> mediumFile(const std::filesystem::path &root, const IString &mediumPath)
{
  return kvt::os::joinRelativePath(root, belowMediumRoot(mediumPath));
}

bool mediumPathNames(const IString &mediumPath, std::vector<std::string_view> &names)
{
  return kvt::os::relativePathNames(belowMediumRoot(mediumPath), names);
}

IString mediumPath(const std::filesystem::path &file, const std::filesystem::path &root)
{
  // The comparison is on the text of the paths, so links are not followed. Root /mnt/cd and file
  // /mnt/cd/books/a.boo give "\BOOKS\A.BOO".
  const std::filesystem::path rel = file.lexically_normal().lexically_relative(root.lexically_normal());
  std::string text;
  if (rel.empty() || *rel.begin() == "..") text = file.generic_string();
  else text = "/" + rel.generic_string();
  for (char &c : text)
    if (c == '/') c = '\\';
  IString result(text);
  result.upperCase();
  result.strip();
  return result;
}

IString softcopyType(const IString &fileName)
{
  // Because the first dot counts, "A.B.BOO" has the type "B.BOO" and is no softcopy file.
  const std::size_t dot = fileName.indexOf('.');
  if (!dot) return IString();
  const IString type = IString::upperCase(fileName.subString(dot + 1));
  return type == "BKS" || type == "BKI" || type == "BOO" ? type : IString();
}

namespace {

struct EbcdicTable {
  char ascii[256];
  EbcdicTable()
  {
    // Every code starts as "?", so those not set below keep it.
    for (char &c : ascii) c = '?';
    // Fills consecutive codes from first on: the ten digits starting at 0xF0 end at 0xF9. It stops
    // at the text's closing NUL, which is why code 0x00 is set on its own.
    auto run = [this](unsigned first, const char *text) {
      for (unsigned i = 0; text[i]; ++i) ascii[first + i] = text[i];
    };
    ascii[0x00] = '\0';
    ascii[0x05] = '\t';
    ascii[0x0D] = '\r';
    ascii[0x15] = '\n';
    ascii[0x40] = ' ';
    run(0x4B, ".<(+|&");
    run(0x5A, "!$*);^-/");
    run(0x6A, "|,%_>?");
    run(0x79, "`:#@'=\"");
    run(0x81, "abcdefghi");
    ascii[0x8B] = '{';
    run(0x91, "jklmnopqr");
    ascii[0x9B] = '}';
    run(0xA1, "~stuvwxyz");
    ascii[0xAD] = '[';
    ascii[0xBD] = ']';
    run(0xC0, "{ABCDEFGHI");
    run(0xD0, "}JKLMNOPQR");
    ascii[0xE0] = '\\';
    run(0xE2, "STUVWXYZ");
    run(0xF0, "0123456789");
  }
};

}  // namespace

char ebcdicToAscii(unsigned char code)
{
  // Built once, on the first call, which C++ makes sound even when several threads arrive
  // together.
  static const EbcdicTable table;
  return table.ascii[code];
}

}  // namespace kvt::descriptor
