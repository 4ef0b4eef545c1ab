/*
 * Rewrites a bookshelf text for a host in one pass. The qualifiers are first normalised into a
 * rule set, to which the caller adds the title and the catalogue lookup. rewriteShelf then splits
 * the input into lines, lets rewriteShelfLine append up to two output lines for each to a shared
 * buffer, and hands that buffer to the sink in chunks.
 */
#include "transfer/shelfrewrite.h"

namespace kvt::transfer {

namespace {

constexpr std::size_t chunkSize = 64 * 1024;

std::string after(const std::string &line, const char *key)
{
  // The key must occur in the line, as the callers check first; text before it is dropped too.
  const std::size_t at = line.find(key);
  return line.substr(at + std::char_traits<char>::length(key));
}

IString withoutApostrophes(IString text)
{
  text.strip('\'');
  return text;
}

// A catalogue's data-set name for key, else the one formed from the prefix.
IString dataSetName(const ShelfRewriteRules &rules, const IString &value, const char *catalogType,
                    const char *hostType)
{
  // For the value "mybook" and type BOO the lookup key is "MYBOOK.BOO"; with no entry, prefix PROD
  // and host type BOOK give "PROD.mybook.BOOK", the value's case unchanged.
  if (rules.catalogName) {
    const IString found = rules.catalogName(IString::upperCase(value + "." + catalogType));
    if (!found.isEmpty()) return withoutApostrophes(found);
  }
  return rules.prefix + "." + value + "." + hostType;
}

void put(std::string &out, const std::string &line)
{
  out += line;
  out += "\r\n";
}

}  // namespace

IString unquotedQualifier(const IString &qualifier) { return IString::upperCase(withoutApostrophes(qualifier)); }

ShelfRewriteRules shelfRewriteRules(bool addDataSetNames, const IString &shelfDataSetName, const IString &prefix)
{
  ShelfRewriteRules rules;
  rules.addDataSetNames = addDataSetNames;
  rules.shelfQualifier = unquotedQualifier(shelfDataSetName);
  rules.prefix = prefix.isEmpty() ? rules.shelfQualifier : unquotedQualifier(prefix);
  return rules;
}

void rewriteShelfLine(const ShelfRewriteRules &rules, const std::string &line, std::string &out)
{
  // Dropping these first keeps a shelf that was already rewritten from collecting a second set of
  // names.
  if (line.find("BKSIMDSN") != std::string::npos || line.find("BKSMDSN") != std::string::npos ||
      line.find("BKMDSN") != std::string::npos)
    return;
  if (rules.titleUpdated && line.find("BKSTITLE=") != std::string::npos)
    put(out, "BKSTITLE=" + rules.title.str());
  else
    put(out, line);
  if (!rules.addDataSetNames) return;

  if (line.find("BKSHELF=") != std::string::npos) {
    put(out, "BKSMDSN=" + (rules.shelfQualifier + "." + after(line, "BKSHELF=") + ".BKSHELF").str());
  } else if (line.find("BKSINDEX=") != std::string::npos) {
    const IString value = IString(after(line, "BKSINDEX=")).strip();
    // An index line without a value gets no name line, since the name would have an empty part.
    if (!value.isEmpty()) put(out, "BKSIMDSN=" + dataSetName(rules, value, "BKINDEX", "BKINDEX").str());
  } else if (line.find("BKNAME=") != std::string::npos) {
    put(out, "BKMDSN=" + dataSetName(rules, after(line, "BKNAME="), "BOO", "BOOK").str());
  }
}

bool rewriteShelf(const ShelfRewriteRules &rules, std::istream &in,
                  const std::function<bool(const std::string &chunk)> &sink, bool &inputFailed,
                  const std::function<void(const char *what, const std::string &line)> &trace)
{
  inputFailed = false;
  std::string line;
  std::string out;
  const auto rewriteOne = [&](const std::string &one) {
    if (trace) trace("linein ", one);
    const std::size_t start = out.size();
    rewriteShelfLine(rules, one, out);
    if (trace) {
      // The buffer may still hold earlier lines, so tracing starts where this line's output began.
      for (std::size_t at = start; at < out.size();) {
        const std::size_t end = out.find("\r\n", at);
        trace("lineout ", out.substr(at, end - at));
        at = end + 2;
      }
    }
  };
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // A lone CR ends a line too: written as it stands it would be a line
    // end the host reads where none was written.
    for (std::size_t from = 0;;) {
      const std::size_t cr = line.find('\r', from);
      rewriteOne(line.substr(from, cr == std::string::npos ? std::string::npos : cr - from));
      if (cr == std::string::npos) break;
      from = cr + 1;
    }
    // Tested once per LF-ended input line, so a chunk can exceed 64 KiB but does not end inside an
    // output line.
    if (out.size() >= chunkSize) {
      if (!sink(out)) return false;
      out.clear();
    }
  }
  // The loop also stops at the normal end, so bad() singles out a read error; what was read before
  // it still goes to the sink.
  if (in.bad()) inputFailed = true;
  return sink(out);
}

}  // namespace kvt::transfer
