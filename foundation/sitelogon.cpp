#include "foundation/sitelogon.h"

#include <map>
#include <mutex>
#include <set>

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
// Logons whose saved password the site refused: not used again in this process.
std::set<std::string> &refusedSaved()
{
  static std::set<std::string> keys;
  return keys;
}
// The site's reply to the last refused password of a logon, until a new one is typed.
std::map<std::string, std::string> &refusals()
{
  static std::map<std::string, std::string> replies;
  return replies;
}
// Sites whose prompt was cancelled in this run.
std::set<std::string> &cancelledSites()
{
  static std::set<std::string> sites;
  return sites;
}
SiteLogonPrompt &logonPrompt()
{
  static SiteLogonPrompt prompt;
  return prompt;
}
// One prompt at a time: a second asker waits and finds the first one's
// answer. Recursive: a prompt's message loop may ask again on its thread.
std::recursive_mutex promptMutex;

// The store's key of the logon of url: host, port and user.
std::string keyOf(const kvt::InternetUrl &url)
{
  return savedPasswordKey(IString(url.host()), IString(static_cast<int>(url.port())), IString(url.user()));
}

std::optional<IString> heldOrSaved(const kvt::InternetUrl &url)
{
  {
    std::lock_guard lock(passwordsMutex);
    const auto held = heldPasswords().find(keyOf(url));
    if (held != heldPasswords().end()) return IString(held->second);
    if (refusedSaved().count(keyOf(url))) return std::nullopt;
  }
  return savedFtpPassword(IString(url.host()), IString(static_cast<int>(url.port())), IString(url.user()));
}

}  // namespace

void rememberSitePassword(const IString &address)
{
  const kvt::InternetUrl url(address.str());
  if (!url.isValid() || url.user().empty() || !url.hasPassword()) return;
  std::lock_guard lock(passwordsMutex);
  heldPasswords()[keyOf(url)] = url.password();
  refusals().erase(keyOf(url));
  cancelledSites().erase(keyOf(url));
}

std::optional<IString> sitePassword(const IString &address)
{
  const kvt::InternetUrl url(address.str());
  if (!url.isValid() || url.user().empty()) return std::nullopt;
  if (auto known = heldOrSaved(url)) return known;

  std::lock_guard promptLock(promptMutex);
  SiteLogonPrompt prompt;
  {
    std::lock_guard lock(passwordsMutex);
    if (const auto held = heldPasswords().find(keyOf(url)); held != heldPasswords().end())
      return IString(held->second);
    if (cancelledSites().count(keyOf(url))) return std::nullopt;
    prompt = logonPrompt();
  }
  if (!prompt) return std::nullopt;
  const auto typed = prompt(IString(url.displayText()), IString(url.user()));
  std::lock_guard lock(passwordsMutex);
  if (!typed) {
    cancelledSites().insert(keyOf(url));
    return std::nullopt;
  }
  heldPasswords()[keyOf(url)] = typed->str();
  refusals().erase(keyOf(url));
  return typed;
}

void refuseSitePassword(const IString &address, const IString &reply)
{
  const kvt::InternetUrl url(address.str());
  if (!url.isValid() || url.user().empty()) return;
  std::lock_guard lock(passwordsMutex);
  heldPasswords().erase(keyOf(url));
  refusedSaved().insert(keyOf(url));
  refusals()[keyOf(url)] = reply.str();
}

IString siteLogonRefusal(const IString &shownAddress, const IString &user)
{
  const kvt::InternetUrl url(shownAddress.str());
  if (!url.isValid() || user.isEmpty()) return IString();
  const std::string key = savedPasswordKey(IString(url.host()), IString(static_cast<int>(url.port())), user);
  std::lock_guard lock(passwordsMutex);
  const auto found = refusals().find(key);
  return found == refusals().end() ? IString() : IString(found->second);
}

IString siteAddressWithLogon(const IString &address)
{
  kvt::InternetUrl url(address.str());
  if (!url.isValid() || url.user().empty() || url.hasPassword()) return address;
  const auto password = sitePassword(address);
  if (!password || !url.setLogon(url.user(), password->str())) return address;
  return IString(url.text());
}

void setSiteLogonPrompt(SiteLogonPrompt prompt)
{
  std::lock_guard lock(passwordsMutex);
  logonPrompt() = std::move(prompt);
}

bool siteLogonCancelled(const IString &address)
{
  const kvt::InternetUrl url(address.str());
  if (!url.isValid() || url.user().empty() || url.hasPassword()) return false;
  std::lock_guard lock(passwordsMutex);
  return cancelledSites().count(keyOf(url)) != 0;
}

void beginSiteLogonRun()
{
  std::lock_guard lock(passwordsMutex);
  cancelledSites().clear();
}

}  // namespace kvt::foundation
