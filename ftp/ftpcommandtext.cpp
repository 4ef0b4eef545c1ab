/*
 * Works on FTP command lines, replies and host file names as plain text and keeps no state between
 * calls. blankWords and blankRest are the shared splitters: masking, TYPE keys and system
 * detection build on them. The temporary-name helpers depend on one another: tempStem makes a
 * stem, hostTempName puts it into a target's name, and isHostTempNameOf runs hostTempName again to
 * recognise the result. A change to the stem's form or place must therefore be made in all three.
 */
#include "ftp/ftpcommandtext.h"

#include "foundation/texts.h"

namespace kvt::ftp {

std::vector<IString> blankWords(const IString &line)
{
  std::vector<IString> words;
  const std::string &s = line.str();
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && s[i] == ' ') ++i;
    // Trailing blanks end here, so they never add an empty word.
    if (i == s.size()) break;
    std::size_t end = s.find(' ', i);
    if (end == std::string::npos) end = s.size();
    words.emplace_back(s.substr(i, end - i));
    i = end;
  }
  return words;
}

// Blanks between the later words stay as they are: word 2 of "SITE  CHMOD  600 " gives "CHMOD
// 600". With n = 0 the loop never meets its word and the result is empty.
IString blankRest(const IString &line, std::size_t n)
{
  const std::string &s = line.str();
  std::size_t i = 0;
  for (std::size_t word = 1;; ++word) {
    while (i < s.size() && s[i] == ' ') ++i;
    if (i == s.size()) return IString();
    if (word == n) break;
    while (i < s.size() && s[i] != ' ') ++i;
  }
  std::size_t end = s.find_last_not_of(' ');
  return IString(s.substr(i, end + 1 - i));
}

bool holdsLineBreak(const IString &line)
{
  std::string_view s = line.str();
  // Only one line end is taken off, and a CR only together with its LF. "NOOP\r\n" passes, while
  // "NOOP\r" and "NOOP\n\n" count as holding a break.
  if (s.ends_with('\n')) {
    s.remove_suffix(1);
    if (s.ends_with('\r')) s.remove_suffix(1);
  }
  // The explicit length 3 brings the NUL into the search set; without it the literal would end
  // before the NUL.
  return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

IString maskedCommand(const IString &line)
{
  // The line end stays as it is; everything after the verb is secret,
  // blanks included.
  std::string body = line.str();
  std::string ending;
  while (!body.empty() && (body.back() == '\n' || body.back() == '\r')) {
    ending.insert(ending.begin(), body.back());
    body.pop_back();
  }
  // The line end must be off by now, because blankWords would keep it as part of the last word and
  // "PASS\r\n" would not match the verb.
  std::vector<IString> words = blankWords(body);
  if (words.empty()) return line;
  IString verb = IString::upperCase(words[0]);
  if (verb != "PASS" && verb != "ACCT") return line;
  // "pass  ab c\r\n" has the secret "ab c" and becomes "PASS ****\r\n": the verb comes out in
  // upper case and the gap as one blank.
  IString secret = blankRest(body, 2);
  return verb + " " + IString(std::string(secret.length(), '*')) + IString(ending);
}

std::optional<long long> announcedSize(const IString &reply)
{
  std::string_view s = reply.str();
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.remove_suffix(1);
  // Only the last line of a multi-line reply counts, so a size in an earlier line is ignored.
  const std::size_t lineStart = s.find_last_of("\r\n");
  if (lineStart != std::string_view::npos) s.remove_prefix(lineStart + 1);
  const std::size_t end = s.rfind(" bytes)");
  if (end == std::string_view::npos) return std::nullopt;
  const std::size_t open = s.rfind('(', end);
  // Refuses an empty number and more than 18 digits; 18 nines still fit in a long long, so the sum
  // below cannot overflow.
  if (open == std::string_view::npos || open + 1 == end || end - open - 1 > 18) return std::nullopt;
  long long size = 0;
  for (char c : s.substr(open + 1, end - open - 1)) {
    // Any sign, comma or blank between the parentheses means no size, so "(1,234 bytes)" gives
    // none.
    if (c < '0' || c > '9') return std::nullopt;
    size = size * 10 + (c - '0');
  }
  return size;
}

IString hostTempName(const IString &hostName, const std::string &stemText)
{
  std::string s = hostName.str();
  bool quoted = !s.empty() && s[0] == '\'';
  if (quoted) {
    // All quotes at both ends go, and one pair is put back at the end. A name of nothing but
    // quotes becomes empty.
    std::size_t first = s.find_first_not_of('\'');
    std::size_t last = s.find_last_not_of('\'');
    s = first == std::string::npos ? std::string() : s.substr(first, last + 1 - first);
  }
  // Directory part: up to the last path separator.
  std::size_t sep = s.find_last_of("/\\");
  // The directory is split off first so that a dot in a directory name is not taken for the
  // extension.
  std::string dir = sep == std::string::npos ? std::string() : s.substr(0, sep + 1);
  std::string file = sep == std::string::npos ? s : s.substr(sep + 1);
  // Extension: from the last "." of the file part.
  std::size_t extDot = file.find_last_of('.');
  std::string ext = extDot == std::string::npos ? std::string() : file.substr(extDot);
  std::string stem = extDot == std::string::npos ? file : file.substr(0, extDot);
  std::size_t stemDot = stem.find_last_of('.');
  // Only the part after the stem's last dot is replaced: "a.tar.gz" becomes "a.", the stem and
  // ".gz". Without such a dot the whole stem goes.
  stem = stemDot == std::string::npos ? stemText : stem.substr(0, stemDot + 1) + stemText;
  std::string result = dir + stem + ext;
  if (quoted) result = "'" + result + "'";
  return IString(result);
}

bool isHostTempNameOf(const IString &target, const IString &name)
{
  // The stem's place, marked by characters no stem holds.
  const std::string marks(8, '\x01');
  const std::string pattern = hostTempName(target, marks).str();
  const std::string &text = name.str();
  const std::size_t at = pattern.find(marks);
  // A mark outside the one run of eight came from the target itself, and the stem's place would be
  // uncertain. The equal sizes also keep the comparisons below in range.
  if (at == std::string::npos || pattern.find('\x01') != at || text.size() != pattern.size() ||
      pattern.find('\x01', at + marks.size()) != std::string::npos)
    return false;
  if (text.compare(0, at, pattern, 0, at) != 0 ||
      text.compare(at + marks.size(), std::string::npos, pattern, at + marks.size()) != 0 ||
      text.compare(at, 3, "KVT") != 0)
    return false;
  // The five places after "KVT" take just the characters tempStem can write.
  for (std::size_t i = at + 3; i < at + marks.size(); ++i)
    if (!(text[i] >= '0' && text[i] <= '9') && !(text[i] >= 'A' && text[i] <= 'Z')) return false;
  return true;
}

std::string tempStem(unsigned long number)
{
  static const char digits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::string stem = "KVT00000";
  number %= tempStemCount;
  // Fills places 7 down to 3 with base 36 digits, lowest last: 37 gives "KVT00011".
  for (std::size_t i = stem.size(); i-- > 3; number /= 36) stem[i] = digits[number % 36];
  return stem;
}

IString portArgument(const std::array<std::uint8_t, 4> &octets, std::uint16_t port)
{
  // The port goes as high and low byte: 5001 gives "19,137", as 19 * 256 + 137 = 5001.
  return IString(unsigned(octets[0])) + "," + IString(unsigned(octets[1])) + "," +
         IString(unsigned(octets[2])) + "," + IString(unsigned(octets[3])) + "," +
         IString(unsigned(port >> 8)) + "," + IString(unsigned(port & 0xff));
}

IString dataPortCommand(const kvt::SocketAddress &local, std::uint16_t port)
{
  if (!local.isIPv6()) return "PORT " + portArgument(local.octets, port);
  return IString("EPRT |2|") + IString(local.dotted()) + "|" + IString(unsigned(port)) + "|";
}

SystemKind classifySystem(const IString &lastReplyLine)
{
  static const char *const zuDpx = "# Operating system identified as 'ZU/DPX'\r\n";
  std::vector<IString> words = blankWords(lastReplyLine);
  // The first word is the reply code, so the system's name is the second.
  IString second = words.size() >= 2 ? words[1] : IString();
  if (second == "UNIX") return {3, true, zuDpx};
  if (second == "OS/DPX" || second == "DPX") {
    std::size_t firstZu = 0;
    for (std::size_t i = 0; i < words.size(); ++i) {
      if (words[i] == "ZU.") {
        firstZu = i + 1;
        break;
      }
    }
    // firstZu is a position counted from 1, with 0 for none. The first "ZU." must also be the last
    // word; one followed by more text leaves the host at type 1.
    if (firstZu != 0 && firstZu == words.size()) return {3, true, zuDpx};
    return {1, true, "# Operating system identified as 'DPX or Halden'\r\n"};
  }
  if (second == "Tarn" || second == "KLD") return {2, false, "# Operating system identified as 'Tarn'\r\n"};
  return {0, false, "# Operating system identified as 'OTHER'\r\n"};
}

IString textWith(unsigned long id, const IString &value)
{
  std::string s = getResourceString(id).str();
  std::size_t at = s.find('%');
  // Passes over a "%" that starts neither "%s" nor "%d", as in "100% of %s". Without a placeholder
  // the text is returned unchanged.
  while (at != std::string::npos && at + 1 < s.size() && s[at + 1] != 's' && s[at + 1] != 'd')
    at = s.find('%', at + 1);
  if (at != std::string::npos && at + 1 < s.size()) s.replace(at, 2, value.str());
  return IString(s);
}

IString text(unsigned long id)
{
  return getResourceString(id);
}

IString typeKey(const IString &typeCommand)
{
  IString key;
  for (const IString &word : blankWords(typeCommand)) {
    // A word may still carry a tab or line end, since blankWords splits at ' ' only. One that
    // strips to nothing adds no separator.
    IString w = IString::stripBlanks(word);
    if (w.isEmpty()) continue;
    if (!key.isEmpty()) key += ' ';
    key += IString::upperCase(w);
  }
  return key;
}

}  // namespace kvt::ftp
