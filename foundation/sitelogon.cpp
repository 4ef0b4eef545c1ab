#include "foundation/sitelogon.h"

#include <map>
#include <mutex>

#include "foundation/savedpasswords.h"
#include "platform/inet/interneturl.h"

namespace kvt::foundation {

namespace {

std::mutex passwordsMutex;
std::map<std::string, std::string> &heldPasswords()
{
  static std::map<std::string, std::string> passwords;
  return passwords;
}

// The store's key of the logon of url: host, port and user.
std::string keyOf(const kvt::InternetUrl &url)
{
  return savedPasswordKey(IString(url.host()), IString(static_cast<int>(url.port())), IString(url.user()));
}

}  // namespace

void rememberSitePassword(const IString &address)
{
  const kvt::InternetUrl url(address.str());
  if (!url.isValid() || url.user().empty() || !url.hasPassword()) return;
  std::lock_guard lock(passwordsMutex);
  heldPasswords()[keyOf(url)] = url.password();
}

std::optional<IString> sitePassword(const IString &address)
{
  const kvt::InternetUrl url(address.str());
  if (!url.isValid() || url.user().empty()) return std::nullopt;
  {
    std::lock_guard lock(passwordsMutex);
    const auto held = heldPasswords().find(keyOf(url));
    if (held != heldPasswords().end()) return IString(held->second);
  }
  return savedFtpPassword(IString(url.host()), IString(static_cast<int>(url.port())), IString(url.user()));
}

IString siteAddressWithLogon(const IString &address)
{
  kvt::InternetUrl url(address.str());
  if (!url.isValid() || url.user().empty() || url.hasPassword()) return address;
  const auto password = sitePassword(address);
  if (!password || !url.setLogon(url.user(), password->str())) return address;
  return IString(url.text());
}

}  // namespace kvt::foundation
