#include "foundation/sourceaddresses.h"

#include "platform/inet/interneterror.h"
#include "platform/inet/interneturl.h"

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

IString siteAddressFault(const IString &address)
{
  const kvt::InternetUrl url(address.str());
  if (!url.isValid() && url.error() != KVT_ERROR_INTERNET_UNRECOGNIZED_SCHEME)
    return IString(kvt::InternetUrl::faultOf(address.str()));
  // The scheme as typed: a mistyped one ("htp") is named, never another.
  if (url.scheme() != "http" && url.scheme() != "ftp")
    return url.scheme().empty() ? IString("does not begin with ") + siteSchemesText
                                : "begins with " + IString(url.scheme()) + "://, not " + siteSchemesText;
  if (url.host().empty()) return IString(kvt::InternetUrl::faultOf(address.str()));
  return IString();
}

IString withoutPassword(const IString &address) { return IString(kvt::InternetUrl::withoutPassword(address.str())); }

IString shownAddressList(const IString &list)
{
  std::string shown;
  for (const IString &entry : addressEntries(list)) {
    if (!shown.empty()) shown += ' ';
    shown += kvt::InternetUrl::stripCredentials(entry.str());
  }
  return IString(std::move(shown));
}

IString listWithoutPasswords(const IString &list)
{
  std::string cleaned;
  bool hadPassword = false;
  for (const IString &entry : addressEntries(list)) {
    const IString clean = withoutPassword(entry);
    hadPassword = hadPassword || clean.str() != entry.str();
    if (!cleaned.empty()) cleaned += ' ';
    cleaned += clean.str();
  }
  return hadPassword ? IString(std::move(cleaned)) : list;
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
