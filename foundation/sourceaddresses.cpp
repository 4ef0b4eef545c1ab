#include "foundation/sourceaddresses.h"

#include <string>

namespace kvt::foundation {

std::vector<IString> addressEntries(const IString &list)
{
  std::vector<IString> entries;
  const std::string &text = list.str();
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = std::min(text.find(' ', at), text.size());
    IString piece = IString::stripBlanks(text.substr(at, end - at));
    if (!piece.isEmpty()) entries.push_back(std::move(piece));
    at = end + 1;
  }
  return entries;
}

IString currentAddress(const IString &typed)
{
  IString address = typed;
  return address.strip(IString(" /"));
}

IString withoutPassword(const IString &address)
{
  const std::string &text = address.str();
  const std::size_t scheme = text.find("://");
  const std::size_t start = scheme == std::string::npos ? 0 : scheme + 3;
  const std::size_t end = std::min(text.find_first_of("/?#", start), text.size());
  const std::size_t at = text.rfind('@', end == 0 ? 0 : end - 1);
  if (at == std::string::npos || at < start || at >= end) return address;
  const std::size_t colon = text.find(':', start);
  if (colon == std::string::npos || colon > at) return address;  // a user name only
  std::string out = text.substr(0, start) + text.substr(start, colon - start);
  if (colon > start) out += '@';
  out += text.substr(at + 1);
  return IString(std::move(out));
}

IString addressListText(const IString &current, const std::vector<IString> &entries)
{
  const IString first = withoutPassword(current);
  std::string list = first.str();
  for (const IString &entry : entries) {
    const IString clean = withoutPassword(entry);
    if (clean.str() != first.str()) list += " " + clean.str();
  }
  return IString(std::move(list));
}

}  // namespace kvt::foundation
