#pragma once

// The password of an internet site whose address names a user
// ("ftp://user@host/path"). Addresses are stored and shown without a
// password; the password a user types in an address is held in this
// process for its transfers only, and a password saved by the user comes
// from the user's own profile store (the same store and key as a
// repository host's logon: host, port, user id).

#include <optional>

#include "platform/base/istring.h"

namespace kvt::foundation {

// Keeps the password of address ("scheme://user:password@host...") for
// this process's transfers. An address without user and password is left.
void rememberSitePassword(const IString &address);

// The password for the user named in address: the one remembered in this
// process, else the one saved in the user's store; none when the address
// names no user or none is known.
std::optional<IString> sitePassword(const IString &address);

// The address with the logon of its user for a transfer: the password
// added where it lacks one and one is known. Never to be stored or shown.
IString siteAddressWithLogon(const IString &address);

}  // namespace kvt::foundation
