#pragma once

// The password of an internet site whose address names a user
// ("ftp://user@host/path"). Addresses are stored and shown without a
// password; the password a user types in an address is held in this
// process for its transfers only, and a password saved by the user comes
// from the user's own profile store (the same store and key as a
// repository host's logon: host, port, user id). When neither is known,
// the logon prompt (a window the program installs) is asked once; what is
// typed there is held like a typed one.

#include <functional>
#include <optional>

#include "platform/base/istring.h"

namespace kvt::foundation {

// Keeps the password of address ("scheme://user:password@host...") for
// this process's transfers. An address without user and password is left.
void rememberSitePassword(const IString &address);

// The password for the user named in address: the one remembered in this
// process, else the one saved in the user's store, else the one the logon
// prompt gives (then remembered); none when the address names no user, or
// none is known and the prompt was cancelled or is not installed.
std::optional<IString> sitePassword(const IString &address);

// The address with the logon of its user for a transfer: the password
// added where it lacks one and one is known. Never to be stored or shown.
IString siteAddressWithLogon(const IString &address);

// The site refused the logon of address's user, answering reply: the
// password held for it is forgotten, one saved in the user's store is not
// used again in this process, and the next sitePassword asks the prompt.
void refuseSitePassword(const IString &address, const IString &reply);
// The site's answer to the refused password of user at shownAddress (as
// the prompt is given them), until a new one is typed; empty when none was
// refused.
IString siteLogonRefusal(const IString &shownAddress, const IString &user);

// Asks the user for the password of user at shownAddress (the address
// without password); none when the user cancels.
using SiteLogonPrompt = std::function<std::optional<IString>(const IString &shownAddress, const IString &user)>;
// Installs the prompt (an empty one removes it). Without one, nothing is asked.
void setSiteLogonPrompt(SiteLogonPrompt prompt);

// Whether the user cancelled the prompt for the site of address in this
// run; such a site is not asked for again until the next run.
bool siteLogonCancelled(const IString &address);
// A new run: sites whose prompt was cancelled are asked for again.
void beginSiteLogonRun();

}  // namespace kvt::foundation
