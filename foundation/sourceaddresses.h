#pragma once

// The list of internet site addresses that the source location window
// offers and stores: blank-separated, the address in use first. Addresses
// are kept without a password: one typed as "user:password@host" is stored,
// traced and shown as "user@host".

#include <vector>

#include "platform/base/istring.h"

namespace kvt::foundation {

// The entries of a stored list, in order, empty pieces dropped.
std::vector<IString> addressEntries(const IString &list);

// The address the user typed, without blanks and slashes at either end.
IString currentAddress(const IString &typed);

// The address without the password of its "user:password@" part (and
// without the "@" when no user name is left); any other text unchanged.
IString withoutPassword(const IString &address);
// A list of addresses as a trace may show it: each without its logon, a
// password masked wherever one may stand.
IString shownAddressList(const IString &list);

// A stored list as it is kept from now on: when an entry holds a password
// (a list written by an earlier version), each entry without it, separated
// by one blank; any other list exactly as it stands.
IString listWithoutPasswords(const IString &list);

// The schemes a site address may have, as messages name them.
inline constexpr const char *siteSchemesText = "http:// or ftp://";

// Why address cannot be a site's address, as words that follow "The
// internet address <address> " (the parser's own words for text that is no
// address, "begins with gopher://, not http:// or ftp://" for another
// scheme);
// empty when it can be.
IString siteAddressFault(const IString &address);

// The list to store: the current address, then each entry that differs
// from it (exact comparison), in order; every address without a password.
IString addressListText(const IString &current, const std::vector<IString> &entries);

}  // namespace kvt::foundation
